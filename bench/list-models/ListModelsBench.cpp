// Time per sound of feed arrivals into live list models. A feed read first stores the collections (their ID
// lists), then the sounds one by one; each arrival goes from the store to the dispatcher, to every model
// that shows the sound, and on to the main queue, where the model inserts its row. The sounds arrive in
// shuffled order, so rows land all over the list, as they do when the feed's order differs from the
// collection's. The main queue is drained after each run, untimed, so that no run pays for the teardown of
// the one before. Besides the times it prints how often the main thread was preempted during a run and the
// machine's load average before and after: on a busy machine a run longer than a time slice waits for a
// processor, which its wall time counts and its CPU time does not. Usage: bench_list_models [small]
// [large] [single|multi]   (defaults 1000 50000, both kinds; one kind alone, for counting a run's page
// faults and the like with perf stat)
#include <sys/resource.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "app/Catalogue/Lists/CollectionFolderDelegate.h"
#include "app/Catalogue/Lists/FolderDispatcher.h"
#include "app/Catalogue/ListsBase.h"
#include "kit/base/Thread.h"
#include "kit/foundation/loop/Queues.h"
#include "kit/foundation/loop/RunLoop.h"
#include "kit/foundation/system/Sandbox.h"

namespace {

using namespace tunavo;

// Counts what a screen would be told; does no drawing.
class CountingDelegate : public CollectionFolderDelegate {
public:
    void reloadData() override {}
    int64_t numberOfSections() override { return 0; }
    void insertRows(const std::vector<IndexPath>& paths) override { inserted += paths.size(); }
    void insertRow(int64_t, int64_t) override { ++inserted; }
    void insertSection(int64_t) override { ++sections; }
    void updateItemInSection(int64_t, int64_t) override {}
    size_t inserted = 0;
    size_t sections = 0;
};

const char* const SoundTypes[] = {"Ringtones", "Alerts", "Effects", "Voices", "Music"};

enum class Kind { SingleSection, MultiSection };

constexpr int SmallRuns = 9;
constexpr int LargeRuns = 5;

// Runs the main queue until everything posted so far has run: blocks run in the order they were posted, so
// one posted now runs after them.
void drainMainQueue() {
    bool drained = false;
    kit::MainQueue::async([&] { drained = true; });
    kit::RunLoop::main().runUntil([&] { return drained; }, 3600);
}

// Seconds per sound, by the clock on the wall and in CPU time of the main thread (everything here runs on
// it, so the CPU time does not count the time other processes of a busy machine take), and how many times
// the thread was preempted in the run.
struct PerSound {
    double wall = 0;
    double cpu = 0;
    long preemptions = 0;
};

long threadPreemptions() {
    rusage usage{};
    if (getrusage(RUSAGE_THREAD, &usage) != 0) {
        std::perror("getrusage");
        std::exit(1);
    }
    return usage.ru_nivcsw;
}

// The load average over the last minute, or -1 when the system does not tell.
double loadAverage() {
    double load[1] = {-1};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

double threadCpuSeconds() {
    timespec now{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) != 0) {
        std::perror("clock_gettime");
        std::exit(1);
    }
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The time per sound of `count` shuffled arrivals into one live model of the given kind.
PerSound secondsPerSound(Kind kind, int count) {
    auto store = ListsBase::create();
    auto dispatcher = FolderDispatcher::create();
    dispatcher->setBase(store);

    SoundIDList ids;
    for (int id = 1; id <= count; ++id) ids.push_back(id);
    auto collection = Collection::create();
    collection->setTitle(kind == Kind::SingleSection ? "New" : "Everything");
    collection->setTag("t");
    collection->setSoundsID(ids);
    store->addCollection(collection);

    auto delegate = std::make_shared<CountingDelegate>();
    std::shared_ptr<CollectionFolder> model;
    if (kind == Kind::SingleSection)
        model = dispatcher->dispatchSingleCollectionFolderWithTitle(collection->title());
    else
        model = dispatcher->dispatchCollectionFolderWithTitle(collection->title());
    model->setDelegate(delegate);

    // The sounds are made in the order they arrive, as the feed reader makes each just before it stores
    // it: shuffling made objects instead would have every arrival touch memory far from the one before,
    // which no feed read does.
    SoundIDList arrivalOrder = ids;
    std::shuffle(arrivalOrder.begin(), arrivalOrder.end(), std::mt19937(7));
    std::vector<std::shared_ptr<Sound>> sounds;
    sounds.reserve(arrivalOrder.size());
    for (int id : arrivalOrder) {
        auto sound = Sound::create();
        sound->setID(id);
        sound->setTitle("Sound " + std::to_string(id));
        sound->setType(SoundTypes[id % 5]);
        sounds.push_back(std::move(sound));
    }

    const long preemptionsBefore = threadPreemptions();
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = threadCpuSeconds();
    for (const auto& sound : sounds) store->addSound(sound);
    drainMainQueue();
    const double cpu = threadCpuSeconds() - cpuStart;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long preemptions = threadPreemptions() - preemptionsBefore;

    if (delegate->inserted + delegate->sections != static_cast<size_t>(count))
        std::fprintf(stderr, "warning: the model reported %zu insertions of %d\n",
                     delegate->inserted + delegate->sections, count);
    // The dispatcher drops the model on the main queue: run that teardown now, so that it is not timed as
    // part of the next run.
    dispatcher->undispatchFolder(model);
    model.reset();
    drainMainQueue();
    FolderDispatcher::resetCurrentDispatcherForTesting();
    return {wall / count, cpu / count, preemptions};
}

// The median of `runs` runs, for wall time, CPU time and preemptions each.
PerSound medianPerSound(Kind kind, int count, int runs) {
    std::vector<double> walls;
    std::vector<double> cpus;
    std::vector<long> preemptions;
    for (int run = 0; run < runs; ++run) {
        const PerSound one = secondsPerSound(kind, count);
        walls.push_back(one.wall);
        cpus.push_back(one.cpu);
        preemptions.push_back(one.preemptions);
    }
    std::sort(walls.begin(), walls.end());
    std::sort(cpus.begin(), cpus.end());
    std::sort(preemptions.begin(), preemptions.end());
    return {walls[walls.size() / 2], cpus[cpus.size() / 2], preemptions[preemptions.size() / 2]};
}

}  // namespace

int main(int argc, char** argv) {
    kit::markMainThread();
    const int small = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int large = argc > 2 ? std::atoi(argv[2]) : 50000;
    const std::string only = argc > 3 ? argv[3] : "";
    const auto home =
        std::filesystem::temp_directory_path() / ("list-models-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(home);
    kit::Sandbox::setHome(home.string());

    const double loadBefore = loadAverage();
    // A warm-up run, so the first measured run does not pay for the process's first allocations.
    secondsPerSound(Kind::SingleSection, small);
    std::printf(
        "time per sound, median of %d runs at %d sounds and of %d at %d (wall clock / main thread CPU)\n",
        SmallRuns, small, LargeRuns, large);
    for (Kind kind : {Kind::SingleSection, Kind::MultiSection}) {
        if (!only.empty() && only != (kind == Kind::SingleSection ? "single" : "multi")) continue;
        const char* name = kind == Kind::SingleSection ? "single-section" : "multi-section";
        const PerSound atSmall = medianPerSound(kind, small, SmallRuns);
        const PerSound atLarge = medianPerSound(kind, large, LargeRuns);
        std::printf("%-15s %6d sounds: %6.2f / %6.2f us   %6d sounds: %6.2f / %6.2f us   ratio %.2f / %.2f\n",
                    name, small, atSmall.wall * 1e6, atSmall.cpu * 1e6, large, atLarge.wall * 1e6,
                    atLarge.cpu * 1e6, atLarge.wall / atSmall.wall, atLarge.cpu / atSmall.cpu);
        std::printf("%-15s preempted in a run (median): %ld times at %d sounds, %ld at %d\n", "",
                    atSmall.preemptions, small, atLarge.preemptions, large);
    }
    std::printf("goal: ratio at most 3 for both kinds\n");
    std::printf("load average (1 minute): %.2f before, %.2f after\n", loadBefore, loadAverage());
    std::filesystem::remove_all(home);
    return 0;
}
