// Files as the server sends them: every placeholder replaced wherever it stands (also across the pieces a
// file is read in) for any window of what is sent, and the one range of bytes this server honours.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/TestFiles.h"
#include "tools/content-server/ServedFile.h"

namespace tunavo::content {
namespace {

// The reference: a plain search and replace, from the front, of places that do not overlap.
std::string searchAndReplace(const std::string& text, const std::string& from, const std::string& to) {
    std::string out;
    size_t done = 0;
    for (size_t at = text.find(from); !from.empty() && at != std::string::npos; at = text.find(from, done)) {
        out += text.substr(done, at - done) + to;
        done = at + from.size();
    }
    return out + text.substr(done);
}

// Everything sent, read in windows of the given size.
std::string readAll(const ServedFile& file, size_t window) {
    std::string out;
    std::vector<char> buffer(window);
    for (;;) {
        const ssize_t got = file.read(out.size(), buffer.data(), window);
        if (got <= 0) {
            EXPECT_EQ(got, 0) << "a read error at " << out.size();
            return out;
        }
        out.append(buffer.data(), size_t(got));
    }
}

TEST(ServedFile, EveryWindowOfWhatIsSentIsTheFileWithItsPlaceholdersReplaced) {
    const std::string placeholder = "{server}";
    const std::string address = "http://127.0.0.1:54321";
    struct Case {
        std::string name;
        std::string text;
        std::string replacement;
    };
    std::vector<Case> cases = {
        {"at both ends", "{server}/a b/{server}", address},
        {"back to back", "x{server}{server}y", address},
        {"beside partial ones", "{serv{server}er}{server", address},
        {"only a placeholder", "{server}", address},
        {"none", "<root/>", address},
        {"empty", "", address},
        {"a shorter replacement", "a{server}b{server}{server}c", "@"},
        {"an empty replacement", "a{server}b{server}", ""},
    };
    // A feed of some 600 KB with a placeholder every 137 bytes, and files whose one placeholder stands at
    // each place around the end of the first piece read from disk (256 KB).
    std::string feed;
    while (feed.size() < 600 * 1024)
        feed += "<s u=\"{server}/sounds/" + std::to_string(feed.size()) + ".m4r\"/>\n";
    cases.push_back({"a feed", feed, address});
    for (int shift = -9; shift <= 1; ++shift) {
        cases.push_back({"a placeholder at the first piece's end " + std::to_string(shift),
                         std::string(size_t(256 * 1024 + shift), 'x') + placeholder + "yyy", address});
    }
    const kit::testing::TemporaryFolder folder("tunavo-served-file");
    const auto root = std::filesystem::canonical(folder.path());
    RenderedFiles rendered;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = folder / "file";
        kit::testing::writeText(path, c.text);
        auto file = ServedFile::open(path, root, placeholder, c.replacement);
        ASSERT_TRUE(file) << file.error().toString();
        const std::string expected = searchAndReplace(c.text, placeholder, c.replacement);
        ASSERT_EQ((*file)->size(), expected.size());
        auto kept = rendered.get(path, root, placeholder, c.replacement);
        ASSERT_TRUE(kept && *kept) << "kept whole";
        EXPECT_EQ(**kept, expected);
        for (size_t window : {size_t(1), size_t(7), size_t(4096), size_t(300 * 1024)}) {
            if (window == 1 && expected.size() > 4096) continue;
            EXPECT_EQ(readAll(**file, window), expected) << "window " << window;
        }
        // Windows that start anywhere: inside a replacement, at one, just past one.
        for (size_t offset = 0; offset < expected.size(); offset += expected.size() / 37 + 1) {
            std::string piece(64, '\0');
            const ssize_t got = (*file)->read(offset, piece.data(), piece.size());
            ASSERT_GT(got, 0) << offset;
            EXPECT_EQ(piece.substr(0, size_t(got)), expected.substr(offset, size_t(got))) << offset;
        }
    }
}

TEST(ServedFile, AFileCutShortAfterOpeningIsAReadErrorNotMadeUpBytes) {
    kit::testing::TemporaryFolder folder("tunavo-served-file-cut");
    const auto path = folder / "sound";
    kit::testing::writeText(path, std::string(10000, 's'));
    const auto root = std::filesystem::canonical(folder.path());
    auto file = ServedFile::open(path, root);
    ASSERT_TRUE(file);
    std::filesystem::resize_file(path, 4000);
    char buffer[8192];
    EXPECT_EQ((*file)->read(0, buffer, 4000), 4000);
    EXPECT_EQ((*file)->read(4000, buffer, sizeof buffer), -1);
    EXPECT_FALSE(ServedFile::open(folder / "missing", root));
    EXPECT_FALSE(ServedFile::open(folder.path(), root)) << "a folder is not served";
}

// A file kept with its replacements is read again once it changes on disk (a new length, the same length
// with other bytes, another file under its name), and each replacement keeps its own; a file up to the
// bound is kept, one byte more is not (and is read as it goes out instead).
TEST(RenderedFiles, AKeptFileFollowsItsChangesOnDiskUpToItsBound) {
    const kit::testing::TemporaryFolder folder("tunavo-rendered-files");
    const auto path = folder / "items.xml";
    const auto root = std::filesystem::canonical(folder.path());
    RenderedFiles rendered;
    const auto get = [&](const std::string& replacement) -> std::string {
        auto kept = rendered.get(path, root, "{s}", replacement);
        if (!kept || !*kept) return "(none)";
        return **kept;
    };
    kit::testing::writeText(path, "a{s}b");
    EXPECT_EQ(get("X"), "aXb");
    EXPECT_EQ(get("YY"), "aYYb");
    kit::testing::writeText(path, "a{s}bc");
    EXPECT_EQ(get("X"), "aXbc");
    // The same length, other bytes: told by the time of the change (set apart here, as the system's clock
    // for files may not move between two quick writes).
    const auto changed = std::filesystem::last_write_time(path);
    kit::testing::writeText(path, "z{s}yx");
    std::filesystem::last_write_time(path, changed + std::chrono::seconds(1));
    EXPECT_EQ(get("X"), "zXyx");
    kit::testing::writeText(folder / "other", "{s}");
    std::filesystem::rename(folder / "other", path);
    EXPECT_EQ(get("X"), "X");
    EXPECT_EQ(get("YY"), "YY");

    std::filesystem::resize_file(path, RenderedFiles::MaxKeptBytes);
    auto kept = rendered.get(path, root, "{s}", "X");
    ASSERT_TRUE(kept && *kept) << "at the bound a file is kept";
    EXPECT_EQ((*kept)->size(), RenderedFiles::MaxKeptBytes - 3 + 1);
    std::filesystem::resize_file(path, RenderedFiles::MaxKeptBytes + 1);
    kept = rendered.get(path, root, "{s}", "X");
    ASSERT_TRUE(kept);
    EXPECT_FALSE(*kept) << "past the bound a file is not kept";
    EXPECT_FALSE(rendered.get(folder / "missing", root, "{s}", "X"));
    std::filesystem::create_symlink(path, folder / "link");
    const kit::testing::TemporaryFolder elsewhere("tunavo-rendered-files-elsewhere");
    EXPECT_FALSE(rendered.get(folder / "link", std::filesystem::canonical(elsewhere.path()), "{s}", "X"))
        << "a file outside";
}

// An end past the file is cut at its end however large, past 64 bits too; a start past it cannot be met.
TEST(ServedFile, OneRangeIsHonouredSeveralOrUnreadableOnesGetTheWholeFile) {
    using Kind = RangeChoice::Kind;
    const struct {
        std::string header;
        uint64_t size;
        Kind kind;
        uint64_t first;
        uint64_t length;
    } cases[] = {
        {"bytes=0-9", 100, Kind::Part, 0, 10},
        {"bytes=99-99", 100, Kind::Part, 99, 1},
        {"bytes=90-", 100, Kind::Part, 90, 10},
        {"bytes=50-1000", 100, Kind::Part, 50, 50},
        {"bytes=0-99", 100, Kind::Part, 0, 100},
        {"bytes=-10", 100, Kind::Part, 90, 10},
        {"bytes=-100", 100, Kind::Part, 0, 100},
        {"bytes=-200", 100, Kind::Part, 0, 100},
        {"BYTES=0-9", 100, Kind::Part, 0, 10},
        {"bytes=100-", 100, Kind::Unsatisfiable, 0, 0},
        {"bytes=100-200", 100, Kind::Unsatisfiable, 0, 0},
        {"bytes=-0", 100, Kind::Unsatisfiable, 0, 0},
        {"bytes=0-", 0, Kind::Unsatisfiable, 0, 0},
        {"bytes=0-0,2-3", 100, Kind::Whole, 0, 0},
        {"bytes=0-99,0-99,0-99", 100, Kind::Whole, 0, 0},
        {"bytes=9-0", 100, Kind::Whole, 0, 0},
        {"bytes=a-b", 100, Kind::Whole, 0, 0},
        {"bytes=-", 100, Kind::Whole, 0, 0},
        {"bytes=5", 100, Kind::Whole, 0, 0},
        {"bytes=0-9223372036854775807", 100, Kind::Part, 0, 100},
        {"bytes=0-18446744073709551615", 100, Kind::Part, 0, 100},
        {"bytes=0-18446744073709551616", 100, Kind::Part, 0, 100},
        {"bytes=5-99999999999999999999999999", 100, Kind::Part, 5, 95},
        {"bytes=-18446744073709551616", 100, Kind::Part, 0, 100},
        {"bytes=18446744073709551616-", 100, Kind::Unsatisfiable, 0, 0},
        {"bytes=18446744073709551616-5", 100, Kind::Whole, 0, 0},
        {"bytes=0-1e3", 100, Kind::Whole, 0, 0},
        {"bytes=+0-9", 100, Kind::Whole, 0, 0},
        {"items=0-9", 100, Kind::Whole, 0, 0},
        {"", 100, Kind::Whole, 0, 0},
    };
    for (const auto& c : cases) {
        const RangeChoice choice = chooseRange(c.header, c.size);
        EXPECT_EQ(choice.kind, c.kind) << c.header << " of " << c.size;
        if (c.kind != Kind::Part) continue;
        EXPECT_EQ(choice.first, c.first) << c.header;
        EXPECT_EQ(choice.length, c.length) << c.header;
    }
}

}  // namespace
}  // namespace tunavo::content
