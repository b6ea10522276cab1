// Time per sound of feed arrivals into live list models. A feed read first stores the collections (their ID
// lists), then the sounds one by one; each arrival goes from the store to the dispatcher, to every model
// that shows the sound, and on to the main queue, where the model inserts its row. The sounds arrive in
// shuffled order, so rows land all over the list, as they do when the feed's order differs from the
// collection's. Usage: bench_list_models [small] [large]   (defaults 1000 50000)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

// Seconds per sound for `count` shuffled arrivals into one live model of the given kind.
double secondsPerSound(Kind kind, int count) {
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

    std::vector<std::shared_ptr<Sound>> sounds;
    for (int id : ids) {
        auto sound = Sound::create();
        sound->setID(id);
        sound->setTitle("Sound " + std::to_string(id));
        sound->setType(SoundTypes[id % 5]);
        sounds.push_back(std::move(sound));
    }
    std::shuffle(sounds.begin(), sounds.end(), std::mt19937(7));

    const auto start = std::chrono::steady_clock::now();
    for (const auto& sound : sounds) store->addSound(sound);
    // Models post their insertions in order; a block posted after the last arrival runs after them.
    bool drained = false;
    kit::MainQueue::async([&] { drained = true; });
    kit::RunLoop::main().runUntil([&] { return drained; }, 3600);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    if (delegate->inserted + delegate->sections == 0)
        std::fprintf(stderr, "warning: the model reported no insertion\n");
    dispatcher->undispatchFolder(model);
    FolderDispatcher::resetCurrentDispatcherForTesting();
    return seconds / count;
}

}  // namespace

int main(int argc, char** argv) {
    kit::markMainThread();
    const int small = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int large = argc > 2 ? std::atoi(argv[2]) : 50000;
    const auto home =
        std::filesystem::temp_directory_path() / ("list-models-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(home);
    kit::Sandbox::setHome(home.string());

    for (Kind kind : {Kind::SingleSection, Kind::MultiSection}) {
        const char* name = kind == Kind::SingleSection ? "single-section" : "multi-section";
        const double atSmall = secondsPerSound(kind, small);
        const double atLarge = secondsPerSound(kind, large);
        std::printf("%-15s %6d sounds: %8.2f us/sound   %6d sounds: %8.2f us/sound   ratio %.2f\n", name,
                    small, atSmall * 1e6, large, atLarge * 1e6, atLarge / atSmall);
    }
    std::filesystem::remove_all(home);
    return 0;
}
