// The sheets the wall's help page presents, as the application installs them: a mail composer inside a
// host screen over the wall when the device can send mail (else the escaped "mailto" address for the
// system), and the Twitter compose sheet when there is an account.
#include "app/Application/tests/AppDelegateFixture.h"
#include "app/Lumora/Screens/LMBaseViewController.h"
#include "app/Lumora/Screens/LMSocialAgent.h"
#include "kit/services/sharing/AccountStore.h"
#include "kit/services/sharing/ComposeViewController.h"
#include "kit/services/sharing/MailComposeViewController.h"
#include "kit/ui/Window.h"

namespace tunavo {
namespace {

// Hands mail and tweet links to an LMSocialAgent whose sheets go over a bare screen in a real
// window, then checks both the agent's answer and what that screen presents. An empty answer goes
// with a sheet opened in the application; a returned string is an address left for the caller.
// Whether mail can be sent and which accounts exist are static settings, so the tests set them
// before the link is handled. Presenting and dismissing need the main run loop, hence settle()
// before looking.
class WallSheets : public apptest::AppDelegateFixture {
protected:
    void SetUp() override {
        apptest::AppDelegateFixture::SetUp();
        window->setRootViewController(over);
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        // Both settings outlive the fixture object, so they are put back here; otherwise a test
        // that turned mail off or added an account would change the ones after it.
        kit::services::MailComposeViewController::setCanSendMail(true);
        kit::services::AccountStore::resetForTesting();
        apptest::AppDelegateFixture::TearDown();
    }
    static void settle() { kit::RunLoop::main().runFor(1); }

    std::shared_ptr<kit::ui::Window> window = kit::ui::Window::create(kit::ui::Rect{0, 0, 320, 568});
    std::shared_ptr<kit::ui::ViewController> over = kit::ui::ViewController::create();
    // Built from the screen above, so it must stay declared after it: members are initialised in
    // declaration order.
    std::shared_ptr<LMSocialAgent> agent = std::make_shared<LMSocialAgent>(over);
};

TEST_F(WallSheets, AMailLinkOpensTheComposerOverTheWallAndCancelClosesIt) {
    kit::services::MailComposeViewController::setCanSendMail(true);
    EXPECT_EQ(agent->handleSocialURL("mailto:help@orvane.example?subject=Hello&body=Hi"), std::nullopt);
    settle();
    auto host = std::dynamic_pointer_cast<LMOrientedViewController>(over->presentedViewController());
    ASSERT_TRUE(host);
    ASSERT_EQ(host->childViewControllers().size(), 1u);
    auto composer =
        std::dynamic_pointer_cast<kit::services::MailComposeViewController>(host->childViewControllers()[0]);
    ASSERT_TRUE(composer);
    EXPECT_EQ(composer->subject(), "Hello");
    // Searching from position 0 only and expecting 0 is a prefix test: the link's body comes
    // first, and the version text after it may vary.
    EXPECT_EQ(composer->messageBody().rfind("Hi\n\nApp version - ", 0), 0u);
    EXPECT_FALSE(composer->isHTML());
    composer->cancel();
    settle();
    EXPECT_EQ(over->presentedViewController(), nullptr);
}

TEST_F(WallSheets, WithoutMailTheSystemGetsTheEscapedAddress) {
    kit::services::MailComposeViewController::setCanSendMail(false);
    auto answer = agent->handleSocialURL("social://sa?to=a%40b.c%3Fbcc%3Dx%40y.z&subject=Hi");
    ASSERT_TRUE(answer);
    // The "?" and "=" inside the address stay escaped, so "bcc" remains part of the address and
    // cannot turn into a header field of its own; only the final "?" opens the query.
    EXPECT_EQ(answer->rfind("mailto:a%40b.c%3Fbcc%3Dx%40y.z?", 0), 0u) << *answer;
    EXPECT_EQ(over->presentedViewController(), nullptr);
}

TEST_F(WallSheets, ATweetLinkOpensTheComposeSheetWhenThereIsAnAccount) {
    // With no account set, the answer is the "link" parameter, unescaped.
    EXPECT_EQ(
        agent->handleSocialURL("social://tw?text=Try%20it&url=https%3A%2F%2Fx.example&link=https%3A%2F%2Ftw"),
        "https://tw");
    kit::services::AccountStore::setTwitterAccounts({"orvane"});
    EXPECT_EQ(
        agent->handleSocialURL("social://tw?text=Try%20it&url=https%3A%2F%2Fx.example&link=https%3A%2F%2Ftw"),
        std::nullopt);
    settle();
    auto sheet =
        std::dynamic_pointer_cast<kit::services::ComposeViewController>(over->presentedViewController());
    ASSERT_TRUE(sheet);
    // The unescaped "text" and "url" parameters, joined by one space.
    EXPECT_EQ(sheet->initialText(), "Try it https://x.example");
    sheet->cancel();
    settle();
    EXPECT_EQ(over->presentedViewController(), nullptr);
}

}  // namespace
}  // namespace tunavo
