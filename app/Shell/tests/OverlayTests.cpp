// The loading indicator and the progress bar on the manual clock: one overlay and one fade however often
// it is shown, touches kept from the screen below, the fill's easing and fake progress, and nothing left
// running on the loop once the bar is hidden.
#include <algorithm>
#include <cmath>
#include <string>

#include "app/Shell/TNVHUDLoadingIndicator.h"
#include "app/Shell/TNVLoadingIndicator.h"
#include "app/Shell/TNVProgressBar.h"
#include "app/Shell/tests/ShellFixture.h"
#include "kit/foundation/loop/ManualClockScope.h"
#include "kit/foundation/loop/NotificationCenter.h"
#include "kit/foundation/loop/RunLoop.h"
#include "kit/foundation/system/Device.h"
#include "kit/ui/Animator.h"
#include "kit/ui/Application.h"
#include "kit/ui/Button.h"
#include "kit/ui/Window.h"

namespace tunavo {
namespace {

using kit::ui::Animator;

// One display-link frame at 60 Hz, the unit in which these tests advance the manual clock.
constexpr double Frame = 1.0 / 60;

// Gives each test a key window for the overlays to go into, and new shared instances, so that
// nothing shown by one test is still there in the next.
class Overlays : public testing::ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        // The interface file has to be in place before a test asks for the progress bar, which is
        // built from it.
        copyResources({"Interface/TNVProgressBar.nib"});
        window->makeKeyAndVisible();
        TNVLoadingIndicator::resetSharedInstance();
        TNVProgressBar::resetCurrentInstance();
        // Cleared last, so that the tests count only the animations they cause themselves.
        Animator::clearRecorded();
    }
    // The shared overlays are released while the window and the manual clock still exist, since
    // members are destroyed only after TearDown().
    void TearDown() override {
        TNVLoadingIndicator::resetSharedInstance();
        TNVProgressBar::resetCurrentInstance();
        ShellFixture::TearDown();
    }
    // Declared before the window, so the manual clock is in force when the window is made and
    // outlasts it at the end.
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
    // The recorder holds the animations of every view, so the count is narrowed to the shadow's
    // alpha.
    for (auto& r : Animator::recorded())
        if (r.view == indicator.indicatorShadow().get() && r.property == "alpha") {
            ++fades;
            EXPECT_EQ(r.duration, 0.4);
            EXPECT_EQ(std::get<double>(r.to), 0.6);
        }
    // The second call found the overlay already in the window and started no new fade.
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
    // The point is the centre of the button, which spans 100 to 220 across and 200 to 244 down.
    // The same tap after hiding reaches it, so the zero before is due to the overlay and not to a
    // missed target.
    window->tapAt({160, 222});
    EXPECT_EQ(taps, 0);
    TNVLoadingIndicator::hideLoadingIndicator();
    window->tapAt({160, 222});
    EXPECT_EQ(taps, 1);
}

// The second indicator shares the overlay's looks but not its instance, and checks nothing before showing.
TEST_F(Overlays, HUDIndicatorFadesOnEveryShowAndGoesIntoAGivenView) {
    // This indicator is a separate shared instance that the fixture does not reset, so the test
    // does so itself here and at its end.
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
    // Two shows give two fades, where the other indicator gives one, although the view is still in
    // the window only once.
    EXPECT_EQ(fades(), 2);
    EXPECT_EQ(TNVLoadingIndicator::sharedInstance().indicatorView()->superview(), nullptr);

    auto panel = kit::ui::View::create(kit::ui::Rect{20, 20, 100, 100});
    window->addSubview(panel);
    TNVHUDLoadingIndicator::showLoadingIndicatorInView(panel.get());
    // A view has one parent, so showing the indicator in the panel takes it out of the window, and
    // the fade runs a third time.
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
        // A fatal failure in SetUp() makes the test framework skip the test body, so the tests can
        // use the bar without checking it again.
        ASSERT_TRUE(bar);
        // At full scale the fill is two points wider than the track behind it, so widths are
        // measured against this value and not the bare track.
        fullFill = bar->backgroundOfProgressView()->frame().width() + 2;
    }
    double fill() const { return bar->progressView()->frame().width(); }
};

