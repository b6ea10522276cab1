// The share road end to end through the simulated device: a ringtone the user made, filed by the sound
// saver, and a saved sound theme are each shared by Facebook and Twitter from the share screen, so both
// are uploaded first; the links the content server handed out, signed as the application signs them,
// give back the uploaded bytes and JSON, and unsigned they are refused.
#include <gtest/gtest.h>
#include <httplib.h>

#include <memory>
#include <string>

#include "app/Application/ApplicationSetup.h"
#include "app/Application/TNVAppDelegate.h"
#include "app/Application/tests/AppDelegateFixture.h"
#include "app/Catalogue/Encryptor.h"
#include "app/Catalogue/Theme.h"
#include "app/Sharing/SHAViewController.h"
#include "app/Shell/SharePresentation.h"
#include "app/SoundProcessingUtils/MediaTrack.h"
#include "app/SoundProcessingUtils/SoundSaver.h"
#include "app/Themes/ThemeFolder.h"
#include "app/Themes/ThemeSaver.h"
#include "kit/foundation/loop/ManualClockScope.h"
#include "kit/media/tests/MediaFixtures.h"
#include "kit/runtime/Class.h"
#include "kit/services/Journal.h"
#include "kit/ui/Application.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/Window.h"
#include "tests/support/ScopedRuntime.h"
#include "tests/support/TestFiles.h"
#include "tools/content-server/ShareRoutes.h"
#include "tools/tunavo-device/DeviceSession.h"

using namespace tunavo;

namespace sharescenario {

// A screen of the test on the application's stack that shows the share screen by the presenters' rule.
class SharingPresenter : public kit::ui::ViewController, public RLYProtocol {
    KIT_OBJECT(SharingPresenter, kit::ui::ViewController)
public:
    void dismissSHAController() override {
        ++dismissals;
        presentation.dismiss(*this);
    }
    SharePresentation presentation;
    int dismissals = 0;

protected:
    SharingPresenter() = default;
};

KIT_DEFINE_CLASS(SharingPresenter, "SharingPresenterForScenarios")

namespace {

// The cross-promotion wall is left out: its network traffic plays no part in sharing.
constexpr const char* WallClassName = "LMLumora";

class ShareScenario : public ::testing::Test {
public:
    kit::ManualClockScope clock{kit::testing::realNow()};
    kit::testing::TemporaryFolder files{"tunavo-share-scenario"};
    std::unique_ptr<device::DeviceSession> session;
    std::shared_ptr<SharingPresenter> presenter;
    std::unique_ptr<tunavo::testing::ScopedAvailability> withoutWall;

    void SetUp() override {
        apptest::AppDelegateFixture::resetSharedState();
        for (kit::ui::Window* stale : kit::ui::Application::sharedApplication().windows())
            stale->setHidden(true);
        if (const kit::runtime::Class* wall = kit::runtime::classNamed(WallClassName))
            withoutWall = std::make_unique<tunavo::testing::ScopedAvailability>(*wall, false);
        device::DeviceOptions options;
        options.catalogueFolder = TUNAVO_SAMPLE_CATALOGUE_DIR;
        auto launched = device::DeviceSession::launch(options, [] {
            prepareApplication();
            return TNVAppDelegate::create();
        });
        ASSERT_TRUE(launched) << launched.error().toString();
        session = std::move(*launched);
        run("wait-for New 30");
        run("twitter 1 granted");
        run("facebook granted");
        auto* window = kit::ui::Application::sharedApplication().keyWindow();
        ASSERT_TRUE(window);
        auto navigation =
            std::dynamic_pointer_cast<kit::ui::NavigationController>(window->rootViewController());
        ASSERT_TRUE(navigation);
        presenter = SharingPresenter::create();
        navigation->pushViewController(presenter, false);
        run("wait 1");
    }
    void TearDown() override {
        presenter.reset();
        session.reset();
        apptest::AppDelegateFixture::resetSharedState();
    }

