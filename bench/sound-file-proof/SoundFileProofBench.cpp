// The cost of knowing whose a sound's files are, in a sandbox of its own under /tmp:
//   launch   the record of file owners read and the files of Library and Documents it does not name
//            adopted (SoundFileOwners::load), with a catalogue of 20,000 sounds and 1,000 files in
//            Documents: with the record as the last run left it, and with no record (every file adopted);
//   tap      a fetched sound asked for again (SoundDownloader::isSoundOnDevice, what a tap on its row asks
//            first): the first tap of the launch, and the taps after it; with the proof by bytes, also the
//            digest of a 0.7 MB file a first look in a launch computes (the bench's own process keeps
//            the digest of the file it noted, so its first tap does not);
//   claim    the first download of a sound noting its name before its file is written.
// Each figure is the median of the runs, in milliseconds. The same source builds against the tree before
// the proof by bytes (no SoundFiles.h): it then notes names the way that tree does.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/Browsing/SoundDownloader.h"
#include "app/Catalogue/Lists/FolderDispatcher.h"
#include "app/Catalogue/ListsBase.h"
#include "app/Catalogue/SoundFileOwners.h"
#include "bench/support/ChildProcess.h"
#include "kit/foundation/system/Sandbox.h"
#if __has_include("app/Catalogue/SoundFiles.h")
#include "app/Catalogue/SoundFiles.h"
#define PROOF_BY_BYTES 1
#endif

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using tunavo::bench::median;

constexpr int CatalogueSounds = 20000;
constexpr int DocumentsFiles = 1000;
constexpr int Runs = 9;
constexpr size_t SoundBytes = 700 * 1024;  // a 40-second ringtone as the application makes it

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void writeFile(const fs::path& path, size_t bytes, char fill) {
    fs::create_directories(path.parent_path());
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return;
    const std::string block(64 * 1024, fill);
    for (size_t left = bytes; left > 0;) {
        const size_t part = std::min(left, block.size());
        std::fwrite(block.data(), 1, part, file);
        left -= part;
    }
    std::fclose(file);
}

std::shared_ptr<tunavo::Sound> makeSound(int id) {
    auto sound = tunavo::Sound::create();
    char number[16];
    std::snprintf(number, sizeof number, "%06d", id);
    sound->setID(id);
    sound->setTitle(std::string("Sound number ") + number);
    sound->setUrl(std::string("http://127.0.0.1:9/sounds/") + number + ".m4r");
    return sound;
}

// The sound's file written into Library and noted for it, as its download leaves it.
void fetched(const tunavo::Sound& sound) {
#ifdef PROOF_BY_BYTES
    const auto name = tunavo::SoundFiles::claimDownloadName(sound);
    const fs::path path = fs::path(kit::Sandbox::libraryPath()) / *name;
#else
    (void)sound.claimFileName();
    const fs::path path = *sound.soundLibraryPath();
#endif
    writeFile(path, SoundBytes, 'a');
#ifdef PROOF_BY_BYTES
    (void)tunavo::SoundFileOwners::noteBytes(*name, *sound.ID(),
                                             *tunavo::SoundFileOwners::bytesOf(path, *sound.ID()));
#endif
}

}  // namespace

int main() {
    const fs::path home =
        fs::temp_directory_path() / ("sound-file-proof-bench-" + std::to_string(::getpid()));
    fs::create_directories(home / "Documents");
    kit::Sandbox::setHome(home.string());
    auto store = tunavo::ListsBase::create();
    for (int id = 1; id <= CatalogueSounds; ++id) store->addSound(makeSound(id));
    auto dispatcher = tunavo::FolderDispatcher::create();
    dispatcher->setBase(store);
    // The files in Documents: saved sounds of the catalogue, under their titles.
    for (int id = 1; id <= DocumentsFiles; ++id)
        writeFile(home / "Documents" / (*store->soundList().at(id)->fileName()), 4096, 'd');

    std::vector<double> cold, warm, claims, firstTaps, laterTaps, digests;
    for (int run = 0; run < Runs; ++run) {
        fs::remove(home / "Library" / tunavo::SoundFileOwners::FileName);
        auto start = Clock::now();
        (void)tunavo::SoundFileOwners::load(tunavo::Sound::fileClaimants(store->soundList()));
        cold.push_back(millisecondsSince(start));
        start = Clock::now();
        (void)tunavo::SoundFileOwners::load(tunavo::Sound::fileClaimants(store->soundList()));
        warm.push_back(millisecondsSince(start));

        auto sound = store->soundList().at(CatalogueSounds - run);
        start = Clock::now();
        fetched(*sound);
        claims.push_back(millisecondsSince(start));
        // A new launch: the record read again, the file's digest not yet known.
        (void)tunavo::SoundFileOwners::load(tunavo::Sound::fileClaimants(store->soundList()));
        start = Clock::now();
        const bool found = tunavo::SoundDownloader::isSoundOnDevice(sound);
        firstTaps.push_back(millisecondsSince(start));
        start = Clock::now();
        for (int tap = 0; tap < 10; ++tap) (void)tunavo::SoundDownloader::isSoundOnDevice(sound);
        laterTaps.push_back(millisecondsSince(start) / 10);
        if (!found) std::fprintf(stderr, "the fetched sound was not found\n");
#ifdef PROOF_BY_BYTES
        // What the first look at a file in a launch adds: its digest (a file not digested before).
        const fs::path fresh = home / "Library" / ("fresh " + std::to_string(run) + ".m4r");
        writeFile(fresh, SoundBytes, 'f');
        start = Clock::now();
        (void)tunavo::SoundFileOwners::fileDigest(fresh.string());
        digests.push_back(millisecondsSince(start));
#endif
    }
    std::printf("launch, no record (every file adopted): %.1f ms\n", median(cold));
    std::printf("launch, the record as the last run left it: %.1f ms\n", median(warm));
    std::printf("a first download noting its name and bytes (file write included): %.2f ms\n",
                median(claims));
    std::printf("the first tap on a fetched sound in a launch: %.2f ms\n", median(firstTaps));
    std::printf("a later tap on it: %.3f ms\n", median(laterTaps));
#ifdef PROOF_BY_BYTES
    std::printf("the digest a first look in a launch adds (0.7 MB): %.2f ms\n", median(digests));
#endif
    fs::remove_all(home);
    return 0;
}