TEST_F(ProgressBar, FillEasesTowardsTheTargetAndDropsAtOnce) {
    bar->show();
    // A bar just shown has progress 0, yet the fill already covers 7 % because the target runs
    // 0.07 ahead of the progress.
    EXPECT_NEAR(fill(), fullFill * 0.07, 1e-3);
    bar->setProgress(0.95f, true);
    // 0.95 + 0.07 would be 1.02, so the target is cut to 1.0.
    EXPECT_EQ(bar->actualProgress(), 1.0f);
    kit::RunLoop::main().runFor(5 * Frame);
    EXPECT_EQ(bar->displayingProgress(), 1.0f);
    // The width is read one frame after the displayed value has reached 1.0, giving the view a
    // frame to draw it.
    kit::RunLoop::main().runFor(Frame);
    EXPECT_NEAR(fill(), fullFill, 1e-3);

    // A lower target is not eased: 0.3 + 0.07 is shown as 0.37 before the loop turns at all.
    bar->setProgress(0.3f, true);
    EXPECT_NEAR(bar->displayingProgress(), 0.37f, 1e-6);
    bar->setProgress(0.5f, true);  // higher: approached 5 % of the gap per frame
    kit::RunLoop::main().runFor(Frame);
    // The gap from 0.37 to 0.57 is 0.2, and 5 % of it is 0.01, so the first frame shows 0.38.
    EXPECT_NEAR(bar->displayingProgress(), 0.37f + (0.57f - 0.37f) * 0.05f, 1e-6);
}

// The target is progress + 0.07, at most 1.0; a target of 1.0 runs the fill to full scale within five
// frames, a target just short of it is eased 5 % of the gap a frame.
TEST_F(ProgressBar, TheTargetIsCappedAtOneJustAbove092) {
    struct Case {
        float progress;
        float target;
        bool fullAfterFiveFrames;
    };
    const Case cases[] = {{0.92f, 0.99f, false}, {0.93f, 1.0f, true}, {0.95f, 1.0f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.progress);
        // Brings the bar back to the start, since the displayed value would otherwise carry over
        // from the row before.
        bar->setProgress(0, false);
        bar->setProgress(c.progress, true);
        EXPECT_NEAR(bar->actualProgress(), c.target, 1e-6);
        EXPECT_LE(bar->actualProgress(), 1.0f);
        // The bar is never shown in this test, so the frames are made by calling the callback
        // directly. From 0.07, five steps towards 0.99 close about 23 % of the gap of 0.92, and
        // the first row stands near 0.28, far from full.
        for (int frame = 0; frame < 5; ++frame) bar->drawCallback();  // five display-link frames
        EXPECT_EQ(bar->displayingProgress() == 1.0f, c.fullAfterFiveFrames) << bar->displayingProgress();
    }
}

TEST_F(ProgressBar, FakeProgressClimbsOnceASecondThenStays) {
    bar->displayFakeActivityWithTitle("Uploading");
    EXPECT_EQ(bar->subtitleLabel()->text(), "Uploading");
    // Less the lead of 0.07 the progress is 0.17, 0.34, 0.51, 0.68 and 0.80: four steps of 0.17
    // and a last one of 0.12. The repeated 0.87 shows that it then stops short of full, however
    // long the work takes.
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
    // Taken after hiding, so any later change could come only from a frame that still runs.
    float shown = bar->displayingProgress();
    // The new target of 0.57 lies above anything displayed so far, so it would need frames to be
    // approached; a lower one would have been shown at once and proved nothing.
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
    // One step covers 5 % of the gap of 0.5 and gives 0.095. Two display links would step twice in
    // the frame and give about 0.119.
    EXPECT_NEAR(bar->displayingProgress(), 0.07f + 0.5f * 0.05f, 1e-6);  // one step per frame, not two
}

