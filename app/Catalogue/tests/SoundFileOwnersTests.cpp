#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "app/Catalogue/SoundFileOwners.h"
#include "app/Catalogue/tests/CatalogueTestSupport.h"
#include "kit/base/Log.h"

namespace tunavo {
namespace {

using namespace tunavo::testing;

std::string ledgerPath(const TemporaryHome& home) {
    return home.path() + "/Library/" + SoundFileOwners::FileName;
}

std::string contentsOf(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The ledger reads only the lines its writer writes: an ID within int32 in its shortest decimal form, a tab,
// a name without one. Each line it reads, noting the same owner in a fresh Library writes back byte for byte,
// so a ledger read and added to never changes a claim it holds.
TEST(SoundFileOwners, ReadsTheLinesItWritesAndNoOther) {
    struct Case {
        const char* name;
        std::string line;  // without its end
        std::optional<int32_t> owner;
    };
    const std::string bell = "\tBell.m4r";
    const std::vector<Case> cases = {
        {"a plain ID", "7" + bell, 7},
        {"the largest ID", "2147483647" + bell, INT32_MAX},
        {"one past the largest", "2147483648" + bell, std::nullopt},
        {"the smallest ID", "-2147483648" + bell, INT32_MIN},
        {"one past the smallest", "-2147483649" + bell, std::nullopt},
        {"far past the largest", "99999999999999999999" + bell, std::nullopt},
        {"zero", "0" + bell, 0},
        {"a leading zero: written back as 7", "07" + bell, std::nullopt},
        {"minus zero: written back as 0", "-0" + bell, std::nullopt},
        {"a plus sign", "+7" + bell, std::nullopt},
        {"a blank before the ID", " 7" + bell, std::nullopt},
        {"a blank after the ID", "7 " + bell, std::nullopt},
        {"a name holding a tab", "7\tBell\t.m4r", std::nullopt},
        {"a name ending in a tab", "7\tBell.m4r\t", std::nullopt},
        {"no name", "7\t", std::nullopt},
        {"no tab", "7 Bell.m4r", std::nullopt},
        {"a name of one byte", "7\tB", 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto owners = SoundFileOwners::parse(c.line + "\n");
        if (!c.owner) {
            EXPECT_TRUE(owners.empty());
            continue;
        }
        ASSERT_EQ(owners.size(), 1u);
        const auto& [name, id] = *owners.begin();
        EXPECT_EQ(id, *c.owner);
        TemporaryHome home;
        EXPECT_TRUE(SoundFileOwners::noteOwner(name, id));
        EXPECT_EQ(contentsOf(ledgerPath(home)), c.line + "\n") << "written back as it was read";
    }
}

// A name its line could not hold is not noted: written, it would read back as another name's line.
TEST(SoundFileOwners, NamesALineCannotHoldAreNotNoted) {
    TemporaryHome home;
    for (const std::string name : {"", "Bell\t.m4r", "Bell\n7\tGong.m4r"}) {
        SCOPED_TRACE(name);
        kit::LogCapture log;
        EXPECT_FALSE(SoundFileOwners::noteOwner(name, 7));
        EXPECT_TRUE(log.contains("SoundFileOwners: a name holding a tab or line break is not noted"));
        EXPECT_EQ(SoundFileOwners::ownerOf(name), std::nullopt);
    }
    EXPECT_EQ(SoundFileOwners::ownerOf("Gong.m4r"), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(ledgerPath(home)));
}

// The ledger is read up to MaxBytes: a last line that ends on the limit is read; one byte more cuts it,
// and a line cut is passed over as one cut short, while the lines before it stand.
TEST(SoundFileOwners, ReadsTheLedgerUpToItsLimit) {
    const std::string first = "4\tFirst.m4r\n";
    const std::string last = "5\tLast.m4r\n";
    for (const uint64_t size : {SoundFileOwners::MaxBytes, SoundFileOwners::MaxBytes + 1}) {
        SCOPED_TRACE(size);
        TemporaryHome home;
        std::filesystem::create_directories(home.path() + "/Library");
        {
            // Between them a line of no note (it has no tab) fills the ledger to the size.
            std::ofstream ledger(ledgerPath(home), std::ios::binary);
            ledger << first << std::string(size - first.size() - last.size() - 1, 'x') << '\n' << last;
        }
        ASSERT_EQ(std::filesystem::file_size(ledgerPath(home)), size);
        const bool over = size > SoundFileOwners::MaxBytes;
        kit::LogCapture log;
        EXPECT_EQ(SoundFileOwners::ownerOf("First.m4r"), 4);
        EXPECT_EQ(SoundFileOwners::ownerOf("Last.m4r"), over ? std::nullopt : std::optional<int32_t>(5));
        EXPECT_EQ(log.contains("SoundFileOwners: only the first 16777216 bytes of the ledger are read"),
                  over);
    }
}

}  // namespace
}  // namespace tunavo
