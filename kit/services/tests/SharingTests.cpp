// The sharing framework and the platform stand-ins it stands on: the mail sharer's composer and journal,
// the sharer base's credentials, authorisation and logout, the activity indicator's timing, the compose
// sheet and account store, and the social SDK's logins, token, graph requests and Open Graph share.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kit/crypto/Sha256.h"
#include "kit/foundation/data/UserDefaults.h"
#include "kit/foundation/loop/ManualClockScope.h"
#include "kit/foundation/loop/NotificationCenter.h"
#include "kit/foundation/loop/RunLoop.h"
#include "kit/foundation/system/Sandbox.h"
#include "kit/net/Reachability.h"
#include "kit/services/Journal.h"
#include "kit/services/analytics/SocialNetworkSdk.h"
#include "kit/services/sharing/AccountStore.h"
#include "kit/services/sharing/ActivityIndicator.h"
#include "kit/services/sharing/ComposeViewController.h"
#include "kit/services/sharing/MailSharer.h"
#include "kit/services/sharing/OAuthSharer.h"
#include "kit/services/sharing/SharingServices.h"
#include "kit/services/sharing/SocialNetworkLogin.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/Application.h"
#include "kit/ui/Window.h"
#include "tests/support/ScopedRuntime.h"
#include "tests/support/TestFiles.h"

namespace kit::services::sharing {
namespace {

// A sharer with a two-field login form, registered by name so the class logout can make it.
class FormSharer : public Sharer {
    KIT_OBJECT(FormSharer, Sharer)
public:
    std::string sharerTitle() const override { return "Form"; }
    std::vector<FormField> authorizationFormFields() const override {
        // No values are preset. The names "username" and "password" are the keys the credentials
        // are stored under, as the tests below do by hand for the user name.
        return {{"Username", "username", FormField::Type::Text, std::nullopt},
                {"Password", "password", FormField::Type::Password, std::nullopt}};
    }

protected:
    // Tests get their instances from the runtime class's makeInstance(), not from this
    // constructor.
    FormSharer() = default;
};
// The runtime name differs from the C++ name. The tests look the class up by "TestFormSharer" and
// also use that string as the key for its credentials.
KIT_DEFINE_CLASS(FormSharer, "TestFormSharer")

class Sharing : public ::testing::Test {
protected:
    void SetUp() override {
        // The home folder is set before the rest, so the credentials and tokens a test stores land
        // in its own temporary folder.
        kit::Sandbox::setHome(m_home.path());
        Journal::shared().reset();
        SharingServices::resetForTesting();
        resetSocialNetworkForTesting();
        AccountStore::resetForTesting();
        MailComposeViewController::setCanSendMail(true);
        kit::Reachability::setInternetStatus(kit::NetworkStatus::ReachableViaWiFi);
        m_window = kit::ui::Window::create(kit::ui::Rect{0, 0, 320, 480});
        m_root = kit::ui::ViewController::create();
        m_window->setRootViewController(m_root);
        // The activity indicator attaches itself to this window, so a visible key window has to
        // exist before a test shows it.
        m_window->makeKeyAndVisible();
    }
    void TearDown() override {
        // The indicator is shared between tests, so it is hidden while its window still exists,
        // before the application is reset.
        ActivityIndicator::currentIndicator()->hide();
        // Reachability is process-wide and one test turns it off; without this the tests after it
        // could start offline.
        kit::Reachability::setInternetStatus(kit::NetworkStatus::ReachableViaWiFi);
        SharingServices::resetForTesting();
        resetSocialNetworkForTesting();
        AccountStore::resetForTesting();
        kit::ui::Application::reset();
        Journal::shared().reset();
    }
    void run(double seconds) { kit::RunLoop::main().runFor(seconds); }

