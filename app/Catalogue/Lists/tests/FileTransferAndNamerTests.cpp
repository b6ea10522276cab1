/*
 * Checks the two helpers behind saving: one brings sound files into Documents and deletes saved
 * files and theme archives, the other hands out numbered names for themes and ringtones. The file
 * tests plant files at the paths a sound or theme reports, call the helper, then read the disk and
 * the captured log. Saving through the queue needs a turn of the main loop, while the copy made by
 * a list's Save and the removal of a theme archive are done when the call returns. The naming
 * tests depend on counters that outlast a call and on the titles the store already holds.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "app/Catalogue/Lists/FileTransferer.h"
#include "app/Catalogue/Lists/ThemeAndSoundNamer.h"
#include "app/Catalogue/Lists/tests/ListsTestSupport.h"
#include "kit/foundation/data/UserDefaults.h"
#include "kit/foundation/system/FileManager.h"

using namespace tunavo;
using namespace tunavo::testing;

namespace {

class FileTransferAndNamerTest : public ListsTest {
protected:
    // The name counters must start from their defaults, so they are cleared before the test and
    // again afterwards, leaving nothing for the tests that follow.
    FileTransferAndNamerTest() { kit::UserDefaults::resetForTesting(); }
    ~FileTransferAndNamerTest() override { kit::UserDefaults::resetForTesting(); }
    // Makes both folders first, since a test may plant a file in either one. The ASSERT ends only
    // this helper when it fails; the calling test runs on.
    void write(const std::string& path, const std::string& text) {
        kit::FileManager::createDirectory(kit::Sandbox::libraryPath()).value();
        kit::FileManager::createDirectory(kit::Sandbox::documentsPath()).value();
        ASSERT_TRUE(kit::FileManager::writeAtomically(path, text));
    }
    // A missing file and an empty one both read as empty text, so tests that care about absence
    // ask fileExists instead.
    static std::string read(const std::string& path) {
        auto bytes = kit::FileManager::readFile(path);
        return bytes ? std::string(bytes->begin(), bytes->end()) : "";
    }
    // The naming tests need the title taken by a saved sound, so the same object is added to the
    // store and then saved.
    void saveSoundTitled(const std::string& title, int32_t id) {
        auto sound = makeSound(id, title);
        store->addSound(sound);
        store->saveSound(sound);
    }
};

TEST_F(FileTransferAndNamerTest, ThemeNamesStartAtTheCounterAndTakeTheFirstFreeNumber) {
    EXPECT_EQ(ThemeAndSoundNamer::nameForThemeWithBase(), "TNV 01");
    // Handing out a name does not reserve it: until a theme with that title is stored, the same
    // name comes back.
    EXPECT_EQ(ThemeAndSoundNamer::nameForThemeWithBase(), "TNV 01");
    EXPECT_EQ(ThemeAndSoundNamer::currentThemeNameIndex(), 1);

    store->addTheme(makeTheme("TNV 01"));
    store->addTheme(makeTheme("TNV 02"));
    // The search starts at the counter, 1, passes the two stored titles and stops at 03; the
    // counter then stays at the number found.
    EXPECT_EQ(ThemeAndSoundNamer::nameForThemeWithBase(), "TNV 03");
    EXPECT_EQ(ThemeAndSoundNamer::currentThemeNameIndex(), 3);
    ThemeAndSoundNamer::writeThemeNameIndex(100);
    // Numbers are padded to two digits but not cut, so 100 keeps all three.
    EXPECT_EQ(ThemeAndSoundNamer::nameForThemeWithBase(), "TNV 100");

    // With no current dispatcher to reach the store through, the name is the bare base without a
    // number.
    FolderDispatcher::resetCurrentDispatcherForTesting();
    EXPECT_EQ(ThemeAndSoundNamer::nameForThemeWithBase(), "TNV");
}

TEST_F(FileTransferAndNamerTest, RingtoneNamesShareOneCounterAcrossPrefixes) {
    EXPECT_EQ(ThemeAndSoundNamer::nameSoundWithPrefix("Voice"), "Voice 01");
    saveSoundTitled("Voice 01", 1);
    EXPECT_EQ(ThemeAndSoundNamer::nameSoundWithPrefix("Voice"), "Voice 02");
    // No "Song 01" exists, yet the number is 02: the search begins at the shared counter, which
    // the second "Voice" name moved to 2.
    EXPECT_EQ(ThemeAndSoundNamer::nameSoundWithPrefix("Song"), "Song 02");
    EXPECT_EQ(ThemeAndSoundNamer::currentSoundNameIndex(), 2);
    // The name just handed out is taken now: the search moves on from the counter.
    saveSoundTitled("Song 02", 2);
    EXPECT_EQ(ThemeAndSoundNamer::nameSoundWithPrefix("Song"), "Song 03");
}

TEST_F(FileTransferAndNamerTest, SoundFilesMoveOnALaterTurnAndFailuresAreLogged) {
    auto sound = makeSound(1, "Bell");
    write(*sound->soundLibraryPath(), "downloaded");
    noteOwnFile(*sound);
    FileTransferer::saveSound(sound);
    // The save is only queued by the call, so nothing stands in Documents until the loop turns.
    EXPECT_FALSE(kit::FileManager::fileExists(*sound->soundDocumentPath()));
    turnMainLoop();
    EXPECT_EQ(read(*sound->soundDocumentPath()), "downloaded");

    auto kept = makeSound(2, "Kept");
    write(*kept->soundLibraryPath(), "new");
    noteOwnFile(*kept);
    // The path is copied before the save, because the sound takes another file name when its own
    // is occupied. Afterwards this path still leads to the other file, and soundDocumentPath to
    // the sound's copy.
    const std::string theUsers = *kept->soundDocumentPath();
    write(theUsers, "the user's");
    // A title that would step out of the folder cannot serve as a file name: the save fails and is
    // logged.
    auto unsafe = makeSound(3, "../outside");
    kit::LogCapture log;
    FileTransferer::saveSound(kept);
    FileTransferer::saveSound(unsafe);
    FileTransferer::deleteSavedSound(makeSound(4, "Missing"));
    turnMainLoop();
    EXPECT_EQ(read(theUsers), "the user's") << "another's file is never written over";
    EXPECT_EQ(read(*kept->soundDocumentPath()), "new") << "saved under a name of its own";
    EXPECT_TRUE(log.contains("Failed to save sound ../outside"));
    EXPECT_TRUE(log.contains("Failed to delete sound Missing"));

    FileTransferer::deleteSavedSound(sound);
    turnMainLoop();
    EXPECT_FALSE(kit::FileManager::fileExists(*sound->soundDocumentPath()));
}

// The copy a list's Save makes at once, as its caller hears it: the sound's own file is in Documents
// (copied, or there from an earlier save), or why not. No sound, no usable file name and no downloaded
// file are the sound's own failures; a copy the file system refuses is the file system's. Another's file
// of the sound's name never passes for a file saved earlier and is never written over: the sound's copy
// takes a name of its own.
TEST_F(FileTransferAndNamerTest, TheSavesCopySaysWhetherTheFileIsInDocumentsAndWhyNot) {
    enum class Outcome { Saved, NoSoundFile, FileSystem };
    struct Case {
        const char* name;
        std::shared_ptr<Sound> sound;
        const char* downloaded;   // the library's file, or none
        const char* inDocuments;  // a file already there, "/" for a folder, or none
        Outcome outcome;
        const char* savedText;        // what Documents holds afterwards
        bool documentsNoted = false;  // the file in Documents is the sound's, as the application noted it
    };
    // A file already in Documents counts as the sound's own only if it was noted as such. "Old"
    // has nothing downloaded but a noted file, so it is saved with "earlier"; "Kept" finds an
    // unnoted file, leaves it alone and copies "new" under another name.
    const Case cases[] = {
        {"downloaded, not saved yet", makeSound(1, "Bell"), "downloaded", nullptr, Outcome::Saved,
         "downloaded"},
        {"another's file under that title, left as it is", makeSound(2, "Kept"), "new", "the user's",
         Outcome::Saved, "new"},
        {"saved before, no longer downloaded", makeSound(3, "Old"), nullptr, "earlier", Outcome::Saved,
         "earlier", true},
        {"not downloaded", makeSound(4, "Missing"), nullptr, nullptr, Outcome::NoSoundFile, nullptr},
        {"no title, so no file name", makeSound(5), nullptr, nullptr, Outcome::NoSoundFile, nullptr},
        {"no sound", nullptr, nullptr, nullptr, Outcome::NoSoundFile, nullptr},
        {"a folder in the file's place, left as it is", makeSound(6, "Folder"), "downloaded", "/",
         Outcome::Saved, "downloaded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The guards let the null sound and the untitled one, which has no path, through without
        // planting anything.
        if (c.sound && c.sound->soundLibraryPath() && c.downloaded) {
            write(*c.sound->soundLibraryPath(), c.downloaded);
            noteOwnFile(*c.sound);
        }
        if (c.sound && c.sound->soundDocumentPath() && c.inDocuments) {
            if (std::string(c.inDocuments) == "/")
                kit::FileManager::createDirectory(*c.sound->soundDocumentPath()).value();
            else
                write(*c.sound->soundDocumentPath(), c.inDocuments);
            if (c.documentsNoted) noteOwnFile(*c.sound);
        }
        // Taken before the copy, which may give the sound a new name; the checks below need the
        // old place to see that what stood there is untouched.
        const auto planted = c.sound ? c.sound->soundDocumentPath() : std::nullopt;
        kit::LogCapture log;
        const auto copied = FileTransferer::copySavedSound(c.sound);
        if (c.outcome == Outcome::Saved) {
            ASSERT_TRUE(copied) << copied.error().toString();
            EXPECT_EQ(read(*c.sound->soundDocumentPath()), c.savedText);
            if (c.inDocuments && std::string(c.inDocuments) == "/")
                EXPECT_TRUE(std::filesystem::is_directory(*planted)) << "left as it was";
            else if (c.inDocuments)
                EXPECT_EQ(read(*planted), c.inDocuments) << "left as it was";
            continue;
        }
        ASSERT_FALSE(copied);
        // Compares two truths, so it fails both when a sound's own failure carries another domain
        // and when a file system failure carries the transferer's.
        EXPECT_EQ(copied.error().domain == FileTransferer::ErrorDomain, c.outcome == Outcome::NoSoundFile)
            << copied.error().toString();
        if (c.outcome == Outcome::NoSoundFile) {
            EXPECT_EQ(copied.error().code, FileTransferer::NoSoundFileError);
        }
        // A failed copy must not leave a file behind where there was none before.
        if (c.sound && c.sound->soundDocumentPath() && !c.inDocuments) {
            EXPECT_FALSE(kit::FileManager::fileExists(*c.sound->soundDocumentPath()));
        }
        if (c.sound && c.savedText)
            EXPECT_EQ(read(*c.sound->soundDocumentPath()), c.savedText) << "left as it was";
        // The log line is expected only when there is a sound; for the null one the returned error
        // is all that is checked.
        if (c.sound) {
            EXPECT_TRUE(log.contains("Failed to save sound"));
        }
    }
}

TEST_F(FileTransferAndNamerTest, AThemeArchiveIsRemovedAtOnce) {
    auto theme = makeTheme("Calm");
    write(*theme->archivePath(), "zip");
    kit::LogCapture log;
    FileTransferer::deleteTheme(theme);
    EXPECT_FALSE(kit::FileManager::fileExists(*theme->archivePath()));
    // Deleting an archive that is already gone is silent, unlike deleting a missing saved sound,
    // which logs a failure. The empty log covers both calls.
    FileTransferer::deleteTheme(theme);
    EXPECT_TRUE(log.lines().empty());
}

}  // namespace
