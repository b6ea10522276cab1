/*
 * Lays out page headers so that all living ones use the same font size for title and buttons. Each
 * header enters a shared registry in prepareView and leaves it on destruction. When one is laid
 * out, every registered header computes the largest size that fits the given bounds, and the
 * smallest answer is applied to all. Two flags stop this from recurring: one per header, one for
 * the shared pass. The setters swap the parts while keeping their place and, for buttons, their
 * actions.
 */
#include "app/Lumora/Screens/LMDefaultHeaderView.h"

#include <algorithm>
#include <cmath>

#include "kit/ui/Font.h"
#include "kit/ui/InterfaceLoader.h"

namespace tunavo {

KIT_DEFINE_CLASS(LMDefaultHeaderButton, "LMDefaultHeaderButton")

void registerDefaultHeaderOutlets(const kit::runtime::Class& cls) {
    using kit::ui::InterfaceLoader;
    using Self = LMDefaultHeaderView;
    // Weak: the header's view tree keeps them alive.
    InterfaceLoader::outlet<Self, kit::ui::ImageView>(
        cls, "backgroundImageView",
        [](Self& self, const std::shared_ptr<kit::ui::ImageView>& v) { self.m_backgroundImageView = v; });
    InterfaceLoader::outlet<Self, kit::ui::Label>(
        cls, "theTitleLabel",
        [](Self& self, const std::shared_ptr<kit::ui::Label>& v) { self.m_titleLabel = v; });
    InterfaceLoader::outlet<Self, kit::ui::Button>(
        cls, "theBackButton",
        [](Self& self, const std::shared_ptr<kit::ui::Button>& v) { self.m_backButton = v; });
    InterfaceLoader::outlet<Self, kit::ui::Button>(
        cls, "thePagesButton",
        [](Self& self, const std::shared_ptr<kit::ui::Button>& v) { self.m_pagesButton = v; });
}

KIT_DEFINE_CLASS_WITH_METHODS(LMDefaultHeaderView, "LMDefaultHeaderView", registerDefaultHeaderOutlets)

namespace {

using kit::ui::Rect;
using kit::ui::Size;

constexpr double SmallestShrunkSize = 9.0;

// The headers that exist, in the order they were made; the registry keeps none alive.
std::vector<std::weak_ptr<LMDefaultHeaderView>>& registry() {
    static std::vector<std::weak_ptr<LMDefaultHeaderView>> headers;
    return headers;
}
// Shared by all headers: laying out one header from within the pass must not start another pass.
bool g_isAdjustingGlobalFontSize = false;

// Rounds the edges outward, so the result covers the whole input: x 10.4 with width 20.2 ends at
// 30.6 and becomes x 10 with width 21.
Rect integral(Rect r) {
    const double x = std::floor(r.origin.x), y = std::floor(r.origin.y);
    return {x, y, std::ceil(r.origin.x + r.size.width) - x, std::ceil(r.origin.y + r.size.height) - y};
}

void setFontSize(kit::ui::Label& label, double size) {
    label.setFont(label.font().fontWithSize(size));
}

// The label's text on one line, shrunk down to 9 points when it is wider than the width; the size is
// raised to whole points and actualSize is the font size the text needed.
Size sizeWithLabel(kit::ui::Label& label, double width, double& actualSize) {
    const double start = label.font().pointSize();
    double size = start;
    Size measured = label.sizeThatFits(Size{1e6, 1e6});
    // The size is tested before it is lowered, so shrinking from 10 tries 9.5 and 9 and then
    // stops, even if the text is still too wide.
    while (measured.width > width && size - 0.5 >= SmallestShrunkSize) {
        size -= 0.5;
        setFontSize(label, size);
        measured = label.sizeThatFits(Size{1e6, 1e6});
    }
    // The label gets its starting font back; only the returned values tell of the shrinking.
    setFontSize(label, start);
    actualSize = size;
    // Text still too wide at the smallest size is reported as filling the width.
    return {std::ceil(std::min(measured.width, width)), std::ceil(measured.height)};
}

// Leaves the button at the given font size and fitted to it. layoutWithGeneralFontSize calls it
// for this effect and ignores the width.
double fittedButtonWidth(kit::ui::Button& button, double size) {
    setFontSize(button.titleLabel(), size);
    button.layoutIfNeeded();
    button.sizeToFit();
    return button.frame().width();
}

}  // namespace

kit::ui::View* LMDefaultHeaderButton::hitTest(kit::ui::Point point, const kit::ui::Event* /*event*/) {
    Rect grown = bounds();
    grown = {grown.origin.x - TouchMargin, grown.origin.y - TouchMargin, grown.width() + 2 * TouchMargin,
             grown.height() + 2 * TouchMargin};
    // Far edges count in, so the margin is the same on all four sides.
    const bool inside = point.x >= grown.minX() && point.x <= grown.maxX() && point.y >= grown.minY() &&
                        point.y <= grown.maxY();
    // Returns the button itself, so a touch on its title or picture counts as a touch on the
    // button.
    return inside ? this : nullptr;
}

LMDefaultHeaderView::LMDefaultHeaderView() = default;

void LMDefaultHeaderView::prepareView() {
    LMProtoView::prepareView();
    // Registered here and not in the constructor, because shared_from_this needs an object already
    // owned by a shared pointer.
    registry().push_back(std::static_pointer_cast<LMDefaultHeaderView>(shared_from_this()));
}

LMDefaultHeaderView::~LMDefaultHeaderView() {
    auto& headers = registry();
    std::erase_if(headers, [this](const std::weak_ptr<LMDefaultHeaderView>& entry) {
        auto locked = entry.lock();
        // A header being destroyed by its last shared pointer can no longer be locked, so its own
        // entry goes out through the first test, along with other expired ones.
        return !locked || locked.get() == this;
    });
}

// The returned pointers keep the headers alive while a caller walks the list, even if a layout
// step releases one elsewhere.
std::vector<std::shared_ptr<LMDefaultHeaderView>> LMDefaultHeaderView::allDefaultHeaderViews() {
    std::vector<std::shared_ptr<LMDefaultHeaderView>> headers;
    for (const auto& entry : registry())
        if (auto header = entry.lock()) headers.push_back(header);
    return headers;
}

std::shared_ptr<kit::ui::Image> LMDefaultHeaderView::backgroundImage() const {
    auto view = m_backgroundImageView.lock();
    return view ? view->image() : nullptr;
}

void LMDefaultHeaderView::setBackgroundImage(std::shared_ptr<kit::ui::Image> image) {
    auto view = m_backgroundImageView.lock();
    if (!view) return;
    view->setImage(image);
    // Clearing the picture keeps the present height. A picture 44 points high makes the header 44
    // high and leaves its width alone.
    if (!image) return;
    Rect f = frame();
    f.size.height = image->size().height;
    setFrame(f);
    setNeedsLayout();
}

std::shared_ptr<kit::ui::Label> LMDefaultHeaderView::titleLabel() {
    // The caller may change the text or font through the returned label, so a layout is requested
    // in advance.
    setNeedsLayout();
    return m_titleLabel.lock();
}

void LMDefaultHeaderView::setTitleLabel(std::shared_ptr<kit::ui::Label> label) {
    // Replacing by nothing keeps the present label.
    if (!label) return;
    replaceSubview(m_titleLabel.lock(), label);
    m_titleLabel = label;
    setNeedsLayout();
}

void LMDefaultHeaderView::setTitlePictureView(std::shared_ptr<kit::ui::ImageView> view) {
    if (m_titlePictureView) m_titlePictureView->removeFromSuperview();
    m_titlePictureView = view;
    // The title is only hidden, not removed, so passing null later brings it back as it was.
    if (auto title = m_titleLabel.lock()) title->setHidden(view != nullptr);
    if (!view) return;
    view->setFrame(bounds());
    view->setAutoresizingMask(kit::ui::AutoresizingFlexibleWidth | kit::ui::AutoresizingFlexibleHeight);
    // Placed directly above the background, which leaves the buttons already above it visible and
    // in reach.
    insertSubviewAbove(view, m_backgroundImageView.lock().get());
}

void LMDefaultHeaderView::setBackButton(std::shared_ptr<kit::ui::Button> button) {
    auto current = m_backButton.lock();
    if (!button || !current) return;
    // Actions are copied while the old button is still in place; without a present button there is
    // nothing to copy from or to position by, so the call does nothing.
    setActionsToButton(*button, *current);
    replaceSubview(current, button);
    m_backButton = button;
}

void LMDefaultHeaderView::setPagesButton(std::shared_ptr<kit::ui::Button> button) {
    auto current = m_pagesButton.lock();
    if (!button || !current) return;
    setActionsToButton(*button, *current);
    replaceSubview(current, button);
    m_pagesButton = button;
}

void LMDefaultHeaderView::replaceSubview(const std::shared_ptr<kit::ui::View>& old,
                                         const std::shared_ptr<kit::ui::View>& replacement) {
    // The same view on both sides must stop here, or it would be removed from the header at the
    // end.
    if (!old || old == replacement) return;
    replacement->setFrame(old->frame());
    insertSubviewAbove(replacement, old.get());
    old->removeFromSuperview();
    bringSubviewToFront(replacement.get());
}

void LMDefaultHeaderView::setActionsToButton(kit::ui::Button& to, const kit::ui::Button& from) {
    // With one button on both sides, the removal below would wipe the very actions that are to be
    // copied.
    if (&to == &from) return;
    to.removeTarget(nullptr, "", kit::ui::ControlEventAllEvents);
    // Only the touch-up-inside actions are carried over; those for other events stay behind with
    // the old button.
    for (const auto& target : from.allTargets())
        for (const auto& action : from.actionsForTarget(target.get(), kit::ui::ControlEventTouchUpInside))
            to.addTarget(target, action, kit::ui::ControlEventTouchUpInside);
}

// Tries sizes from the largest down in half-point steps and takes the first that fits. A header
// lacking one of its three parts answers with the fallback size, which still counts in the shared
// minimum.
double LMDefaultHeaderView::computeMaxSuitableFontSizeInRect(Rect rect) {
    auto title = m_titleLabel.lock();
    auto back = m_backButton.lock();
    auto pages = m_pagesButton.lock();
    if (!title || !back || !pages) return FallbackFontSize;
    const double W = rect.width();
    const double original = title->font().pointSize();
    double answer = FallbackFontSize;
    for (double s = LargestFontSize; s > 8.9; s -= 0.5) {
        setFontSize(*title, s);
        double actual = 0;
        const double T = sizeWithLabel(*title, W, actual).width;
        // The title is centred, so the free space is split equally. With W = 320 and T = 100 each
        // side has 110, and a pages button 60 wide leaves 50 for the gap.
        const double side = (W - T) / 2;
        if (side < MinimumSideSpace) continue;
        if (actual < 0.1) actual = s;
        // Measured at the size the title really needed, which is below s when the title had to
        // shrink to fit the width.
        const double B = fittedButtonWidth(*back, actual);
        const double P = fittedButtonWidth(*pages, actual);
        // The sum alone is not enough: the centred title must also clear the pages button on its
        // left and the back button on its right, whose widths can differ.
        if (B + P + T + 2 * ButtonGap <= W && side >= P + ButtonGap && side + T <= W - B - ButtonGap) {
            answer = s;
            break;
        }
    }
    // Only the title's font is restored. The buttons keep the last size tried until
    // layoutWithGeneralFontSize sets them again.
    setFontSize(*title, original);
    return answer;
}

void LMDefaultHeaderView::layoutWithGeneralFontSize(double size) {
    auto title = m_titleLabel.lock();
    auto back = m_backButton.lock();
    auto pages = m_pagesButton.lock();
    if (!title || !back || !pages) return;
    const double W = bounds().width(), H = bounds().height();
    setFontSize(*title, size);
    title->sizeToFit();
    fittedButtonWidth(*back, size);
    fittedButtonWidth(*pages, size);
    Size p = pages->frame().size;
    // Pages button at the left edge, back button at the right, both centred in height. With H = 44
    // and a height of 29, y is 7.5, which rounds outward to 7 with a height of 30.
    pages->setFrame(integral({0, (H - p.height) / 2, p.width, p.height}));
    Size b = back->frame().size;
    back->setFrame(integral({W - b.width, (H - b.height) / 2, b.width, b.height}));
    Size t = title->frame().size;
    title->setFrame(integral({(W - t.width) / 2, (H - t.height) / 2, t.width, t.height}));
    // The title's bottom edge lines up with the buttons' text.
    const kit::ui::Button* reference = nullptr;
    // The pages button is preferred as the reference; if neither button has text, the title stays
    // centred in height.
    if (!pages->currentTitle().value_or("").empty())
        reference = pages.get();
    else if (!back->currentTitle().value_or("").empty())
        reference = back.get();
    if (reference) {
        Rect inButton = reference->titleLabel().frame();
        // The label's frame is relative to its button, so the button's y is added. A label at y 5,
        // 18 high, in a button at y 7 ends at 30, and a title 22 high then goes to y 8.
        Rect r{inButton.origin.x, inButton.origin.y + reference->frame().origin.y, inButton.width(),
               inButton.height()};
        Rect f = title->frame();
        f.origin.y = r.maxY() - f.height();
        title->setFrame(f);
    }
}

void LMDefaultHeaderView::layoutSubviews() {
    View::layoutSubviews();
    // The frame changes and the layoutIfNeeded below can lead back here; the flag ends such nested
    // calls.
    if (m_isUnderLayouting) return;
    m_isUnderLayouting = true;
    if (auto background = m_backgroundImageView.lock()) background->setFrame(bounds());
    adjustGlobalFontSizeUsingBounds(bounds());
    layoutIfNeeded();
    m_isUnderLayouting = false;
}

void LMDefaultHeaderView::adjustGlobalFontSizeUsingBounds(Rect rect) {
    if (g_isAdjustingGlobalFontSize) return;
    g_isAdjustingGlobalFontSize = true;
    const auto headers = allDefaultHeaderViews();
    double size = 1000;
    // Every header is measured against the same rect, that of the header being laid out. If three
    // headers answer 18, 16.5 and 20, all get 16.5, and each is then placed within its own bounds.
    for (const auto& header : headers) size = std::min(size, header->computeMaxSuitableFontSizeInRect(rect));
    for (const auto& header : headers) header->layoutWithGeneralFontSize(size);
    g_isAdjustingGlobalFontSize = false;
}

}  // namespace tunavo
