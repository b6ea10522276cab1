// The image switch: its geometry from the bundle's pictures, taps, drags that snap to the nearer end,
// clamps at both ends, the owner's silent toggle, and the action block running once per change.
#include <gtest/gtest.h>

#include <memory>

#include "app/Editor/SwitchView.h"
#include "kit/foundation/loop/Clock.h"
#include "kit/foundation/loop/RunLoop.h"
#include "kit/foundation/system/Device.h"
#include "kit/ui/Animator.h"
#include "kit/ui/Application.h"
#include "kit/ui/Touch.h"
#include "kit/ui/Window.h"
#include "tests/support/TestFiles.h"

namespace {

using tunavo::SwitchView;

class SwitchViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        kit::Clock::useManual(kit::testing::realNow());
        kit::Device::current().reset();
        kit::ui::Application::reset();
        window = kit::ui::Window::create(kit::ui::Rect{0, 0, 375, 667});
        toggle = makeSwitch();
    }
    void TearDown() override {
        kit::RunLoop::main().reset();
        kit::Clock::useReal();
        kit::ui::Application::reset();
        kit::Device::current().reset();
    }
    std::shared_ptr<SwitchView> makeSwitch() {
        auto made = SwitchView::create(kit::ui::Rect{100, 100, 66, 30});
        window->addSubview(made);
        made->awakeFromNib();
        made->setActionBlock([this] { ++actions; });
        return made;
    }
    double stripX() const { return toggle->switchView()->frame().origin.x; }

    // One touch sequence on the switch: down at x, moved by each step, lifted (or cancelled).
    void gesture(std::vector<double> moves, bool cancel = false) {
        double x = 30;
        auto touch = std::make_shared<kit::ui::Touch>(window.get(), toggle.get(),
                                                      toggle->convertPointToView({x, 15}, nullptr), 0);
        kit::ui::TouchSet set{touch};
        toggle->touchesBegan(set, nullptr);
        for (double move : moves) {
            x += move;
            touch->moveTo(toggle->convertPointToView({x, 15}, nullptr), 0, kit::ui::TouchPhase::Moved);
            toggle->touchesMoved(set, nullptr);
        }
        if (cancel)
            toggle->touchesCancelled(set, nullptr);
        else
            toggle->touchesEnded(set, nullptr);
    }

    std::shared_ptr<kit::ui::Window> window;
    std::shared_ptr<SwitchView> toggle;
    int actions = 0;
};

// The phone's strip is 100 × 30 and its window 66 × 30: 100 / 2 - (30 / 2 + 1) = 34 points slide.
TEST_F(SwitchViewTest, GeometryComesFromThePicturesOfTheIdiom) {
    struct Case {
        kit::InterfaceIdiom idiom;
        float slide;
        kit::ui::Size window;
    };
    for (const Case& c :
         {Case{kit::InterfaceIdiom::Phone, 34, {66, 30}}, Case{kit::InterfaceIdiom::Pad, 55, {105, 48}}}) {
        kit::Device::current().setIdiom(c.idiom);
        toggle = makeSwitch();
        EXPECT_EQ(toggle->availableLeftOffset(), c.slide);
        EXPECT_EQ(toggle->onOffBoarder(), -c.slide / 2);
        EXPECT_EQ(toggle->intrinsicContentSize(), c.window);
        EXPECT_TRUE(toggle->isOn());
        EXPECT_EQ(stripX(), 0);
        EXPECT_TRUE(toggle->clipsToBounds());
        EXPECT_TRUE(toggle->isUserInteractionEnabled());
    }
}

TEST_F(SwitchViewTest, TapFlipsWithASlideAndOneAction) {
    kit::ui::Animator::clearRecorded();
    gesture({});
    EXPECT_FALSE(toggle->isOn());
    EXPECT_EQ(actions, 1);
    EXPECT_EQ(stripX(), -34);
    ASSERT_FALSE(kit::ui::Animator::recorded().empty());
    EXPECT_EQ(kit::ui::Animator::recorded().back().duration, 0.3);
    gesture({}, /*cancel=*/true);  // a cancelled touch without a move is a tap too
    EXPECT_TRUE(toggle->isOn());
    EXPECT_EQ(actions, 2);
    EXPECT_EQ(stripX(), 0);
}

TEST_F(SwitchViewTest, DragsSnapToTheNearerEndAndStopAtTheEnds) {
    struct Case {
        std::vector<double> moves;
        bool on;
        int actions;
    };
    const Case cases[] = {
        {{-10}, true, 0},        // less than half the slide: back on, no action
        {{-10, -10}, false, 1},  // more than half: off, one action
        {{-500}, false, 0},      // far beyond the off end: stays off
        {{500}, true, 1},        // far beyond the on end
        {{0}, true, 0},          // the smallest move makes a drag, which snaps back
        {{-17}, true, 0},        // exactly half the 34-point slide: still on
        {{-18}, false, 1},       // a point more than half: off
    };
    for (const Case& c : cases) {
        actions = 0;
        gesture(c.moves);
        EXPECT_EQ(toggle->isOn(), c.on) << c.moves.front();
        EXPECT_EQ(actions, c.actions) << c.moves.front();
        EXPECT_EQ(stripX(), c.on ? 0 : -34) << c.moves.front();
    }
    toggle->dragForDistance(-1000);
    EXPECT_EQ(stripX(), -34);
    toggle->dragForDistance(1000);
    EXPECT_EQ(stripX(), 0);
}

TEST_F(SwitchViewTest, OwnerTogglesSilentlyAndRepeatsChangeNothing) {
    toggle->toggleOnState(false);
    EXPECT_FALSE(toggle->isOn());
    EXPECT_EQ(stripX(), -34);
    toggle->toggleOnState(false);
    EXPECT_EQ(stripX(), -34);
    toggle->setIsOn(false);
    EXPECT_EQ(actions, 0);
    toggle->setIsOn(true);
    EXPECT_EQ(actions, 1) << "the user's way runs the action";

    toggle = makeSwitch();
    toggle->setActionBlock({});
    gesture({});
    EXPECT_FALSE(toggle->isOn()) << "without an action block a tap still flips";
}

}  // namespace
