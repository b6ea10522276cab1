// How long the keyed archive takes to write and to read back a graph of N small objects (a few strings and
// numbers each) held in a map keyed by number; the three sizes show whether the times grow linearly. Each
// size also reports, from one more untimed run, the archive's size and the heap held at the peak beyond the
// graph (extra_heap_MB), and that heap as a multiple of the archive's size (heap_x_archive).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "bench/support/HeapCounter.h"
#include "kit/base/Thread.h"
#include "kit/foundation/data/KeyedArchiver.h"
#include "kit/foundation/data/KeyedUnarchiver.h"
#include "kit/runtime/Class.h"

namespace {

using kit::KeyedArchiver;
using kit::KeyedUnarchiver;

constexpr const char* EntriesKey = "entries";

// A small record, shaped like a catalogue entry.
class Record : public kit::Object, public kit::Coding {
    KIT_OBJECT(Record, kit::Object)
public:
    void encodeWithCoder(KeyedArchiver& coder) const override {
        coder.encodeInt64(number, "number");
        coder.encodeObject(title, "title");
        coder.encodeObject(address, "address");
        coder.encodeObject(kind, "kind");
        coder.encodeInt64(length, "length");
    }
    static std::shared_ptr<Record> initWithCoder(KeyedUnarchiver& coder) {
        auto record = Record::create();
        record->number = coder.decodeInt64("number").value_or(0);
        record->title = coder.decodeString("title").value_or("");
        record->address = coder.decodeString("address").value_or("");
        record->kind = coder.decodeString("kind").value_or("");
        record->length = coder.decodeInt64("length").value_or(0);
        return record;
    }

    int64_t number = 0;
    std::string title;
    std::string address;
    std::string kind;
    int64_t length = 0;
};
KIT_DEFINE_CLASS(Record, "BenchRecord")
KIT_REGISTER_CODING(Record)

// The root: the records in a map keyed by their numbers.
class Catalogue : public kit::Object, public kit::Coding {
    KIT_OBJECT(Catalogue, kit::Object)
public:
    void encodeWithCoder(KeyedArchiver& coder) const override {
        coder.encodeDictionaryEntries(entries, EntriesKey);
    }
    static std::shared_ptr<Catalogue> initWithCoder(KeyedUnarchiver& coder) {
        auto catalogue = Catalogue::create();
        catalogue->entries = coder.decodeDictionaryEntries(EntriesKey).value_or(kit::KeyedEntries{});
        return catalogue;
    }

    kit::KeyedEntries entries;
};
KIT_DEFINE_CLASS(Catalogue, "BenchCatalogue")
KIT_REGISTER_CODING(Catalogue)

// The heap held at the peak beyond the graph, in MB and as a multiple of the archive's size.
void reportHeap(benchmark::State& state, int64_t extraHeap, size_t archiveBytes) {
    state.counters["archive_MB"] = static_cast<double>(archiveBytes) / 1e6;
    state.counters["extra_heap_MB"] = static_cast<double>(extraHeap) / 1e6;
    state.counters["heap_x_archive"] = archiveBytes ? static_cast<double>(extraHeap) / archiveBytes : 0;
}

kit::Value makeCatalogue(int count) {
    auto catalogue = Catalogue::create();
    catalogue->entries.resize(static_cast<size_t>(count));
    for (int number = 1; number <= count; ++number) {
        auto record = Record::create();
        record->number = number;
        record->title = "Record number " + std::to_string(number);
        record->address = "http://127.0.0.1:8080/records/" + std::to_string(number) + ".m4r";
        record->kind = number % 2 ? "Ringtones" : "Alerts";
        record->length = number % 40;
        auto& [key, value] = catalogue->entries[static_cast<size_t>(number - 1)];
        key = kit::Value(int64_t{number});
        value = kit::Value(std::shared_ptr<kit::Object>(std::move(record)));
    }
    return kit::Value(std::move(catalogue));
}

void ArchiveWrite(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const kit::Value root = makeCatalogue(count);
    for (auto _ : state) {
        auto bytes = KeyedArchiver::archivedData(root);
        if (!bytes) state.SkipWithError(bytes.error().description.c_str());
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(state.iterations() * count);
    size_t archiveBytes = 0;
    const auto use = bench::heap::measureHeap([&] {
        auto bytes = KeyedArchiver::archivedData(root);
        archiveBytes = bytes ? bytes->size() : 0;
    });
    reportHeap(state, use.peak, archiveBytes);
}
BENCHMARK(ArchiveWrite)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

void ArchiveRead(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const auto bytes = KeyedArchiver::archivedData(makeCatalogue(count));
    if (!bytes) {
        state.SkipWithError(bytes.error().description.c_str());
        return;
    }
    for (auto _ : state) {
        auto root = KeyedUnarchiver::unarchive(*bytes);
        auto catalogue = root ? root->objectAs<Catalogue>() : nullptr;
        if (!catalogue || catalogue->entries.size() != static_cast<size_t>(count))
            state.SkipWithError("the archive did not read back");
        benchmark::DoNotOptimize(catalogue);
    }
    state.SetItemsProcessed(state.iterations() * count);
    // The graph read back is what the read must make; the heap beyond it is its own cost.
    std::shared_ptr<Catalogue> kept;
    const auto use = bench::heap::measureHeap([&] {
        auto root = KeyedUnarchiver::unarchive(*bytes);
        if (root) kept = root->objectAs<Catalogue>();
    });
    reportHeap(state, use.peak - use.held, bytes->size());
}
BENCHMARK(ArchiveRead)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    kit::markMainThread();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
