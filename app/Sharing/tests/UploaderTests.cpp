// The uploader against the content server on loopback: the sound's Base64 lines and the file it is read
// from, the title as one query value, one request for two asks, the catalogue sound fetched first, the
// theme JSON with or without a saving step, the server's status, and temporary files that cannot be written.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/Browsing/tests/BrowsingTestSupport.h"
#include "app/Catalogue/Theme.h"
#include "app/Catalogue/tests/CatalogueTestSupport.h"
#include "app/Sharing/SoundAndThemeUploader.h"
#include "app/Themes/ThemeFolder.h"
#include "app/Themes/ThemeSaver.h"
#include "kit/base/Log.h"
#include "kit/crypto/Base64.h"
#include "kit/foundation/system/FileManager.h"
#include "kit/net/tests/LoopbackServer.h"
#include "kit/services/Journal.h"
#include "tools/content-server/ShareRoutes.h"

namespace tunavo {
namespace {

using browsingtest::makeSound;
using browsingtest::pumpUntil;
using kit::services::Journal;
using tunavo::content::ShareJournalService;

// Writes each delegate call down as text, in order, so a test can compare a whole upload with a
// list such as "downloaded", then "uploaded" and the link. Its answer decides whether the uploader
// goes on after a download or a saving step.
class Recorder : public SoundAndThemeUploaderProtocol {
public:
    bool continueToUploadWithDownloadedSound(const std::shared_ptr<Sound>&) override {
        events.push_back("downloaded");
        return answer;
    }
    bool continueToUploadWithArchivedTheme(const std::shared_ptr<ThemeFolder>&) override {
        events.push_back("archived");
        return answer;
    }
    void itemUploadedWithResponseString(const std::string& text) override {
        events.push_back("uploaded " + text);
    }
    void failedToUploadItem() override { events.push_back("failed"); }
    // Only "uploaded" with its text, or "failed", finishes an upload. "downloaded" and "archived"
    // are steps on the way, so waiting on this does not stop at them.
    bool ended() const {
        for (const auto& event : events) {
            if (event.starts_with("uploaded") || event == "failed") return true;
        }
        return false;
    }
    std::vector<std::string> events;
    bool answer = true;
};

// Uploads go over real HTTP to the fixture's loopback server, whose share routes journal what they
// received. Tests therefore check both ends: the journal for the request, the recorder for what
// the delegate was told.
class UploaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fixture.server);
        Journal::shared().reset();
        // The uploader takes its server address from the sound downloader's shared setting, so
        // this must be set before any upload and cleared again afterwards.
        SoundDownloader::setContentServerURL(kit::Url::parse(fixture.server->address()));
        uploader = SoundAndThemeUploader::create();
        recorder = std::make_shared<Recorder>();
        uploader->setDelegate(recorder);
    }
    void TearDown() override {
        // The uploader goes first, then the address, and the run loop gets a moment to work off
        // what is still queued while the server and recorder exist. The predicate is never true,
        // so the full 0.05 seconds pass. The journal is reset last to catch late entries.
        uploader.reset();
        SoundDownloader::setContentServerURL(std::nullopt);
        kit::RunLoop::main().runUntil([] { return false; }, 0.05);
        Journal::shared().reset();
    }
    // A failed assertion here marks the test as failed but returns only from this helper; the
    // calling test carries on.
    static void write(const std::optional<std::string>& path, const std::string& bytes) {
        ASSERT_TRUE(path);
        ASSERT_TRUE(kit::FileManager::writeAtomically(*path, bytes));
    }
    std::vector<kit::services::JournalEntry> shares(const char* call = "share") {
        return Journal::shared().entries(ShareJournalService, call);
    }
    // Sets up the folder object without writing its archive. A test that wants the theme to count
    // as already saved writes a file to the archive path itself.
    std::shared_ptr<ThemeFolder> themeFolder(std::optional<std::string> title, CollectionToSound map) {
        auto theme = Theme::create();
        theme->setTitle(std::move(title));
        theme->setCollectionToSound(std::move(map));
        auto folder = ThemeFolder::create();
        folder->setTheme(theme);
        return folder;
    }

    browsingtest::ServerFixture fixture;
    std::shared_ptr<SoundAndThemeUploader> uploader;
    std::shared_ptr<Recorder> recorder;
};

TEST_F(UploaderTest, SoundGoesAsBase64LinesOfSixtyFourCharacters) {
    // Base64 turns 3 bytes into 4 characters, so 48 bytes fill one line of 64 exactly and no line
    // break may follow. With 49 bytes the last one spills over into "YQ==", giving 64 + 2 for the
    // break + 4 = 70 characters.
    const std::pair<size_t, std::string> cases[] = {{48, ""}, {49, "=="}};
    for (const auto& [size, fill] : cases) {
        auto sound = makeSound(1, "Size " + std::to_string(size), std::nullopt);
        write(sound->soundLibraryPath(), std::string(size, 'a'));
        tunavo::testing::noteOwnFile(*sound);
        ASSERT_TRUE(
            uploader->base64FromFile(*sound->soundLibraryPath(), SoundAndThemeUploader::soundJSONTempPath()));
        const std::string text = kit::testing::readText(SoundAndThemeUploader::soundJSONTempPath());
        if (size == 48) {
            EXPECT_EQ(text.size(), 64u);
            EXPECT_EQ(text.find('\n'), std::string::npos);
        } else {
            ASSERT_EQ(text.size(), 64u + 2 + 4);
            EXPECT_EQ(text.substr(64, 2), "\r\n");
            EXPECT_TRUE(text.ends_with(fill));
        }
    }
}