// The bar is not shown here, so it must follow the notices from the moment it is made. Each turn
// sets the status bar first and then posts the notice, because the bar reads the orientation when
// the notice arrives.
TEST_F(ProgressBar, TurnsWithTheStatusBarOnOrientationNotices) {
    auto& app = kit::ui::Application::sharedApplication();
    app.setStatusBarOrientation(kit::ui::InterfaceOrientation::PortraitUpsideDown);
    // Cleared so that the last animation recorded below can only come from this notice.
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

// The bar covers the key window whatever its size, and its panel sits in the middle of it: phones of 320,
// 375 and 414 points and the tablet, upright, upside down and in landscape (where the window is as wide as
// the screen is tall).
TEST_F(Overlays, ProgressBarPanelIsCentredInsideEveryWindow) {
    using kit::InterfaceIdiom;
    using kit::ui::InterfaceOrientation;
    struct Case {
        InterfaceIdiom idiom;
        kit::ui::Size window;
        InterfaceOrientation orientation;
    };
    // The window is given as it lies in each orientation, so the landscape rows are wider than
    // they are tall.
    const Case cases[] = {
        {InterfaceIdiom::Phone, {320, 480}, InterfaceOrientation::Portrait},
        {InterfaceIdiom::Phone, {320, 568}, InterfaceOrientation::Portrait},
        {InterfaceIdiom::Phone, {375, 667}, InterfaceOrientation::Portrait},
        {InterfaceIdiom::Phone, {414, 736}, InterfaceOrientation::Portrait},
        {InterfaceIdiom::Phone, {480, 320}, InterfaceOrientation::LandscapeLeft},
        {InterfaceIdiom::Phone, {667, 375}, InterfaceOrientation::LandscapeRight},
        {InterfaceIdiom::Phone, {736, 414}, InterfaceOrientation::LandscapeLeft},
        {InterfaceIdiom::Pad, {768, 1024}, InterfaceOrientation::Portrait},
        {InterfaceIdiom::Pad, {768, 1024}, InterfaceOrientation::PortraitUpsideDown},
        {InterfaceIdiom::Pad, {1024, 768}, InterfaceOrientation::LandscapeLeft},
    };
    for (const Case& c : cases) {
        kit::Device::current().setIdiom(c.idiom);
        // The screen is always described upright, smaller side first, whichever way the window
        // lies: a window of 736 by 414 belongs to a screen of 414 by 736.
        kit::Device::current().setScreenSize(
            {std::min(c.window.width, c.window.height), std::max(c.window.width, c.window.height)});
        kit::ui::Application::sharedApplication().setStatusBarOrientation(c.orientation);
        auto screen = kit::ui::Window::create(kit::ui::Rect{{0, 0}, c.window});
        // The new window must be key before the bar is made and shown, since the bar covers the
        // key window. Resetting the instance builds a new bar for each row's device.
        screen->makeKeyAndVisible();
        TNVProgressBar::resetCurrentInstance();
        auto bar = TNVProgressBar::currentInstance();
        ASSERT_TRUE(bar);
        bar->show();
        screen->layoutAll();  // the pass every drawn frame makes
        kit::RunLoop::main().runFor(Frame);
        // Laid out again after the frame, so that the positions below include whatever the frame
        // changed.
        screen->layoutAll();

        std::string label = std::to_string(int(c.window.width)) + "x" + std::to_string(int(c.window.height)) +
                            " orientation " + std::to_string(int(c.orientation));
        // Covering the window (a half turn leaves rounding of the order of 1e-13).
        kit::ui::Rect covered = bar->frame();
        EXPECT_NEAR(covered.minX(), 0, 1e-6) << label;
        EXPECT_NEAR(covered.minY(), 0, 1e-6) << label;
        EXPECT_NEAR(covered.width(), c.window.width, 1e-6) << label;
        EXPECT_NEAR(covered.height(), c.window.height, 1e-6) << label;
        auto panel = bar->progressBackground();
        // Converted to window coordinates, which takes the bar's half turn into account in the
        // upside-down row.
        kit::ui::Rect shown = panel->convertRectToView(panel->bounds(), screen.get());
        // Half a point of tolerance leaves room for a panel placed on whole points.
        EXPECT_NEAR(shown.midX(), c.window.width / 2, 0.5) << label;
        EXPECT_NEAR(shown.midY(), c.window.height / 2, 0.5) << label;
        EXPECT_GE(shown.minX(), 0) << label;
        EXPECT_GE(shown.minY(), 0) << label;
        EXPECT_LE(shown.maxX(), c.window.width) << label;
        EXPECT_LE(shown.maxY(), c.window.height) << label;
        // The track and its fill stay inside the panel.
        kit::ui::Rect track = bar->backgroundOfProgressView()->convertRectToView(
            bar->backgroundOfProgressView()->bounds(), screen.get());
        EXPECT_GE(track.minX(), shown.minX()) << label;
        EXPECT_LE(track.maxX(), shown.maxX()) << label;
        // Takes the bar out and stops its display link before this row's window goes out of scope.
        bar->hide();
    }
}

}  // namespace
}  // namespace tunavo
