// A sound plays, saves and lists only a file whose bytes prove it its own, against the content server on
// loopback: a file the application did not write for the sound (put into Documents or Library by someone
// else, or under the sound's name after the record was lost) is never played or saved as the sound's and is
// left as it is; a download cut short is fetched again and plays; a Save whose copy has gone writes it
// again, and says "Ringtone was saved" only with the bytes in Documents.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/Browsing/tests/ListeningTestSupport.h"
#include "app/Catalogue/Lists/FileTransferer.h"
#include "app/Catalogue/SoundFileOwners.h"

using namespace tunavo;
using namespace listeningtest;

namespace {

namespace fs = std::filesystem;

class SoundFileProof : public ListeningFixture {
public:
    // The sound alone in a collection of its own, shown.
    void showOnly(const std::shared_ptr<Sound>& sound) {
        const std::string title = "Hits " + std::to_string(*sound->ID());
        collection(title, {*sound->ID()});
        screen = show(dispatcher->dispatchSingleCollectionFolderWithTitle(title));
    }
    // The launch's reading of the record, the files it does not name adopted.
    void launch() { ASSERT_TRUE(SoundFileOwners::load(Sound::fileClaimants(store->soundList()))); }
    void playOnly() {
        tap(*screen, {0, 0});
        ASSERT_TRUE(pumpUntil([this] { return playing(*screen); }));
    }
    // Presses Save and lets the delayed dialog, or the failure, come.
    void save() {
        screen->saveSound();
        advance(SoundsListViewController::SavedDialogDelay);
        settle();
    }
    static void closeDialog() {
        if (auto dialog = TNVAlertDialogMaker::sharedInstance().currentDialog())
            dialog->buttonTitlePressed(std::string("Done"));
        settle();
    }
    bool isSaved(int32_t id) {
        auto saved =
            store->collectionForTitle(*ListsBase::listsBaseInnerEntitiesNameWithType(ListsBase::Saved));
        auto ids = saved->soundsID();
        return ids && std::find(ids->begin(), ids->end(), id) != ids->end();
    }
    std::string served(int32_t id) {
        return browsingtest::readText(tones.file("Tone " + std::to_string(id) + ".wav"));
    }
    std::string playedPath() const { return screen->audioPlayer()->soundURL().path().value_or(""); }
    static std::string library(const std::string& name) {
        return kit::Sandbox::join(kit::Sandbox::libraryPath(), name);
    }
    static std::string documents(const std::string& name) {
        return kit::Sandbox::join(kit::Sandbox::documentsPath(), name);
    }

    std::shared_ptr<SoundsListViewController> screen;
};

// A file someone else put where the application looks for the sound, named as the application would name
// it, found at the launch: the sound fetches its own bytes, plays and saves them under a name of its own,
// and the file stays as it was.
TEST_F(SoundFileProof, AFileTheApplicationDidNotWriteForTheSoundIsNeverItsOwn) {
    struct Case {
        const char* name;
        bool inDocuments;
        std::string fileName;  // "Tone <id>" the sound's title
    };
    const std::vector<Case> cases = {
        {"its title in Documents", true, "Tone 1.m4r"},
        {"its title in Library", false, "Tone 2.m4r"},
        {"its repaired name in Documents", true, "Tone 3 ~3.m4r"},
    };
    int32_t id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto sound = servedSound(++id, 2);
        const std::string planted = c.inDocuments ? documents(c.fileName) : library(c.fileName);
        browsingtest::writeText(planted, "the user's own bytes");
        launch();
        showOnly(sound);
        playOnly();
        EXPECT_EQ(server.requestCount("/sounds/tone" + std::to_string(id)), 1u) << "its own bytes fetched";
        EXPECT_NE(playedPath(), planted);
        EXPECT_EQ(browsingtest::readText(playedPath()), served(id));
        save();
        EXPECT_TRUE(isSaved(id));
        EXPECT_EQ(TNVAlertDialogMaker::sharedInstance().liveDialogCount(), 1u);
        EXPECT_NE(*sound->soundDocumentPath(), planted);
        EXPECT_EQ(browsingtest::readText(*sound->soundDocumentPath()), served(id));
        EXPECT_EQ(browsingtest::readText(planted), "the user's own bytes") << "left as it was";
        closeDialog();
    }
}

