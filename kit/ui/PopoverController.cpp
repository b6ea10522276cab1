/*
 * Shows the content screen's view on a clear shield that covers the window. The shield catches
 * taps beside the content, and m_shield being set is also what marks the popover as visible. A tap
 * outside goes through dismissByTapOutside(), which tells the delegate; a direct call of
 * dismissPopoverAnimated() does not.
 */
#include "kit/ui/PopoverController.h"

#include <algorithm>

#include "kit/base/Log.h"
#include "kit/runtime/Class.h"
#include "kit/ui/Window.h"

namespace kit::ui {

KIT_DEFINE_CLASS(PopoverController, "UIPopoverController")

namespace {

constexpr double Gap = 8;

// The clear layer over the window that catches taps outside the popover.
class Shield : public View {
public:
    std::function<void()> tappedOutside;
    // Touches the popover's contents leave unhandled travel up to here too: only those that began on the
    // shield itself dismiss.
    void touchesEnded(const TouchSet& touches, const Event*) override {
        if (tappedOutside && !touches.empty() && touches.front()->view() == this) tappedOutside();
    }
};

}  // namespace

void PopoverController::presentPopoverFromRect(const Rect& rect, View& view, unsigned, bool) {
    Window* window = view.window();
    if (!window || !m_content) {
        kit::log("PopoverController: the anchor view is not in a window; nothing is shown");
        return;
    }
    // Presenting again while visible first takes the old shield down, with its appearance calls,
    // so that two shields never stack up.
    if (m_shield) dismissPopoverAnimated(false);
    auto shield = std::make_shared<Shield>();
    shield->setFrame(window->bounds());
    // The controller owns the shield and the shield owns this closure; a strong pointer here would
    // close the circle and keep both alive.
    std::weak_ptr<PopoverController> weak = std::static_pointer_cast<PopoverController>(shared_from_this());
    shield->tappedOutside = [weak] {
        if (auto self = weak.lock()) self->dismissByTapOutside();
    };
    Rect anchor = view.convertRectToView(rect, nullptr);
    Rect bounds = window->bounds();
    // Centres the panel on the anchor, then keeps it inside the window: 320 wide at midX 700 in a
    // 768 wide window gives 540, limited to 448. The inner max keeps the upper limit from going
    // below 0, which std::clamp does not permit.
    double x =
        std::clamp(anchor.midX() - m_size.width / 2, 0.0, std::max(0.0, bounds.width() - m_size.width));
    double y = anchor.maxY() + Gap;
    // Below the anchor is preferred, above it is the fallback. With height 480, window height 1024
    // and an anchor from 700 to 740, 748 + 480 is too low, so y becomes 700 - 8 - 480 = 212.
    if (y + m_size.height > bounds.height()) y = std::max(0.0, anchor.minY() - Gap - m_size.height);
    auto content = m_content->view();
    content->setFrame({x, y, m_size.width, m_size.height});
    content->layer().setCornerRadius(10);
    content->setClipsToBounds(true);
    m_content->beginAppearanceTransition(true, false);
    shield->addSubview(content);
    window->addSubview(shield);
    m_content->endAppearanceTransition();
    m_shield = shield;
}

void PopoverController::dismissPopoverAnimated(bool) {
    if (!m_shield) return;
    m_content->beginAppearanceTransition(false, false);
    m_content->view()->removeFromSuperview();
    m_shield->removeFromSuperview();
    m_shield.reset();
    m_content->endAppearanceTransition();
}

void PopoverController::dismissByTapOutside() {
    // The delegate may drop its last reference to this controller in the callback; this one keeps
    // it alive until the method returns.
    auto keep = shared_from_this();
    dismissPopoverAnimated(true);
    if (auto d = m_delegate.lock()) d->popoverControllerDidDismissPopover(*this);
}

}  // namespace kit::ui
