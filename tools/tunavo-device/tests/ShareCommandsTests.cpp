// The device's sharing settings: the deployment values it writes into the bundle information for the
// session's content server (and takes away at the end), `mail`, `twitter` and `facebook` reaching the
// stand-ins, and `journal contentServer` printing what the sharing routes received.
#include <gtest/gtest.h>
#include <httplib.h>

#include <memory>
#include <string>

#include "app/Sharing/TNVSharingSettings.h"
#include "kit/foundation/loop/ManualClockScope.h"
#include "kit/foundation/system/Bundle.h"
#include "kit/foundation/system/Device.h"
#include "kit/services/sharing/AccountStore.h"
#include "kit/services/sharing/ComposeViewController.h"
#include "kit/services/sharing/MailComposeViewController.h"
#include "kit/services/sharing/SocialNetworkLogin.h"
#include "kit/ui/Application.h"
#include "tools/content-server/ShareRoutes.h"
#include "tools/tunavo-device/DeviceSession.h"
#include "tools/tunavo-device/tests/TestApplication.h"

namespace {

using kit::services::AccountStore;
using kit::services::MailComposeViewController;
using kit::services::SocialLoginManager;
using tunavo::TNVSharingSettings;
using tunavo::device::DeviceOptions;
using tunavo::device::DeviceSession;

// Each test gets a session of its own, launched in SetUp and ended in TearDown, because the
// commands change state the kit keeps in statics, such as the mail switch and the accounts.
class ShareCommandsTest : public ::testing::Test {
protected:
    // The application singleton is reset before the launch, so nothing from an earlier test
    // reaches this session. A failed launch stops here: the fatal assertion also keeps the test
    // body from running, and TearDown then meets a null session, which its reset accepts.
    void SetUp() override {
        kit::ui::Application::reset();
        DeviceOptions options;
        options.catalogueFolder = TUNAVO_SAMPLE_CATALOGUE_DIR;
        auto app = std::make_shared<devicetest::TestApplication>();
        auto launched = DeviceSession::launch(options, [app] { return app; });
        ASSERT_TRUE(launched) << launched.error().toString();
        session = std::move(*launched);
    }
    void TearDown() override {
        session.reset();
        kit::Device::current().reset();
    }
    // A refused command marks the test as failed but does not stop it, and the empty string
    // returned then fails a comparison with the expected reply as well.
    std::string run(const std::string& line) {
        auto result = session->execute(line);
        EXPECT_TRUE(result) << line << ": " << (result ? "" : result.error().description);
        return result ? *result : std::string();
    }
    static std::string info(const char* key) {
        return kit::Bundle::main()->infoValue(key).asString().value_or("<none>");
    }

    // Declared before the session, so the manual clock is in force before the launch and outlasts
    // the session on destruction.
    kit::ManualClockScope clock;
    std::unique_ptr<DeviceSession> session;
};

TEST_F(ShareCommandsTest, DeploymentValuesNameTheSessionsServerAndGoWithTheSession) {
    const std::string server = session->contentServerAddress();
    EXPECT_EQ(info(TNVSharingSettings::MakerSiteInfoKey), server);
    EXPECT_EQ(info(TNVSharingSettings::ShortenerInfoKey), server);
    // The short link is the server's address with a fixed path, the same path requested below.
    EXPECT_EQ(info(TNVSharingSettings::ProductShortLinkInfoKey), server + "/s/tunavo");
    EXPECT_EQ(info(TNVSharingSettings::ShortenerLoginInfoKey), tunavo::content::ShareStore::ShortenerLogin);
    EXPECT_EQ(info(TNVSharingSettings::ShortenerApiKeyInfoKey), tunavo::content::ShareStore::ShortenerApiKey);
    // Only the presence of a page is checked, not its value.
    EXPECT_NE(info(TNVSharingSettings::FacebookPageInfoKey), "<none>");

    httplib::Client client(session->contentServerAddress());
    auto product = client.Get("/s/tunavo");
    ASSERT_TRUE(product);
    // The client does not follow redirects by default, so the redirect's own status is seen here.
    EXPECT_EQ(product->status, 301);

    // Mail is switched away from its starting state, so that the check after the session's end can
    // show it was put back.
    run("mail off");
    session.reset();
    EXPECT_EQ(info(TNVSharingSettings::MakerSiteInfoKey), "<none>");
    EXPECT_TRUE(MailComposeViewController::canSendMail()) << "the next session starts with mail on";
}

TEST_F(ShareCommandsTest, SettingsReachTheStandIns) {
    EXPECT_EQ(run("mail off"), "mail off");
    EXPECT_FALSE(MailComposeViewController::canSendMail());
    run("mail on");
    EXPECT_TRUE(MailComposeViewController::canSendMail());

    // The comma separates the accounts and the second word sets the access, so "ann,bob denied"
    // gives two accounts and no access.
    EXPECT_EQ(run("twitter ann,bob denied"), "twitter 2 accounts, access denied");
    EXPECT_EQ(AccountStore::twitterAccounts(), (std::vector<std::string>{"ann", "bob"}));
    EXPECT_FALSE(AccountStore::isAccessGranted());
    // Availability follows the accounts, not the access: it holds here although access is denied,
    // and ends once the list is empty.
    EXPECT_TRUE(
        kit::services::ComposeViewController::isAvailableForServiceType(kit::services::ServiceTypeTwitter));
    run("twitter none");
    EXPECT_FALSE(
        kit::services::ComposeViewController::isAvailableForServiceType(kit::services::ServiceTypeTwitter));
    // "twitter none" carries no access word, and the earlier denial does not survive it.
    EXPECT_TRUE(AccountStore::isAccessGranted());

    const std::pair<const char*, SocialLoginManager::Outcome> outcomes[] = {
        {"declined", SocialLoginManager::Outcome::Declined},
        {"cancelled", SocialLoginManager::Outcome::Cancelled},
        {"error", SocialLoginManager::Outcome::Error},
        {"granted", SocialLoginManager::Outcome::Granted}};
    // Neighbouring entries differ, so a command that left the previous outcome in place would fail
    // the comparison.
    for (const auto& [name, outcome] : outcomes) {
        run(std::string("facebook ") + name);
        EXPECT_EQ(SocialLoginManager::outcome(), outcome) << name;
    }

    // Each line pairs a known command with an argument it must refuse. They go straight to the
    // session, since run() would count the refusal as a failure.
    for (const char* bad : {"mail maybe", "twitter ann sometimes", "facebook later"}) {
        auto result = session->execute(bad);
        EXPECT_FALSE(result) << bad;
    }
}

TEST_F(ShareCommandsTest, JournalPrintsWhatTheSharingRoutesReceived) {
    httplib::Client client(session->contentServerAddress());
    auto shared = client.Post("/share?title=Bell.m4r", httplib::Params{{"content", "QUJD"}});
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->status, 200);
    const std::string journal = run("journal contentServer");
    // The journal is searched for single fields, so its other contents and their order do not
    // matter.
    EXPECT_NE(journal.find("\"call\":\"share\""), std::string::npos) << journal;
    EXPECT_NE(journal.find("\"title\":\"Bell.m4r\""), std::string::npos) << journal;
}

}  // namespace