// A download cut short (a crash, a full disk) or changed after it landed proves nothing: the next tap
// fetches the sound again and plays it.
TEST_F(SoundFileProof, ADownloadCutShortOrChangedIsFetchedAgainAndPlays) {
    struct Case {
        const char* name;
        std::function<void(const std::string&)> spoil;
    };
    const std::vector<Case> cases = {
        {"cut to 1000 bytes", [](const std::string& path) { fs::resize_file(path, 1000); }},
        {"cut to nothing", [](const std::string& path) { fs::resize_file(path, 0); }},
        {"the same size, one byte changed",
         [](const std::string& path) {
             std::string bytes = browsingtest::readText(path);
             bytes[bytes.size() / 2] ^= 0x5a;
             browsingtest::writeText(path, bytes);
         }},
    };
    int32_t id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto sound = servedSound(++id, 2);
        showOnly(sound);
        playOnly();
        const std::string path = playedPath();
        screen->audioPlayer()->pause();
        c.spoil(path);
        EXPECT_FALSE(SoundDownloader::isSoundOnDevice(sound));
        tap(*screen, {0, 0});
        ASSERT_TRUE(pumpUntil([&] { return server.requestCount("/sounds/tone" + std::to_string(id)) == 2; }));
        ASSERT_TRUE(pumpUntil([this] { return playing(*screen); }));
        EXPECT_EQ(browsingtest::readText(playedPath()), served(id));
        EXPECT_TRUE(screen->saveButton()->isEnabled());
    }
}

// A saved sound whose copy in Documents went behind the application's back (File Sharing deleted it, or
// the whole folder): Save writes it again, and the dialog comes with the bytes there, every time.
TEST_F(SoundFileProof, ASaveWhoseCopyHasGoneWritesItAgainBeforeItIsTold) {
    struct Case {
        const char* name;
        std::function<void(const std::string&)> remove;
    };
    const std::vector<Case> cases = {
        {"the copy deleted", [](const std::string& path) { fs::remove(path); }},
        {"Documents deleted", [](const std::string& path) { fs::remove_all(fs::path(path).parent_path()); }},
    };
    int32_t id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto sound = servedSound(++id, 2);
        showOnly(sound);
        playOnly();
        save();
        closeDialog();
        const std::string copy = *sound->soundDocumentPath();
        ASSERT_EQ(browsingtest::readText(copy), served(id));
        for (int again = 0; again < 2; ++again) {
            c.remove(copy);
            save();
            EXPECT_EQ(TNVAlertDialogMaker::sharedInstance().liveDialogCount(), 1u)
                << "\"Ringtone was saved\"";
            ASSERT_TRUE(kit::ui::AlertView::topAlert());
            EXPECT_EQ(kit::ui::AlertView::topAlert()->title(), "Ringtone was saved") << "no failure";
            EXPECT_EQ(browsingtest::readText(copy), served(id)) << "the bytes are there";
            EXPECT_TRUE(isSaved(id));
            closeDialog();
        }
    }
}

// The record lost (deleted) while a catalogue sound of a title another shares is saved: its files under the
// title's name prove nothing until its download brings the same bytes. Removed from Saved, then saved again,
// the sound keeps one copy in Documents, never a second beside the first.
TEST_F(SoundFileProof, AfterTheRecordIsLostASavedSoundKeepsOneCopy) {
    auto first = servedSound(1, 2);
    first->setTitle(std::string("Dup"));
    auto second = servedSound(2, 2);
    second->setTitle(std::string("Dup"));
    showOnly(first);
    playOnly();
    save();
    closeDialog();
    ASSERT_EQ(*first->soundDocumentPath(), documents("Dup.m4r"));

    screen->audioPlayer()->pause();
    fs::remove(library(SoundFileOwners::FileName));
    launch();
    store->saveSound(first);  // out of "Saved", as its row's deletion does
    FileTransferer::deleteSavedSound(first);
    settle();
    tap(*screen, {0, 0});
    ASSERT_TRUE(pumpUntil([this] { return server.requestCount("/sounds/tone1") == 2 && playing(*screen); }));
    save();
    EXPECT_TRUE(isSaved(1));
    std::vector<std::string> copies;
    for (const auto& entry : fs::directory_iterator(kit::Sandbox::documentsPath()))
        if (entry.path().extension() == ".m4r") copies.push_back(entry.path().filename().string());
    EXPECT_EQ(copies, std::vector<std::string>{"Dup.m4r"});
    EXPECT_EQ(browsingtest::readText(documents("Dup.m4r")), served(1));
    EXPECT_EQ(*first->soundDocumentPath(), documents("Dup.m4r"));
}

}  // namespace
