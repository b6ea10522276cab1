/*
 * Keeps a switch whose strip position and on/off state are brought together at the end of each
 * touch. The strip's x runs from 0, which is on, down to minus m_availableLeftOffset, which is
 * off, and m_onOffBoarder lies halfway. A touch that never moved goes to invertSwitchView, a drag
 * to alignSwitchView; both judge by the strip's x, store the state through setIsOn and then start
 * the slide. awakeFromNib has to run first, since it creates the strip and computes both distances
 * from the pictures.
 */
#include "app/Editor/SwitchView.h"

#include <algorithm>

#include "kit/base/Log.h"
#include "kit/foundation/system/Device.h"
#include "kit/runtime/Class.h"
#include "kit/ui/Animator.h"
#include "kit/ui/Layer.h"

namespace tunavo {

KIT_DEFINE_CLASS(SwitchView, "SwitchView")

namespace {
constexpr double StripShare = 0.5;       // of the strip's width, the part that slides
constexpr double WindowShare = 0.5;      // of the window's height, kept out of the slide
constexpr double WindowAllowance = 1;    // points kept besides it
constexpr double MissingWindowSide = 1;  // counts for a window picture the bundle lacks
constexpr double BoarderShare = -0.5;    // of the slide, where off turns into on
}  // namespace

void SwitchView::awakeFromNib() {
    View::awakeFromNib();
    bool tablet = kit::Device::current().idiom() == kit::InterfaceIdiom::Pad;
    auto strip = kit::ui::Image::imageNamed(tablet ? TabletStripPicture : PhoneStripPicture);
    auto window = kit::ui::Image::imageNamed(tablet ? TabletWindowPicture : PhoneWindowPicture);
    if (!strip || !window)
        kit::logf("SwitchView: the bundle lacks the picture %s",
                  !strip ? (tablet ? TabletStripPicture : PhoneStripPicture)
                         : (tablet ? TabletWindowPicture : PhoneWindowPicture));
    initSwitchView(strip);
    createMask(window);
    setUserInteractionEnabled(true);
    double stripWidth = strip ? strip->size().width : 0;
    double windowHeight = window ? window->size().height : MissingWindowSide;
    // The slide is half the strip less half the window's height and one point. A strip 160 wide
    // and a window 30 high give 80 - (15 + 1) = 64, so off lies at x -64 and the border at -32.
    m_availableLeftOffset = float(stripWidth * StripShare - (windowHeight * WindowShare + WindowAllowance));
    m_onOffBoarder = float(m_availableLeftOffset * BoarderShare);
    setBackgroundColor(kit::ui::Color::clearColor());
    setClipsToBounds(true);
    // The strip was just placed at x 0, the on end. The field is written directly because setIsOn
    // would run the action block for a change nobody made.
    m_isOn = true;
}

kit::ui::Size SwitchView::intrinsicContentSize() const {
    auto mask = layer().mask();
    if (!mask) return {0, 0};
    return mask->bounds().size;
}

void SwitchView::createMask(const std::shared_ptr<kit::ui::Image>& image) {
    // Without a picture the layer gets no mask, and intrinsicContentSize then reports zero.
    if (!image) return;
    auto mask = kit::ui::Layer::create();
    mask->setContents(image);
    kit::ui::Rect rect{0, 0, image->size().width, image->size().height};
    mask->setBounds(rect);
    mask->setFrame(rect);
    layer().setMask(mask);
}

void SwitchView::initSwitchView(const std::shared_ptr<kit::ui::Image>& image) {
    m_switchView = kit::ui::ImageView::createWithImage(image);
    kit::ui::Size size = image ? image->size() : kit::ui::Size{};
    m_switchView->setFrame({0, 0, size.width, size.height});
    addSubview(m_switchView);
}

void SwitchView::setIsOn(bool on) {
    if (on == m_isOn) return;
    m_isOn = on;
    // The state is stored before the block runs, so a block that asks isOn() gets the new value.
    if (m_actionBlock) m_actionBlock();
}

void SwitchView::toggleOnState(bool on) {
    if (on == m_isOn) return;
    // Storing the state first is what keeps this silent: invertSwitchView then calls setIsOn with
    // the same value, which returns before the action block. This relies on the strip resting at
    // the end that matches the old state.
    m_isOn = on;
    invertSwitchView();
}

float SwitchView::stripX() const {
    return m_switchView ? float(m_switchView->frame().origin.x) : 0.0f;
}

void SwitchView::slideStripTo(float x) {
    if (!m_switchView) return;
    // The animation block holds the strip weakly, so it doesn't keep the strip alive.
    kit::Weak<kit::ui::ImageView> weakStrip = m_switchView;
    kit::ui::Animator::animate(SlideDuration, [weakStrip, x] {
        if (auto strip = weakStrip.lock()) {
            auto frame = strip->frame();
            frame.origin.x = x;
            strip->setFrame(frame);
        }
    });
}

void SwitchView::alignSwitchView() {
    float target = 0;
    // With the ends at 0 and -64, a release at -40 is below the border of -32 and goes to off,
    // while -20 or exactly -32 goes to on. When the side hasn't changed, setIsOn does nothing, but
    // the strip still slides back to its end.
    if (stripX() < m_onOffBoarder) {
        target = -m_availableLeftOffset;
        setIsOn(false);
    } else {
        setIsOn(true);
    }
    slideStripTo(target);
}

void SwitchView::invertSwitchView() {
    float target = 0;
    // The direction comes from where the strip lies, not from m_isOn, which toggleOnState has
    // already changed by the time it calls this.
    if (stripX() < m_onOffBoarder) {
        setIsOn(true);
    } else {
        target = -m_availableLeftOffset;
        setIsOn(false);
    }
    slideStripTo(target);
}

void SwitchView::dragForDistance(float distance) {
    if (!m_switchView) return;
    // A drag can't pull the strip past either end: from -60 a move of -10 stops at -64. Only the
    // position changes here; the state waits for the release.
    float x = std::clamp(stripX() + distance, -m_availableLeftOffset, 0.0f);
    auto frame = m_switchView->frame();
    frame.origin.x = x;
    m_switchView->setFrame(frame);
    setNeedsDisplay();
}

void SwitchView::touchesBegan(const kit::ui::TouchSet& touches, const kit::ui::Event*) {
    if (touches.empty()) return;
    m_lastTouchPoint = touches.front()->locationInView(this);
    m_isTap = true;
}

void SwitchView::touchesMoved(const kit::ui::TouchSet& touches, const kit::ui::Event*) {
    if (touches.empty()) return;
    kit::ui::Point location = touches.front()->locationInView(this);
    dragForDistance(float(location.x - m_lastTouchPoint.x));
    // Each move is measured from the previous one, so the point must be renewed every time or
    // earlier distances would be added again.
    m_lastTouchPoint = location;
    m_isTap = false;
}

void SwitchView::touchesEnded(const kit::ui::TouchSet&, const kit::ui::Event*) {
    if (m_isTap)
        invertSwitchView();
    else
        alignSwitchView();
}

void SwitchView::touchesCancelled(const kit::ui::TouchSet& touches, const kit::ui::Event* event) {
    // A cancelled touch is settled like a finished one, so a strip left between the ends still
    // slides to one of them.
    touchesEnded(touches, event);
}

std::vector<std::string> SwitchView::dumpState() const {
    return {m_isOn ? "on" : "off"};
}

}  // namespace tunavo
