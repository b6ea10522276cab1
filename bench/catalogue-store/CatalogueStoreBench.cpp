// How long the store takes with a full catalogue (50,000 sounds, 500 collections): filling it as the feed
// does, writing its archive, and reading the archive back at launch. The archive runs also report, from
// one more untimed run, the archive's size and the heap held at the peak beyond the store (extra_heap_MB),
// and that heap as a multiple of the archive's size (heap_x_archive).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/Catalogue/ListsBase.h"
#include "bench/support/HeapCounter.h"
#include "kit/base/Thread.h"
#include "kit/foundation/system/Sandbox.h"

namespace {

// A full catalogue is 50,000 sounds; the smaller sizes show how the times grow.
constexpr int FullCatalogue = 50000;

std::vector<std::shared_ptr<tunavo::Sound>> makeSounds(int count) {
    std::vector<std::shared_ptr<tunavo::Sound>> sounds;
    for (int id = 1; id <= count; ++id) {
        auto sound = tunavo::Sound::create();
        sound->setID(id);
        sound->setTitle("Sound number " + std::to_string(id));
        sound->setUrl("http://127.0.0.1:8080/sounds/" + std::to_string(id) + ".m4r");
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

}  // namespace

int main(int argc, char** argv) {
    kit::markMainThread();
    std::string home = (std::filesystem::temp_directory_path() / "catalogue-store-bench-XXXXXX").string();
    if (!mkdtemp(home.data())) return 1;
    kit::Sandbox::setHome(home);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(home);
    return 0;
}