TEST_F(UploaderTest, TitlesReachTheServerUnchangedAndTheLibraryFileWins) {
    // These titles hold characters with a meaning of their own in a query, such as &, +, =, #, %
    // and ?, plus a non-ASCII letter. An unescaped & would cut the title short, and a bare + could
    // come back as a space.
    const char* titles[] = {"Rock & Roll", "A+B=C", "Ringtone #1", "Café Bell", "50% off?"};
    for (const char* title : titles) {
        Journal::shared().reset();
        recorder->events.clear();
        auto sound = makeSound(2, title, std::nullopt);
        write(sound->soundLibraryPath(), "library file");
        // The two copies differ in length, 12 bytes in the library and 18 in Documents, so the
        // byte count the server reports tells which one was sent. That count is of the decoded
        // sound, since 12 bytes travel as 16 Base64 characters.
        write(sound->soundDocumentPath(), "the Documents copy");
        tunavo::testing::noteOwnFile(*sound);
        uploader->uploadSound(sound);
        ASSERT_TRUE(pumpUntil([&] { return recorder->ended(); })) << title;
        ASSERT_EQ(shares().size(), 1u) << title;
        EXPECT_EQ(shares()[0].field("title"), kit::Value(std::string(title) + ".m4r"));
        EXPECT_EQ(shares()[0].field("bytes"), kit::Value(12));
        EXPECT_EQ(recorder->events,
                  (std::vector<std::string>{"uploaded " + *shares()[0].field("link").asString()}));
    }
    // The é is escaped as its two UTF-8 bytes, C3 and A9, and the space as %20, not as a plus
    // sign.
    EXPECT_EQ(
        SoundAndThemeUploader::uploadURLForSound(*makeSound(2, "Café Bell", std::nullopt))->absoluteString(),
        fixture.server->address() + "/share?title=Caf%C3%A9%20Bell.m4r");
}

TEST_F(UploaderTest, TwoAsksDuringOneUploadSendOneRequestAndGetOneAnswer) {
    auto sound = makeSound(4, "Twice", std::nullopt);
    // With no library file the uploader falls back to the Documents copy; its 17 bytes are checked
    // at the end.
    write(sound->soundDocumentPath(), "only in Documents");
    tunavo::testing::noteOwnFile(*sound);
    uploader->uploadSound(sound);
    uploader->uploadSound(sound);
    uploader->cancelUpload();  // leaves it running
    ASSERT_TRUE(pumpUntil([&] { return recorder->ended(); }));
    // The first answer has already arrived, so this extra time gives a second request or a second
    // answer the chance to show up before the counts are checked.
    kit::RunLoop::main().runUntil([] { return false; }, 0.2);
    EXPECT_EQ(shares().size(), 1u);
    EXPECT_EQ(recorder->events.size(), 1u);
    EXPECT_EQ(shares()[0].field("bytes"), kit::Value(17));
}

TEST_F(UploaderTest, CatalogueSoundIsFetchedFirstAndUploadedOnlyWhenTheDelegateSaysSo) {
    for (bool answer : {false, true}) {
        Journal::shared().reset();
        recorder->events.clear();
        recorder->answer = answer;
        const std::string name = answer ? "fetch-yes.m4r" : "fetch-no.m4r";
        // Each round has its own id, title and server file, so the second cannot be satisfied by a
        // sound the first one already downloaded.
        auto sound = makeSound(answer ? 6 : 5, answer ? "Fetched Yes" : "Fetched No",
                               fixture.addSound(name, browsingtest::soundBody(3000, 1)));
        uploader->uploadSound(sound);
        if (answer) {
            ASSERT_TRUE(pumpUntil([&] { return recorder->ended(); }));
            EXPECT_EQ(recorder->events.front(), "downloaded");
            EXPECT_EQ(shares().size(), 1u);
        } else {
            // After a refusal no final event comes, so this waits for the first event of any kind.
            // The pause that follows then shows that the refusal is neither uploaded nor reported
            // as a failure.
            ASSERT_TRUE(pumpUntil([&] { return !recorder->events.empty(); }));
            kit::RunLoop::main().runUntil([] { return false; }, 0.2);
            EXPECT_EQ(recorder->events, (std::vector<std::string>{"downloaded"}));
            EXPECT_TRUE(shares().empty());
        }
    }
}

