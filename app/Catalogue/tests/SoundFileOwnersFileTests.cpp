// What the launch does with whatever stands at the record's place in Library: a record it can read is
// believed; anything else is kept aside, under a name nothing held, and a fresh, readable record is written.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/Catalogue/Sound.h"
#include "app/Catalogue/SoundFileOwners.h"
#include "app/Catalogue/SoundFileOwnersFile.h"
#include "app/Catalogue/tests/CatalogueTestSupport.h"
#include "kit/crypto/Sha256.h"
#include "kit/foundation/system/Sandbox.h"
#include "tests/support/TestFiles.h"

namespace tunavo {
namespace {

using namespace tunavo::testing;
namespace fs = std::filesystem;
using Hold = SoundFileOwners::Hold;

// Past it a launch that waits on what stands at the record's place is taken for one that never ends.
constexpr auto HungLaunch = std::chrono::seconds(60);

std::string placeOf(const TemporaryHome& home) {
    return home.path() + "/Library/" + SoundFileOwners::FileName;
}

std::string asideOf(const TemporaryHome& home, int number) {
    return placeOf(home) + std::string(SoundFileOwnersFile::SetAsideMark) + std::to_string(number);
}

std::string recordText(const std::string& body) {
    return std::string(SoundFileOwners::Heading) + " " + kit::crypto::Sha256::hexDigest(body) + "\n" + body;
}

fs::file_type kindAt(const std::string& path) {
    std::error_code ignored;
    return fs::symlink_status(path, ignored).type();
}

mode_t modeAt(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// Runs `step` on a thread of its own and waits until it has returned. A step still waiting at HungLaunch
// fails the test; a pipe at the place is then opened for writing too, which lets a reader blocked on it
// go, so the test ends either way.
template <class Step>
auto withinDeadline(const std::string& place, Step step) -> decltype(step()) {
    auto done = std::async(std::launch::async, step);
    if (done.wait_for(HungLaunch) != std::future_status::ready) {
        ADD_FAILURE() << "still waiting on " << place << " after " << HungLaunch.count() << " s";
        const int release = ::open(place.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        done.wait();
        if (release >= 0) ::close(release);
    }
    return done.get();
}

// Each kind of thing that can stand at the record's place: how it is put there, the kind it is, and what
// of it must still be found where it is kept aside.
struct Planted {
    const char* name;
    std::function<void(const std::string& place)> plant;
    fs::file_type kind;
    std::function<void(const std::string& aside)> kept;
    int64_t refusal;              // the code load returns, in SoundFileOwnersFile's domain or the record's
    bool asideNameTaken = false;  // something is at the first name aside already
};

void plantRecordFile(const std::string& place, const std::string& text, mode_t mode) {
    kit::testing::writeText(place, text);
    ASSERT_EQ(::chmod(place.c_str(), mode), 0) << std::strerror(errno);
}

void plantSizedFile(const std::string& place, uint64_t size) {
    fs::create_directories(fs::path(place).parent_path());
    const int file = ::open(place.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(file, 0) << std::strerror(errno);
    EXPECT_EQ(::ftruncate(file, static_cast<off_t>(size)), 0) << std::strerror(errno);
    ::close(file);
}

void expectFileAside(const std::string& aside, const std::string& text, mode_t mode) {
    EXPECT_EQ(modeAt(aside), mode);
    ::chmod(aside.c_str(), 0600);  // to read it back here, whoever runs the test
    EXPECT_EQ(kit::testing::readText(aside), text);
}

// The launch meets each kind in the record's place with no sound file to adopt: it does not wait, keeps
// the thing as it was under a name of its own that nothing held, never over what holds the first such
// name, and writes a fresh record there anyway (mode 0644, whatever the thing's mode was), which the next
// launch reads without setting anything aside.
TEST(SoundFileOwnersPlace, WhateverIsNoRecordIsKeptAsideAndAFreshRecordWrittenAtLaunch) {
    const std::string good = recordText("9\tGong.m4r\n");
    const std::string garbage = "\x01 not a record\n\t\t";
    const int64_t notRegular = SoundFileOwnersFile::NotRegularError;
    const std::vector<Planted> cases = {
        {"a folder, with what it holds",
         [](const std::string& place) { kit::testing::writeText(place + "/inside.m4r", "kept"); },
         fs::file_type::directory,
         [](const std::string& aside) { EXPECT_EQ(kit::testing::readText(aside + "/inside.m4r"), "kept"); },
         notRegular, true},
        {"a pipe no one writes to",
         [](const std::string& place) {
             fs::create_directories(fs::path(place).parent_path());
             ASSERT_EQ(::mkfifo(place.c_str(), 0644), 0) << std::strerror(errno);
         },
         fs::file_type::fifo, [](const std::string&) {}, notRegular},
        {"a link to /dev/zero",
         [](const std::string& place) {
             fs::create_directories(fs::path(place).parent_path());
             fs::create_symlink("/dev/zero", place);
         },
         fs::file_type::symlink,
         [](const std::string& aside) { EXPECT_EQ(fs::read_symlink(aside), "/dev/zero"); }, notRegular, true},
        {"a link to a good record",
         [&good](const std::string& place) {
             const fs::path target = fs::path(place).parent_path() / "a good record";
             kit::testing::writeText(target, good);
             fs::create_symlink(target, place);
         },
         fs::file_type::symlink,
         [&good](const std::string& aside) {
             EXPECT_EQ(kit::testing::readText(fs::read_symlink(aside).string()), good);
         },
         notRegular},
        {"a socket",
         [](const std::string& place) {
             fs::create_directories(fs::path(place).parent_path());
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             ASSERT_LT(place.size(), sizeof address.sun_path) << "the test's home path is too long";
             std::memcpy(address.sun_path, place.c_str(), place.size() + 1);
             const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
             ASSERT_GE(server, 0) << std::strerror(errno);
             EXPECT_EQ(::bind(server, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0)
                 << std::strerror(errno);
             ::close(server);
         },
         fs::file_type::socket, [](const std::string&) {}, notRegular},
        {"a good record its owner may not read (mode 000)",
         [&good](const std::string& place) { plantRecordFile(place, good, 0); }, fs::file_type::regular,
         [&good](const std::string& aside) { expectFileAside(aside, good, 0); },
         SoundFileOwnersFile::UnreadableError, true},
        {"a damaged record", [&garbage](const std::string& place) { plantRecordFile(place, garbage, 0644); },
         fs::file_type::regular,
         [&garbage](const std::string& aside) { expectFileAside(aside, garbage, 0644); },
         SoundFileOwners::DamagedError},
        {"a damaged record of mode 000",
         [&garbage](const std::string& place) { plantRecordFile(place, garbage, 0); }, fs::file_type::regular,
         [&garbage](const std::string& aside) { expectFileAside(aside, garbage, 0); },
         SoundFileOwnersFile::UnreadableError},
        {"a file one byte over the limit",
         [](const std::string& place) { plantSizedFile(place, SoundFileOwners::MaxBytes + 1); },
         fs::file_type::regular,
         [](const std::string& aside) { EXPECT_EQ(fs::file_size(aside), SoundFileOwners::MaxBytes + 1); },
         SoundFileOwnersFile::TooLargeError},
        {"a file of the limit, read and found no record",
         [](const std::string& place) { plantSizedFile(place, SoundFileOwners::MaxBytes); },
         fs::file_type::regular,
         [](const std::string& aside) { EXPECT_EQ(fs::file_size(aside), SoundFileOwners::MaxBytes); },
         SoundFileOwners::DamagedError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryHome home;
        const std::string place = placeOf(home);
        c.plant(place);
        ASSERT_EQ(kindAt(place), c.kind);
        if (c.asideNameTaken) kit::testing::writeText(asideOf(home, 1), "an earlier record kept aside");
        const std::string aside = asideOf(home, c.asideNameTaken ? 2 : 1);
        std::map<int32_t, std::shared_ptr<Sound>> sounds{{9, makeSound(9, "Gong")}};

        const auto loaded =
            withinDeadline(place, [&sounds] { return SoundFileOwners::load(Sound::fileClaimants(sounds)); });

        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.error().code, c.refusal) << loaded.error().toString();
        EXPECT_EQ(kindAt(aside), c.kind) << "kept aside as it was";
        c.kept(aside);
        if (c.asideNameTaken)
            EXPECT_EQ(kit::testing::readText(asideOf(home, 1)), "an earlier record kept aside");
        EXPECT_EQ(kindAt(asideOf(home, c.asideNameTaken ? 3 : 2)), fs::file_type::not_found);
        ASSERT_EQ(kindAt(place), fs::file_type::regular) << "a fresh record written at launch";
        EXPECT_EQ(modeAt(place), SoundFileOwnersFile::Mode);
        EXPECT_EQ(SoundFileOwners::parse(kit::testing::readText(place)), SoundFileOwners::Record{});
        EXPECT_EQ(SoundFileOwners::holdOf("Gong.m4r", 5), Hold::Free) << "nothing of what was there believed";

        // The next launch reads the fresh record and sets nothing more aside.
        { TemporaryHome elsewhere; }
        kit::Sandbox::setHome(home.path());
        EXPECT_TRUE(SoundFileOwners::load(Sound::fileClaimants(sounds)));
        EXPECT_EQ(kindAt(asideOf(home, c.asideNameTaken ? 3 : 2)), fs::file_type::not_found);
    }
}

// A program that never loads (a tool) reads the record at its first use: it does not wait on a pipe
// either, and the first note writes a record without overwriting what stood there, which is kept aside.
TEST(SoundFileOwnersPlace, TheFirstUseWithoutALaunchKeepsWhatIsThereAsideToo) {
    struct Case {
        const char* name;
        std::function<void(const std::string& place)> plant;
        fs::file_type kind;
    };
    const std::vector<Case> cases = {
        {"a pipe",
         [](const std::string& place) {
             fs::create_directories(fs::path(place).parent_path());
             ASSERT_EQ(::mkfifo(place.c_str(), 0644), 0) << std::strerror(errno);
         },
         fs::file_type::fifo},
        {"a damaged record", [](const std::string& place) { plantRecordFile(place, "garbage\n", 0644); },
         fs::file_type::regular},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryHome home;
        const std::string place = placeOf(home);
        c.plant(place);
        EXPECT_EQ(withinDeadline(place, [] { return SoundFileOwners::holdOf("Gong.m4r", 9); }), Hold::Free);
        ASSERT_TRUE(SoundFileOwners::noteOwner("Gong.m4r", 9));
        EXPECT_EQ(kindAt(asideOf(home, 1)), c.kind);
        if (c.kind == fs::file_type::regular)
            EXPECT_EQ(kit::testing::readText(asideOf(home, 1)), "garbage\n");
        EXPECT_EQ(SoundFileOwners::parse(kit::testing::readText(place)),
                  (SoundFileOwners::Record{{"Gong.m4r", {9, std::nullopt}}}));
    }
}

// A record the app can read is believed whatever its mode, and what replaces it is readable (0644): the
// temporary written is not given the mode of the file it replaces.
TEST(SoundFileOwnersPlace, ARecordIsWrittenReadableWhateverTheModeOfTheOneItReplaces) {
    for (const mode_t mode : {mode_t(0400), mode_t(0600), mode_t(0666)}) {
        SCOPED_TRACE(mode);
        TemporaryHome home;
        plantRecordFile(placeOf(home), recordText("9\tGong.m4r\n"), mode);
        ASSERT_TRUE(SoundFileOwners::load({}));
        EXPECT_EQ(SoundFileOwners::holdOf("Gong.m4r", 9), Hold::Own);
        ASSERT_TRUE(SoundFileOwners::noteOwner("Bell.m4r", 7));
        EXPECT_EQ(modeAt(placeOf(home)), SoundFileOwnersFile::Mode);
        EXPECT_EQ(
            SoundFileOwners::parse(kit::testing::readText(placeOf(home))),
            (SoundFileOwners::Record{{"Bell.m4r", {7, std::nullopt}}, {"Gong.m4r", {9, std::nullopt}}}));
        EXPECT_EQ(kindAt(asideOf(home, 1)), fs::file_type::not_found) << "nothing set aside";
    }
}

}  // namespace
}  // namespace tunavo
