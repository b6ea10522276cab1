// The alert presenter: which buttons it takes, the actions it makes, the older alert view's indexes, the
// alert's own window, and its life after the creator lets go.
#include <thread>

#include "app/Promotion/ORNAlert.h"
#include "app/Promotion/ORNAlertController.h"
#include "app/Promotion/ORNModestViewController.h"
#include "app/Promotion/tests/PromotionFixture.h"
#include "kit/foundation/loop/ManualClockScope.h"
#include "kit/foundation/loop/RunLoop.h"

using namespace tunavo;
using kit::ui::AlertActionStyle;
using tunavo::testing::PromotionTest;

namespace {

class Alerts : public PromotionTest {
protected:
    // Each button writes its own title into chosen when it is picked, so comparing the list shows
    // both which button fired and that it fired once. The handler holds the fixture's address and
    // must not run after the test.
    std::shared_ptr<ORNAlertButton> button(const std::string& title, bool destructive = false) {
        auto b = ORNAlertButton::alertButtonWithTitle(
            title, [this, title](ORNAlertButton&) { chosen.push_back(title); });
        b->setNeedsDestructiveStyle(destructive);
        return b;
    }
    // Null both when nothing is presented and when the presented screen is of another class; the
    // tests assert on it before tapping.
    std::shared_ptr<ORNAlertController> presentedOn(kit::ui::ViewController& screen) {
        return std::dynamic_pointer_cast<ORNAlertController>(screen.presentedViewController());
    }
    kit::ManualClockScope clock;
    std::vector<std::string> chosen;
};

TEST_F(Alerts, ButtonsWithoutATitleOrAlreadyInAnAlertAreRefused) {
    auto alert = ORNAlert::create();
    auto other = ORNAlert::create();
    auto taken = button("Taken");
    other->addButton(taken);
    // Covers the three refusals in turn: no title, an empty title, and a button that belongs to
    // another alert. Each is tried both as an ordinary button and as the cancel button.
    for (const auto& refused : {ORNAlertButton::alertButtonWithTitle(std::nullopt, nullptr),
                                ORNAlertButton::alertButtonWithTitle("", nullptr), taken}) {
        alert->addButton(refused);
        alert->setCancelButton(refused);
    }
    EXPECT_TRUE(alert->buttons().empty());
    EXPECT_EQ(alert->cancelButton(), nullptr);
    // The refused attempts must not move the button: it still belongs to the alert that took it
    // first.
    EXPECT_EQ(taken->alert(), other);
    EXPECT_FALSE(ORNAlert::verifyAlertButton(kit::ui::AlertAction::create("x", AlertActionStyle::Default)));
}

TEST_F(Alerts, ActionsFollowTheButtonsStylesWithTheCancelButtonLast) {
    struct Case {
        std::vector<std::pair<std::string, bool>> buttons;  // title, destructive
        std::optional<std::pair<std::string, bool>> cancel;
        std::vector<std::pair<std::string, AlertActionStyle>> expected;
    };
    // The cancel button normally gets the Cancel style, but its destructive flag wins and gives
    // Destructive. Ordinary buttons are Default or Destructive and keep the order in which they
    // were added.
    const Case cases[] = {
        {{}, std::pair{std::string("Close"), false}, {{"Close", AlertActionStyle::Cancel}}},
        {{}, std::pair{std::string("Close"), true}, {{"Close", AlertActionStyle::Destructive}}},
        {{{"Delete", true}, {"Keep", false}},
         std::pair{std::string("Close"), false},
         {{"Delete", AlertActionStyle::Destructive},
          {"Keep", AlertActionStyle::Default},
          {"Close", AlertActionStyle::Cancel}}},
        {{{"Only", false}}, std::nullopt, {{"Only", AlertActionStyle::Default}}},
    };
    for (const auto& c : cases) {
        auto alert = ORNAlert::create();
        for (const auto& [title, destructive] : c.buttons) alert->addButton(button(title, destructive));
        if (c.cancel) alert->setCancelButton(button(c.cancel->first, c.cancel->second));
        alert->setPresentingController(root);
        alert->show();
        kit::RunLoop::main().runFor(1);
        auto controller = presentedOn(*root);
        ASSERT_TRUE(controller);
        std::vector<std::pair<std::string, AlertActionStyle>> actions;
        for (const auto& action : controller->actions())
            actions.emplace_back(action->title(), action->style());
        EXPECT_EQ(actions, c.expected);
        // Tapping the last action closes the alert. All cases share the same root, so it must be
        // free again before the next one is shown.
        controller->tapAction(c.expected.back().first);
        kit::RunLoop::main().runFor(1);
        EXPECT_EQ(root->presentedViewController(), nullptr);
    }
}

TEST_F(Alerts, TheOlderAlertViewMapsItsIndexesToTheButtons) {
    // Alert controllers arrived with iOS 8, so version 7.1 sends show down the older alert view's
    // path.
    kit::Device::current().setSystemVersion("7.1");
    struct Case {
        bool withCancel;
        const char* tapped;
    };
    // Each title is tapped with and without a cancel button, because its presence can shift the
    // indexes of A and B. In these cases it is also set before the others are added.
    const Case cases[] = {{true, "Cancel"}, {true, "A"}, {true, "B"}, {false, "A"}, {false, "B"}};
    for (const auto& c : cases) {
        chosen.clear();
        auto alert = ORNAlert::create();
        alert->setTitle("Title");
        if (c.withCancel) alert->setCancelButton(button("Cancel"));
        alert->addButton(button("A"));
        alert->addButton(button("B"));
        // The test gives up its only reference right after show, so the alert has to keep itself
        // alive until a choice is made. The weak pointer then shows that this hold ends and does
        // not leak.
        std::weak_ptr<ORNAlert> weak = alert;
        alert->show();
        alert.reset();
        kit::RunLoop::main().runFor(1);
        ASSERT_TRUE(kit::ui::AlertView::topAlert())
            << "shown with the alert view before the alert controller's system";
        ASSERT_TRUE(app().frontWindow()->tapTitle(c.tapped)) << c.tapped;
        kit::RunLoop::main().runFor(1);
        EXPECT_EQ(chosen, std::vector<std::string>{c.tapped});
        EXPECT_TRUE(weak.expired()) << "released once a button was chosen";
    }
}

TEST_F(Alerts, AWindowlessAlertShowsAboveEverythingAndItsWindowGoesAtDismissal) {
    // Set before show, so that the alert's own screen has a landscape status bar to follow: it
    // refuses portrait and accepts landscape right below.
    app().setStatusBarOrientation(kit::ui::InterfaceOrientation::LandscapeLeft);
    auto alert = ORNAlert::create();
    alert->setMessage("Message");
    alert->addButton(button("OK"));
    std::weak_ptr<ORNAlert> weak = alert;
    // No presenting controller is set, which makes the alert open a window of its own.
    alert->show();
    alert.reset();
    kit::RunLoop::main().runFor(1);

    ASSERT_FALSE(weak.expired()) << "the shown alert keeps itself";
    auto messageWindow = weak.lock()->alertWindow();
    ASSERT_TRUE(messageWindow);
    EXPECT_EQ(app().keyWindow(), messageWindow.get());
    EXPECT_EQ(app().frontWindow(), messageWindow.get());
    EXPECT_EQ(messageWindow->windowLevel(), kit::ui::WindowLevelAlert);
    auto modest = std::dynamic_pointer_cast<ORNModestViewController>(messageWindow->rootViewController());
    ASSERT_TRUE(modest);
    EXPECT_EQ(modest->supportedInterfaceOrientations(), 24u);
    EXPECT_FALSE(modest->shouldAutorotateToInterfaceOrientation(kit::ui::InterfaceOrientation::Portrait));
    EXPECT_TRUE(
        modest->shouldAutorotateToInterfaceOrientation(kit::ui::InterfaceOrientation::LandscapeRight));
    auto controller = presentedOn(*modest);
    ASSERT_TRUE(controller);
    // This local reference would keep the window alive past the dismissal, so it is dropped before
    // the tap. The loop at the end can then find no message window among the application's.
    messageWindow.reset();

    controller->tapAction("OK");
    kit::RunLoop::main().runFor(1);
    EXPECT_EQ(chosen, std::vector<std::string>{"OK"});
    EXPECT_TRUE(weak.expired());
    for (auto* w : app().windows()) EXPECT_EQ(dynamic_cast<ORNMessageWindow*>(w), nullptr);
    // With the alert's window gone, the fixture's window is in front again.
    EXPECT_EQ(app().frontWindow(), window.get());
}

TEST_F(Alerts, ShowFromAWorkerThreadPresentsOnTheMainThread) {
    auto alert = ORNAlert::create();
    alert->setCancelButton(button("Close"));
    alert->setPresentingController(root);
    // join waits until show has returned, yet nothing is on screen at that point: the presentation
    // waits for the main loop. The alert is released in between, so the pending work has to hold
    // it.
    std::thread([alert] { alert->show(); }).join();
    alert.reset();
    EXPECT_EQ(root->presentedViewController(), nullptr) << "nothing before the main queue runs";
    kit::RunLoop::main().runFor(1);
    ASSERT_TRUE(presentedOn(*root));
    presentedOn(*root)->tapAction("Close");
    kit::RunLoop::main().runFor(1);
    EXPECT_EQ(chosen, std::vector<std::string>{"Close"});
}

TEST_F(Alerts, TheModestScreenTakesTheStatusBarsLook) {
    // Created before the status bar is changed, so the values expected below cannot be copies made
    // at creation; the screen has to ask for them later.
    auto modest = ORNModestViewController::create();
    app().setStatusBarHidden(true);
    app().setStatusBarStyle(kit::ui::StatusBarStyle::LightContent);
    EXPECT_TRUE(modest->prefersStatusBarHidden());
    EXPECT_EQ(modest->preferredStatusBarStyle(), kit::ui::StatusBarStyle::LightContent);
    // No landscape orientation is set here, and the mask differs from the 24 of the landscape
    // test.
    EXPECT_EQ(modest->supportedInterfaceOrientations(), 6u);
}

}  // namespace
