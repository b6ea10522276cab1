#include <gtest/gtest.h>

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
    FileTransferAndNamerTest() { kit::UserDefaults::resetForTesting(); }
    ~FileTransferAndNamerTest() override { kit::UserDefaults::resetForTesting(); }
    void write(const std::string& path, const std::string& text) {
        kit::FileManager::createDirectory(kit::Sandbox::libraryPath()).value();
        kit::FileManager::createDirectory(kit::Sandbox::documentsPath()).value();
        ASSERT_TRUE(kit::FileManager::writeAtomically(path, text));
    }
    static std::string read(const std::string& path) {
        auto bytes = kit::FileManager::readFile(path);
        return bytes ? std::string(bytes->begin(), bytes->end()) : "";
    }
    void saveSoundTitled(const std::string& title, int32_t id) {
        auto sound = makeSound(id, title);
        store->addSound(sound);
        store->saveSound(sound);
    }
};

TEST_F(FileTransferAndNamerTest, ThemeNamesStartAtTheCounterAndTakeTheFirstFreeNumber) {
    EXPECT_EQ(ThemeAndSoundNamer::nameForThemeWithBase(), "TNV 01");
    EXPECT_EQ(ThemeAndSoundNamer::nameForThemeWithBase(), "TNV 01");
    EXPECT_EQ(ThemeAndSoundNamer::currentThemeNameIndex(), 1);

    store->addTheme(makeTheme("TNV 01"));
    store->addTheme(makeTheme("TNV 02"));
    EXPECT_EQ(ThemeAndSoundNamer::nameForThemeWithBase(), "TNV 03");
    EXPECT_EQ(ThemeAndSoundNamer::currentThemeNameIndex(), 3);
    ThemeAndSoundNamer::writeThemeNameIndex(100);
    EXPECT_EQ(ThemeAndSoundNamer::nameForThemeWithBase(), "TNV 100");

    FolderDispatcher::resetCurrentDispatcherForTesting();
    EXPECT_EQ(ThemeAndSoundNamer::nameForThemeWithBase(), "TNV");
}

TEST_F(FileTransferAndNamerTest, RingtoneNamesShareOneCounterAcrossPrefixes) {
    EXPECT_EQ(ThemeAndSoundNamer::nameSoundWithPrefix("Voice"), "Voice 01");
    saveSoundTitled("Voice 01", 1);
    EXPECT_EQ(ThemeAndSoundNamer::nameSoundWithPrefix("Voice"), "Voice 02");
    EXPECT_EQ(ThemeAndSoundNamer::nameSoundWithPrefix("Song"), "Song 02");
    EXPECT_EQ(ThemeAndSoundNamer::currentSoundNameIndex(), 2);
    // The name just handed out is taken now: the search moves on from the counter.
    saveSoundTitled("Song 02", 2);
    EXPECT_EQ(ThemeAndSoundNamer::nameSoundWithPrefix("Song"), "Song 03");
}

TEST_F(FileTransferAndNamerTest, SoundFilesMoveOnALaterTurnAndFailuresAreLogged) {
    auto sound = makeSound(1, "Bell");
    write(*sound->soundLibraryPath(), "downloaded");
    FileTransferer::saveSound(sound);
    EXPECT_FALSE(kit::FileManager::fileExists(*sound->soundDocumentPath()));
    turnMainLoop();
    EXPECT_EQ(read(*sound->soundDocumentPath()), "downloaded");

    auto kept = makeSound(2, "Kept");
    write(*kept->soundLibraryPath(), "new");
    write(*kept->soundDocumentPath(), "the user's");
    auto unsafe = makeSound(3, "../outside");
    kit::LogCapture log;
    FileTransferer::saveSound(kept);
    FileTransferer::saveSound(unsafe);
    FileTransferer::deleteSavedSound(makeSound(4, "Missing"));
    turnMainLoop();
    EXPECT_EQ(read(*kept->soundDocumentPath()), "the user's");
    EXPECT_TRUE(log.contains("Failed to save sound Kept"));
    EXPECT_TRUE(log.contains("Failed to save sound ../outside"));
    EXPECT_TRUE(log.contains("Failed to delete sound Missing"));

    FileTransferer::deleteSavedSound(sound);
    turnMainLoop();
    EXPECT_FALSE(kit::FileManager::fileExists(*sound->soundDocumentPath()));
}

// The copy a list's Save makes at once, as its caller hears it: the file is in Documents (copied, or there
// from an earlier save of the same title), or why not. No sound, no usable file name and no downloaded
// file are the sound's own failures; a copy the file system refuses (a folder in the file's place) is the
// file system's, and never passes for a file saved earlier.
TEST_F(FileTransferAndNamerTest, TheSavesCopySaysWhetherTheFileIsInDocumentsAndWhyNot) {
    enum class Outcome { Saved, NoSoundFile, FileSystem };
    struct Case {
        const char* name;
        std::shared_ptr<Sound> sound;
        const char* downloaded;   // the library's file, or none
        const char* inDocuments;  // a file already there, "/" for a folder, or none
        Outcome outcome;
        const char* savedText;  // what Documents holds afterwards
    };
    const Case cases[] = {
        {"downloaded, not saved yet", makeSound(1, "Bell"), "downloaded", nullptr, Outcome::Saved,
         "downloaded"},
        {"saved before under that title", makeSound(2, "Kept"), "new", "the user's", Outcome::Saved,
         "the user's"},
        {"saved before, no longer downloaded", makeSound(3, "Old"), nullptr, "earlier", Outcome::Saved,
         "earlier"},
        {"not downloaded", makeSound(4, "Missing"), nullptr, nullptr, Outcome::NoSoundFile, nullptr},
        {"no title, so no file name", makeSound(5), nullptr, nullptr, Outcome::NoSoundFile, nullptr},
        {"no sound", nullptr, nullptr, nullptr, Outcome::NoSoundFile, nullptr},
        {"a folder in the file's place", makeSound(6, "Folder"), "downloaded", "/", Outcome::FileSystem,
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.sound && c.sound->soundLibraryPath() && c.downloaded)
            write(*c.sound->soundLibraryPath(), c.downloaded);
        if (c.sound && c.sound->soundDocumentPath() && c.inDocuments) {
            if (std::string(c.inDocuments) == "/")
                kit::FileManager::createDirectory(*c.sound->soundDocumentPath()).value();
            else
                write(*c.sound->soundDocumentPath(), c.inDocuments);
        }
        kit::LogCapture log;
        const auto copied = FileTransferer::copySavedSound(c.sound);
        if (c.outcome == Outcome::Saved) {
            ASSERT_TRUE(copied) << copied.error().toString();
            EXPECT_EQ(read(*c.sound->soundDocumentPath()), c.savedText);
            continue;
        }
        ASSERT_FALSE(copied);
        EXPECT_EQ(copied.error().domain == FileTransferer::ErrorDomain, c.outcome == Outcome::NoSoundFile)
            << copied.error().toString();
        if (c.outcome == Outcome::NoSoundFile) {
            EXPECT_EQ(copied.error().code, FileTransferer::NoSoundFileError);
        }
        if (c.sound && c.sound->soundDocumentPath() && !c.inDocuments) {
            EXPECT_FALSE(kit::FileManager::fileExists(*c.sound->soundDocumentPath()));
        }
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
    FileTransferer::deleteTheme(theme);
    EXPECT_TRUE(log.lines().empty());
}

}  // namespace
