#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/Browsing/tests/ListeningTestSupport.h"
#include "app/Catalogue/SoundFiles.h"
#include "app/Catalogue/StoreArchiver.h"
#include "app/Catalogue/tests/CatalogueTestSupport.h"
#include "app/SoundProcessingUtils/tests/SourcesFixture.h"
#include "app/Themes/ThemeFolder.h"
#include "app/Themes/ThemeSaver.h"
#include "kit/base/Log.h"
#include "kit/base/Thread.h"
#include "kit/foundation/data/Utf8.h"
#include "kit/foundation/loop/NotificationCenter.h"
#include "kit/foundation/system/Sandbox.h"
#include "kit/media/library/URLAsset.h"
#include "tests/support/ScopedRuntime.h"

using namespace tunavo;

namespace {

namespace fs = std::filesystem;

// One report of a save: its result and whether it came on the main thread.
struct Reports {
    std::vector<bool> results;
    bool allOnMain = true;
    ThemeSaver::Completion completion() {
        return [this](bool saved) {
            results.push_back(saved);
            allOnMain = allOnMain && kit::isMainThread();
        };
    }
};

class ThemeSaverTest : public listeningtest::ListeningFixture {
protected:
    // The saver lives as long as the process: its downloader is made again under this test's home.
    ThemeSaverTest() { ThemeSaver::currentInstance()->resetForTesting(); }
    ~ThemeSaverTest() override { ThemeSaver::currentInstance()->resetForTesting(); }

