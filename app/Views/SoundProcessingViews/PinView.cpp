/*
 * Draws a vertical pin line with a flag image at its top and turns horizontal finger movement into
 * drag offsets for a delegate. The frame is fixed at construction from the device type and graph
 * height, then didCreate builds two overlaid flag views, of which one is visible at a time. Which
 * flag is hidden is the only record of selection: isSelected, dumpState and the line's top edge
 * all read it. didCreate must run before setSelected, which uses both flag views without a null
 * check.
 */
#include "app/Views/SoundProcessingViews/PinView.h"

#include "app/Views/SoundProcessingViews/WaveformGraphConfig.h"
#include "kit/runtime/Class.h"
#include "kit/ui/GraphicsContext.h"

using kit::ui::Color;
using kit::ui::ImageView;
using kit::ui::Path;
using kit::ui::Point;
using kit::ui::Rect;

namespace tunavo {

KIT_DEFINE_CLASS(PinView, "PinView")

namespace {

constexpr double kTabletWidth = 86;
constexpr double kPhoneWidth = 46;
constexpr double kTabletFlagSpace = 53;
constexpr double kPhoneFlagSpace = 30;
constexpr float kTabletPinLineWidth = 4;
constexpr float kPhonePinLineWidth = 3;

Rect pinFrame() {
    const bool tablet = WaveformGraphConfig::isTablet();
    return Rect(0, 0, tablet ? kTabletWidth : kPhoneWidth,
                double(WaveformGraphConfig::graphHeight()) + (tablet ? kTabletFlagSpace : kPhoneFlagSpace));
}

}  // namespace

PinView::PinView(std::shared_ptr<kit::ui::Image> normalImage, std::shared_ptr<kit::ui::Image> selectedImage,
                 int alignment)
    : View(pinFrame()),
      m_normalImage(std::move(normalImage)),
      m_selectedImage(std::move(selectedImage)),
      m_alignment(alignment) {}

void PinView::didCreate() {
    View::didCreate();
    setTranslatesAutoresizingMaskIntoConstraints(false);
    setBackgroundColor(Color::clearColor());
    m_lineWidth = WaveformGraphConfig::isTablet() ? kTabletPinLineWidth : kPhonePinLineWidth;

    const double centre = bounds().size.width / 2;
    // The flag stands right of the line for the right alignment, left of it otherwise, so both flags
    // point away from the trimmed range.
    auto flagX = [&](const std::shared_ptr<kit::ui::Image>& image) {
        const double width = image ? image->size().width : 0;
        return m_alignment == kAlignmentRight ? centre - m_lineWidth / 2 : centre + m_lineWidth / 2 - width;
    };
    const kit::ui::Size selectedSize = m_selectedImage ? m_selectedImage->size() : kit::ui::Size{};
    const kit::ui::Size normalSize = m_normalImage ? m_normalImage->size() : kit::ui::Size{};

    m_selectedPinView = ImageView::createWithImage(m_selectedImage);
    m_selectedPinView->setFrame(Rect(flagX(m_selectedImage), 0, selectedSize.width, selectedSize.height));
    m_normalPinView = ImageView::createWithImage(m_normalImage);
    // Centres the normal flag vertically on the selected one, so toggling keeps their midpoints
    // level: heights of 50 and 40 give a y of 5.
    m_normalPinView->setFrame(Rect(flagX(m_normalImage), (selectedSize.height - normalSize.height) / 2,
                                   normalSize.width, normalSize.height));
    addSubview(m_selectedPinView);
    addSubview(m_normalPinView);
    m_selectedPinView->setHidden(true);
    setUserInteractionEnabled(false);
}

// Returns the height alone, without the flag's y offset, and 0 before didCreate has made the flag
// views.
float PinView::visibleFlagHeight() const {
    if (m_selectedPinView && !m_selectedPinView->isHidden())
        return float(m_selectedPinView->frame().size.height);
    if (m_normalPinView && !m_normalPinView->isHidden()) return float(m_normalPinView->frame().size.height);
    return 0;
}

void PinView::drawRect(kit::ui::GraphicsContext& context, const Rect& rect) {
    const double x = rect.size.width / 2;
    Path line;
    line.moveTo({x, rect.maxY()});
    line.lineTo({x, double(visibleFlagHeight())});
    context.setStrokeColor(Color::rgba(0, 0, 0, 1));
    context.setLineWidth(m_lineWidth);
    context.strokePath(line);
}

void PinView::setSelected(bool selected) {
    m_selectedPinView->setHidden(!selected);
    m_normalPinView->setHidden(selected);
    // The line starts at the visible flag's height, so a toggle needs a redraw as well as the
    // hidden flags.
    setNeedsDisplay();
}

bool PinView::isSelected() const {
    return m_selectedPinView && !m_selectedPinView->isHidden();
}

void PinView::touchesBegan(const kit::ui::TouchSet& touches, const kit::ui::Event*) {
    if (touches.empty()) return;
    // Superview coordinates stay steady while the pin itself is moved; its own would shift with
    // it.
    m_lastTouch = touches.front()->locationInView(superview());
    if (auto delegate = m_delegate.lock()) delegate->pinTouchBegan(*this);
}

void PinView::touchesMoved(const kit::ui::TouchSet& touches, const kit::ui::Event*) {
    if (touches.empty()) return;
    const Point location = touches.front()->locationInView(superview());
    // The offset is measured from the previous event, not from the start of the drag: x going 100,
    // 104, 107 reports 4, then 3.
    m_deltaXOffset = float(location.x - m_lastTouch.x);
    m_lastTouch = location;
    if (auto delegate = m_delegate.lock()) delegate->wantDragForOffset(*this, m_deltaXOffset);
}

void PinView::touchesEnded(const kit::ui::TouchSet&, const kit::ui::Event*) {
    if (auto delegate = m_delegate.lock()) delegate->pinTouchEnd(*this);
}

void PinView::touchesCancelled(const kit::ui::TouchSet&, const kit::ui::Event*) {
    // A cancelled touch ends the drag just as a lifted finger does, so the delegate isn't left
    // mid-drag.
    if (auto delegate = m_delegate.lock()) delegate->pinTouchEnd(*this);
}

std::vector<std::string> PinView::dumpState() const {
    if (isSelected()) return {"selected"};
    return {};
}

}  // namespace tunavo
