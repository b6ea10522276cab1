// How long the store takes with a full catalogue (50,000 sounds, 500 collections): filling it as the feed
// does, writing its archive, and reading the archive back at launch. The archive runs also report, from
// one more untimed run, the archive's size and the heap held at the peak beyond the store (extra_heap_MB),
// and that heap as a multiple of the archive's size (heap_x_archive).
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/Catalogue/ListsBase.h"
#include "app/Catalogue/StoreArchiver.h"
#include "app/Catalogue/StoreChangeRelay.h"
#include "bench/support/ChildProcess.h"
#include "bench/support/HeapCounter.h"
#include "kit/base/Thread.h"
#include "kit/foundation/loop/RunLoop.h"
#include "kit/foundation/system/Sandbox.h"

namespace {

using tunavo::bench::median;

// A full catalogue is 50,000 sounds; the smaller sizes show how the times grow.
constexpr int FullCatalogue = 50000;

// Every size's sounds have titles and addresses of one length (the number in them written with six digits),
// so that a larger store holds more sounds, not longer ones, and a write's time can be compared by size.
std::vector<std::shared_ptr<tunavo::Sound>> makeSounds(int count) {
    std::vector<std::shared_ptr<tunavo::Sound>> sounds;
    for (int id = 1; id <= count; ++id) {
        auto sound = tunavo::Sound::create();
        char number[16];
        std::snprintf(number, sizeof number, "%06d", id);
        sound->setID(id);
        sound->setTitle(std::string("Sound number ") + number);
        sound->setUrl(std::string("http://127.0.0.1:8080/sounds/") + number + ".m4r");
        sound->setType(id % 2 ? "Ringtones" : "Alerts");
        sound->setDuration(id % 40);
        sounds.push_back(std::move(sound));
    }
    return sounds;
}

// One collection per hundred sounds, half of each tree.
std::vector<std::shared_ptr<tunavo::Collection>> makeCollections(int soundCount) {
    std::vector<std::shared_ptr<tunavo::Collection>> collections;
    for (int index = 0; index < soundCount / 100; ++index) {
        auto collection = tunavo::Collection::create();
        collection->setTitle("Collection " + std::to_string(index));
        collection->setTag(index % 2 ? "t" : "c");
        tunavo::SoundIDList ids;
        for (int id = index * 100 + 1; id <= index * 100 + 100; ++id) ids.push_back(id);
        collection->setSoundsID(std::move(ids));
        collections.push_back(std::move(collection));
    }
    return collections;
}

// The heap held at the peak beyond the store, in MB and as a multiple of the archive file's size.
void reportHeap(benchmark::State& state, int64_t extraHeap) {
    std::error_code failed;
    const auto archiveBytes = std::filesystem::file_size(tunavo::ListsBase::pathToArchive(), failed);
    const double size = failed ? 0 : static_cast<double>(archiveBytes);
    state.counters["archive_MB"] = size / 1e6;
    state.counters["extra_heap_MB"] = static_cast<double>(extraHeap) / 1e6;
    state.counters["heap_x_archive"] = size > 0 ? static_cast<double>(extraHeap) / size : 0;
}

std::shared_ptr<tunavo::ListsBase> filledStore(int soundCount) {
    auto store = tunavo::ListsBase::create();
    for (const auto& sound : makeSounds(soundCount)) store->addSound(sound);
    for (const auto& collection : makeCollections(soundCount)) store->addCollection(collection);
    return store;
}

void StoreInsertion(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const auto sounds = makeSounds(count);
    const auto collections = makeCollections(count);
    for (auto _ : state) {
        auto store = tunavo::ListsBase::create();
        for (const auto& sound : sounds) store->addSound(sound);
        for (const auto& collection : collections) store->addCollection(collection);
        benchmark::DoNotOptimize(store);
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(StoreInsertion)->Arg(5000)->Arg(10000)->Arg(FullCatalogue)->Unit(benchmark::kMillisecond);

void StoreArchiveWrite(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const auto store = filledStore(count);
    for (auto _ : state) {
        if (!store->archiveBase()) state.SkipWithError("the archive could not be written");
    }
    state.SetItemsProcessed(state.iterations() * count);
    const auto use = bench::heap::measureHeap([&] { (void)store->archiveBase(); });
    reportHeap(state, use.peak);
}
BENCHMARK(StoreArchiveWrite)->Arg(5000)->Arg(10000)->Arg(FullCatalogue)->Unit(benchmark::kMillisecond);

void StoreArchiveReadBack(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    if (!filledStore(count)->archiveBase()) state.SkipWithError("the archive could not be written");
    for (auto _ : state) {
        auto store = tunavo::ListsBase::attemptToInitWithArchive();
        if (!store || store->soundsCount() != static_cast<uint32_t>(count))
            state.SkipWithError("the archive did not read back");
        benchmark::DoNotOptimize(store);
    }
    state.SetItemsProcessed(state.iterations() * count);
    // The store read back is what the read must make; the heap beyond it is its own cost.
    std::shared_ptr<tunavo::ListsBase> kept;
    const auto use = bench::heap::measureHeap([&] { kept = tunavo::ListsBase::attemptToInitWithArchive(); });
    reportHeap(state, use.peak - use.held);
}
BENCHMARK(StoreArchiveReadBack)->Arg(5000)->Arg(10000)->Arg(FullCatalogue)->Unit(benchmark::kMillisecond);

// ---- --tap-to-disk: what a user's change waits for, as the application runs it

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The process's CPU time (user and system, every thread), in seconds.
double processCPU() {
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
           static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

double loadAverage() {
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

struct Figures {
    double medianWall = 0;
    double maxWall = 0;
    double medianCPU = 0;
    double archiveBytes = 0;  // archive writes only: the size of the archive written
};

Figures summary(const std::vector<double>& walls, const std::vector<double>& cpus) {
    return {median(walls), walls.empty() ? 0 : *std::max_element(walls.begin(), walls.end()), median(cpus)};
}

// The store as at launch: archived once, then read back from the archive, as the application reads it.
std::shared_ptr<tunavo::ListsBase> launchedStore(int soundCount) {
    if (!filledStore(soundCount)->archiveBase()) return nullptr;
    return tunavo::ListsBase::attemptToInitWithArchive();
}

// Stars a sound (the user's tap) and waits on the main loop until the archiver reports the archive that
// holds it renamed into place; `taps` times, a pause of `pause` seconds between them in which the main loop
// turns (a user does not tap every instant; what the process does after a write has run by the next tap).
Figures tapToDisk(int soundCount, int taps, double pause) {
    auto store = launchedStore(soundCount);
    if (!store) {
        std::fprintf(stderr, "the store could not be archived and read back\n");
        std::exit(1);
    }
    auto archiver = tunavo::StoreArchiver::create(store);
    auto relay = tunavo::StoreChangeRelay::create(kit::Weak<tunavo::ListsBaseListener>(), archiver);
    store->setListener(
        kit::Weak<tunavo::ListsBaseListener>(std::static_pointer_cast<tunavo::ListsBaseListener>(relay)));
    auto& loop = kit::RunLoop::main();
    std::vector<double> walls;
    std::vector<double> cpus;
    for (int tap = 0; tap < taps; ++tap) {
        loop.runUntil([] { return false; }, pause);
        auto sound = store->soundsForIDS(tunavo::SoundIDList{1 + tap * 7 % soundCount}).front();
        const auto start = Clock::now();
        const double cpuStart = processCPU();
        store->favoriteSound(sound);
        bool written = false;
        double wall = 0;
        archiver->whenWritten([&](const tunavo::StoreArchiver::WriteOutcome& failure) {
            if (failure) {
                std::fprintf(stderr, "the archive was not written: %s\n", failure->toString().c_str());
                std::exit(1);
            }
            wall = secondsSince(start);
            written = true;
        });
        if (!loop.runUntil([&] { return written; }, 30.0)) {
            std::fprintf(stderr, "the archive was not written within 30 s\n");
            std::exit(1);
        }
        walls.push_back(wall);
        cpus.push_back(processCPU() - cpuStart);
    }
    return summary(walls, cpus);
}

// The store's archive written through archiveBase `writes` times, one after the other.
Figures archiveWrites(int soundCount, int writes) {
    const auto store = launchedStore(soundCount);
    if (!store) {
        std::fprintf(stderr, "the store could not be archived and read back\n");
        std::exit(1);
    }
    std::vector<double> walls;
    std::vector<double> cpus;
    for (int write = 0; write < writes; ++write) {
        const auto start = Clock::now();
        const double cpuStart = processCPU();
        if (!store->archiveBase()) std::exit(1);
        walls.push_back(secondsSince(start));
        cpus.push_back(processCPU() - cpuStart);
    }
    Figures figures = summary(walls, cpus);
    std::error_code failed;
    const auto archiveBytes = std::filesystem::file_size(tunavo::ListsBase::pathToArchive(), failed);
    if (failed) {
        std::fprintf(stderr, "the archive written cannot be measured: %s\n", failed.message().c_str());
        std::exit(1);
    }
    figures.archiveBytes = static_cast<double>(archiveBytes);
    return figures;
}

// archiveWrites in a new process of this bench (--archive-writes), its figures read from its output.
std::optional<Figures> archiveWritesInChild(int soundCount, int writes) {
    std::error_code failed;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", failed);
    if (failed) {
        std::fprintf(stderr, "cannot find this bench's own program: %s\n", failed.message().c_str());
        return std::nullopt;
    }
    const std::string command = "'" + self.string() + "' --archive-writes " + std::to_string(soundCount) +
                                " " + std::to_string(writes);
    FILE* child = popen(command.c_str(), "r");
    if (!child) {
        std::fprintf(stderr, "cannot start %s: %s\n", command.c_str(), std::strerror(errno));
        return std::nullopt;
    }
    Figures figures;
    const int read = std::fscanf(child, "%lf %lf %lf %lf", &figures.medianWall, &figures.maxWall,
                                 &figures.medianCPU, &figures.archiveBytes);
    const int status = pclose(child);
    if (read != 4 || status != 0) {
        std::fprintf(stderr, "%s failed (status %d)\n", command.c_str(), status);
        return std::nullopt;
    }
    return figures;
}

int runTapToDisk() {
    const double loadBefore = loadAverage();
    // Taps a second apart, as a user stars a few sounds in a row, and taps further apart than the heap is
    // left untrimmed after a large archive (kit::TrimAfterQuietSeconds, 2 s), so each write follows a trim.
    for (const double pause : {1.0, 3.0}) {
        std::printf(
            "tap to disk (a star to the archive holding it renamed into place; 7 taps, %.0f s apart)\n",
            pause);
        std::printf("  sounds   median wall   max wall   median CPU (process)\n");
        for (const int count : {20000, FullCatalogue}) {
            const Figures tap = tapToDisk(count, 7, pause);
            std::printf("  %6d   %8.1f ms   %6.1f ms   %8.1f ms\n", count, tap.medianWall * 1e3,
                        tap.maxWall * 1e3, tap.medianCPU * 1e3);
        }
    }
    // Each size's writes run in a process of their own, as at launch, and the sizes take turns over several
    // such processes: one process's figures depend on what else the machine's caches hold just then, which
    // drifts over seconds on a shared machine; medians over the turns and the spread of the ratio show it.
    constexpr int Turns = 5;
    constexpr int Writes = 15;
    std::printf(
        "archive writes (archiveBase, %d one after the other in a process of their own, the store "
        "read back from its archive; %d processes per size, the sizes taking turns)\n",
        Writes, Turns);
    std::vector<Figures> turns[2];
    std::vector<double> wallRatios;
    std::vector<double> cpuRatios;
    for (int turn = 0; turn < Turns; ++turn) {
        Figures pair[2];
        for (int which = 0; which < 2; ++which) {
            const auto figures = archiveWritesInChild(which == 0 ? 10000 : FullCatalogue, Writes);
            if (!figures) return 1;
            pair[which] = *figures;
            turns[which].push_back(*figures);
        }
        wallRatios.push_back(pair[1].medianWall / pair[0].medianWall);
        cpuRatios.push_back(pair[1].medianCPU / pair[0].medianCPU);
    }
    std::printf(
        "  sounds   median wall   max wall   median CPU (process)   archive   (medians over the "
        "processes)\n");
    for (int which = 0; which < 2; ++which) {
        auto over = [&](double Figures::*field) {
            std::vector<double> values;
            for (const Figures& figures : turns[which]) values.push_back(figures.*field);
            return median(values);
        };
        std::printf("  %6d   %8.1f ms   %6.1f ms   %8.1f ms            %5.2f MB\n",
                    which == 0 ? 10000 : FullCatalogue, over(&Figures::medianWall) * 1e3,
                    over(&Figures::maxWall) * 1e3, over(&Figures::medianCPU) * 1e3,
                    over(&Figures::archiveBytes) / 1e6);
    }
    std::printf(
        "  write at %d over write at 10000: %.2f x wall (%.2f-%.2f over the turns), %.2f x CPU "
        "(%.2f-%.2f)\n",
        FullCatalogue, median(wallRatios), *std::min_element(wallRatios.begin(), wallRatios.end()),
        *std::max_element(wallRatios.begin(), wallRatios.end()), median(cpuRatios),
        *std::min_element(cpuRatios.begin(), cpuRatios.end()),
        *std::max_element(cpuRatios.begin(), cpuRatios.end()));
    // The archive grows a little faster than the sounds: its references to entries (UIDs) take four bytes
    // instead of two past 65,535 entries.
    std::printf("  the archive at %d holds %.2f x the bytes of the one at 10000\n", FullCatalogue,
                turns[1].front().archiveBytes / turns[0].front().archiveBytes);
    std::printf("load average (1 min): %.1f before, %.1f after\n", loadBefore, loadAverage());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    kit::markMainThread();
    std::string home = (std::filesystem::temp_directory_path() / "catalogue-store-bench-XXXXXX").string();
    if (!mkdtemp(home.data())) return 1;
    kit::Sandbox::setHome(home);
    int status = 0;
    if (argc > 1 && std::strcmp(argv[1], "--tap-to-disk") == 0) {
        status = runTapToDisk();
    } else if (argc == 4 && std::strcmp(argv[1], "--archive-writes") == 0) {
        // One process of --tap-to-disk's archive writes: the store of argv[2] sounds, argv[3] writes.
        const Figures figures = archiveWrites(std::atoi(argv[2]), std::atoi(argv[3]));
        std::printf("%.9f %.9f %.9f %.0f\n", figures.medianWall, figures.maxWall, figures.medianCPU,
                    figures.archiveBytes);
    } else {
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    std::filesystem::remove_all(home);
    return status;
}