TEST_F(UploaderTest, ThemeGoesAsCompactJsonAndIsSavedFirstWhenItHasNoArchive) {
    auto archived = themeFolder("TNV 01", {{"Alarm", 12}, {"Ringtone", 7}});
    // Any file at the archive path makes the theme count as saved, so these three bytes are enough
    // and the saving step is skipped.
    write(archived->archivePath(), "zip");
    // Each slot becomes an object of its own inside the array, which is why two sounds are counted
    // by the server as two slots.
    EXPECT_EQ(SoundAndThemeUploader::themeJSON(*archived), R"({"TNV 01":[{"Alarm":12},{"Ringtone":7}]})");
    uploader->uploadTheme(archived);
    ASSERT_TRUE(pumpUntil([&] { return recorder->ended(); }));
    EXPECT_EQ(recorder->events.size(), 1u) << "no saving step";
    ASSERT_EQ(shares("shareTheme").size(), 1u);
    EXPECT_EQ(shares("shareTheme")[0].field("slots"), kit::Value(2));

    Journal::shared().reset();
    recorder->events.clear();
    // A theme without sounds is still sent, with an empty array. Having no archive, it is saved
    // first, so the delegate hears "archived" and then the result, two events in all.
    auto empty = themeFolder("TNV 02", {});
    EXPECT_EQ(SoundAndThemeUploader::themeJSON(*empty), R"({"TNV 02":[]})");
    uploader->uploadTheme(empty);
    ASSERT_TRUE(pumpUntil([&] { return recorder->ended(); }));
    kit::RunLoop::main().runUntil([] { return false; }, 0.2);
    ASSERT_FALSE(recorder->events.empty());
    EXPECT_EQ(recorder->events.front(), "archived");
    EXPECT_EQ(recorder->events.size(), 2u);
    ASSERT_EQ(shares("shareTheme").size(), 1u);
    EXPECT_EQ(shares("shareTheme")[0].field("title"), kit::Value("TNV 02"));
}

TEST_F(UploaderTest, UnwritableTemporaryFileEndsTheUploadWithoutARequest) {
    auto sound = makeSound(7, "Blocked", std::nullopt);
    write(sound->soundLibraryPath(), "bytes");
    tunavo::testing::noteOwnFile(*sound);
    // A folder where the temporary file goes cannot be replaced by a file.
    ASSERT_TRUE(kit::FileManager::createDirectory(SoundAndThemeUploader::soundJSONTempPath() + "/inside"));
    ASSERT_TRUE(kit::FileManager::createDirectory(SoundAndThemeUploader::themeJSONTempPath() + "/inside"));
    kit::LogCapture log;
    uploader->uploadSound(sound);
    auto archived = themeFolder("TNV 03", {{"Alarm", 1}});
    // The archive lets the theme skip saving and go straight to writing its JSON, the step that is
    // meant to fail here.
    write(archived->archivePath(), "zip");
    uploader->uploadTheme(archived);
    kit::RunLoop::main().runUntil([] { return false; }, 0.2);
    // Each upload reports its own failure exactly once, and the failed sound does not keep the
    // theme after it from being tried.
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"failed", "failed"}));
    EXPECT_TRUE(log.contains(SoundAndThemeUploader::FailedToSaveBase64Line));
    EXPECT_TRUE(log.contains(SoundAndThemeUploader::FailedToWriteJsonLine));
    EXPECT_TRUE(shares().empty());
    EXPECT_TRUE(shares("shareTheme").empty());
}

TEST_F(UploaderTest, OnlyTwoHundredsCountAsUploaded) {
    // The body is the same for every status, so the status alone decides: 201 hands the text to
    // the delegate as the link, while 404 and 500 discard it and report a failure.
    const std::pair<int, bool> cases[] = {{201, true}, {404, false}, {500, false}};
    for (const auto& [status, uploaded] : cases) {
        // The status is copied into both lambdas because the route handler runs later, when the
        // lambda that registered it has already returned.
        kit::testing::LoopbackServer server([status = status](httplib::Server& routes) {
            routes.Post("/share", [status](const httplib::Request&, httplib::Response& response) {
                response.status = status;
                response.set_content("http://link/1", "text/plain");
            });
        });
        // Each round has a server with its own address, so the uploader must be pointed at it
        // before the upload starts; the fixture's server takes no part in this test.
        SoundDownloader::setContentServerURL(kit::Url::parse(server.url("")));
        recorder->events.clear();
        auto sound = makeSound(8, "Status", std::nullopt);
        write(sound->soundLibraryPath(), "bytes");
        tunavo::testing::noteOwnFile(*sound);
        tunavo::testing::noteOwnFile(*sound);
        uploader->uploadSound(sound);
        ASSERT_TRUE(pumpUntil([&] { return recorder->ended(); })) << status;
        EXPECT_EQ(recorder->events,
                  (std::vector<std::string>{uploaded ? "uploaded http://link/1" : "failed"}))
            << status;
    }
}

}  // namespace
}  // namespace tunavo