    // A slot: a collection of the tree "Type".
    std::shared_ptr<Collection> slot(const std::string& title) {
        auto made = Collection::create();
        made->setTitle(title);
        made->setTag(std::string("t"));
        made->setSoundsID(SoundIDList{});
        store->addCollection(made);
        return made;
    }
    // A sound whose AAC ringtone file is already in Library.
    std::shared_ptr<Sound> librarySound(int32_t id) {
        auto sound = browsingtest::makeSound(id, "Ring " + std::to_string(id), std::nullopt);
        store->addSound(sound);
        fs::create_directories(kit::Sandbox::libraryPath());
        sourcestest::makeSound(*sound->soundLibraryPath(), sourcestest::m4a(8000));
        tunavo::testing::noteOwnFile(*sound);
        return sound;
    }
    // A sound the content server serves as an AAC ringtone.
    std::shared_ptr<Sound> servedRingtone(int32_t id) {
        const std::string local = tones.file("served" + std::to_string(id) + ".m4r");
        sourcestest::makeSound(local, sourcestest::m4a(8000));
        auto sound = browsingtest::makeSound(
            id, "Ring " + std::to_string(id),
            server.addSound("ring" + std::to_string(id) + ".m4r", browsingtest::readText(local)));
        store->addSound(sound);
        return sound;
    }
    // A titled theme (stored) with these slot sounds.
    std::shared_ptr<ThemeFolder> theme(
        const std::optional<std::string>& title,
        const std::vector<std::pair<std::string, std::shared_ptr<Sound>>>& slots) {
        std::vector<std::shared_ptr<Collection>> made;
        for (const auto& [name, sound] : slots) made.push_back(slot(name));
        auto folder = std::static_pointer_cast<ThemeFolder>(dispatcher->dispatchThemeFolderWithNewTheme());
        for (size_t i = 0; i < slots.size(); ++i) folder->selectSound(slots[i].second, made[i]);
        if (title) folder->setThemeTitle(title);
        folder->saveTheme();
        return folder;
    }
    static std::string documents(const std::string& name) {
        return kit::Sandbox::join(kit::Sandbox::documentsPath(), name);
    }
    static std::vector<std::string> documentNames() {
        std::vector<std::string> names;
        if (!fs::exists(kit::Sandbox::documentsPath())) return names;
        for (const auto& entry : fs::directory_iterator(kit::Sandbox::documentsPath()))
            if (entry.path().extension() == ".m4r") names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    static std::string metadataTitle(const std::string& path) {
        auto asset = kit::URLAsset::create(kit::Url::fileUrl(path));
        if (!asset || asset->commonMetadata().empty()) return {};
        return asset->commonMetadata().front().stringValue.value_or("");
    }
    // Real time: lets transfers and copies end and their outcome reach the main thread.
    static bool waitFor(Reports& reports, size_t count = 1) {
        return pumpUntil([&] { return reports.results.size() >= count; });
    }
};

TEST_F(ThemeSaverTest, ATitledThemeIsCopiedIntoDocumentsWithItsNamesAndTitles) {
    auto bell = librarySound(1);
    auto ping = librarySound(2);
    auto folder = theme("TNV 01", {{"Ringtones", bell}, {"SMS", ping}});
    Reports reports;
    ThemeSaver::saveTheme(folder, reports.completion());
    EXPECT_TRUE(reports.results.empty()) << "the call returns at once";
    ASSERT_TRUE(waitFor(reports));
    settle();
    EXPECT_EQ(reports.results, std::vector<bool>{true});
    EXPECT_TRUE(reports.allOnMain);
    EXPECT_EQ(documentNames(),
              (std::vector<std::string>{"TNV 01 Ringtones Ring 1.m4r", "TNV 01 SMS Ring 2.m4r"}));
    EXPECT_EQ(metadataTitle(documents("TNV 01 Ringtones Ring 1.m4r")), "TNV 01 Ringtones Ring 1");
    EXPECT_EQ(sourcestest::audioPackets(documents("TNV 01 SMS Ring 2.m4r")),
              sourcestest::audioPackets(*ping->soundLibraryPath()))
        << "copied, not re-encoded";
    EXPECT_EQ(server.requestCount("/sounds/ring"), 0u) << "sounds already in Library are not fetched";
    EXPECT_FALSE(ThemeSaver::currentInstance()->isSaveInProgress());
}

// The files come only once the catalogue's archive on disk holds the theme, so a kill in between leaves a
// listed theme or no files, never files of a theme the lists lost; each file is noted as a theme's before it
// is written, so no later look at Documents takes it for a lost saved ringtone. An archive that cannot be
// written ends the save at once with NO and the write's reason, at whatever step the save is (a fetch under
// way is given up), and writes no file; once there is room a save writes them.
TEST_F(ThemeSaverTest, TheFilesComeOnlyOnceTheArchiveHoldsTheThemeAndAFailedArchiveEndsTheSave) {
    auto archiver = StoreArchiver::create(store);
    dispatcher->setStoreArchiver(archiver);
    addRefusingRoutes();
    struct Case {
        const char* name;
        std::function<std::shared_ptr<Sound>()> sound;
        bool fetching;
    };
    const std::vector<Case> cases = {
        {"its sounds are on the device", [&] { return librarySound(1); }, false},
        // The sound's file name is noted before the disk fills: the fetch is under way when the archive's
        // write fails.
        {"a sound is being fetched",
         [&] {
             auto fetched = soundAt(3, "/stall/ring3.m4r");
             EXPECT_TRUE(SoundFiles::claimDownloadName(*fetched));
             return fetched;
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto folder = theme(std::string("TNV ") + c.name, {{"Ringtones", c.sound()}});
        Reports reports;
        kit::LogCapture log;
        {
            tunavo::testing::FileSizeLimit full(64);
            ThemeSaver::saveTheme(folder, reports.completion());
            if (c.fetching) {
                ASSERT_TRUE(pumpUntil([&] { return server.requestCount("/stall") == 1; }));
            }
            EXPECT_TRUE(reports.results.empty()) << "the archive is not written yet";
            kit::RunLoop::main().runFor(StoreArchiver::CoalescingDelay);
            ASSERT_TRUE(waitFor(reports));
        }
        settle();
        EXPECT_EQ(reports.results, std::vector<bool>{false}) << "once";
        auto saver = ThemeSaver::currentInstance();
        ASSERT_TRUE(saver->lastFailure());
        EXPECT_NE(saver->lastFailure()->description.find("File too large"), std::string::npos)
            << "the write's reason, not the given-up fetch's: " << saver->lastFailure()->toString();
        EXPECT_TRUE(saver->lastFailureLeftThemeUnarchived());
        EXPECT_FALSE(saver->isSaveInProgress());
        EXPECT_TRUE(log.contains("Theme failed to save"));
        EXPECT_TRUE(documentNames().empty());
    }

    // With room, the files come once the theme's archive is on disk, and not before.
    std::vector<std::string> filesAsTheWriteBegan{"(no write)"};
    tunavo::testing::ScopedReplacement<WillWriteStore> hook(
        StoreArchiver::staticClass(),
        [&](const kit::runtime::Class&) { filesAsTheWriteBegan = documentNames(); });
    auto folder = theme("TNV 01", {{"Ringtones", librarySound(4)}});
    EXPECT_FALSE(ThemeSaver::isThemeFileName("TNV 01 Ringtones Ring 4.m4r"));
    Reports reports;
    ThemeSaver::saveTheme(folder, reports.completion());
    kit::RunLoop::main().runFor(StoreArchiver::CoalescingDelay);
    ASSERT_TRUE(waitFor(reports));
    EXPECT_EQ(reports.results, std::vector<bool>{true});
    EXPECT_EQ(filesAsTheWriteBegan, std::vector<std::string>{});
    EXPECT_FALSE(ThemeSaver::currentInstance()->lastFailureLeftThemeUnarchived());
    EXPECT_EQ(documentNames(), std::vector<std::string>{"TNV 01 Ringtones Ring 4.m4r"});
    EXPECT_TRUE(ThemeSaver::isThemeFileName("TNV 01 Ringtones Ring 4.m4r"));
    EXPECT_FALSE(ThemeSaver::isThemeFileName("Ring 4.m4r"));
}

// A run replaced while the write it waits for is under way tells nobody of that write's failure, so the
// catalogue's own alert tells it; the newer run tells its own write's failure, and the catalogue says
// nothing of that one.
TEST_F(ThemeSaverTest, AFailedWriteOfAReplacedRunIsLeftToTheCataloguesAlert) {
    auto archiver = StoreArchiver::create(store);
    dispatcher->setStoreArchiver(archiver);
    auto catalogue = std::make_shared<tunavo::testing::CatalogueAlertCount>();
    archiver->setDelegate(kit::Weak<StoreArchiverDelegate>(catalogue));
    auto first = theme("TNV 01", {{"Ringtones", librarySound(1)}});
    auto second = theme("TNV 02", {{"Alarm", librarySound(2)}});
    // The first write waits on its queue until the newer run has started.
    std::atomic<bool> writing{false};
    std::atomic<bool> release{false};
    tunavo::testing::ScopedReplacement<WillWriteStore> hook(
        StoreArchiver::staticClass(), [&](const kit::runtime::Class&) {
            writing = true;
            // Bounded, so a failed check cannot hang.
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!release && std::chrono::steady_clock::now() < end) std::this_thread::yield();
        });
    Reports replaced, current;
    {
        tunavo::testing::FileSizeLimit full(64);
        ThemeSaver::saveTheme(first, replaced.completion());
        kit::RunLoop::main().runFor(StoreArchiver::CoalescingDelay);
        ASSERT_TRUE(pumpUntil([&] { return writing.load(); }));
        ThemeSaver::saveTheme(second, current.completion());
        release = true;
        ASSERT_TRUE(pumpUntil([&] { return catalogue->told == 1; }));
        kit::RunLoop::main().runFor(StoreArchiver::CoalescingDelay);
        ASSERT_TRUE(waitFor(current));
    }
    settle();
    EXPECT_TRUE(replaced.results.empty()) << "the replaced run's caller is not told";
    EXPECT_EQ(current.results, std::vector<bool>{false});
    EXPECT_EQ(catalogue->told, 1) << "the replaced run's write, once";
    EXPECT_TRUE(documentNames().empty());
}

TEST_F(ThemeSaverTest, EdgeThemesReportOnceAndWriteWhatTheyHold) {
    struct Case {
        const char* name;
        int filled;      // slots holding a sound
        bool sameSound;  // every filled slot holds the first sound
        size_t files;    // ringtone files written
    } cases[] = {
        {"no filled slot", 0, false, 0},
        {"one sound in two slots", 2, true, 1},
        {"three sounds", 3, false, 3},
    };
    int32_t nextID = 10;
    int themeNumber = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& name : documentNames()) fs::remove(documents(name));
        std::vector<std::pair<std::string, std::shared_ptr<Sound>>> slots;
        std::shared_ptr<Sound> first;
        for (int i = 0; i < c.filled; ++i) {
            auto sound = c.sameSound && first ? first : librarySound(nextID++);
            if (!first) first = sound;
            slots.push_back({"Slot " + std::to_string(nextID) + "-" + std::to_string(i), sound});
        }
        auto folder = theme("Theme " + std::to_string(themeNumber++), slots);
        Reports reports;
        ThemeSaver::saveTheme(folder, reports.completion());
        ASSERT_TRUE(waitFor(reports));
        settle();
        EXPECT_EQ(reports.results, std::vector<bool>{true});
        EXPECT_EQ(documentNames().size(), c.files);
    }
}

TEST_F(ThemeSaverTest, SoundsNotOnTheDeviceAreFetchedFirstAndAResaveKeepsReplacedFiles) {
    auto served = servedRingtone(1);
    auto kept = librarySound(2);
    auto folder = theme("Calm", {{"Ringtones", served}});
    Reports reports;
    ThemeSaver::saveTheme(folder, reports.completion());
    ASSERT_TRUE(waitFor(reports));
    EXPECT_EQ(reports.results, std::vector<bool>{true});
    EXPECT_EQ(server.requestCount("/sounds/ring1"), 1u);
    EXPECT_TRUE(fs::exists(*served->soundLibraryPath()));

    folder->selectSound(kept, folder->collectionForTitle(std::string("Ringtones")));
    folder->saveTheme();
    ThemeSaver::saveTheme(folder, reports.completion());
    ASSERT_TRUE(waitFor(reports, 2));
    settle();
    EXPECT_EQ(reports.results, (std::vector<bool>{true, true}));
    EXPECT_EQ(documentNames(),
              (std::vector<std::string>{"Calm Ringtones Ring 1.m4r", "Calm Ringtones Ring 2.m4r"}));
}

// A copy that ends without its file (the source is not audio) ends the save with NO, once; files
// already written stay.
TEST_F(ThemeSaverTest, ACopyThatWritesNoFileFailsTheSave) {
    auto good = librarySound(1);
    auto broken = browsingtest::makeSound(2, "Broken", std::nullopt);
    store->addSound(broken);
    { std::ofstream(*broken->soundLibraryPath()) << "not a ringtone at all"; }
    tunavo::testing::noteOwnFile(*broken);
    // The copy runs from the list's end: the good sound first, then the broken one.
    auto folder = theme("TNV 01", {{"B", broken}, {"A", good}});
    Reports reports;
    kit::LogCapture log;
    ThemeSaver::saveTheme(folder, reports.completion());
    ASSERT_TRUE(waitFor(reports));
    settle();
    EXPECT_EQ(reports.results, std::vector<bool>{false});
    EXPECT_TRUE(log.contains("Theme failed to save"));
    EXPECT_TRUE(log.contains("Failed to save theme : "));
    EXPECT_FALSE(log.contains("Theme Saved"));
    EXPECT_FALSE(fs::exists(documents("TNV 01 B Broken.m4r")));
}

TEST_F(ThemeSaverTest, FileNamesFromRemoteTitlesStayOneFileInDocuments) {
    const std::string longTitle(300, 'x');
    struct Case {
        std::string theme, slot, file, expected;
    } cases[] = {
        {"TNV 01", "Ringtones", "Bell.m4r", "TNV 01 Ringtones Bell.m4r"},
        {"TNV 01", "SMS/Alerts", "Bell.m4r", "TNV 01 SMS_Alerts Bell.m4r"},
        {"Rock", "Alarm", std::string("A\0B", 3) + ".m4r", "Rock Alarm A_B.m4r"},
        {"Мелодии", "Звонки", "Колокол.m4r", "Мелодии Звонки Колокол.m4r"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ThemeSaver::soundFileNameForFilename(c.file, c.slot, c.theme), c.expected) << c.expected;
    const std::string cut =
        ThemeSaver::soundFileNameForFilename("é" + longTitle + ".m4r", "Ringtones", "TNV 01");
    EXPECT_LE(cut.size(), 255u);
    EXPECT_TRUE(cut.ends_with(".m4r"));
    EXPECT_TRUE(kit::isValidUtf8(cut));

    auto sound = librarySound(1);
    auto folder = theme("TNV 01", {{"SMS/Alerts", sound}});
    Reports reports;
    ThemeSaver::saveTheme(folder, reports.completion());
    ASSERT_TRUE(waitFor(reports));
    settle();
    EXPECT_EQ(reports.results, std::vector<bool>{true});
    ASSERT_TRUE(fs::exists(documents("TNV 01 SMS_Alerts Ring 1.m4r")));
    EXPECT_EQ(metadataTitle(documents("TNV 01 SMS_Alerts Ring 1.m4r")), "TNV 01 SMS/Alerts Ring 1")
        << "the metadata title keeps the slot's own title";
}

TEST_F(ThemeSaverTest, AThemeWithoutATitleIsRefusedAtOnceAndWritesNothing) {
    auto sound = librarySound(1);
    auto folder = theme(std::nullopt, {{"Ringtones", sound}});
    for (bool archive : {false, true}) {
        SCOPED_TRACE(archive ? "archive" : "save");
        Reports reports;
        kit::LogCapture log;
        if (archive)
            ThemeSaver::archiveTheme(folder, reports.completion());
        else
            ThemeSaver::saveTheme(folder, reports.completion());
        EXPECT_EQ(reports.results, std::vector<bool>{false}) << "reported before the call returns";
        EXPECT_TRUE(log.contains("Theme failed to save"));
        settle();
        EXPECT_EQ(reports.results.size(), 1u);
        EXPECT_TRUE(documentNames().empty());
    }
}

TEST_F(ThemeSaverTest, AnArchiveReportsOnceAndWritesNoArchiveFile) {
    auto folder = theme("TNV 01", {{"Ringtones", librarySound(1)}});
    Reports reports;
    kit::LogCapture log;
    ThemeSaver::archiveTheme(folder, reports.completion());
    ASSERT_TRUE(waitFor(reports));
    settle();
    EXPECT_EQ(reports.results, std::vector<bool>{true});
    EXPECT_TRUE(log.contains("Theme Archived"));
    EXPECT_FALSE(fs::exists(*folder->archivePath()));
    EXPECT_FALSE(ThemeSaver::currentInstance()->isArchiveInProgress());

    addRefusingRoutes();
    auto refused = soundAt(5, "/refuse/ring5.m4r");
    auto failing = theme("TNV 02", {{"Alarm", refused}});
    ThemeSaver::archiveTheme(failing, reports.completion());
    ASSERT_TRUE(waitFor(reports, 2));
    settle();
    EXPECT_EQ(reports.results, (std::vector<bool>{true, false}));
    EXPECT_TRUE(log.contains("Theme failed to archived"));
    // Later foregrounds start nothing: the run ended with its report.
    kit::NotificationCenter::defaultCenter().post(kit::UIApplicationWillEnterForegroundNotification);
    settle();
    EXPECT_EQ(reports.results.size(), 2u);
}

// A fetch that fails for the network is sent again as the list screens do: online, up to six requests in
// all, so a sound that comes at the third is saved; a server that keeps refusing, or a device offline, ends
// the save with NO once, after six requests or after one.
TEST_F(ThemeSaverTest, AFailedFetchIsSentAgainAsTheListsDo) {
    addRefusingRoutes();
    const std::string local = tones.file("flaky.m4r");
    sourcestest::makeSound(local, sourcestest::m4a(8000));
    const std::string ringtone = browsingtest::readText(local);
    auto answered = std::make_shared<std::atomic<int>>(0);
    server.server->server().Get(R"(/flaky/.*)",
                                [answered, ringtone](const httplib::Request&, httplib::Response& response) {
                                    if (++*answered < 3) {
                                        response.status = 500;
                                        return;
                                    }
                                    response.set_content(ringtone, "audio/mp4");
                                });
    struct Case {
        const char* name;
        std::string path;
        bool offline;
        bool saved;
        size_t requests;
    };
    const std::vector<Case> cases = {
        {"a sound that comes at the third request", "/flaky/ring7.m4r", false, true, 3},
        {"a server that keeps refusing", "/refuse/ring8.m4r", false, false, 6},
        {"a device offline", "/refuse/ring9.m4r", true, false, 1},  // failed on the device: no request
    };
    int32_t id = 7;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kit::Reachability::setInternetStatus(c.offline ? kit::NetworkStatus::NotReachable
                                                       : kit::NetworkStatus::ReachableViaWiFi);
        auto folder = theme("Net " + std::to_string(id), {{"Alarm", soundAt(id, c.path)}});
        ++id;
        Reports reports;
        kit::LogCapture log;
        ThemeSaver::saveTheme(folder, reports.completion());
        ASSERT_TRUE(waitFor(reports));
        settle();
        EXPECT_EQ(reports.results, std::vector<bool>{c.saved});
        size_t sent = 0;
        for (const auto& line : log.lines()) sent += line.starts_with("failed data") ? 1 : 0;
        EXPECT_EQ(sent + (c.saved ? 1 : 0), c.requests) << "transfers sent";
        EXPECT_EQ(server.requestCount(c.path), c.offline ? 0 : c.requests);
    }
}

TEST_F(ThemeSaverTest, TheBackgroundDuringAFetchEndsTheSaveWithNoOnce) {
    addRefusingRoutes();
    auto stalled = soundAt(3, "/stall/ring3.m4r");
    auto folder = theme("TNV 01", {{"Ringtones", stalled}});
    Reports reports;
    ThemeSaver::saveTheme(folder, reports.completion());
    ASSERT_TRUE(pumpUntil([&] { return server.requestCount("/stall") == 1; }));
    kit::NotificationCenter::defaultCenter().post(kit::UIApplicationDidEnterBackgroundNotification);
    ASSERT_TRUE(waitFor(reports));
    kit::NotificationCenter::defaultCenter().post(kit::UIApplicationWillEnterForegroundNotification);
    gate.open();
    settle();
    EXPECT_EQ(reports.results, std::vector<bool>{false});
}

// Background and foreground while a copy runs: the stopped chain ends silently, the save starts over once
// that copy has ended, and the caller hears exactly one report.
TEST_F(ThemeSaverTest, BackgroundAndForegroundDuringACopyReportOnce) {
    std::vector<std::pair<std::string, std::shared_ptr<Sound>>> slots;
    for (int32_t id = 1; id <= 4; ++id) slots.push_back({"Slot " + std::to_string(id), librarySound(id)});
    auto folder = theme("TNV 01", slots);
    Reports reports;
    kit::LogCapture log;
    ThemeSaver::saveTheme(folder, reports.completion());
    ASSERT_TRUE(pumpUntil([&] { return fs::exists(documents("TNV 01 Slot 4 Ring 4.m4r")); }));
    auto& center = kit::NotificationCenter::defaultCenter();
    center.post(kit::UIApplicationDidEnterBackgroundNotification);
    center.post(kit::UIApplicationWillEnterForegroundNotification);
    ASSERT_TRUE(waitFor(reports));
    kit::RunLoop::main().runUntil([] { return false; }, 0.5);
    EXPECT_EQ(reports.results, std::vector<bool>{true});
    EXPECT_TRUE(log.contains("Stop theme saving"));
    EXPECT_EQ(documentNames().size(), 4u);
}

TEST_F(ThemeSaverTest, ANewerSaveReplacesTheRunningOneWhoseCallerIsNotTold) {
    addRefusingRoutes();
    auto stalled = soundAt(3, "/stall/ring3.m4r");
    auto first = theme("TNV 01", {{"Ringtones", stalled}});
    auto second = theme("TNV 02", {{"Alarm", librarySound(1)}});
    Reports replaced, current;
    ThemeSaver::saveTheme(first, replaced.completion());
    ASSERT_TRUE(pumpUntil([&] { return server.requestCount("/stall") == 1; }));
    ThemeSaver::saveTheme(second, current.completion());
    ASSERT_TRUE(waitFor(current));
    gate.open();
    kit::RunLoop::main().runUntil([] { return false; }, 0.3);
    EXPECT_EQ(current.results, std::vector<bool>{true});
    EXPECT_TRUE(replaced.results.empty());
}

}  // namespace
