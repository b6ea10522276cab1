// The loading indicator and the progress bar on the manual clock: one overlay and one fade however often
// it is shown, touches kept from the screen below, the fill's easing and fake progress, and nothing left
// running on the loop once the bar is hidden.
#include <cmath>

#include "app/Shell/TNVHUDLoadingIndicator.h"
#include "app/Shell/TNVLoadingIndicator.h"
#include "app/Shell/TNVProgressBar.h"
#include "app/Shell/tests/ShellFixture.h"
#include "kit/foundation/loop/ManualClockScope.h"
#include "kit/foundation/loop/NotificationCenter.h"
#include "kit/foundation/loop/RunLoop.h"
#include "kit/ui/Animator.h"
#include "kit/ui/Button.h"
#include "kit/ui/Window.h"

namespace tunavo {
namespace {

using kit::ui::Animator;

constexpr double Frame = 1.0 / 60;

class Overlays : public testing::ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        copyResources({"Interface/TNVProgressBar.nib"});
        window->makeKeyAndVisible();
        TNVLoadingIndicator::resetSharedInstance();
        TNVProgressBar::resetCurrentInstance();
        Animator::clearRecorded();
    }
    void TearDown() override {
        TNVLoadingIndicator::resetSharedInstance();
        TNVProgressBar::resetCurrentInstance();
        ShellFixture::TearDown();
    }
    kit::ManualClockScope clock;
    std::shared_ptr<kit::ui::Window> window = kit::ui::Window::create(kit::ui::Rect{0, 0, 320, 480});
};

TEST_F(Overlays, LoadingIndicatorShownTwiceAddsOneOverlayAndFadesOnce) {
    TNVLoadingIndicator::showLoadingIndicator();
    TNVLoadingIndicator::showLoadingIndicator();
    auto& indicator = TNVLoadingIndicator::sharedInstance();
    EXPECT_EQ(indicator.indicatorView()->superview(), window.get());
    EXPECT_EQ(std::count(window->subviews().begin(), window->subviews().end(), indicator.indicatorView()), 1);
    EXPECT_EQ(indicator.indicatorView()->frame(), window->bounds());
    int fades = 0;
    for (auto& r : Animator::recorded())
        if (r.view == indicator.indicatorShadow().get() && r.property == "alpha") {
            ++fades;
            EXPECT_EQ(r.duration, 0.4);
            EXPECT_EQ(std::get<double>(r.to), 0.6);
        }
    EXPECT_EQ(fades, 1);

    TNVLoadingIndicator::hideLoadingIndicator();
    EXPECT_EQ(indicator.indicatorView()->superview(), nullptr);  // at once, not after the fade
    TNVLoadingIndicator::hideLoadingIndicator();                 // nothing shown: harmless
}

TEST_F(Overlays, LoadingIndicatorKeepsTapsFromTheScreenBelow) {
    auto button = kit::ui::Button::create(kit::ui::Rect{100, 200, 120, 44});
    int taps = 0;
    button->addHandler([&](kit::ui::Control&) { ++taps; }, kit::ui::ControlEventTouchUpInside);
    window->addSubview(button);
    TNVLoadingIndicator::showLoadingIndicator();
    window->tapAt({160, 222});
    EXPECT_EQ(taps, 0);
    TNVLoadingIndicator::hideLoadingIndicator();
    window->tapAt({160, 222});
    EXPECT_EQ(taps, 1);
}

// The second indicator shares the overlay's looks but not its instance, and checks nothing before showing.
TEST_F(Overlays, HUDIndicatorFadesOnEveryShowAndGoesIntoAGivenView) {
    TNVHUDLoadingIndicator::resetSharedInstance();
    auto& hud = TNVHUDLoadingIndicator::sharedInstance();
    EXPECT_NE(hud.indicatorView(), TNVLoadingIndicator::sharedInstance().indicatorView());
    auto fades = [&] {
        int count = 0;
        for (auto& r : Animator::recorded())
            if (r.view == hud.indicatorShadow().get() && r.property == "alpha" && r.duration == 0.4 &&
                std::get<double>(r.to) == 0.6)
                ++count;
        return count;
    };
    TNVHUDLoadingIndicator::showLoadingIndicator();
    TNVHUDLoadingIndicator::showLoadingIndicator();
    EXPECT_EQ(hud.indicatorView()->superview(), window.get());
    EXPECT_EQ(std::count(window->subviews().begin(), window->subviews().end(), hud.indicatorView()), 1);
    EXPECT_EQ(fades(), 2);
    EXPECT_EQ(TNVLoadingIndicator::sharedInstance().indicatorView()->superview(), nullptr);

    auto panel = kit::ui::View::create(kit::ui::Rect{20, 20, 100, 100});
    window->addSubview(panel);
    TNVHUDLoadingIndicator::showLoadingIndicatorInView(panel.get());
    EXPECT_EQ(hud.indicatorView()->superview(), panel.get());
    EXPECT_EQ(fades(), 3);
    TNVHUDLoadingIndicator::hideLoadingIndicator();
    EXPECT_EQ(hud.indicatorView()->superview(), nullptr);
    TNVHUDLoadingIndicator::resetSharedInstance();
}