    std::string run(const std::string& line) {
        auto result = session->execute(line);
        EXPECT_TRUE(result) << line << ": " << (result ? "" : result.error().description);
        return result ? *result : std::string();
    }
    // Shares the item by Facebook and Twitter from the share screen, as the user does.
    void shareByFacebookAndTwitter(const ShareItem& item, bool firstLogin) {
        auto screen = makeShareScreen(item, std::static_pointer_cast<RLYProtocol>(presenter));
        ASSERT_TRUE(screen);
        presenter->presentation.present(*presenter, screen, nullptr);
        run("wait-for \"Logout from all services\" 10");
        run("tap Twitter");
        run("tap Facebook");
        if (firstLogin) {
            run("wait 1");
            run("tap Facebook");
        }
        run("tap Done");
        // The sheet shows the tweet ("Post" alone would match the Facebook notice too).
        run("wait-for \"Cool ringtone made in Tunavo\" 30");
        run("tap Post");
        run("wait 2");
        EXPECT_EQ(presenter->dismissals, firstLogin ? 1 : 2);
    }
    // The body of a link of the content server, signed as the application signs it or not at all.
    std::pair<int, std::string> fetch(const std::string& link, bool signedLink) {
        auto url = kit::Url::parse(link);
        EXPECT_TRUE(url);
        if (!url) return {0, ""};
        const std::string target = signedLink
                                       ? Encryptor::signURL(*url, Encryptor::longTimeSign()).absoluteString()
                                       : url->absoluteString();
        const std::string address = session->contentServerAddress();
        httplib::Client client(address);
        auto answer = client.Get(target.substr(address.size()));
        if (!answer) return {0, ""};
        return {answer->status, answer->body};
    }
    static std::string lastField(const char* call, const char* field) {
        auto entries = kit::services::Journal::shared().entries(content::ShareJournalService, call);
        return entries.empty() ? std::string() : entries.back().field(field).asString().value_or("");
    }
};

TEST_F(ShareScenario, AMadeRingtoneAndASavedThemeAreUploadedAndPostedByFacebookAndTwitter) {
    // A ringtone the user made: described, its rendered file in Library, filed by the saver.
    const std::string rendered = files.path() + "/Made Tone.wav";
    mediatest::writeWav(
        rendered, 8000, 8000, [](uint32_t frame, int) { return int16_t((frame * 37) % 2000); }, 1);
    auto saver = SoundSaver::create();
    auto sound = saver->soundForDescription(*MediaTrack::initWithAudioURL(kit::Url::fileUrl(rendered)));
    ASSERT_TRUE(sound->ID() && *sound->ID() < 0);
    ASSERT_TRUE(sound->title()) << "the made ringtone has no title";
    const std::string bytes = kit::testing::readText(rendered);
    kit::testing::writeText(*sound->soundLibraryPath(), bytes);
    saver->saveSound(sound);

    shareByFacebookAndTwitter(sound, true);
    const std::string soundLink = lastField("share", "link");
    ASSERT_FALSE(soundLink.empty());
    EXPECT_EQ(fetch(soundLink, true), std::make_pair(200, bytes));
    EXPECT_EQ(fetch(soundLink, false).first, 403);

    // A saved theme with no sound in its slots yet.
    auto theme = Theme::create();
    theme->setTitle(std::string("Scenario Theme"));
    theme->setCollectionToSound(CollectionToSound{});
    auto folder = ThemeFolder::create();
    folder->setTheme(theme);
    bool saved = false;
    ThemeSaver::saveTheme(folder, [&](bool ok) { saved = ok; });
    ASSERT_TRUE(session->runUntil([&] { return saved; }, 30));

    shareByFacebookAndTwitter(std::static_pointer_cast<DispatchedThemeFolder>(folder), false);
    const std::string themeLink = lastField("shareTheme", "link");
    ASSERT_FALSE(themeLink.empty());
    EXPECT_EQ(fetch(themeLink, true), std::make_pair(200, std::string(R"({"Scenario Theme":[]})")));
    EXPECT_EQ(fetch(themeLink, false).first, 403);

    // Each was posted to the feed and tweeted with a short link of the server.
    const auto& journal = kit::services::Journal::shared();
    EXPECT_EQ(journal.entries("social", "graphRequest").size(), 2u);
    const auto tweets = journal.entries("twitter", "compose");
    ASSERT_EQ(tweets.size(), 2u);
    for (const auto& tweet : tweets)
        EXPECT_TRUE(
            tweet.field("text").asString().value_or("").starts_with(session->contentServerAddress() + "/s/"))
            << tweet.field("text").asString().value_or("");
}

}  // namespace
}  // namespace sharescenario
