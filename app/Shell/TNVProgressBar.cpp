/*
 * Shows a progress panel whose fill chases a target value frame by frame. setProgress sets the
 * target, while drawCallback, run by the display link, draws the displayed value and then moves it
 * towards that target. Fake activity puts a repeating timer in front of setProgress. show attaches
 * the panel to the key window and starts the link; hide stops link and timer, detaches the panel
 * and resets both values. The shared instance also turns itself when the device orientation
 * changes.
 */
#include "app/Shell/TNVProgressBar.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "kit/base/Log.h"
#include "kit/base/Thread.h"
#include "kit/runtime/Class.h"
#include "kit/ui/Animator.h"
#include "kit/ui/Application.h"
#include "kit/ui/Font.h"
#include "kit/ui/InterfaceLoader.h"
#include "kit/ui/Upright.h"
#include "kit/ui/Window.h"

namespace tunavo {

using kit::ui::Color;
using kit::ui::InterfaceLoader;
using kit::ui::View;

namespace {

// Must equal the name in brackets in the layout formats of addSelfAsTopWindowSubview, which look
// the bar up by it.
constexpr const char* WindowBinding = "view";
constexpr float FakeProgressStep = 0.1f;
constexpr float FakeProgressCeiling = 0.8f;
constexpr float EasingShare = 0.05f;
constexpr float FinishingStep = 0.2f;
constexpr double PanelCornerRadius = 10;
constexpr double BarCornerRadius = 11;
constexpr double SubtitleFontSize = 15;
// The fill is drawn one point past each end of the track.
constexpr double FillOverhang = 2;

void registerProgressBarOutlets(const kit::runtime::Class& cls) {
    using Self = TNVProgressBar;
    InterfaceLoader::outlet<Self, View>(
        cls, "backgroundOfProgressView",
        [](Self& s, const std::shared_ptr<View>& v) { s.setBackgroundOfProgressView(v); });
    InterfaceLoader::outlet<Self, View>(
        cls, "progressView", [](Self& s, const std::shared_ptr<View>& v) { s.setProgressView(v); });
    InterfaceLoader::outlet<Self, View>(
        cls, "progressBackground",
        [](Self& s, const std::shared_ptr<View>& v) { s.setProgressBackground(v); });
    InterfaceLoader::outlet<Self, kit::ui::Label>(
        cls, "subtitleLabel",
        [](Self& s, const std::shared_ptr<kit::ui::Label>& v) { s.setSubtitleLabel(v); });
    InterfaceLoader::outlet<Self, kit::ui::LayoutConstraint>(
        cls, "progressViewWidth",
        [](Self& s, const std::shared_ptr<kit::ui::LayoutConstraint>& c) { s.setProgressViewWidth(c); });
}

// Never destroyed, as the platform's shared instances: a screen let go while the process exits (the
// affiliate manager's window is let go then) still asks for the bar to hide it.
std::shared_ptr<TNVProgressBar>& sharedProgressBar() {
    static auto* instance = new std::shared_ptr<TNVProgressBar>();
    return *instance;
}

void roundOpaque(View* view, Color color, double radius) {
    if (!view) return;
    view->setBackgroundColor(color);
    view->layer().setCornerRadius(radius);
}

}  // namespace

KIT_DEFINE_CLASS_WITH_METHODS(TNVProgressBar, "TNVProgressBar", &registerProgressBarOutlets)

std::shared_ptr<TNVProgressBar> TNVProgressBar::newProgressBar() {
    auto objects = InterfaceLoader::loadNibNamed(InterfaceFileName, nullptr);
    if (!objects) {
        kit::logf("TNVProgressBar: cannot load \"%s\": %s", InterfaceFileName,
                  objects.error().description.c_str());
        return nullptr;
    }
    auto bar = objects->empty() ? nullptr : std::dynamic_pointer_cast<TNVProgressBar>(objects->back());
    if (!bar) kit::logf("TNVProgressBar: the last object of \"%s\" is not a progress bar", InterfaceFileName);
    return bar;
}

std::shared_ptr<TNVProgressBar> TNVProgressBar::currentInstance() {
    KIT_ASSERT_MAIN_THREAD();
    // A reference to the shared slot, so the assignment below fills it for later callers. A failed
    // load leaves it empty, and the next call tries again.
    auto& slot = sharedProgressBar();
    if (slot) return slot;
    slot = newProgressBar();
    if (!slot) return nullptr;
    slot->setProperRotationAnimated(false);
    // The bar owns this observer, so a strong reference in its callback would be a cycle that
    // keeps the bar alive.
    std::weak_ptr<TNVProgressBar> weak = slot;
    slot->m_orientationObserver = kit::ui::observeDeviceOrientation([weak] {
        if (auto bar = weak.lock()) bar->setProperRotation();
    });
    return slot;
}

void TNVProgressBar::resetCurrentInstance() {
    KIT_ASSERT_MAIN_THREAD();
    // Hiding comes first because it takes the bar out of its window; emptying the slot alone would
    // leave it on screen.
    if (auto& slot = sharedProgressBar()) slot->hide();
    sharedProgressBar().reset();
}

TNVProgressBar::~TNVProgressBar() {
    // The timer and link callbacks hold the bar weakly and so cannot keep it alive; invalidating
    // stops them from firing on for a bar that is gone.
    if (m_progressTimer) m_progressTimer->invalidate();
    if (m_displayLink) m_displayLink->invalidate();
}

void TNVProgressBar::awakeFromNib() {
    View::awakeFromNib();
    applyLooks();
    // Not animated, so both values become 0.07 and the starting width is drawn at once, without
    // waiting for a display link.
    setProgress(0, false);
}

void TNVProgressBar::applyLooks() {
    // The outlet names are easily confused: progressBackground is the black panel,
    // backgroundOfProgressView the red track, and progressView the white fill.
    roundOpaque(m_progressBackground.get(), Color::blackColor(), PanelCornerRadius);
    roundOpaque(m_backgroundOfProgressView.get(), Color::redColor(), BarCornerRadius);
    roundOpaque(m_progressView.get(), Color::whiteColor(), BarCornerRadius);
    if (m_subtitleLabel) {
        m_subtitleLabel->setTextColor(Color::whiteColor());
        m_subtitleLabel->setBackgroundColor(Color::blackColor());
        m_subtitleLabel->setFont(kit::ui::Font::boldSystemFontOfSize(SubtitleFontSize));
        m_subtitleLabel->setTextAlignment(kit::ui::TextAlignment::Center);
    }
}

void TNVProgressBar::show() {
    KIT_ASSERT_MAIN_THREAD();
    setAlpha(0);
    addSelfAsTopWindowSubview();
    kit::ui::Animator::animate(ShowDuration, [this] { setAlpha(1); });
    connectToDisplayLink();
}

void TNVProgressBar::addSelfAsTopWindowSubview() {
    auto* window = kit::ui::Application::sharedApplication().keyWindow();
    if (!window) {
        kit::log("TNVProgressBar: no key window to show in");
        return;
    }
    setTranslatesAutoresizingMaskIntoConstraints(false);
    window->addSubview(sharedFromThis());
    std::map<std::string, std::shared_ptr<View>> views{{WindowBinding, sharedFromThis()}};
    // Together the two formats pin the bar to all four edges of the window, so it follows the
    // window's size.
    for (const char* format : {"H:|[view]|", "V:|[view]|"}) {
        auto constraints = kit::ui::LayoutConstraint::constraintsWithVisualFormat(format, {}, views);
        if (constraints)
            window->addConstraints(*constraints);
        else
            kit::logf("TNVProgressBar: %s", constraints.error().description.c_str());
    }
}

void TNVProgressBar::hide() {
    KIT_ASSERT_MAIN_THREAD();
    stopFakeProgressTimer();
    disconnectionFromDisplayLink();
    removeFromSuperview();
    // Runs after the timer and link are stopped, so neither can move the values away from 0.07
    // before the next use.
    setProgress(0, false);
}

void TNVProgressBar::connectToDisplayLink() {
    // Drops any earlier link, so calling show twice does not leave two links easing the fill at
    // double speed.
    disconnectionFromDisplayLink();
    std::weak_ptr<TNVProgressBar> weak = std::static_pointer_cast<TNVProgressBar>(sharedFromThis());
    m_displayLink = kit::DisplayLink::create([weak](const kit::DisplayLink&) {
        if (auto bar = weak.lock()) bar->drawCallback();
    });
}

void TNVProgressBar::disconnectionFromDisplayLink() {
    if (m_displayLink) m_displayLink->invalidate();
    m_displayLink.reset();
}

void TNVProgressBar::drawCallback() {
    // The constraint is held weakly and may be gone, in which case only the easing below runs. For
    // a track 200 wide and a displayed value of 0.07, the width is (200 + 2) * 0.07 = 14.14.
    // Drawing comes before easing, so each new value appears one call later.
    if (auto width = progressViewWidth(); width && m_backgroundOfProgressView) {
        width->setConstant((m_backgroundOfProgressView->frame().width() + FillOverhang) *
                           m_displayingProgress);
        layoutIfNeeded();
    }
    if (m_displayingProgress < m_actualProgress) {
        // With a target of 1 the fill moves in fixed steps, since a share of a shrinking gap would
        // make the end very slow: from 0.07 it goes 0.27, 0.47, 0.67, 0.87 and then 1.07, capped
        // at 1. For other targets it covers 5% of the gap: from 0.07 towards 0.57 the first step
        // is 0.025, giving 0.095.
        if (std::fabs(m_actualProgress - 1.0f) < FLT_EPSILON)
            m_displayingProgress += FinishingStep;
        else
            m_displayingProgress += (m_actualProgress - m_displayingProgress) * EasingShare;
        m_displayingProgress = std::min(m_displayingProgress, 1.0f);
    }
}

void TNVProgressBar::setProgress(float progress, bool animated) {
    // The added 0.07 keeps a short piece of fill visible at zero progress. A progress of 0.5 gives
    // a target of 0.57, and 0.95 gives 1.
    m_actualProgress = std::min(progress + EmptyFill, 1.0f);
    if (!animated) {
        m_displayingProgress = m_actualProgress;
        drawCallback();
    } else if (m_displayingProgress > m_actualProgress) {
        // drawCallback only eases upwards, so a lower target must be taken over here at once; the
        // next frame draws it.
        m_displayingProgress = m_actualProgress;
    }
}

void TNVProgressBar::setSubtitle(const std::string& text) {
    if (m_subtitleLabel) m_subtitleLabel->setText(text);
}

void TNVProgressBar::displayFakeActivityWithTitle(const std::string& text) {
    setSubtitle(text);
    // Resets before showing, so the panel does not appear with the fill of an earlier activity.
    setProgress(0, false);
    show();
    startFakeProgressTimer();
}

void TNVProgressBar::startFakeProgressTimer() {
    // A running timer is kept, so repeated calls neither add a second one nor restart the current
    // interval.
    if (m_progressTimer) return;
    std::weak_ptr<TNVProgressBar> weak = std::static_pointer_cast<TNVProgressBar>(sharedFromThis());
    m_progressTimer = kit::Timer::scheduled(FakeProgressInterval, true, [weak](kit::Timer&) {
        if (auto bar = weak.lock()) bar->fakeProgressUpdate();
    });
}

void TNVProgressBar::stopFakeProgressTimer() {
    if (m_progressTimer) m_progressTimer->invalidate();
    m_progressTimer.reset();
}

void TNVProgressBar::fakeProgressUpdate() {
    // setProgress adds 0.07 again on every tick, so the target rises by 0.17 and not 0.1: 0.07,
    // 0.24, 0.41, 0.58, 0.75, then 0.8 + 0.07 = 0.87, where it stays. The fake run therefore never
    // reaches 1 by itself.
    setProgress(std::min(m_actualProgress + FakeProgressStep, FakeProgressCeiling), true);
}

void TNVProgressBar::setProperRotationAnimated(bool animated) {
    kit::ui::turnUpright(*this, animated ? RotationDuration : 0);
}

}  // namespace tunavo