class ProgressBar : public Overlays {
protected:
    std::shared_ptr<TNVProgressBar> bar;
    double fullFill = 0;
    void SetUp() override {
        Overlays::SetUp();
        bar = TNVProgressBar::currentInstance();
        ASSERT_TRUE(bar);
        fullFill = bar->backgroundOfProgressView()->frame().width() + 2;
    }
    double fill() const { return bar->progressView()->frame().width(); }
};

TEST_F(ProgressBar, FillEasesTowardsTheTargetAndDropsAtOnce) {
    bar->show();
    EXPECT_NEAR(fill(), fullFill * 0.07, 1e-3);
    bar->setProgress(0.95f, true);
    EXPECT_EQ(bar->actualProgress(), 1.0f);
    kit::RunLoop::main().runFor(5 * Frame);
    EXPECT_EQ(bar->displayingProgress(), 1.0f);
    kit::RunLoop::main().runFor(Frame);
    EXPECT_NEAR(fill(), fullFill, 1e-3);

    bar->setProgress(0.3f, true);
    EXPECT_NEAR(bar->displayingProgress(), 0.37f, 1e-6);
    bar->setProgress(0.5f, true);  // higher: approached 5 % of the gap per frame
    kit::RunLoop::main().runFor(Frame);
    EXPECT_NEAR(bar->displayingProgress(), 0.37f + (0.57f - 0.37f) * 0.05f, 1e-6);
}

TEST_F(ProgressBar, FakeProgressClimbsOnceASecondThenStays) {
    bar->displayFakeActivityWithTitle("Uploading");
    EXPECT_EQ(bar->subtitleLabel()->text(), "Uploading");
    for (float expected : {0.24f, 0.41f, 0.58f, 0.75f, 0.87f, 0.87f, 0.87f}) {
        kit::RunLoop::main().runFor(1.0);
        EXPECT_NEAR(bar->actualProgress(), expected, 1e-5);
    }
}

TEST_F(ProgressBar, HidingStopsTheTimerAndTheDisplayLink) {
    bar->displayFakeActivityWithTitle("Uploading");
    kit::RunLoop::main().runFor(1.0);
    bar->hide();
    EXPECT_FALSE(bar->hasDisplayLink());
    EXPECT_FALSE(bar->hasProgressTimer());
    EXPECT_EQ(bar->superview(), nullptr);
    float shown = bar->displayingProgress();
    bar->setProgress(0.5f, true);
    kit::RunLoop::main().runFor(3.0);
    EXPECT_EQ(bar->actualProgress(), 0.57f);      // no tick raised it
    EXPECT_EQ(bar->displayingProgress(), shown);  // no frame eased it
}

TEST_F(ProgressBar, ASecondShowLeavesOneDisplayLink) {
    bar->show();
    bar->show();
    EXPECT_EQ(std::count(window->subviews().begin(), window->subviews().end(), bar), 1);
    bar->setProgress(0.5f, true);
    kit::RunLoop::main().runFor(Frame);
    EXPECT_NEAR(bar->displayingProgress(), 0.07f + 0.5f * 0.05f, 1e-6);  // one step per frame, not two
}

TEST_F(ProgressBar, TurnsWithTheStatusBarOnOrientationNotices) {
    auto& app = kit::ui::Application::sharedApplication();
    app.setStatusBarOrientation(kit::ui::InterfaceOrientation::PortraitUpsideDown);
    Animator::clearRecorded();
    kit::NotificationCenter::defaultCenter().post(kit::UIDeviceOrientationDidChangeNotification);
    EXPECT_EQ(bar->transform(), kit::ui::AffineTransform::rotation(M_PI));
    ASSERT_FALSE(Animator::recorded().empty());
    EXPECT_EQ(Animator::recorded().back().duration, 0.3);
    app.setStatusBarOrientation(kit::ui::InterfaceOrientation::LandscapeLeft);
    kit::NotificationCenter::defaultCenter().post(kit::UIDeviceOrientationDidChangeNotification);
    EXPECT_EQ(bar->transform(), kit::ui::AffineTransform::rotation(M_PI));  // landscape leaves it
    app.setStatusBarOrientation(kit::ui::InterfaceOrientation::Portrait);
    kit::NotificationCenter::defaultCenter().post(kit::UIDeviceOrientationDidChangeNotification);
    EXPECT_TRUE(bar->transform().isIdentity());
}

}  // namespace
}  // namespace tunavo