    // Counts the notices of one name for as long as the test runs.
    int count(const std::string& name, const void* object = nullptr) {
        // The count lives on the heap and the callback holds its own reference, so it stays valid
        // when m_counters grows. A given object narrows the count to notices posted for that
        // address; null sets no such limit.
        auto counter = std::make_shared<int>(0);
        m_subscriptions.push_back(kit::NotificationCenter::defaultCenter().addObserver(
            name, object, [counter](const kit::Notification&) { ++*counter; }));
        m_counters.push_back(counter);
        // The handle is an index: the first call in a test returns 0, the second 1. It is passed
        // to heard() to read the count.
        return static_cast<int>(m_counters.size() - 1);
    }
    int heard(int counter) const { return *m_counters[static_cast<size_t>(counter)]; }

    kit::ManualClockScope m_clock;
    kit::testing::TemporaryFolder m_home{"kit-sharing"};
    std::shared_ptr<kit::ui::Window> m_window;
    std::shared_ptr<kit::ui::ViewController> m_root;
    // Holding the subscriptions in the fixture keeps the observers registered until the test ends;
    // a test has nothing to unsubscribe itself.
    std::vector<kit::Subscription> m_subscriptions;
    std::vector<std::shared_ptr<int>> m_counters;
};

TEST_F(Sharing, MailComposerGetsTheHtmlBodyAndAttachmentsAndEachResultIsPosted) {
    // One way of ending the composer, the notice it must post and the word the journal must hold.
    // The lambdas capture nothing, which lets them be stored as plain function pointers.
    struct Case {
        void (*act)(MailComposeViewController&);
        const char* notice;
        const char* journaled;
    };
    // Sending and saving a draft post the same finish notice, so only the journal's word tells
    // them apart.
    const Case cases[] = {
        {[](MailComposeViewController& mail) { mail.send(); }, SendDidFinishNotification, "sent"},
        {[](MailComposeViewController& mail) { mail.save(); }, SendDidFinishNotification, "saved"},
        {[](MailComposeViewController& mail) { mail.cancel(); }, SendDidCancelNotification, "cancelled"},
        {[](MailComposeViewController& mail) {
             mail.fail({"", 1, "no account"});
         },
         SendDidFailWithErrorNotification, "failed"},
    };
    // The composer is presented from this controller, so it has to be set before the first
    // share().
    SharingServices::setRootViewController(m_root);
    for (const Case& c : cases) {
        // Each case expects exactly one "compose" and one "result" entry, so the entries of the
        // case before must go first.
        Journal::shared().reset();
        const kit::Data file{'r', 'i', 'n', 'g'};
        auto item = ShareItem::itemWithFile(file, "Bell.m4r", "audio/m4r", "Bell");
        item->setText("Listen");
        auto sharer =
            std::static_pointer_cast<MailSharer>(kit::runtime::classNamed("RLYMail")->makeInstance());
        ASSERT_TRUE(sharer);
        // The observer is added before share() and bound to this one sharer, so a notice from a
        // sharer of another case is not counted.
        const int ended = count(c.notice, sharer.get());
        sharer->setItem(item);
        ASSERT_TRUE(sharer->share());
        run(1);
        auto composer =
            std::dynamic_pointer_cast<MailComposeViewController>(m_root->presentedViewController());
        ASSERT_TRUE(composer);
        // The parts are joined by two line breaks: the text "Listen", then "Attached: " with the
        // item's title rather than its file name.
        EXPECT_EQ(composer->messageBody(), "Listen<br/><br/>Attached: Bell");
        auto compose = Journal::shared().entries(MailServiceName, "compose");
        ASSERT_EQ(compose.size(), 1u);
        EXPECT_EQ(compose[0].field("subject"), kit::Value("Bell"));
        EXPECT_EQ(compose[0].field("attachment.0.name"), kit::Value("Bell.m4r"));
        EXPECT_EQ(compose[0].field("attachment.0.mimeType"), kit::Value("audio/m4r"));
        EXPECT_EQ(compose[0].field("attachment.0.bytes"), kit::Value(4));
        // The journal holds the attachment's size and digest, so the bytes can be checked without
        // being in the entry: four letters give 4 and the digest of those same four.
        EXPECT_EQ(compose[0].field("attachment.0.sha256"), kit::Value(kit::crypto::Sha256::hexDigest(file)));
        sharer.reset();  // the sharer lives on while its composer is up
        c.act(*composer);
        // The loop has not run since the action, so the notice and the "result" entry must both
        // come within the call itself.
        EXPECT_EQ(heard(ended), 1) << c.journaled;
        auto result = Journal::shared().entries(MailServiceName, "result");
        ASSERT_EQ(result.size(), 1u);
        EXPECT_EQ(result[0].field("result"), kit::Value(c.journaled));
        // The dismissal does need the loop. It must be over before the next case, which presents
        // from the same root controller.
        run(1);
        EXPECT_FALSE(m_root->presentedViewController()) << c.journaled;
    }
}

TEST_F(Sharing, MailBodyJoinsTextLinkAndAttachmentName) {
    auto link = ShareItem::itemWithURL(*kit::Url::parse("http://example.com/s/abc"), "Bell");
    link->setText("Hear this");
    // The link's title "Bell" does not appear in the body; only the text and the address do.
    EXPECT_EQ(MailSharer::htmlBody(*link), "Hear this<br/><br/>http://example.com/s/abc");
    // Without a title the file name stands in, and without text before it the body starts with no
    // line breaks.
    auto untitled = ShareItem::itemWithFile({1}, "Bell.m4r", "audio/m4r", std::nullopt);
    EXPECT_EQ(MailSharer::htmlBody(*untitled), "Attached: Bell.m4r");
}

TEST_F(Sharing, MailSharerFollowsWhetherTheDeviceCanSendMail) {
    auto sharer = std::static_pointer_cast<Sharer>(kit::runtime::classNamed("RLYMail")->makeInstance());
    EXPECT_TRUE(sharer->isAuthorized());
    // The sharer already exists when the setting changes, so its answer must be worked out on each
    // call and not kept from its creation.
    MailComposeViewController::setCanSendMail(false);
    EXPECT_FALSE(sharer->isAuthorized());
    EXPECT_FALSE(sharer->canShare());
}

TEST_F(Sharing, CredentialsSurviveARelaunchAndGoWithTheClassLogout) {
    auto sharer =
        std::static_pointer_cast<Sharer>(kit::runtime::classNamed("TestFormSharer")->makeInstance());
    EXPECT_FALSE(sharer->isAuthorized());
    // Only the user name is stored, and that is enough for the relaunched sharer below to count as
    // authorised.
    ASSERT_TRUE(SharingServices::setAuthValue("ann", "username", sharer->sharerId()));
    // This value belongs to an id with no registered class behind it. It shows that a logout
    // removes values by sharer and does not empty the whole store.
    ASSERT_TRUE(SharingServices::setAuthValue("other", "username", "AnotherSharer"));

    // A relaunch: a new sharer reads what the device keeps.
    auto relaunched =
        std::static_pointer_cast<Sharer>(kit::runtime::classNamed("TestFormSharer")->makeInstance());
    EXPECT_TRUE(relaunched->isAuthorized());

    // The notice carries the class as its object, not an instance, so the observer is bound to the
    // address of the static class.
    const int changed = count(ServiceStateChangedNotification, &FormSharer::staticClass());
    SharingServices::logoutOfAll();
    EXPECT_EQ(heard(changed), 1);
    // The same instance now answers no, so it looks at the stored values when asked and keeps no
    // copy of them.
    EXPECT_FALSE(relaunched->isAuthorized());
    EXPECT_EQ(SharingServices::getAuthValue("username", "AnotherSharer"), "other");
}

// The framework keeps no list: a sharer joins by registering its class; the abstract bases, which no
// sharer is made of, and a class hidden on this system are not logged out.
TEST_F(Sharing, LogoutOfAllReachesEveryRegisteredConcreteSharerAndNothingElse) {
    std::vector<std::string> names;
    for (const kit::runtime::Class* cls : SharingServices::sharerClasses()) names.push_back(cls->name());
    // The comparison covers names and order, so another concrete sharer registered in this test
    // program has to be added here.
    EXPECT_EQ(names, (std::vector<std::string>{"RLYMail", "TestFormSharer"}));

    const int base = count(ServiceStateChangedNotification, &Sharer::staticClass());
    const int oauthBase = count(ServiceStateChangedNotification, &OAuthSharer::staticClass());
    const int mail = count(ServiceStateChangedNotification, &MailSharer::staticClass());
    const int form = count(ServiceStateChangedNotification, &FormSharer::staticClass());
    ASSERT_TRUE(SharingServices::setAuthValue("ann", "username", "TestFormSharer"));
    {
        // The class is hidden until the closing brace. The logout inside must leave its stored
        // user name in place and post no notice for it; the one after the brace must do both.
        tunavo::testing::ScopedAvailability hidden(FormSharer::staticClass(), false);
        SharingServices::logoutOfAll();
        EXPECT_EQ(heard(form), 0);
        EXPECT_EQ(SharingServices::getAuthValue("username", "TestFormSharer"), "ann");
    }
    SharingServices::logoutOfAll();
    EXPECT_EQ(heard(form), 1);
    EXPECT_FALSE(SharingServices::getAuthValue("username", "TestFormSharer"));
    // Mail was available in both rounds and is counted twice, while the form sharer was reached
    // only in the second.
    EXPECT_EQ(heard(mail), 2);
    EXPECT_EQ(heard(base), 0);
    EXPECT_EQ(heard(oauthBase), 0);
}

TEST_F(Sharing, AuthorizeOfflineShowsTheOfflineAlertUnlessQuietAndOnlineTheLoginForm) {
    auto sharer =
        std::static_pointer_cast<Sharer>(kit::runtime::classNamed("TestFormSharer")->makeInstance());
    kit::Reachability::setInternetStatus(kit::NetworkStatus::NotReachable);
    // False means not authorised yet. It comes back offline and also when the login form has just
    // been put up, so the tests tell the cases apart by what is on the screen.
    EXPECT_FALSE(sharer->authorize());
    auto* alert = kit::ui::AlertView::topAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Offline");
    EXPECT_EQ(alert->message(), "You must be online to login to Form");
    EXPECT_EQ(alert->buttonTitleAtIndex(0), "Close");
    // The alert must be gone before the quiet attempt, or the check for no alert would find this
    // one.
    alert->dismissWithClickedButtonIndex(0, false);
    run(1);

    sharer->setQuiet(true);
    EXPECT_FALSE(sharer->authorize());
    EXPECT_FALSE(kit::ui::AlertView::topAlert());

    kit::Reachability::setInternetStatus(kit::NetworkStatus::ReachableViaWiFi);
    SharingServices::setRootViewController(m_root);
    // Quiet is still on from the step before: it silences the offline alert but does not hold back
    // the login form.
    EXPECT_FALSE(sharer->authorize());
    run(1);
    EXPECT_EQ(m_root->presentedViewController(), Sharer::lastLoginForm());
    // The comparison above would also hold if both sides were null, so this line makes sure a form
    // is really up.
    EXPECT_TRUE(m_root->presentedViewController());
}

TEST_F(Sharing, EscapingLeavesOnlyUnreservedCharacters) {
    // Letters, digits and "-._~" pass through. Everything else is escaped, even "/" and ":", so a
    // whole address can be one query value; a space becomes %20 and not "+".
    EXPECT_EQ(SharingServices::urlEncode("http://a.b/c?d=e&f=g h+!*'();:@$,/%#[]~-._"),
              "http%3A%2F%2Fa.b%2Fc%3Fd%3De%26f%3Dg%20h%2B%21%2A%27%28%29%3B%3A%40%24%2C%2F%25%23%5B%5D~-._");
    // The escaping works on UTF-8 bytes: "é" is the two bytes C3 and A9.
    EXPECT_EQ(SharingServices::urlEncode("Café"), "Caf%C3%A9");
    // Values are taken in order whatever the placeholder's letter: %@ takes "us" and %d takes "3",
    // which is passed as text.
    EXPECT_EQ(fillPlaceholders("Follow %@ now %d", {"us", "3"}), "Follow us now 3");
}

TEST_F(Sharing, IndicatorShowsItsMarkAndHidesAfterSixTenthsOfASecond) {
    auto indicator = ActivityIndicator::currentIndicator();
    indicator->displayCompleted("Posted to facebook!");
    EXPECT_TRUE(indicator->isShown());
    EXPECT_EQ(indicator->mark(), "✓");
    EXPECT_EQ(indicator->superview(), m_window.get());
    // The two runs stop on either side of the limit: 0.59 s is still shown, 0.61 s is hidden.
    run(0.59);
    EXPECT_TRUE(indicator->isShown());
    run(0.02);
    EXPECT_FALSE(indicator->isShown());

    indicator->displayFailed("Sorry");
    EXPECT_EQ(indicator->mark(), "✗");
    // The failure would be hidden 0.3 s from here. The activity shown in its place must cancel
    // that, or it would vanish during the two seconds below.
    run(0.3);
    indicator->displayActivity("Sending");  // a running activity stays
    run(2);
    EXPECT_TRUE(indicator->isShown());
    EXPECT_EQ(indicator->mark(), "");
}

TEST_F(Sharing, ComposeSheetIsAvailableExactlyWhileTheDeviceHasATwitterAccount) {
    EXPECT_FALSE(ComposeViewController::isAvailableForServiceType(ServiceTypeTwitter));
    // Without an account the factory returns null rather than a sheet that cannot post, so callers
    // have to check what they get.
    EXPECT_FALSE(ComposeViewController::composeViewControllerForServiceType(ServiceTypeTwitter));
    AccountStore::setTwitterAccounts({"ann"});
    EXPECT_TRUE(ComposeViewController::isAvailableForServiceType(ServiceTypeTwitter));
    // The Twitter account makes only its own service type available, not another one.
    EXPECT_FALSE(ComposeViewController::isAvailableForServiceType("com.apple.social.facebook"));

    auto sheet = ComposeViewController::composeViewControllerForServiceType(ServiceTypeTwitter);
    ASSERT_TRUE(sheet);
    sheet->setInitialText("Hear this http://x/s/1");
    sheet->addImage(kit::ui::Image::filled(kit::ui::Size{4, 4}, kit::ui::Color{1, 0, 0, 1}));
    // The size of this list counts the completion calls, so a second call would show as well as a
    // missing one.
    std::vector<bool> onMain;
    sheet->setCompletionHandler([&](ComposeViewControllerResult result) {
        EXPECT_EQ(result, ComposeViewControllerResult::Done);
        onMain.push_back(true);
    });
    m_root->presentViewController(sheet, false);
    // Once the sheet is presented its content is fixed: the call returns false, and the journal
    // below still has the first text.
    EXPECT_FALSE(sheet->setInitialText("too late"));
    sheet->post();
    EXPECT_TRUE(onMain.empty()) << "the completion waits for the main loop";
    run(0.1);
    EXPECT_EQ(onMain.size(), 1u);
    auto compose = Journal::shared().entries(TwitterServiceName, "compose");
    ASSERT_EQ(compose.size(), 1u);
    EXPECT_EQ(compose[0].field("text"), kit::Value("Hear this http://x/s/1"));
    EXPECT_EQ(compose[0].field("images"), kit::Value(1));
    EXPECT_EQ(Journal::shared().entries(TwitterServiceName, "result")[0].field("result"), kit::Value("done"));
}

TEST_F(Sharing, AccountStoreAnswersTheDeviceSettingsWithoutAsking) {
    AccountStore::setTwitterAccounts({"ann", "bob"});
    auto store = AccountStore::create();
    EXPECT_EQ(store->accountsWithAccountType(AccountTypeIdentifierTwitter).size(), 2u);
    // A refused grant looks the same as a device without accounts: the list is empty although two
    // are set.
    AccountStore::setAccessGranted(false);
    EXPECT_TRUE(store->accountsWithAccountType(AccountTypeIdentifierTwitter).empty());
    // An optional tells a handler that was never called from one that answered false; the
    // comparison below fails for an empty one.
    std::optional<bool> granted;
    store->requestAccessToAccountsWithType(
        AccountTypeIdentifierTwitter,
        [&](bool answer, const std::optional<kit::Error>&) { granted = answer; });
    run(0.1);
    EXPECT_EQ(granted, false);
    EXPECT_EQ(kit::runtime::classNamed("ACAccountStore"), &AccountStore::staticClass());
}

TEST_F(Sharing, SocialLoginOutcomesTokenAndItsPermissionsKeptAcrossLaunches) {
    // What each login outcome must leave behind: whether there is a token, whether the result is
    // cancelled, whether an error came, and whether the token holds the publish permission.
    struct Case {
        SocialLoginManager::Outcome outcome;
        bool token;
        bool cancelled;
        bool error;
        bool publishGranted;
    };
    // A declined permission is still a login: there is a token, but without "publish_actions".
    // Cancelling gives neither token nor error, and only a failure reports an error.
    const Case cases[] = {
        {SocialLoginManager::Outcome::Granted, true, false, false, true},
        {SocialLoginManager::Outcome::Declined, true, false, false, false},
        {SocialLoginManager::Outcome::Cancelled, false, true, false, false},
        {SocialLoginManager::Outcome::Error, false, false, true, false},
    };
    for (const Case& c : cases) {
        // The token outlives a login, so without this the one from the declined case would still
        // be there when the cancelled case expects none.
        resetSocialNetworkForTesting();
        SocialLoginManager::setOutcome(c.outcome);
        SocialLoginManager manager;
        manager.setLoginBehavior(SocialLoginBehavior::SystemAccount);
        // The handler writes to these by reference when the loop runs, so they and the manager
        // stay in scope until after run().
        std::optional<SocialLoginResult> heardResult;
        std::optional<kit::Error> heardError;
        manager.logInWithPublishPermissions(
            {"publish_actions"}, [&](const SocialLoginResult& result, const std::optional<kit::Error>& e) {
                heardResult = result;
                heardError = e;
            });
        EXPECT_FALSE(heardResult) << "the handler waits for the main loop";
        run(0.1);
        ASSERT_TRUE(heardResult);
        const auto token = SocialAccessToken::currentAccessToken();
        EXPECT_EQ(token.has_value(), c.token) << SocialLoginManager::outcomeName(c.outcome);
        EXPECT_EQ(heardResult->isCancelled, c.cancelled);
        EXPECT_EQ(heardError.has_value(), c.error);
        // A missing token counts as permission not granted, which is what the cancelled and error
        // cases expect.
        EXPECT_EQ(token && token->hasGranted("publish_actions"), c.publishGranted);
    }
    // The loop above ends with the error outcome still set, so it has to be put back before a
    // login that should succeed.
    SocialLoginManager::setOutcome(SocialLoginManager::Outcome::Granted);
    SocialLoginManager manager;
    manager.logInWithReadPermissions({}, [](const SocialLoginResult&, const std::optional<kit::Error>&) {});
    run(0.1);
    kit::UserDefaults::resetForTesting();  // a relaunch reads the token from the device home
    EXPECT_TRUE(SocialAccessToken::currentAccessToken());
    manager.logOut();
    EXPECT_FALSE(SocialAccessToken::currentAccessToken());
    auto logins = Journal::shared().entries(SocialNetworkServiceName, "logIn");
    ASSERT_FALSE(logins.empty());
    // The publish logins of the loop use the same call name, so the latest entry is the one to
    // look at.
    EXPECT_EQ(logins.back().field("kind"), kit::Value("read"));
}

// Notes each callback as a word in order of arrival, so one comparison checks which outcomes came,
// how many and in what order.
class ShareListener : public SocialSharingDelegate {
public:
    void sharerDidCompleteWithResults(const kit::Dictionary&) override { events.push_back("complete"); }
    void sharerDidFailWithError(const kit::Error&) override { events.push_back("fail"); }
    void sharerDidCancel() override { events.push_back("cancel"); }
    std::vector<std::string> events;
};

TEST_F(Sharing, GraphRequestAndOpenGraphShareAreJournaledAndAnswerOnTheMainLoop) {
    // It starts out holding an error, so finding it empty proves that the handler ran and reported
    // success. The second request starts from empty and proves the opposite.
    std::optional<kit::Error> graphError{kit::Error{}};
    // The request is a temporary that is gone at the end of this statement, while its reply comes
    // later on the loop, so the reply must not depend on it.
    SocialGraphRequest({"me/feed"}, {{"link", "L"}, {"name", "N"}}, "POST")
        .start([&](const kit::Value&, const std::optional<kit::Error>& error) { graphError = error; });
    run(0.1);
    EXPECT_FALSE(graphError);
    auto graph = Journal::shared().entries(SocialNetworkServiceName, "graphRequest");
    ASSERT_EQ(graph.size(), 1u);
    EXPECT_EQ(graph[0].field("path"), kit::Value("me/feed"));
    EXPECT_EQ(graph[0].field("method"), kit::Value("POST"));
    EXPECT_EQ(graph[0].field("param.link"), kit::Value("L"));

    SocialGraphRequest::setError(kit::Error{SocialGraphErrorDomain, 1, "down"});
    SocialGraphRequest({"me/feed"}, {}, "POST")
        .start([&](const kit::Value&, const std::optional<kit::Error>& error) { graphError = error; });
    run(0.1);
    EXPECT_TRUE(graphError);

    OpenGraphObject object;
    object.set("og:type", "tunavo:ringtone");
    object.set("og:title", "Sample Ringtone");
    // The action "tunavo:share" holds the object under the key "ringtone", and the last argument
    // names that same key as the preview property.
    OpenGraphContent content{{"tunavo:share", {{"ringtone", object}}}, "ringtone"};
    auto listener = std::make_shared<ShareListener>();
    SocialShareAPI::shareWithContent(content, listener);
    // The error is set between two shares before the loop has run. The first still completes, so
    // an outcome is settled when the share is called and not when it is answered.
    SocialShareAPI::setError(kit::Error{SocialShareErrorDomain, 2, "refused"});
    SocialShareAPI::shareWithContent(content, listener);
    run(0.1);
    EXPECT_EQ(listener->events, (std::vector<std::string>{"complete", "fail"}));
    auto shares = Journal::shared().entries(SocialNetworkServiceName, "shareOpenGraph");
    // The refused share is journaled as well, so an entry here means a share was asked for, not
    // that it succeeded.
    ASSERT_EQ(shares.size(), 2u);
    EXPECT_EQ(shares[0].field("actionType"), kit::Value("tunavo:share"));
    EXPECT_EQ(shares[0].field("objectType"), kit::Value("tunavo:ringtone"));
    EXPECT_EQ(shares[0].field("og:title"), kit::Value("Sample Ringtone"));
    EXPECT_EQ(shares[0].field("previewProperty"), kit::Value("ringtone"));
}

}  // namespace
}  // namespace kit::services::sharing
