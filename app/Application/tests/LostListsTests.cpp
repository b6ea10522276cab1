// What the user made is found again after a kill or a damaged store: the saved ringtones that Documents
// holds and "Saved" lost are listed again at the next launch, once, titled by their file names; the files a
// theme save wrote are left alone; an archive that could not be read is also said to the user.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/Application/SavedRingtoneRecovery.h"
#include "app/Application/tests/AppDelegateFixture.h"
#include "app/Catalogue/SoundFileOwners.h"
#include "app/Catalogue/StoreArchiver.h"
#include "kit/foundation/data/KeyedArchiver.h"
#include "kit/foundation/system/FileManager.h"
#include "kit/ui/AlertView.h"

namespace tunavo::apptest {
namespace {

namespace fs = std::filesystem;

constexpr const char* ThemeFileNamesKey = "themeFileNames";
constexpr const char* NotReadTitle = "Your earlier lists could not be read";

class LostLists : public AppDelegateFixture {
protected:
    void TearDown() override {
        while (auto* top = kit::ui::AlertView::topAlert()) top->dismissWithClickedButtonIndex(0, false);
        AppDelegateFixture::TearDown();
    }

    // Each case of a table on a device home of its own: the fixture ended, its home emptied, begun again.
    void startAgainInAnEmptyHome() {
        TearDown();
        fs::remove_all(home.path());
        SetUp();
        fs::create_directories(documents());
    }
    void file(const std::string& name) { writeText(documents() / name, "ringtone bytes"); }
    void noteThemeFiles(const std::vector<std::string>& names) {
        kit::Array list;
        for (const auto& name : names) list.emplace_back(name);
        ASSERT_TRUE(defaults().setObject(kit::Value(std::move(list)), ThemeFileNamesKey));
    }
    std::vector<std::string> savedTitles(const ListsBase& base) {
        std::vector<std::string> titles;
        for (const auto& sound : base.soundsForIDS(base.collectionForTitle("Saved")->soundsID()))
            titles.push_back(sound->title().value_or("-") + "/" + sound->type().value_or("-"));
        return titles;
    }
    // Lets the archive asked for by the listing be written, and reads it back.
    std::shared_ptr<ListsBase> archivedAfterListing() {
        auto archiver = StoreArchiver::current();
        kit::RunLoop::main().runFor(StoreArchiver::CoalescingDelay);
        EXPECT_TRUE(pumpUntil([&] { return !archiver->hasOutstandingArchive(); }));
        auto bytes = kit::FileManager::readFile(ListsBase::pathToArchive());
        if (!bytes) return nullptr;
        auto read = ListsBase::fromArchivedData(*bytes);
        return read ? *read : nullptr;
    }
    std::string shownAlertTitle() {
        pumpUntil([] { return kit::ui::AlertView::topAlert() != nullptr; }, 2);
        auto* top = kit::ui::AlertView::topAlert();
        return top ? top->title() : "";
    }
};

kit::Data validArchive() {
    return *ListsBase::create()->archivedData();
}

TEST_F(LostLists, AnUnreadableArchiveListsTheSavedRingtonesAgainOnceAndSaysSo) {
    struct Case {
        const char* name;
        std::function<kit::Data()> bytes;
        uintmax_t grownTo = 0;  // the file then lengthened (with a hole: no disk taken) to this many bytes
    };
    const std::vector<Case> cases = {
        {"truncated",
         [] {
             auto bytes = validArchive();
             bytes.resize(bytes.size() / 2);
             return bytes;
         }},
        {"random bytes", [] { return kit::Data{0x13, 0x7f, 0x00, 0xc4, 0x62, 0x70, 0x6c, 0x9e, 0x01}; }},
        {"empty", [] { return kit::Data{}; }},
        {"another class's archive",
         [] {
             auto sound = Sound::create();
             sound->setID(4);
             return *kit::KeyedArchiver::archivedData(kit::Value(std::shared_ptr<kit::Object>(sound)));
         }},
        {"a whole archive followed by 200 MB of zeros", validArchive, uintmax_t{200} << 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startAgainInAnEmptyHome();
        ASSERT_TRUE(kit::FileManager::writeAtomically(ListsBase::pathToArchive(), c.bytes()));
        if (c.grownTo) fs::resize_file(ListsBase::pathToArchive(), c.grownTo);
        file("My Song.m4r");
        file("Home Ring Gong.m4r");  // a theme's
        file(".hidden.m4r");
        file("notes.txt");
        noteThemeFiles({"Home Ring Gong.m4r"});

        launch();

        EXPECT_EQ(savedTitles(*store()), std::vector<std::string>{"My Song/s"});
        EXPECT_EQ(shownAlertTitle(), NotReadTitle);
        auto archived = archivedAfterListing();
        ASSERT_TRUE(archived);
        EXPECT_EQ(savedTitles(*archived), std::vector<std::string>{"My Song/s"});
        EXPECT_TRUE(SavedRingtoneRecovery::lostRingtones(*store(), std::nullopt).empty()) << "listed once";
    }
}

// After a kill the archive is whole: only ringtones finished after its last write can be missing from it.
// Older files no row holds (a deleted theme's, kept for good) stay unlisted, and nothing is said.
TEST_F(LostLists, AfterAKillTheRingtonesFinishedSinceTheLastArchiveAreListedAgain) {
    fs::create_directories(documents());
    {
        auto base = ListsBase::create();
        auto kept = Sound::create();
        kept->setID(-1);
        kept->setTitle("Kept");
        kept->setType("s");
        base->addSound(kept);
        base->saveSound(kept);
        ASSERT_TRUE(base->archiveBase());
        defaults().setInteger(-1, "uniqID");  // the made-sound counter, as making "Kept" left it
    }
    const auto written = fs::last_write_time(ListsBase::pathToArchive());
    for (const char* name : {"Kept.m4r", "Old Theme Ring Gong.m4r", "Finished.m4r"}) file(name);
    fs::last_write_time(documents() / "Old Theme Ring Gong.m4r", written - std::chrono::seconds(10));
    fs::last_write_time(documents() / "Finished.m4r", written + std::chrono::seconds(1));

    launch();

    EXPECT_EQ(savedTitles(*store()), (std::vector<std::string>{"Finished/s", "Kept/s"}));
    auto archived = archivedAfterListing();
    ASSERT_TRUE(archived);
    EXPECT_EQ(savedTitles(*archived), (std::vector<std::string>{"Finished/s", "Kept/s"}));
    EXPECT_TRUE(SavedRingtoneRecovery::lostRingtones(*store(), written).empty()) << "listed once";
    kit::RunLoop::main().runFor(0);
    EXPECT_EQ(kit::ui::AlertView::topAlert(), nullptr);
}

// Killed straight after a Save of a catalogue sound: Documents holds its copy, the archive does not list it
// yet. The record noted the copy's name and bytes for the sound before the copy was made, so the next launch
// lists it once, as that catalogue sound, never as a ringtone the user made; a file of its name with other
// bytes is the user's.
TEST_F(LostLists, AKillJustAfterASaveListsTheCatalogueSoundAgainAsItself) {
    struct Case {
        const char* name;
        std::string copy;  // what Documents/Gong.m4r holds
        std::vector<std::string> listed;
    };
    const std::string served = "the served bytes of Gong";
    const std::vector<Case> cases = {
        {"its copy", served, {"Gong/c"}},
        {"a file of its name with other bytes", "the user's own", {"Gong/s"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startAgainInAnEmptyHome();
        {
            auto base = ListsBase::create();
            auto gong = Sound::create();
            gong->setID(5);
            gong->setTitle("Gong");
            gong->setType("c");
            base->addSound(gong);
            ASSERT_TRUE(base->archiveBase());
            // Downloaded: its bytes noted as they landed.
            const std::string library = kit::Sandbox::join(kit::Sandbox::libraryPath(), "Gong.m4r");
            writeText(library, served);
            ASSERT_TRUE(SoundFileOwners::noteBytes("Gong.m4r", 5, *SoundFileOwners::bytesOf(library, 5)));
        }
        const auto written = fs::last_write_time(ListsBase::pathToArchive());
        writeText(documents() / "Gong.m4r", c.copy);
        fs::last_write_time(documents() / "Gong.m4r", written + std::chrono::seconds(1));

        launch();

        EXPECT_EQ(savedTitles(*store()), c.listed);
        auto archived = archivedAfterListing();
        ASSERT_TRUE(archived);
        EXPECT_EQ(savedTitles(*archived), c.listed);
        EXPECT_EQ(readText(documents() / "Gong.m4r"), c.copy) << "left as it was";
    }
}

// Killed straight after a Save in a run that never archived its store: at the next launch the store does not
// know the catalogue sound yet. Its copy is never taken for a ringtone the user made: it waits for the
// catalogue and is listed as that sound once the catalogue is read. A file of its name with other bytes is
// the user's from the launch on.
TEST_F(LostLists, ACopyWhoseSoundTheStoreNeverHeldWaitsForTheCatalogue) {
    struct Case {
        const char* name;
        std::string copy;  // what Documents/Gong.m4r holds
        std::vector<std::string> atLaunch;
        std::vector<std::string> afterRead;
    };
    const std::string served = "the served bytes of Gong";
    const std::vector<Case> cases = {
        {"its copy", served, {}, {"Gong/Effect"}},
        {"a file of its name with other bytes", "the user's own", {"Gong/s"}, {"Gong/s"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startAgainInAnEmptyHome();
        // Downloaded (the sample catalogue's Gong, ID 30): its bytes noted as they landed; no archive yet.
        const std::string library = kit::Sandbox::join(kit::Sandbox::libraryPath(), "Gong.m4r");
        writeText(library, served);
        ASSERT_TRUE(SoundFileOwners::noteBytes("Gong.m4r", 30, *SoundFileOwners::bytesOf(library, 30)));
        writeText(documents() / "Gong.m4r", c.copy);

        launch();
        EXPECT_EQ(savedTitles(*store()), c.atLaunch);
        ASSERT_TRUE(waitForRead());
        EXPECT_EQ(savedTitles(*store()), c.afterRead);
        auto archived = archivedAfterListing();
        ASSERT_TRUE(archived);
        EXPECT_EQ(savedTitles(*archived), c.afterRead);
        EXPECT_EQ(readText(documents() / "Gong.m4r"), c.copy) << "left as it was";
    }
}

}  // namespace
}  // namespace tunavo::apptest
