/*
 * Checks file operations on real files in a temporary folder: their results, the error code and
 * path they report on failure, and what is left on disk afterwards. Much of it concerns atomic
 * writes, which go through a temporary file beside the target, a flush, a rename and a flush of
 * the folder; some tests replace the flush method or lower a process limit to make one of those
 * steps fail. The Sandbox tests at the end cover the standard folders and the joining of paths.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kit/foundation/system/FileManager.h"
#include "kit/foundation/system/Sandbox.h"
#include "kit/foundation/system/tests/TempFolder.h"
#include "tests/support/ScopedRuntime.h"

namespace {

using kit::FileManager;
using kit::testing::readText;
using kit::testing::TempFolder;

// One failing operation and the error it must give. The operation takes the folder as a parameter
// because the table is built before any fixture exists, and each case then gets a fresh one.
struct ErrorCase {
    const char* name;
    std::function<kit::Error(const TempFolder&)> run;
    int64_t code;
    // The part of the path that the message has to name: the source when that is missing, the
    // destination when that is occupied or cannot be made.
    const char* pathInDescription;
};

template <class T>
kit::Error errorOf(const kit::ErrorOr<T>& result) {
    // An unexpected success becomes an error with a domain and code no case expects, so the case
    // fails in the ordinary comparisons without result.error() being called on a success.
    return result ? kit::Error{"<succeeded>", 0, ""} : result.error();
}

TEST(FileManager, FailuresCarryThePlatformCodeAndThePath) {
    // The codes follow the kind of failure, not the operation: 4 for a missing item or parent
    // folder, 516 for an occupied destination, 256 for reading a folder as a file or listing a
    // file as a folder, and 512 for copying a folder into itself.
    const ErrorCase cases[] = {
        {"copy a missing item", [](auto& t) { return errorOf(FileManager::copyItem(t / "none", t / "b")); },
         4, "none"},
        {"copy onto an existing item",
         [](auto& t) { return errorOf(FileManager::copyItem(t / "file", t / "other")); }, 516, "other"},
        {"copy a folder into itself",
         [](auto& t) { return errorOf(FileManager::copyItem(t / "folder", t / "folder/inner")); }, 512,
         "inner"},
        {"copy into a missing folder",
         [](auto& t) { return errorOf(FileManager::copyItem(t / "file", t / "none/b")); }, 4, "none/b"},
        {"move a missing item", [](auto& t) { return errorOf(FileManager::moveItem(t / "none", t / "b")); },
         4, "none"},
        {"move onto an existing item",
         [](auto& t) { return errorOf(FileManager::moveItem(t / "file", t / "folder")); }, 516, "folder"},
        {"remove a missing item", [](auto& t) { return errorOf(FileManager::removeItem(t / "none")); }, 4,
         "none"},
        {"list a missing folder",
         [](auto& t) { return errorOf(FileManager::contentsOfDirectory(t / "none")); }, 4, "none"},
        {"list a file", [](auto& t) { return errorOf(FileManager::contentsOfDirectory(t / "file")); }, 256,
         "file"},
        {"read a missing file", [](auto& t) { return errorOf(FileManager::readFile(t / "none")); }, 4,
         "none"},
        {"read a folder", [](auto& t) { return errorOf(FileManager::readFile(t / "folder")); }, 256,
         "folder"},
        {"attributes of a missing item",
         [](auto& t) { return errorOf(FileManager::attributesOfItem(t / "none")); }, 4, "none"},
        {"make a folder where a file is",
         [](auto& t) { return errorOf(FileManager::createDirectory(t / "file")); }, 516, "file"},
        {"make an existing folder without intermediates",
         [](auto& t) { return errorOf(FileManager::createDirectory(t / "folder", false)); }, 516, "folder"},
        {"write into a missing folder",
         [](auto& t) { return errorOf(FileManager::writeAtomically(t / "none/x", std::string("x"))); }, 4,
         "none/x"},
        {"link onto an existing item",
         [](auto& t) { return errorOf(FileManager::linkItem(t / "file", t / "other")); }, 516, "other"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder t;
        t.write("file", "one");
        t.write("other", "two");
        t.write("folder/inner.txt", "three");
        kit::Error error = c.run(t);
        EXPECT_EQ(error.domain, "NSCocoaErrorDomain");
        EXPECT_EQ(error.code, c.code) << error.description;
        EXPECT_NE(error.description.find(c.pathInDescription), std::string::npos) << error.description;
        // A failed operation leaves the fixture as it was.
        EXPECT_EQ(readText(t / "file"), "one");
        EXPECT_EQ(readText(t / "other"), "two");
        EXPECT_EQ(readText(t / "folder/inner.txt"), "three");
    }
}

TEST(FileManager, CopiesMovesListsAndRemovesWholeFolders) {
    TempFolder t;
    t.write("tree/b.txt", "bee");
    t.write("tree/.hidden", "h");
    t.write("tree/sub/a.txt", "ay");

    ASSERT_TRUE(FileManager::copyItem(t / "tree", t / "copy"));
    // The listing goes down into subfolders, names the folders themselves, includes hidden files,
    // and gives paths relative to the folder listed. The exact vector also fixes the order.
    EXPECT_EQ(FileManager::subpathsOfDirectory(t / "copy").value(),
              (std::vector<std::string>{".hidden", "b.txt", "sub", "sub/a.txt"}));
    EXPECT_EQ(readText(t / "copy/sub/a.txt"), "ay");

    ASSERT_TRUE(FileManager::moveItem(t / "copy", t / "moved"));
    EXPECT_FALSE(FileManager::fileExists(t / "copy"));
    // Unlike the listing above, this one stops at the first level: sub appears, but sub/a.txt does
    // not.
    EXPECT_EQ(FileManager::contentsOfDirectory(t / "moved").value(),
              (std::vector<std::string>{".hidden", "b.txt", "sub"}));

    ASSERT_TRUE(FileManager::removeItem(t / "moved"));
    EXPECT_FALSE(FileManager::fileExists(t / "moved"));
    EXPECT_EQ(readText(t / "tree/sub/a.txt"), "ay");  // the source of the copy is untouched
}

TEST(FileManager, AttributesDatesAndHardLinks) {
    TempFolder t;
    t.write("file", "12345");
    // Starts as true so that the false expected below proves the call wrote to it.
    bool isDirectory = true;
    ASSERT_TRUE(FileManager::fileExists(t / "file", isDirectory));
    EXPECT_FALSE(isDirectory);

    // The quarter second has to survive the round trip, so a date cut to whole seconds would fail.
    // The value is exact in a double, and the tolerance only allows for conversion to and from the
    // file system's own time.
    const kit::Date date{1'400'000'000.25};
    ASSERT_TRUE(FileManager::setModificationDate(t / "file", date));
    auto attributes = FileManager::attributesOfItem(t / "file").value();
    EXPECT_EQ(attributes.size, 5u);
    EXPECT_FALSE(attributes.isDirectory);
    EXPECT_NEAR(attributes.modificationDate.sinceEpoch, date.sinceEpoch, 1e-6);
    EXPECT_TRUE(FileManager::attributesOfItem(t.path()).value().isDirectory);

    ASSERT_TRUE(FileManager::linkItem(t / "file", t / "link"));
    struct stat original {
    }, link{};
    ::stat((t / "file").c_str(), &original);
    ::stat((t / "link").c_str(), &link);
    // Equal inode numbers within one folder mean two names for the same file; a copy would have
    // its own number.
    EXPECT_EQ(original.st_ino, link.st_ino);
}

TEST(FileManager, AtomicWriteReplacesTheTargetKeepingItsModeAndNoTemporaryFile) {
    TempFolder t;
    // The old text is longer than the new, so a write that went over it in place without
    // truncating would leave a tail behind.
    t.write("data.xml", "old contents that are longer than the new ones");
    ::chmod((t / "data.xml").c_str(), 0600);

    ASSERT_TRUE(FileManager::writeAtomically(t / "data.xml", std::string("new")));
    EXPECT_EQ(readText(t / "data.xml"), "new");
    // Listing the whole folder also shows that the temporary has not stayed beside the target.
    EXPECT_EQ(FileManager::contentsOfDirectory(t.path()).value(), std::vector<std::string>{"data.xml"});
    struct stat info {};
    ::stat((t / "data.xml").c_str(), &info);
    // The rename puts a different file under this name, so the old mode survives only if it is
    // carried over to the temporary. The mask drops the file type bits of st_mode.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // There is no target here to take a mode from, and the data begins with a zero byte, so
    // contents treated as a C string would come back empty.
    ASSERT_TRUE(FileManager::writeAtomically(t / "fresh.bin", kit::Data{0, 1, 2}));
    EXPECT_EQ(FileManager::readFile(t / "fresh.bin").value(), (kit::Data{0, 1, 2}));
}

// The temporary's bytes are flushed before it is renamed over the target, and the folder after, so that the
// rename lasts; a flush that fails fails the write: before the rename the old file stays and no temporary
// is left, after it the new file stays and the write still reports the failure.
TEST(FileManager, AnAtomicWriteFlushesTheBytesBeforeTheRenameAndTheFolderAfterItAndReportsEither) {
    // What one call of the flush method saw. Reading the target at that moment is how the test
    // learns on which side of the rename the flush fell.
    struct Flushed {
        std::string path;
        bool temporary;      // the temporary's bytes (an open file), else the folder
        std::string target;  // what the target held then
    };
    struct Case {
        const char* name;
        bool temporaryFails;
        bool folderFails;
    };
    const Case cases[] = {
        {"both flushes succeed", false, false},
        {"the temporary cannot be flushed", true, false},
        {"the folder cannot be flushed", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder t;
        t.write("store.plist", "old");
        std::vector<Flushed> flushed;
        // Stands in for the class's flush method while this object lives, one loop pass. The
        // lambda uses watching itself to reach the replaced method; that works because it is
        // called only after the object has been constructed.
        tunavo::testing::ScopedReplacement<kit::FileManagerFlush> watching(
            FileManager::staticClass(), [&](const kit::runtime::Class& cls, const std::string& path, int fd) {
                // An fd of zero or more is the open temporary; a negative one means the folder,
                // which the flush has to open by its path. The call is recorded before any failure
                // is returned, so failed flushes are counted too.
                flushed.push_back({path, fd >= 0, readText(t / "store.plist")});
                // The error is wrapped as ErrorOr<void> because a lambda with no stated return
                // type needs the same type from all its returns, and the other one hands on the
                // result of the real flush.
                if ((fd >= 0 && c.temporaryFails) || (fd < 0 && c.folderFails))
                    return kit::ErrorOr<void>(kit::fail(kit::FileErrorDomain, kit::FileWriteUnknownError,
                                                        "Cannot flush \"" + path + "\": Input/output error"));
                return watching.previous()(cls, path, fd);
            });
        auto written = FileManager::writeAtomically(t / "store.plist", std::string("new"));

        EXPECT_EQ(bool(written), !c.temporaryFails && !c.folderFails);
        if (!written) EXPECT_NE(written.error().description.find("Input/output error"), std::string::npos);
        // Stops the test before flushed[0] is read from an empty vector.
        ASSERT_GE(flushed.size(), 1u);
        EXPECT_TRUE(flushed[0].temporary);
        // Cutting off the folder and the slash leaves the bare name, which must lead back to the
        // target: a name such as .store.plist.Ab12Cd gives store.plist.
        EXPECT_EQ(FileManager::temporaryTargetName(flushed[0].path.substr(t.path().size() + 1)),
                  "store.plist")
            << flushed[0].path;
        EXPECT_EQ(flushed[0].target, "old") << "the bytes are flushed before the rename";
        if (c.temporaryFails) {
            EXPECT_EQ(flushed.size(), 1u) << "no rename, no folder to flush";
            EXPECT_EQ(readText(t / "store.plist"), "old");
        } else {
            // Exactly two: one flush for the bytes and one for the folder. It also guards the
            // reads of flushed[1] below.
            ASSERT_EQ(flushed.size(), 2u);
            EXPECT_FALSE(flushed[1].temporary);
            EXPECT_EQ(flushed[1].path, t.path());
            EXPECT_EQ(flushed[1].target, "new") << "the folder is flushed after the rename";
            EXPECT_EQ(readText(t / "store.plist"), "new");
        }
        // Holds for all three cases: after a failed first flush the temporary has been deleted,
        // and otherwise it has become the target.
        EXPECT_EQ(FileManager::contentsOfDirectory(t.path()).value(),
                  std::vector<std::string>{"store.plist"});
    }
}

// A folder that cannot be opened to be flushed fails the write too (the flush's own open).
TEST(FileManager, AnAtomicWriteReportsAFolderItCannotOpenToFlush) {
    TempFolder t;
    // Lets the flush of the temporary through and interferes only with the flush of the folder, so
    // the error comes from the real method and not from the test.
    tunavo::testing::ScopedReplacement<kit::FileManagerFlush> movingTheFolder(
        FileManager::staticClass(), [&](const kit::runtime::Class& cls, const std::string& path, int fd) {
            if (fd >= 0) return movingTheFolder.previous()(cls, path, fd);
            // The folder goes between the rename and its flush.
            std::filesystem::rename(path, path + ".gone");
            auto flushed = movingTheFolder.previous()(cls, path, fd);
            // The folder is put back before returning, since the test still has to read the new
            // file at its usual path.
            std::filesystem::rename(path + ".gone", path);
            return flushed;
        });
    auto written = FileManager::writeAtomically(t / "store.plist", std::string("new"));
    ASSERT_FALSE(written);
    // The same code as for other missing items, with the folder's path in the message, because it
    // was the folder that could not be opened.
    EXPECT_EQ(written.error().code, 4) << written.error().description;
    EXPECT_NE(written.error().description.find(t.path()), std::string::npos) << written.error().description;
    // The rename had already happened, so the new contents are in place although the write
    // reported a failure.
    EXPECT_EQ(readText(t / "store.plist"), "new");
}

// The system would cut a path short at its NUL: "<folder>/\0.m4r" would be the folder itself.
TEST(FileManager, PathsHoldingANulAreRefusedByEveryOperation) {
    TempFolder t;
    const std::string sound = t.write("Bell.m4r", "precious");
    // The NUL is built as a one-character string because a literal "\0" would be taken as empty.
    // Cut at the NUL, this path would read "<folder>/".
    const std::string nul = t.path() + "/" + std::string(1, '\0') + ".m4r";
    // Cut at its NUL, this one is exactly the folder, so an unchecked listing, copy or move would
    // act on the real folder and succeed.
    const std::string folder = t.path() + std::string(1, '\0');
    struct Case {
        const char* name;
        std::function<kit::Error()> run;
        int64_t code;
    };
    // The side at fault picks the code: a source, or a path only looked at, gives the read error,
    // while a destination, or a path to be changed or removed, gives the write error. So a copy
    // can give either, depending on which of its paths holds the NUL.
    const Case cases[] = {
        {"remove", [&] { return errorOf(FileManager::removeItem(nul)); }, kit::FileWriteInvalidFileNameError},
        {"read", [&] { return errorOf(FileManager::readFile(nul)); }, kit::FileReadInvalidFileNameError},
        {"write", [&] { return errorOf(FileManager::writeAtomically(nul, std::string("x"))); },
         kit::FileWriteInvalidFileNameError},
        {"copy from", [&] { return errorOf(FileManager::copyItem(folder, t / "copy")); },
         kit::FileReadInvalidFileNameError},
        {"copy to", [&] { return errorOf(FileManager::copyItem(sound, nul)); },
         kit::FileWriteInvalidFileNameError},
        {"move from", [&] { return errorOf(FileManager::moveItem(folder, t / "moved")); },
         kit::FileReadInvalidFileNameError},
        {"move to", [&] { return errorOf(FileManager::moveItem(sound, nul)); },
         kit::FileWriteInvalidFileNameError},
        {"link to", [&] { return errorOf(FileManager::linkItem(sound, nul)); },
         kit::FileWriteInvalidFileNameError},
        {"create folder", [&] { return errorOf(FileManager::createDirectory(nul)); },
         kit::FileWriteInvalidFileNameError},
        {"list", [&] { return errorOf(FileManager::contentsOfDirectory(folder)); },
         kit::FileReadInvalidFileNameError},
        {"list below", [&] { return errorOf(FileManager::subpathsOfDirectory(folder)); },
         kit::FileReadInvalidFileNameError},
        {"attributes", [&] { return errorOf(FileManager::attributesOfItem(nul)); },
         kit::FileReadInvalidFileNameError},
        {"modification date", [&] { return errorOf(FileManager::setModificationDate(nul, kit::Date{0})); },
         kit::FileWriteInvalidFileNameError},
        {"leftover temporaries", [&] { return errorOf(FileManager::removeLeftoverTemporaries(nul)); },
         kit::FileWriteInvalidFileNameError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const kit::Error error = c.run();
        EXPECT_EQ(error.domain, kit::FileErrorDomain);
        EXPECT_EQ(error.code, c.code);
        EXPECT_NE(error.description.find("NUL"), std::string::npos) << error.description;
        EXPECT_EQ(error.description.find('\0'), std::string::npos) << "the NUL is shown, not embedded";
        // The cases share one folder, so this is checked after each of them: an operation that got
        // through would show up as a changed sound or an extra entry.
        EXPECT_EQ(readText(sound), "precious");
        EXPECT_EQ(FileManager::contentsOfDirectory(t.path()).value(), std::vector<std::string>{"Bell.m4r"});
    }
    // fileExists has no error to return, so it answers false, although the path cut at its NUL
    // would name the existing folder.
    EXPECT_FALSE(FileManager::fileExists(t.path() + "/" + std::string(1, '\0')));
    bool isDirectory = false;
    EXPECT_FALSE(FileManager::fileExists(folder, isDirectory));
}

// What a crash between an atomic write and its rename leaves: "." + name + "." + six letters or digits.
TEST(FileManager, LeftoverTemporariesOfOneFileAreRemovedAndNothingElse) {
    TempFolder t;
    // Near misses that must survive. The target's own name starts with a dot, so its temporaries
    // start with two, and one wrong character or a suffix one letter too short or too long is
    // enough to be left alone.
    const std::vector<std::string> kept = {
        ".baseArchive",             // the file itself
        ".baseArchive.unreadable",  // an archive kept aside
        "..baseArchive.AB12c",      // five letters
        "..baseArchive.AB12cd7",    // seven
        "..baseArchive.AB-2cd",     // not mkostemp's letters
        "..Saved.plist.AB12cd",     // another file's
    };
    for (const auto& name : kept) t.write(name, "kept");
    t.write("..baseArchive.Zz09aB", "a whole archive that was never renamed");
    t.write("..baseArchive.q1W2e3", "and another");
    // The name has the right form, with six letters at the end, but it belongs to a folder, and
    // only files are removed.
    ASSERT_EQ(::mkdir((t / "..baseArchive.FOLDER").c_str(), 0755), 0);

    auto removed = FileManager::removeLeftoverTemporaries(t / ".baseArchive");
    ASSERT_TRUE(removed) << removed.error().toString();
    // The removed names come back without their folder and in byte order, where the capital Z
    // sorts before q.
    EXPECT_EQ(*removed, (std::vector<std::string>{"..baseArchive.Zz09aB", "..baseArchive.q1W2e3"}));
    std::vector<std::string> left = kept;
    left.push_back("..baseArchive.FOLDER");
    // The kept names above are grouped by reason, so they are sorted to match the order of the
    // directory listing.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(FileManager::contentsOfDirectory(t.path()).value(), left);

    // Nothing to remove, and a folder that is not there.
    EXPECT_TRUE(FileManager::removeLeftoverTemporaries(t / "absent").value().empty());
    // A file with no leftovers is a success with an empty list, whereas a folder that cannot be
    // listed is an error.
    EXPECT_FALSE(FileManager::removeLeftoverTemporaries(t / "no-folder/file"));
}

// A temporary beside a file is read back as that file's: the name made is the name recognised, with the
// target's permissions (its owner always reads and writes it) or the mode asked for, and a name one
// character away from the form is nobody's.
TEST(FileManager, ATemporaryBesideAFileIsReadBackAsItsTargets) {
    TempFolder t;
    t.write("Bell.m4r", "a ringtone");
    ::chmod((t / "Bell.m4r").c_str(), 0640);
    t.write("Locked.m4r", "a ringtone someone made unreadable");
    ::chmod((t / "Locked.m4r").c_str(), 0);
    t.write("Shown.m4r", "a ringtone for everyone");
    ::chmod((t / "Shown.m4r").c_str(), 0);
    // An asked mode wins over the target's: Bell.m4r has 0640 but gets 0604 on request. Otherwise
    // the target's mode is taken with owner read and write added, so 0 becomes 0600, and a target
    // that does not exist gives 0644.
    struct ModeCase {
        std::string target;
        std::optional<mode_t> asked;
        mode_t mode;
    };
    for (const auto& [target, asked, mode] :
         {ModeCase{"Bell.m4r", std::nullopt, 0640}, ModeCase{"new.m4a", std::nullopt, 0644},
          ModeCase{"Locked.m4r", std::nullopt, 0600}, ModeCase{"Shown.m4r", 0644, 0644},
          ModeCase{"Bell.m4r", 0604, 0604}}) {
        SCOPED_TRACE(target);
        auto temporary = FileManager::createTemporaryBeside(t / target, asked);
        ASSERT_TRUE(temporary) << temporary.error().toString();
        struct stat info {};
        // The mode is read through the returned descriptor, which also shows that the descriptor
        // is open. The caller owns both it and the file, so the test closes the one and unlinks
        // the other.
        ASSERT_EQ(::fstat(temporary->fd, &info), 0);
        EXPECT_EQ(info.st_mode & 0777, mode);
        ::close(temporary->fd);
        const std::string name = temporary->path.substr(temporary->path.rfind('/') + 1);
        EXPECT_EQ(temporary->path, t / name);
        EXPECT_EQ(FileManager::temporaryTargetName(name), target);
        ::unlink(temporary->path.c_str());
    }
    // These paths end in an empty name, a dot or two dots, so there is no file name to build a
    // temporary's name from.
    for (const std::string& folder : {t / "", t / ".", t / ".."}) {
        auto refused = FileManager::createTemporaryBeside(folder);
        ASSERT_FALSE(refused) << folder;
        EXPECT_EQ(refused.error().code, 514) << folder;
    }

    struct Case {
        const char* name;
        std::optional<std::string> target;
    };
    // The form is a dot, a name that is not empty, a dot, and six ASCII letters or digits. In
    // ..Xy12Zw nothing is left for the name, and .a_Xy12Zw lacks the second dot. The last row ends
    // in a two-byte letter: its suffix is six bytes long but not made of ASCII letters.
    const Case cases[] = {
        {".a.Xy12Zw", "a"},      {"..m4r.Xy12Zw", ".m4r"}, {".Bell 01.m4r.000000", "Bell 01.m4r"},
        {"..Xy12Zw", {}},        {".a.Xy12Z", {}},         {".a.Xy12Zw9", {}},
        {".a_Xy12Zw", {}},       {".a.Xy-2Zw", {}},        {"a.m4r.Xy12Zw", {}},
        {".a.Xy12\xc3\xa9", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(FileManager::temporaryTargetName(c.name), c.target) << c.name;
}

// The file-size limit makes the write itself fail even for a privileged user, as a full disk would.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        // Going over the limit raises SIGXFSZ, which ends the process by default. Once it is
        // ignored, the write returns an error instead, so this has to come before the limit is
        // lowered.
        m_savedHandler = ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_saved;
        // Only the soft limit changes. The hard one stays as saved, which lets the destructor
        // raise the soft limit again without privileges.
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        ::signal(SIGXFSZ, m_savedHandler);
    }

private:
    rlimit m_saved{};
    sighandler_t m_savedHandler;
};

TEST(FileManager, FailedWriteLeavesTheOldFileIntact) {
    TempFolder t;
    t.write("store.plist", "precious");
    {
        // The 65536 bytes to write go well past 4096, so the failure comes while the temporary is
        // being filled, before any rename. The block ends the limit before the checks that follow.
        FileSizeLimit limit(4096);
        auto written = FileManager::writeAtomically(t / "store.plist", std::string(64 * 1024, 'x'));
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().code, 512) << written.error().description;
    }
    EXPECT_EQ(readText(t / "store.plist"), "precious");
    EXPECT_EQ(FileManager::contentsOfDirectory(t.path()).value(), std::vector<std::string>{"store.plist"});

    // With mode 0500 no new entry can be made in the folder, so the temporary cannot be created
    // there. The mode is put back before the assertions, since a failed ASSERT leaves the test at
    // once.
    if (::geteuid() != 0) {  // permissions do not stop a privileged user
        ::chmod(t.path().c_str(), 0500);
        auto written = FileManager::writeAtomically(t / "store.plist", std::string("other"));
        ::chmod(t.path().c_str(), 0700);
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().code, 513);
        EXPECT_EQ(readText(t / "store.plist"), "precious");
    }
}

TEST(Sandbox, HomeHoldsTheStandardFolders) {
    TempFolder t;
    // The home is shared state, and this folder does not exist yet: the test does not create it,
    // so the folders found below were made by Sandbox.
    kit::Sandbox::setHome(t / "home");
    EXPECT_EQ(kit::Sandbox::documentsPath(), t / "home/Documents");
    EXPECT_EQ(kit::Sandbox::cachesPath(), t / "home/Library/Caches");
    for (const auto& folder : {kit::Sandbox::documentsPath(), kit::Sandbox::libraryPath(),
                               kit::Sandbox::cachesPath(), kit::Sandbox::preferencesPath(),
                               kit::Sandbox::tmpPath(), kit::Sandbox::appGroupPath("group.com.tunavo")}) {
        bool isDirectory = false;
        // The order matters: fileExists fills isDirectory before the right side of && reads it.
        EXPECT_TRUE(FileManager::fileExists(folder, isDirectory) && isDirectory) << folder;
    }
    EXPECT_EQ(kit::Sandbox::appGroupPath("group.com.tunavo"), t / "home/AppGroups/group.com.tunavo");
}

TEST(Sandbox, JoinPutsExactlyOneSlashBetweenTheParts) {
    struct Case {
        const char* folder;
        const char* name;
        const char* joined;
    };
    // Slashes are trimmed where the parts meet and at the end of the name, so "/a//" and "//b/"
    // give "/a/b", while those inside a name stay. An empty part adds no slash, and the root stays
    // a root: "/" and "b" give "/b".
    const Case cases[] = {
        {"/a", "b", "/a/b"}, {"/a/", "b", "/a/b"}, {"/a", "/b", "/a/b"}, {"/a//", "//b/", "/a/b"},
        {"/", "b", "/b"},    {"", "b", "b"},       {"/a", "", "/a"},     {"a", "b/c.txt", "a/b/c.txt"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kit::Sandbox::join(c.folder, c.name), c.joined) << c.folder << " + " << c.name;
    }
}

}  // namespace
