// Child screens and the popover look-alike: pinned or fixed placement, the slides and when did-move
// arrives, the popover's placement on a tablet and its fade, and the arrow control's point depth.
#include "app/Shell/ChildControllers.h"
#include "app/Shell/TNVArrowControl.h"
#include "app/Shell/TNVPopoverForIOS8.h"
#include "app/Shell/tests/ShellFixture.h"
#include "kit/foundation/loop/ManualClockScope.h"
#include "kit/foundation/loop/RunLoop.h"
#include "kit/ui/Animator.h"
#include "kit/ui/Window.h"

namespace tunavo {
namespace {

using kit::ui::AffineTransform;
using kit::ui::Animator;
using kit::ui::Rect;

// Records the parent callbacks in the order they arrive, with "parent" or "none" for a null
// argument, so tests can check when a move is announced and when it is finished.
class MovingScreen : public kit::ui::ViewController {
public:
    std::vector<std::string> moves;
    void willMoveToParentViewController(kit::ui::ViewController* p) override {
        moves.push_back(p ? "will parent" : "will none");
    }
    void didMoveToParentViewController(kit::ui::ViewController* p) override {
        moves.push_back(p ? "did parent" : "did none");
    }
};

class ChildScreens : public testing::ShellFixture {
protected:
    // The base set-up runs first, since resources are copied into what it prepares. The window is
    // shown and laid out before the recorded animations are cleared, so each test sees only its
    // own.
    void SetUp() override {
        ShellFixture::SetUp();
        copyResources({"popover_pipka.png"});
        window->setRootViewController(parent);
        window->makeKeyAndVisible();
        window->layoutAll();
        Animator::clearRecorded();
    }
    // Time moves only when a test runs the loop, which makes the 0.3-second slides exact. Being
    // declared first, the clock is destroyed after the window and the screens.
    kit::ManualClockScope clock;
    std::shared_ptr<kit::ui::Window> window = kit::ui::Window::create(Rect{0, 0, 320, 480});
    std::shared_ptr<kit::ui::ViewController> parent = kit::ui::ViewController::create();
    std::shared_ptr<MovingScreen> child = std::make_shared<MovingScreen>();
};

// A child whose frame equals the parent's 320 x 480 bounds follows a resize to 300 x 400. The
// second case has the same size but starts 10 points lower, and that is enough to keep it fixed.
TEST_F(ChildScreens, TheParentsFramePinsOtherFramesAreFixed) {
    struct Case {
        Rect frame;
        Rect afterResize;
    };
    const Case cases[] = {
        {{0, 0, 320, 480}, {0, 0, 300, 400}},
        {{0, 10, 320, 480}, {0, 10, 320, 480}},
        {{20, 30, 100, 200}, {20, 30, 100, 200}},
    };
    for (const Case& c : cases) {
        auto screen = std::make_shared<MovingScreen>();
        embedChildController(*parent, screen, c.frame, false);
        EXPECT_EQ(screen->view()->frame(), c.frame);
        // Without animation the move is finished before the call returns, so no loop run is
        // needed.
        EXPECT_EQ(screen->moves.back(), "did parent");
        parent->view()->setFrame({0, 0, 300, 400});
        parent->view()->layoutIfNeeded();
        EXPECT_EQ(screen->view()->frame(), c.afterResize);
        removeChildController(screen, false);
        EXPECT_EQ(screen->parentViewController(), nullptr);
        // The next case compares its frame with the parent's, so the parent needs its original
        // size back.
        parent->view()->setFrame({0, 0, 320, 480});
    }
    embedChildController(*parent, nullptr, {}, true);  // nothing
    removeChildController(nullptr, true);
}

// The two slides use different distances: in by the parent's height of 480, out by the child's own
// height of 200.
TEST_F(ChildScreens, SlidesInFromBelowAndOutByItsOwnHeight) {
    embedChildController(*parent, child, {0, 100, 320, 200}, true);
    ASSERT_FALSE(Animator::recorded().empty());
    auto& slideIn = Animator::recorded().back();
    EXPECT_EQ(std::get<AffineTransform>(slideIn.from), AffineTransform::translation(0, 480));
    EXPECT_TRUE(std::get<AffineTransform>(slideIn.to).isIdentity());
    EXPECT_EQ(slideIn.duration, 0.3);
    auto didMoves = [&] { return std::count(child->moves.begin(), child->moves.end(), "did parent"); };
    EXPECT_EQ(didMoves(), 0);
    // Stops just short of the 0.3 seconds, so did-move is shown to wait for the end of the slide
    // and not merely for the next turn of the loop.
    kit::RunLoop::main().runFor(0.29);
    EXPECT_EQ(didMoves(), 0);
    kit::RunLoop::main().runFor(0.01);
    EXPECT_EQ(didMoves(), 1);

    removeChildController(child, true);
    EXPECT_EQ(child->moves.back(), "will none");
    // The transform already holds its final value while the slide is running, but the child keeps
    // its parent until the animation ends.
    EXPECT_EQ(child->view()->transform(), AffineTransform::translation(0, 200));
    EXPECT_EQ(child->parentViewController(), parent.get());
    kit::RunLoop::main().runFor(0.3);
    EXPECT_EQ(child->parentViewController(), nullptr);
    EXPECT_EQ(child->view()->superview(), nullptr);
}

TEST_F(ChildScreens, PopoverSitsBesideTheRightEdgeAndAlwaysFades) {
    kit::Device::current().setIdiom(kit::InterfaceIdiom::Pad);
    parent->view()->setFrame({0, 0, 768, 1024});
    auto popover = TNVPopoverForIOS8::popoverControllerWithControler(child);
    embedChildController(*parent, popover, parent->view()->frame(), false);
    parent->view()->layoutIfNeeded();
    // The child's view lies inside the popover's view, so its bounds are converted to the parent's
    // coordinates: 430 + 320 = 750, which leaves 18 of the 768 points.
    Rect content = child->view()->convertRectToView(child->view()->bounds(), parent->view().get());
    EXPECT_EQ(content, (Rect{430, 120, 320, 480}));
    EXPECT_EQ(768 - content.maxX(), 18);
    EXPECT_EQ(child->view()->layer().cornerRadius(), 10);
    auto* pointer = popover->view()->subviews().back().get();
    // The pointer is centred on the content and stands directly on its top edge: x = 590 - 16.5 =
    // 573.5, and its 13 points run from 107 to 120.
    EXPECT_EQ(pointer->frame(), (Rect{content.midX() - 16.5, 120 - 13, 33, 13}));

    Animator::clearRecorded();
    // Asks for no animation, yet the fade still runs, so a caller must not expect the popover to
    // be gone when this returns.
    popover->dismissPopoverAnimated(false);
    ASSERT_FALSE(Animator::recorded().empty());
    EXPECT_EQ(Animator::recorded().back().property, "alpha");
    EXPECT_EQ(Animator::recorded().back().duration, 0.3);
    EXPECT_EQ(popover->parentViewController(), parent.get());
    kit::RunLoop::main().runFor(0.3);
    EXPECT_EQ(popover->parentViewController(), nullptr);
    EXPECT_EQ(popover->view()->superview(), nullptr);
}

TEST_F(ChildScreens, ArrowPointDepthFollowsHeightAndDevice) {
    struct Case {
        kit::InterfaceIdiom idiom;
        double height, depth;
    };
    // On a phone the depth grows with the height, 44 to 20 and 88 to 40; the tablet's 69-point
    // control has a depth of 35.
    for (Case c : {Case{kit::InterfaceIdiom::Phone, 44, 20}, Case{kit::InterfaceIdiom::Pad, 69, 35},
                   Case{kit::InterfaceIdiom::Phone, 88, 40}}) {
        kit::Device::current().setIdiom(c.idiom);
        auto arrow = TNVArrowControl::create(Rect{0, 0, 100, c.height});
        // The control is created in code, so the call that loading from a file would make is made
        // by hand before the mask is read.
        arrow->awakeFromNib();
        ASSERT_TRUE(arrow->layer().mask());
        auto& path = *arrow->layer().mask()->path();
        // A quarter down, the slanted edge is half the depth in from the right.
        EXPECT_TRUE(path.contains({100 - c.depth / 2 - 0.5, c.height / 4}));
        // For height 44 and depth 20 the edge is at x = 90 when y = 11, so 89.5 lies inside and
        // 90.5 outside. The last two checks show that the top corner is cut off while the tip at
        // half height reaches the right side.
        EXPECT_FALSE(path.contains({100 - c.depth / 2 + 0.5, c.height / 4}));
        EXPECT_FALSE(path.contains({99.5, 0.5}));
        EXPECT_TRUE(path.contains({99.5, c.height / 2}));
    }
}

}  // namespace
}  // namespace tunavo
