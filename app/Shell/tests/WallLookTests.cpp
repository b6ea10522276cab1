// The home screen as the wall's delegate: the look it gives the wall and the header it builds for each
// page (the page button names the other page, the back button closes the wall).
#include "app/Shell/LocalizedText.h"
#include "app/Shell/TNVViewController.h"
#include "app/Shell/tests/NavigationFixture.h"
#include "kit/foundation/system/Device.h"
#include "kit/ui/Action.h"
#include "kit/ui/Button.h"

namespace tunavo {

// Counts the "closeBack" actions its header sends.
class ClosingWall : public kit::ui::ViewController {
    // Stands in for the wall, so that a tap on the back button can be observed as a number.
    KIT_OBJECT(ClosingWall, kit::ui::ViewController)
public:
    int closes = 0;

protected:
    ClosingWall() = default;
};
void registerClosingWall(const kit::runtime::Class& cls) {
    // The cast relies on this handler being registered on ClosingWall's own class. The sender is
    // ignored.
    kit::ui::addAction(cls, "closeBack",
                       [](kit::Object& target, kit::Object*) { ++static_cast<ClosingWall&>(target).closes; });
}
KIT_DEFINE_CLASS_WITH_METHODS(ClosingWall, "ClosingWall", registerClosingWall)

namespace {

using testing::NavigationTest;

class WallLook : public NavigationTest {
protected:
    // The device is shared by the whole process, so the Pad idiom set by a test must not reach the
    // next one.
    ~WallLook() override { kit::Device::current().reset(); }
    std::shared_ptr<TNVViewController> home = TNVViewController::create();
    std::shared_ptr<ClosingWall> wall = ClosingWall::create();
};

// Looks at direct subviews only and keeps their order, which the header test uses to tell the back
// button (0) from the page button (1).
std::vector<std::shared_ptr<kit::ui::Button>> buttonsOf(const kit::ui::View& header) {
    std::vector<std::shared_ptr<kit::ui::Button>> buttons;
    for (const auto& sub : header.subviews())
        if (auto button = std::dynamic_pointer_cast<kit::ui::Button>(sub)) buttons.push_back(button);
    return buttons;
}

TEST_F(WallLook, TheDelegateValuesOfAPhone) {
    ILMLumoraControllerDelegate& look = *home;
    EXPECT_EQ(look.lmSupportedUIOrientations(), 2u);
    EXPECT_EQ(look.lmStatusBarHidden(), false);
    EXPECT_EQ(look.lmStatusBarStyle(), kit::ui::StatusBarStyle::LightContent);
    EXPECT_EQ(look.lmCommonBackgroundColor(), kit::ui::Color::blackColor());
    EXPECT_EQ(look.lmBackgroundColorForPage("More"), kit::ui::Color::blackColor());
    auto underlay = look.lmUnderlyingViewForOverlappingStatusBar();
    // Two checks: the hook was answered at all, and the view it gave is not null. The next line
    // dereferences both.
    ASSERT_TRUE(underlay && *underlay);
    EXPECT_EQ((*underlay)->frame().height(), 20);
    // Hooks the home screen does not answer stay absent.
    EXPECT_FALSE(look.lmHeaderResultHeightForOrientation(kit::ui::InterfaceOrientation::Portrait));

    // The same home object must now answer 6 instead of 2, so the mask has to be worked out on
    // each call and not stored at creation.
    kit::Device::current().setIdiom(kit::InterfaceIdiom::Pad);
    EXPECT_EQ(look.lmSupportedUIOrientations(), 6u);
}

TEST_F(WallLook, TheHeaderNamesTheOtherPageAndItsBackButtonClosesTheWall) {
    struct Case {
        const char* page;
        const char* other;
    };
    for (const Case c : {Case{"Help", "More"}, Case{"More", "Help"}}) {
        auto header = home->lmCustomHeaderForPage(c.page, kit::ui::InterfaceOrientation::Portrait, *wall);
        ASSERT_TRUE(header && *header);
        auto buttons = buttonsOf(**header);
        // Stops the test here on a wrong count, because the lines below index both buttons.
        ASSERT_EQ(buttons.size(), 2u);
        EXPECT_EQ(buttons[1]->currentTitle(), localizedText(c.other)) << c.page;
        buttons[0]->sendActionsForControlEvents(kit::ui::ControlEventTouchUpInside);
    }
    // One tap for each of the two pages; the counter is not reset between them.
    EXPECT_EQ(wall->closes, 2);
}

}  // namespace
}  // namespace tunavo
