// Alerts: the older alert view's callback order and stacking, and the alert controller's actions.
#include <gtest/gtest.h>

#include "kit/foundation/loop/ManualClockScope.h"
#include "kit/foundation/loop/RunLoop.h"
#include "kit/foundation/system/Device.h"
#include "kit/runtime/Class.h"
#include "kit/ui/ActionSheet.h"
#include "kit/ui/AlertController.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/Application.h"
#include "kit/ui/Window.h"

namespace kit::ui {
namespace {

// Plays alerts through on a manual clock: a test shows one, answers it by button title or by
// index, advances the main run loop past the animation and compares what was recorded.
// AlertJournal writes each delegate call with the alert's title and button index into one list, so
// the order can be compared across callbacks and across alerts. The Alerts fixture provides the
// clock and a key window, which is the front window again once an alert has gone. The tests that
// alter the shared Device reset it as their last step.
class AlertJournal : public AlertViewDelegate {
public:
    std::vector<std::string> calls;
    void clickedButtonAtIndex(AlertView& a, int64_t i) override {
        calls.push_back(a.title() + " clicked " + std::to_string(i));
    }
    void willDismissWithButtonIndex(AlertView& a, int64_t i) override {
        calls.push_back(a.title() + " will " + std::to_string(i));
    }
    void didDismissWithButtonIndex(AlertView& a, int64_t i) override {
        calls.push_back(a.title() + " did " + std::to_string(i));
    }
};

class Alerts : public ::testing::Test {
protected:
    // Declared before the window, so the manual clock is in place when the window is created and
    // is given up only after the window member is destroyed.
    kit::ManualClockScope clock;
    std::shared_ptr<Window> window = Window::create(Rect{0, 0, 375, 667});
    void SetUp() override { window->makeKeyAndVisible(); }
    // Callers add 0.01 to an animation's duration, so that work due exactly at its end has
    // certainly come up.
    static void run(double seconds) { kit::RunLoop::main().runFor(seconds); }
};

TEST_F(Alerts, AlertViewCallsClickedThenWillThenDidAfterTheDismissal) {
    auto journal = std::make_shared<AlertJournal>();
    auto alert =
        AlertView::create("Rate", "Do you like it?", journal, "Later", std::vector<std::string>{"Yes", "No"});
    // Indexes count the cancel title first and then the others: Later is 0, Yes is 1, No is 2, and
    // 3 is past the end and gives no title.
    EXPECT_EQ(alert->cancelButtonIndex(), 0);
    EXPECT_EQ(alert->firstOtherButtonIndex(), 1);
    EXPECT_EQ(alert->buttonTitleAtIndex(2), "No");
    EXPECT_EQ(alert->buttonTitleAtIndex(3), std::nullopt);
    alert->show();
    EXPECT_TRUE(alert->isVisible());

    Window* front = Application::sharedApplication().frontWindow();
    ASSERT_NE(front, window.get());  // the alert window is above
    EXPECT_TRUE(front->tapTitle("Yes"));
    // Clicked and will arrive during the tap itself, before the loop runs; did has to wait for the
    // dismissal to finish.
    EXPECT_EQ(journal->calls, (std::vector<std::string>{"Rate clicked 1", "Rate will 1"}));
    // The alert is still on its way out here, so its buttons may still be found; the tap's result
    // is ignored because only the unchanged journal matters.
    front->tapTitle("No");  // one answer only
    EXPECT_EQ(journal->calls.size(), 2u);
    run(AlertView::DismissDuration + 0.01);
    EXPECT_EQ(journal->calls, (std::vector<std::string>{"Rate clicked 1", "Rate will 1", "Rate did 1"}));
    EXPECT_FALSE(alert->isVisible());
    EXPECT_EQ(Application::sharedApplication().frontWindow(), window.get());
}

TEST_F(Alerts, ALaterAlertCoversAnEarlierOneUntilItGoes) {
    auto journal = std::make_shared<AlertJournal>();
    auto first = AlertView::create("First", "", journal, "OK");
    auto second = AlertView::create("Second", "", journal, "Close");
    first->show();
    second->show();
    // Kept for the tap on OK further down: that tap succeeds through the same pointer, so both
    // alerts must be shown in one window.
    Window* front = Application::sharedApplication().frontWindow();
    EXPECT_EQ(AlertView::topAlert(), second.get());
    EXPECT_EQ(front->findVisibleViewWithText("OK"), nullptr);
    // Without animation, will and did both arrive inside this call, so no run of the loop is
    // needed before the check. No clicked is recorded, because no button was tapped.
    second->dismissWithClickedButtonIndex(0, false);
    EXPECT_EQ(journal->calls, (std::vector<std::string>{"Second will 0", "Second did 0"}));
    EXPECT_TRUE(front->tapTitle("OK"));
    run(AlertView::DismissDuration + 0.01);
    // Only the last entry is compared, since the journal still holds the second alert's calls and
    // the first one's clicked and will.
    EXPECT_EQ(journal->calls.back(), "First did 0");
    EXPECT_EQ(AlertView::topAlert(), nullptr);
}

TEST_F(Alerts, AlertControllerRunsTheHandlerOnceDismissed) {
    auto screen = ViewController::create();
    window->setRootViewController(screen);
    std::vector<std::string> ran;
    auto alert = AlertController::create("Delete?", "It cannot be undone", AlertControllerStyle::Alert);
    alert->addAction(AlertAction::create("Cancel", AlertActionStyle::Cancel,
                                         [&](AlertAction& a) { ran.push_back(a.title()); }));
    alert->addAction(AlertAction::create("Delete", AlertActionStyle::Destructive,
                                         [&](AlertAction& a) { ran.push_back(a.title()); }));
    screen->presentViewController(alert, true);
    // Lets the presentation finish first, so the tap meets an alert that is fully on screen.
    run(ViewController::PresentationDuration + 0.01);

    EXPECT_TRUE(window->tapTitle("Delete"));
    // The tap only starts the dismissal; the handler is held back until that ends, so it can rely
    // on the alert being gone.
    EXPECT_TRUE(ran.empty());
    EXPECT_TRUE(alert->isBeingDismissed());
    run(ViewController::PresentationDuration + 0.01);
    EXPECT_EQ(ran, std::vector<std::string>{"Delete"});
    EXPECT_EQ(screen->presentedViewController(), nullptr);
}

TEST_F(Alerts, TheAlertControllerClassExistsFromSystemEightOn) {
    Application::sharedApplication();  // registers the kit's classes
    for (auto [version, found] :
         {std::pair{"7.1.2", false}, std::pair{"8.0", true}, std::pair{"9.3", true}}) {
        // The version changes after the classes were registered, and the lookup must still follow
        // it: 7.1.2 finds nothing, while 8.0 and 9.3 find the class.
        kit::Device::current().setSystemVersion(version);
        EXPECT_EQ(kit::runtime::classNamed("UIAlertController") != nullptr, found) << version;
    }
    EXPECT_NE(kit::runtime::classNamed("UIActionSheet"), nullptr);
    kit::Device::current().reset();
}

TEST_F(Alerts, ASheetOnATabletSitsAtItsAnchor) {
    // The idiom and screen size are set before the window is made and the sheet presented, so both
    // see a tablet.
    kit::Device::current().setIdiom(kit::InterfaceIdiom::Pad);
    kit::Device::current().setScreenSize({768, 1024});
    auto screen = ViewController::create();
    auto tablet = Window::create(Rect{0, 0, 768, 1024});
    tablet->setRootViewController(screen);
    tablet->makeKeyAndVisible();
    auto anchor = View::create(Rect{600, 100, 40, 40});
    screen->view()->addSubview(anchor);
    auto sheet = AlertController::create("Share", "", AlertControllerStyle::ActionSheet);
    sheet->addAction(AlertAction::create("Mail", AlertActionStyle::Default));
    sheet->addAction(AlertAction::create("Cancel", AlertActionStyle::Cancel));
    sheet->popoverPresentationController().sourceView = anchor;
    // The rectangle is given in the source view's own coordinates, hence bounds and not frame: (0,
    // 0, 40, 40), not (600, 100, 40, 40).
    sheet->popoverPresentationController().sourceRect = anchor->bounds();
    screen->presentViewController(sheet, false);
    View* mail = tablet->findVisibleViewWithText("Mail");
    ASSERT_NE(mail, nullptr);
    // With no target view the point comes out in window coordinates, which the limits below are
    // written in.
    Point where = mail->convertPointToView({0, 0}, nullptr);
    // The anchor spans y from 100 to 140, so the first row must start below its lower edge and
    // within 60 points of it. The x limit, 768 - 400 = 368, rules out a sheet placed at the left
    // of the screen.
    EXPECT_GT(where.y, 140);
    EXPECT_LT(where.y, 200);
    EXPECT_GT(where.x, 768 - 400);
    kit::Device::current().reset();
}

}  // namespace
}  // namespace kit::ui
