// The one rule by which every presenter shows the share screen and takes it away: by device family and
// system version (on both sides of the first modern system), and the removal that follows how it was shown.
#include "app/Shell/SharePresentation.h"
#include "app/Shell/TNVPopoverForIOS8.h"
#include "app/Shell/tests/ShellFixture.h"
#include "kit/foundation/loop/ManualClockScope.h"
#include "kit/foundation/loop/RunLoop.h"
#include "kit/ui/Button.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/PopoverController.h"
#include "kit/ui/Window.h"

namespace tunavo {
namespace {

using kit::ui::Rect;

// A presenter inside a navigation controller, in a tablet-sized window that is used for the phone
// cases as well. Device family and system version are set by the tests, not here.
class SharePresentationRule : public testing::ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        copyResources({"popover_pipka.png"});
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        window->layoutAll();
        anchor->setFrame({260, 4, 50, 30});
        // The anchor has to be in the presenter's view, because a popover is placed relative to
        // it.
        presenter->view()->addSubview(anchor);
    }
    // Lets running transitions finish, so that the checks see the final state.
    static void settle() { kit::RunLoop::main().runFor(1); }

    kit::ManualClockScope clock;
    std::shared_ptr<kit::ui::Window> window = kit::ui::Window::create(Rect{0, 0, 768, 1024});
    std::shared_ptr<kit::ui::ViewController> presenter = kit::ui::ViewController::create();
    // Has to stay below presenter: members are initialised in the order of their declaration, and
    // this one is built from it.
    std::shared_ptr<kit::ui::NavigationController> navigation =
        kit::ui::NavigationController::create(presenter);
    std::shared_ptr<kit::ui::Button> anchor = kit::ui::Button::buttonWithType(kit::ui::ButtonType::System);
    // One object serves all the rows of a test, so anything a dismiss leaves behind would show up
    // in the next row.
    SharePresentation presentation;
};

TEST_F(SharePresentationRule, TheScreenIsShownByDeviceAndSystemAndRemovedTheSameWay) {
    enum class Way { Modal, Embedded, SystemPopover, LookAlike };
    struct Case {
        kit::InterfaceIdiom idiom;
        const char* system;
        Way way;
    };
    // 7.9 and 8.0 stand right on either side of the change, for both device families; 7.1 and 9.3
    // lie further out.
    const Case cases[] = {
        {kit::InterfaceIdiom::Phone, "7.1", Way::Modal},
        {kit::InterfaceIdiom::Phone, "7.9", Way::Modal},
        {kit::InterfaceIdiom::Phone, "8.0", Way::Embedded},
        {kit::InterfaceIdiom::Phone, "9.3", Way::Embedded},
        {kit::InterfaceIdiom::Pad, "7.1", Way::SystemPopover},
        {kit::InterfaceIdiom::Pad, "7.9", Way::SystemPopover},
        {kit::InterfaceIdiom::Pad, "8.0", Way::LookAlike},
        {kit::InterfaceIdiom::Pad, "9.3", Way::LookAlike},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.idiom == kit::InterfaceIdiom::Phone ? "phone " : "tablet ") + c.system);
        kit::Device::current().setIdiom(c.idiom);
        kit::Device::current().setSystemVersion(c.system);
        // A new screen for each row, so its parent can only come from this presentation.
        auto share = kit::ui::ViewController::create();

        presentation.present(*presenter, share, anchor);
        settle();
        // Both sides are truth values, so every row checks that its own way was taken and also
        // that the others were not. A modal screen is looked for on the navigation controller, not
        // on the presenter.
        EXPECT_EQ(navigation->presentedViewController() == share, c.way == Way::Modal);
        EXPECT_EQ(presentation.shareController() == share, c.way == Way::Embedded);
        EXPECT_EQ(share->parentViewController() == presenter.get(), c.way == Way::Embedded);
        // popOverController() may hold the system's popover or the look-alike, and the casts tell
        // which. Casting an empty pointer gives an empty one, so phone rows come out as false.
        auto popover =
            std::dynamic_pointer_cast<kit::ui::PopoverController>(presentation.popOverController());
        EXPECT_EQ(bool(popover), c.way == Way::SystemPopover);
        if (popover) {
            EXPECT_EQ(popover->contentViewController(), share);
            EXPECT_EQ(popover->popoverContentSize(), (kit::ui::Size{320, 480}));
            EXPECT_TRUE(popover->isPopoverVisible());
        }
        auto lookAlike = std::dynamic_pointer_cast<TNVPopoverForIOS8>(presentation.popOverController());
        EXPECT_EQ(bool(lookAlike), c.way == Way::LookAlike);
        if (lookAlike) {
            EXPECT_EQ(lookAlike->parentViewController(), presenter.get());
            // The parents form a chain: the presenter holds the look-alike, and the look-alike
            // holds the share screen.
            EXPECT_EQ(share->parentViewController(), lookAlike.get()) << "inside the look-alike";
        }
        if (c.way == Way::Embedded) {
            EXPECT_EQ(share->view()->frame(), presenter->view()->bounds()) << "pinned to the four edges";
        }

        // Only the presenter is passed, so the way of removal has to come from what present()
        // remembered.
        presentation.dismiss(*presenter);
        settle();
        EXPECT_FALSE(presentation.popOverController());
        EXPECT_FALSE(presentation.shareController());
        EXPECT_FALSE(navigation->presentedViewController());
        if (c.way == Way::Embedded) {
            EXPECT_FALSE(share->parentViewController());
        }
        // The local pointers keep the popover and the look-alike alive after the presentation has
        // let go of them, so their final state can still be read.
        if (popover) {
            EXPECT_FALSE(popover->isPopoverVisible());
        }
        if (lookAlike) {
            EXPECT_FALSE(lookAlike->parentViewController());
        }
    }
}

TEST_F(SharePresentationRule, NoScreenShowsNothingAndAPopoverClosedByItselfIsNotDismissedAgain) {
    kit::Device::current().setIdiom(kit::InterfaceIdiom::Pad);
    kit::Device::current().setSystemVersion("7.1");
    // With no screen to show, the call has to leave both references empty, even on a device that
    // would use a popover.
    presentation.present(*presenter, nullptr, anchor);
    EXPECT_FALSE(presentation.popOverController());
    EXPECT_FALSE(presentation.shareController());

    auto share = kit::ui::ViewController::create();
    presentation.present(*presenter, share, anchor);
    settle();
    auto popover = std::dynamic_pointer_cast<kit::ui::PopoverController>(presentation.popOverController());
    ASSERT_TRUE(popover);
    // Closes the popover without going through the presentation, which then learns of it from
    // popoverClosed() and drops its reference.
    popover->dismissPopoverAnimated(false);
    presentation.popoverClosed();
    EXPECT_FALSE(presentation.popOverController());

    // The next share is shown afresh, and a dismiss then removes that one.
    auto next = kit::ui::ViewController::create();
    presentation.present(*presenter, next, anchor);
    settle();
    auto second = std::dynamic_pointer_cast<kit::ui::PopoverController>(presentation.popOverController());
    ASSERT_TRUE(second);
    // Shows that the popover holds the new screen and is not the closed one used again.
    EXPECT_EQ(second->contentViewController(), next);
    presentation.dismiss(*presenter);
    // Checked without settle(), so the popover has to count as hidden as soon as dismiss()
    // returns.
    EXPECT_FALSE(second->isPopoverVisible());
}

}  // namespace
}  // namespace tunavo
