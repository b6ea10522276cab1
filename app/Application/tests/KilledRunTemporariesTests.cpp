// At launch the temporary files of a killed background fetch (tmp/) and of a killed editor save (Caches) go;
// every other file stays, also one whose name is one character away from theirs.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/Application/ApplicationSetup.h"
#include "app/Application/KilledRunTemporaries.h"
#include "kit/foundation/system/Sandbox.h"
#include "tests/support/TestFiles.h"

namespace tunavo {
namespace {

namespace fs = std::filesystem;

struct Leftover {
    const char* name;  // below the home
    bool removed;
};

TEST(KilledRunTemporaries, LaunchRemovesOnlyTheFetchsAndTheRendersOwnTemporaries) {
    kit::testing::TemporaryFolder home("killed-run");
    kit::Sandbox::setHome(home.path());
    const std::vector<Leftover> files = {
        // The background fetch's download file, and names beside it.
        {"tmp/CFNetworkDownload_a1B2c3.tmp", true},
        {"tmp/CFNetworkDownload_ZZZZZZ.tmp", true},
        {"tmp/CFNetworkDownload_a1B2c.tmp", false},
        {"tmp/CFNetworkDownload_a1B2c3d.tmp", false},
        {"tmp/CFNetworkDownload_a1B2-3.tmp", false},
        {"tmp/CFNetworkDownload_a1B2c3.tmp2", false},
        {"tmp/cfnetworkdownload_a1B2c3.tmp", false},
        {"tmp/notes.tmp", false},
        // The editor's hidden render files (a ringtone, the untitled one, a song copy), and names beside
        // them.
        {"Library/Caches/.Bell 01.m4r.Xy12Zw", true},
        {"Library/Caches/.output.m4r.000000", true},
        {"Library/Caches/.Song.m4a.abcDEF", true},
        {"Library/Caches/.Bell 01.m4r.Xy12Z", false},
        {"Library/Caches/.Bell 01.m4r.Xy12Zw9", false},
        {"Library/Caches/.Bell 01.m4r_Xy12Zw", false},
        {"Library/Caches/.m4r.Xy12Zw", false},
        {"Library/Caches/..m4r.Xy12Zw", false},
        {"Library/Caches/..m4a.Xy12Zw", false},
        {"Library/Caches/.a.m4r.Xy12Zw", true},
        {"Library/Caches/Bell 01.m4r.Xy12Zw", false},
        {"Library/Caches/.Bell 01.mp3.Xy12Zw", false},
        {"Library/Caches/Bell 01.m4r", false},
        {"Library/Caches/recorder_voice.caf", false},
        // Nothing is looked for elsewhere.
        {"Documents/.Bell 01.m4r.Xy12Zw", false},
        {"Documents/CFNetworkDownload_a1B2c3.tmp", false},
        {"tmp/inner/CFNetworkDownload_a1B2c3.tmp", false},
        {"Library/Caches/inner/.Bell.m4r.Xy12Zw", false},
    };
    for (const auto& file : files) home.write(file.name, "bytes");
    // A folder and a link of those names are no files of theirs.
    fs::create_directories(home.file("tmp/CFNetworkDownload_folder.tmp"));
    fs::create_directories(home.file("Library/Caches/.Kept.m4r.folder"));
    fs::create_symlink(home.file("Documents/.Bell 01.m4r.Xy12Zw"),
                       home.file("Library/Caches/.Link.m4r.Link01"));

    prepareApplication();

    for (const auto& file : files) EXPECT_EQ(fs::exists(home.file(file.name)), !file.removed) << file.name;
    EXPECT_TRUE(fs::is_directory(home.file("tmp/CFNetworkDownload_folder.tmp")));
    EXPECT_TRUE(fs::is_directory(home.file("Library/Caches/.Kept.m4r.folder")));
    EXPECT_TRUE(fs::is_symlink(home.file("Library/Caches/.Link.m4r.Link01")));
    EXPECT_TRUE(fs::exists(home.file("Documents/.Bell 01.m4r.Xy12Zw"))) << "the link's target";
}

TEST(KilledRunTemporaries, AnEmptyHomeIsNoFailure) {
    kit::testing::TemporaryFolder home("killed-run-empty");
    kit::Sandbox::setHome(home.path());
    fs::remove_all(home.file("tmp"));
    fs::remove_all(home.file("Library"));
    KilledRunTemporaries::remove();
    EXPECT_FALSE(fs::exists(home.file("tmp")));
    EXPECT_FALSE(fs::exists(home.file("Library/Caches")));
}

}  // namespace
}  // namespace tunavo
