// The help page's social links: the link table and its "mailto" fallback without a mail account, the mail
// composer the agent opens over the wall (recipients, subject, body, its host, its end), and the Twitter
// compose sheet as the system version and the device's accounts allow it.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/Lumora/LMTwitterAssistant.h"
#include "app/Lumora/Screens/LMBaseViewController.h"
#include "app/Lumora/Screens/LMSocialAgent.h"
#include "app/Lumora/tests/WallTestSupport.h"
#include "kit/foundation/loop/ManualClockScope.h"
#include "kit/services/Journal.h"
#include "kit/services/sharing/AccountStore.h"
#include "kit/services/sharing/ComposeViewController.h"
#include "kit/services/sharing/MailComposeViewController.h"
#include "kit/ui/Application.h"
#include "kit/ui/Image.h"
#include "kit/ui/Window.h"

namespace tunavo {
namespace {

using kit::services::ComposeViewController;
using kit::services::Journal;
using kit::services::MailComposeViewController;
using walltest::WallFixture;
using Recipients = std::vector<std::string>;

// Turns a list into the form the journal keeps, for comparing with an entry's field. No recipients
// give an empty array, not a null value. It also serves for the list of URLs in the tweet test.
kit::Value addressList(const Recipients& recipients) {
    kit::Array list;
    for (const auto& recipient : recipients) list.emplace_back(recipient);
    return kit::Value(std::move(list));
}

// A window shows a plain controller, and the agent under test presents its screens over that
// controller. handleSocialURL either deals with a link itself and returns nothing, or returns the
// URL its caller should open. The tests therefore check the answer first, let the loop run with
// settle(), and then look at what is presented and at what the journal recorded.
class WallLinks : public WallFixture {
protected:
    void SetUp() override {
        WallFixture::SetUp();
        // The journal is shared, and some tests count its entries, so it must start empty.
        Journal::shared().reset();
        window->setRootViewController(over);
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        // A composer left open holds its agent: it is closed the way the user would.
        if (auto composer = shownComposer()) composer->cancel();
        // Lets the closing of the composer finish, so that only some other screen can still be
        // presented on the next line.
        settle();
        if (over->presentedViewController()) over->dismissViewControllerAnimated(false);
        // These settings are shared by the whole process. Each goes back to its usual state,
        // whichever test changed it, so later tests do not depend on the order of running.
        MailComposeViewController::setCanSendMail(true);
        kit::services::AccountStore::resetForTesting();
        kit::ui::Application::sharedApplication().setApplicationInstalledForScheme("fb", false);
        Journal::shared().reset();
        WallFixture::TearDown();
    }
    // Runs the loop long enough for a screen to finish opening or closing; what is presented is
    // read only after this.
    static void settle() { kit::RunLoop::main().runFor(1); }

    // The composer on screen: inside the host the agent presented over the wall.
    std::shared_ptr<MailComposeViewController> shownComposer() {
        auto host = std::dynamic_pointer_cast<LMOrientedViewController>(over->presentedViewController());
        // Null when nothing is presented, when something other than the agent's host is, or when
        // the host does not have exactly one child.
        if (!host || host->childViewControllers().size() != 1) return nullptr;
        auto composer = std::dynamic_pointer_cast<MailComposeViewController>(host->childViewControllers()[0]);
        if (composer) {
            // Checked on each look at the composer: it must fill its host.
            EXPECT_EQ(composer->view()->frame(), host->view()->bounds());
        }
        return composer;
    }

