/*
 * Builds zip archives in memory with minizip and checks what LMZipArchive::lastEntryData gives
 * back for them. One good archive must yield its final entry byte for byte, while damaged,
 * encrypted, oversized or empty input must all end in the same error. The damaged cases start from
 * a good archive and change single bytes found through its central directory. The last test checks
 * that an entry's name never becomes a path on disk.
 */
#include <gtest/gtest.h>
#include <minizip/zip.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/Lumora/LMZipArchive.h"
#include "tests/support/TestFiles.h"

using namespace tunavo;

namespace {

struct Entry {
    // A null password makes minizip store the entry unencrypted.
    std::string name;
    std::string content;
    const char* password = nullptr;
};

// A zip archive written by minizip into a temporary file, returned as bytes.
kit::Data makeZip(const std::vector<Entry>& entries) {
    kit::testing::TemporaryFolder folder("lumora-zip");
    const std::string path = folder.path() + "/fixture.zip";
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    EXPECT_NE(zip, nullptr);
    for (const Entry& entry : entries) {
        zip_fileinfo info{};
        // minizip mixes this CRC into the encryption header when a password is given, so it must
        // be known before the content is written.
        const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(entry.content.data()),
                                static_cast<uInt>(entry.content.size()));
        int opened = zipOpenNewFileInZip3_64(zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                             Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                             Z_DEFAULT_STRATEGY, entry.password, crc, 0);
        EXPECT_EQ(opened, ZIP_OK);
        EXPECT_EQ(zipWriteInFileInZip(zip, entry.content.data(), static_cast<unsigned>(entry.content.size())),
                  ZIP_OK);
        EXPECT_EQ(zipCloseFileInZip(zip), ZIP_OK);
    }
    // Closing writes the central directory, so the file can be read back only after this. With no
    // entries it holds just the end record.
    EXPECT_EQ(zipClose(zip, nullptr), ZIP_OK);
    const std::string text = kit::testing::readText(path);
    return kit::Data(text.begin(), text.end());
}

// The offset of the central directory's first byte (its signature "PK\1\2").
size_t centralDirectoryOffset(const kit::Data& zip) {
    // An archive without entries gives zip.size(), so callers that index from the result must pass
    // one with an entry.
    for (size_t i = 0; i + 4 <= zip.size(); ++i) {
        if (zip[i] == 'P' && zip[i + 1] == 'K' && zip[i + 2] == 1 && zip[i + 3] == 2) return i;
    }
    return zip.size();
}

}  // namespace

TEST(LMZipArchive, TheLastEntryIsReadWhole) {
    // 70000 bytes exceed 64 KiB, so a reader that stopped after one buffer of that size would
    // return too little.
    const std::string last(70000, 'z');
    auto bytes = LMZipArchive::lastEntryData(
        makeZip({{"first.txt", "first"}, {"second.txt", "middle"}, {"last.txt", last}}));
    ASSERT_TRUE(bytes.has_value()) << bytes.error().toString();
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), last);
}

TEST(LMZipArchive, RefusesWhatIsNotOneGoodLastEntry) {
    std::string page(5000, 'a');
    page += "payload";
    const kit::Data good = makeZip({{"page.txt", page}});
    struct Case {
        const char* name;
        kit::Data archive;
    };
    std::vector<Case> cases;
    cases.push_back({"no entry", makeZip({})});
    cases.push_back({"not a zip", kit::Data{'h', 'e', 'l', 'l', 'o'}});
    cases.push_back({"empty bytes", kit::Data{}});
    {
        // The CRC-32 of the central directory entry (16 bytes after its signature) no longer matches.
        kit::Data flipped = good;
        // XOR with 0xFF changes every bit of that byte, so the stored CRC is sure to differ.
        flipped[centralDirectoryOffset(flipped) + 16] ^= 0xFF;
        cases.push_back({"flipped CRC", flipped});
    }
    {
        // The end record sits at the tail of a zip, so the front half has none.
        kit::Data cut(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
        cases.push_back({"cut short", cut});
    }
    cases.push_back({"encrypted", makeZip({{"page.txt", "secret", "password"}})});
    cases.push_back(
        {"over the cap", makeZip({{"big.txt", std::string(LMZipArchive::MaximumEntrySize + 1, '0')}})});
    {
        // The entry declares a size other than what it inflates to (8 bytes on from the CRC).
        kit::Data resized = good;
        // The page is 5007 bytes, low byte 0x8F; flipping its lowest bit declares 5006.
        resized[centralDirectoryOffset(resized) + 24] ^= 0x01;
        cases.push_back({"declared size differs", resized});
    }
    for (const Case& c : cases) {
        auto bytes = LMZipArchive::lastEntryData(c.archive);
        ASSERT_FALSE(bytes.has_value()) << c.name;
        EXPECT_EQ(bytes.error().domain, "NSURLErrorDomain") << c.name;
        EXPECT_EQ(bytes.error().code, -1017) << c.name;
    }
}

TEST(LMZipArchive, AnEntryNameThatClimbsOutIsOnlyAName) {
    kit::testing::TemporaryFolder folder("lumora-zip-cwd");
    const auto previous = std::filesystem::current_path();
    std::filesystem::create_directories(folder.path() + "/inner");
    std::filesystem::current_path(folder.path() + "/inner");
    auto bytes = LMZipArchive::lastEntryData(makeZip({{"../x", "outside"}}));
    // Restored before the assertions, because a failing ASSERT returns at once and would leave
    // later tests in this folder.
    std::filesystem::current_path(previous);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "outside");
    EXPECT_FALSE(std::filesystem::exists(folder.path() + "/x"));
    EXPECT_TRUE(std::filesystem::is_empty(folder.path() + "/inner"));
}
