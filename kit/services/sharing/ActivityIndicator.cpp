/*
 * Shows a short status text, with a mark above it for a finished or failed task, on one shared
 * overlay view. The three display methods differ only in the mark and in whether show() starts a
 * timer that later calls hide(). Each new display replaces the previous one, and hide() detaches
 * the view so that the next display can attach it to whichever window is key by then.
 */
#include "kit/services/sharing/ActivityIndicator.h"

#include "kit/ui/Application.h"
#include "kit/ui/Label.h"
#include "kit/ui/Window.h"

namespace kit::services::sharing {

KIT_DEFINE_CLASS(ActivityIndicator, "SHKActivityIndicator")

namespace {
const kit::ui::Rect Frame{0, 0, 200, 100};
}

std::shared_ptr<ActivityIndicator> ActivityIndicator::currentIndicator() {
    static std::shared_ptr<ActivityIndicator> shared = create();
    return shared;
}

ActivityIndicator::ActivityIndicator() : kit::ui::View(Frame) {
    m_markLabel = kit::ui::Label::create(kit::ui::Rect{0, 10, Frame.size.width, 50});
    m_textLabel = kit::ui::Label::create(kit::ui::Rect{0, 60, Frame.size.width, 30});
    addSubview(m_markLabel);
    addSubview(m_textLabel);
    setHidden(true);
}

void ActivityIndicator::displayActivity(const std::string& text) {
    show(text, "", false);
}

void ActivityIndicator::displayCompleted(const std::string& text) {
    show(text, CompletedMark, true);
}

void ActivityIndicator::displayFailed(const std::string& text) {
    show(text, FailedMark, true);
}

void ActivityIndicator::show(const std::string& text, const std::string& mark, bool hidesItself) {
    // The pending timer goes first. Otherwise an activity displayed 0.3 seconds after a completed
    // one would be hidden by the old timer another 0.3 seconds later.
    if (m_hideTimer) m_hideTimer->invalidate();
    m_hideTimer.reset();
    m_text = text;
    m_mark = mark;
    m_markLabel->setText(mark);
    m_textLabel->setText(text);
    m_shown = true;
    setHidden(false);
    // Without a key window the state is still set, and the next display tries to attach again. A
    // view that already has a superview stays where it is.
    if (auto* window = kit::ui::Application::sharedApplication().keyWindow(); window && !superview()) {
        setCenter(window->center());
        window->addSubview(std::static_pointer_cast<View>(shared_from_this()));
    }
    if (hidesItself) {
        // The indicator owns the timer, so a strong reference in the callback would form a cycle.
        std::weak_ptr<ActivityIndicator> weak =
            std::static_pointer_cast<ActivityIndicator>(shared_from_this());
        m_hideTimer = kit::Timer::scheduled(HideDelay, false, [weak](kit::Timer&) {
            if (auto self = weak.lock()) self->hide();
        });
    }
}

void ActivityIndicator::hide() {
    if (m_hideTimer) m_hideTimer->invalidate();
    m_hideTimer.reset();
    m_shown = false;
    setHidden(true);
    // show() attaches only a view without a superview, so staying attached would tie the overlay
    // to its old window.
    removeFromSuperview();
}

std::vector<std::string> ActivityIndicator::dumpTexts() const {
    if (!m_shown) return {};
    std::vector<std::string> texts;
    // A completed "Saved" gives {"✓", "Saved"}; a running activity has no mark and gives its text
    // alone.
    if (!m_mark.empty()) texts.push_back(m_mark);
    texts.push_back(m_text);
    return texts;
}

}  // namespace kit::services::sharing