    // Declared ahead of the window, the controller and the agent, so it is made before them and
    // destroyed after them.
    kit::ManualClockScope clock;
    std::shared_ptr<kit::ui::Window> window = kit::ui::Window::create(kit::ui::Rect{0, 0, 320, 568});
    std::shared_ptr<kit::ui::ViewController> over = kit::ui::ViewController::create();
    // Takes the controller in its initializer, so it must stay declared after it.
    std::shared_ptr<LMSocialAgent> agent = std::make_shared<LMSocialAgent>(over);
};

TEST_F(WallLinks, TheLinkTableWithoutAMailAccount) {
    MailComposeViewController::setCanSendMail(false);
    struct Case {
        const char* link;
        std::optional<std::string> answer;
    };
    // Without an application or account to use, "fb", "tw" and "ru" links answer with their
    // decoded "link" value, and an unknown code such as "zz" comes back unchanged. Mail links
    // become a "mailto" URL with each value escaped again and "&" after each field. So
    // "subject=Try%20it&body=a%26b" gives "?body=a%26b&subject=Try%20it&", with the body ahead of
    // the subject although the link had them the other way round.
    const Case cases[] = {
        {"https://example.com/", "https://example.com/"},
        {"social://fb?app_link=fb%3A%2F%2Fpage%2F1&link=https%3A%2F%2Ffb.example%2Forvane",
         "https://fb.example/orvane"},
        {"social://tw?text=hi&link=https%3A%2F%2Ftw.example%2Fshare", "https://tw.example/share"},
        {"social://ru?link=https%3A%2F%2Fstore.example%2Frate", "https://store.example/rate"},
        {"social://zz?link=x", "social://zz?link=x"},
        {"social://sa?subject=Try%20it&body=a%26b", "mailto:?body=a%26b&subject=Try%20it&"},
        {"social://ef?to=a%40b.c", "mailto:a%40b.c?to=a%40b.c&"},
        // The recipient is escaped like every value: it cannot add fields.
        {"social://sa?to=a%40b.c%3Fbcc%3Dx%40y.z",
         "mailto:a%40b.c%3Fbcc%3Dx%40y.z?to=a%40b.c%3Fbcc%3Dx%40y.z&"},
        {"social://sa?to=a=b", "mailto:?"},  // a part with a second "=" is dropped
    };
    for (const auto& c : cases) EXPECT_EQ(agent->handleSocialURL(c.link), c.answer) << c.link;
    // Answering with a URL must not open a screen as well.
    EXPECT_EQ(over->presentedViewController(), nullptr);
}

TEST_F(WallLinks, AFacebookAppThatCanBeOpenedIsPreferred) {
    // With the "fb" scheme installed, the decoded "app_link" wins over "link", which is the answer
    // when it is not installed.
    kit::ui::Application::sharedApplication().setApplicationInstalledForScheme("fb", true);
    EXPECT_EQ(
        agent->handleSocialURL("social://fb?app_link=fb%3A%2F%2Fpage%2F1&link=https%3A%2F%2Ffb.example"),
        "fb://page/1");
}

TEST_F(WallLinks, WithoutAMailAccountAContactMailGoesToTheSystemEscaped) {
    MailComposeViewController::setCanSendMail(false);
    auto answer = agent->handleSocialURL("mailto:help@orvane.example?subject=Hello");
    // Ends the test if the agent kept the link to itself, since the checks below read the answer's
    // text.
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->rfind("mailto:help%40orvane.example?", 0), 0u) << *answer;
    EXPECT_EQ(answer->back(), '&');
    // The link has no body, yet the answer has one: the device description, which starts with two
    // line breaks (%0A%0A) and has its spaces escaped as %20.
    EXPECT_NE(answer->find("body=%0A%0AApp%20version%20-%202.4"), std::string::npos) << *answer;
}

TEST_F(WallLinks, MailLinksOpenTheComposerWithTheirRecipientsOverTheWall) {
    struct Case {
        const char* link;
        Recipients to, cc, bcc;
        std::string subject;
        std::string bodyStart;
        bool isHTML;
        bool withDeviceDescription;
    };
    const Case cases[] = {
        {"mailto:help@orvane.example?subject=Hello&body=Hi",
         {"help@orvane.example"},
         {},
         {},
         "Hello",
         "Hi",
         false,
         true},
        {"social://cu?to=a%40b.c&cc=c%40d.e&bcc=f%40g.h&subject=S",
         {"a@b.c"},
         {"c@d.e"},
         {"f@g.h"},
         "S",
         "",
         false,
         true},
        {"social://sa?subject=S&body=%3Cb%3Ex%3C%2Fb%3E", {}, {}, {}, "S", "<b>x</b>", true, false},
        {"social://ef?to=a%40b.c&bcc=x%40y.z&body=hello", {"a@b.c"}, {}, {"x@y.z"}, "", "hello", true, false},
        // A decoded "?" stays inside the one recipient: the link adds no blind copy.
        {"social://sa?to=a%40b.c%3Fbcc%3Dx%40y.z", {"a@b.c?bcc=x@y.z"}, {}, {}, "", "", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        // Emptied for each case, so the single "compose" entry expected below is this case's own.
        Journal::shared().reset();
        EXPECT_EQ(agent->handleSocialURL(c.link), std::nullopt);
        settle();
        auto composer = shownComposer();
        ASSERT_TRUE(composer);
        EXPECT_EQ(composer->toRecipients(), c.to);
        EXPECT_EQ(composer->ccRecipients(), c.cc);
        EXPECT_EQ(composer->bccRecipients(), c.bcc);
        EXPECT_EQ(composer->subject(), c.subject);
        EXPECT_EQ(composer->isHTML(), c.isHTML);
        // Only a prefix test, which an empty bodyStart passes with any body. The next check
        // settles what follows the prefix.
        EXPECT_EQ(composer->messageBody().rfind(c.bodyStart, 0), 0u);
        // Compares the outcome with the flag, so it works both ways: "Hi" must be followed by
        // exactly the description, and "<b>x</b>" must not be.
        EXPECT_EQ(composer->messageBody() == c.bodyStart + LMSocialAgent::deviceDescription(),
                  c.withDeviceDescription);
        const auto compose = Journal::shared().entries(kit::services::MailServiceName, "compose");
        // Must hold before the first entry is read.
        ASSERT_EQ(compose.size(), 1u);
        EXPECT_EQ(compose[0].field("to"), addressList(c.to));
        EXPECT_EQ(compose[0].field("cc"), addressList(c.cc));
        EXPECT_EQ(compose[0].field("bcc"), addressList(c.bcc));
        // The same controller and agent serve the next case, so this composer has to be closed
        // first.
        composer->cancel();
        settle();
        EXPECT_EQ(over->presentedViewController(), nullptr);
    }
}

TEST_F(WallLinks, AContactMailCarriesTheDeviceDescription) {
    EXPECT_EQ(agent->handleSocialURL("social://cu?to=a%40b.c"), std::nullopt);
    settle();
    auto composer = shownComposer();
    ASSERT_TRUE(composer);
    // Without a body in the link, the message is the description alone, beginning with its own two
    // line breaks.
    EXPECT_EQ(composer->messageBody().rfind("\n\nApp version - 2.4\nSystem - ", 0), 0u)
        << composer->messageBody();
    composer->cancel();
    settle();
}

TEST_F(WallLinks, AnyEndOfTheComposerClosesItsHostAndReleasesTheAgent) {
    struct Case {
        const char* name;
        // A plain function pointer; the lambdas below can be stored in it because they capture
        // nothing.
        void (*finish)(MailComposeViewController&);
    };
    const Case cases[] = {
        {"send", [](MailComposeViewController& mail) { mail.send(); }},
        {"cancel", [](MailComposeViewController& mail) { mail.cancel(); }},
        {"save", [](MailComposeViewController& mail) { mail.save(); }},
        {"fail",
         [](MailComposeViewController& mail) {
             // A failed sending ends the composer as the other three do: the host must not stay on
             // screen with the error.
             mail.fail({"", 1, "no connection"});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has an agent of its own, because the fixture holds on to its agent and that
        // one could not be seen to go.
        auto owned = std::make_shared<LMSocialAgent>(over);
        // Watches the agent without keeping it alive.
        std::weak_ptr<LMSocialAgent> watched = owned;
        EXPECT_EQ(owned->handleSocialURL("social://sa?to=a%40b.c"), std::nullopt);
        settle();
        auto composer = shownComposer();
        ASSERT_TRUE(composer);
        owned.reset();  // its page controller replaced it: the open composer keeps it alive
        ASSERT_FALSE(watched.expired());
        c.finish(*composer);
        settle();
        EXPECT_EQ(over->presentedViewController(), nullptr);
        // The local composer is still held here, so the agent can go only if the composer gave up
        // its hold on it when it ended.
        EXPECT_TRUE(watched.expired());
    }
}

// Adds what a compose sheet takes from the application: an icon file in the bundle and its name in
// the bundle's information.
class WallTweets : public WallLinks {
protected:
    void SetUp() override {
        WallLinks::SetUp();
        const auto icon = kit::ui::Image::filled(kit::ui::Size{8, 8}, kit::ui::Color::blueColor());
        const auto png = icon->pngData();
        // The text is built from the whole range of bytes, since picture data may contain zeros
        // that would cut off a C string.
        kit::testing::writeText(bundleFolder + "/AppIcon.png", std::string(png.begin(), png.end()));
        // Two names are listed but only the first file is written here; the sheet is expected to
        // carry just that one.
        kit::Bundle::main()->setInfoValue(
            "CFBundleIconFiles", kit::Value(kit::Array{kit::Value("AppIcon.png"), kit::Value("Other.png")}));
    }
    void TearDown() override {
        // A null value takes the place of the icon list, so the tests of other fixtures do not see
        // it.
        kit::Bundle::main()->setInfoValue("CFBundleIconFiles", kit::Value());
        WallLinks::TearDown();
    }
    // "text" and "url" are meant for the sheet, while "link" is the address answered when no sheet
    // can be shown.
    static constexpr const char* Link =
        "social://tw?text=Try%20it&url=https%3A%2F%2Fx.example%2Fapp&link=https%3A%2F%2Ftw.example";
};

TEST_F(WallTweets, TheSheetIsOfferedAsTheSystemVersionAndTheAccountsAllow) {
    struct Case {
        const char* system;
        bool account;
        bool available;  // a compose sheet class exists
        bool sheet;
    };
    // Two conditions decide: the system must have a compose sheet, and the device must have an
    // account. On 9.3 without an account the sheet is available but none is created; on 5.1 an
    // account does not help.
    const Case cases[] = {
        {"9.3", true, true, true},
        {"9.3", false, true, false},
        {"6.0", true, true, true},
        {"5.1", true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.system) + (c.account ? " with an account" : " without an account"));
        // The version and the accounts are set before the assistant is asked, since its answers
        // depend on them.
        kit::Device::current().setSystemVersion(c.system);
        kit::services::AccountStore::setTwitterAccounts(c.account ? Recipients{"orvane"} : Recipients{});
        EXPECT_EQ(LMTwitterAssistant::isTwitterControllerAvailable(), c.available);
        EXPECT_EQ(LMTwitterAssistant::createTwitterController() != nullptr, c.sheet);
        const auto answer = agent->handleSocialURL(Link);
        settle();
        // Unlike the mail composer, the sheet is presented directly over the controller, without a
        // host around it.
        auto shown = std::dynamic_pointer_cast<ComposeViewController>(over->presentedViewController());
        EXPECT_EQ(shown != nullptr, c.sheet);
        // An opened sheet means no answer; otherwise the caller gets the decoded "link".
        EXPECT_EQ(answer, c.sheet ? std::nullopt : std::optional<std::string>("https://tw.example"));
        if (shown) {
            // Closed before the next case, which presents over the same controller.
            shown->cancel();
            settle();
            EXPECT_EQ(over->presentedViewController(), nullptr);
        }
    }
}

TEST_F(WallTweets, TheSheetCarriesTheTextTheApplicationIconAndTheURL) {
    kit::services::AccountStore::setTwitterAccounts({"orvane"});
    EXPECT_EQ(agent->handleSocialURL(Link), std::nullopt);
    settle();
    auto sheet = std::dynamic_pointer_cast<ComposeViewController>(over->presentedViewController());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->initialText(), "Try it");
    // One image although the bundle's information names two icons.
    ASSERT_EQ(sheet->images().size(), 1u);
    EXPECT_EQ(sheet->images()[0]->name(), "AppIcon.png");
    // Comes from the link's "url" field; the "link" value does not appear in the sheet.
    EXPECT_EQ(sheet->urls(), Recipients{"https://x.example/app"});
    const auto compose = Journal::shared().entries(kit::services::TwitterServiceName, "compose");
    ASSERT_EQ(compose.size(), 1u);
    EXPECT_EQ(compose[0].field("urls"), addressList({"https://x.example/app"}));
    // Sending closes the sheet just as cancelling does in the test above.
    sheet->post();
    settle();
    EXPECT_EQ(over->presentedViewController(), nullptr);
}

}  // namespace
}  // namespace tunavo
