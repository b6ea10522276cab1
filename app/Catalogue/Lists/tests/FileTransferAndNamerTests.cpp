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
