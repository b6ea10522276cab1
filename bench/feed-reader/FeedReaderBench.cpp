// Reads a generated feed of 20,000 sounds and their collections with ListsParser into a fresh store from a
// file stream, twice: with a delegate that takes no progress, and with one that takes every progress value
// on the main thread as the application's delegate does. Then makes a bare libxml2 SAX pass over the same
// bytes in 1024-byte chunks, and prints the three times, the ratios of the reads to the bare pass, that of
// the read with progress to the one without, and the machine's load. Each read ends when the delegate hears
// the document's end, which wakes the main thread.
#include <libxml/parser.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "app/Catalogue/Feed/ListsParser.h"
#include "kit/base/Log.h"
#include "kit/base/Thread.h"
#include "kit/foundation/loop/Queues.h"
#include "kit/foundation/loop/RunLoop.h"

namespace {

constexpr int SoundCount = 20000;
constexpr int CollectionCount = 200;
constexpr int Rounds = 9;
constexpr size_t ChunkSize = 1024;

std::string generatedFeed() {
    std::ostringstream feed;
    feed << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>\n";
    for (int c = 0; c < CollectionCount; ++c) {
        feed << "  <" << (c % 2 ? "c" : "t") << " t=\"Collection " << c << "\" lt=\"Sammlung " << c
             << "\" v=\"";
        for (int id = c + 1; id <= SoundCount; id += CollectionCount) feed << (id > c + 1 ? "," : "") << id;
        feed << "\"/>\n";
    }
    for (int id = 1; id <= SoundCount; ++id) {
        feed << "  <s id=\"" << id << "\" d=\"" << id % 40 << "\" t=\"Sound+" << id
             << "%20Caf%C3%A9\" i=\"Info+" << id << "\" c=\"Ringtone\" u=\"http://127.0.0.1/sounds/" << id
             << ".m4r\"";
        if (id % 5 == 0)
            feed << " aiu=\"http%3A%2F%2Fimg%2F" << id << "\" aru=\"http%3A%2F%2Fbuy%2F" << id << "\"";
        feed << "/>\n";
    }
    feed << "</root>\n";
    return feed.str();
}

// Hears the end of the read and wakes the main thread for it; takes no progress, so the reader hands none
// over after its first question.
class EndWatch : public tunavo::ListsParserDelegate {
public:
    void parseError(const kit::Error& error) override {
        std::fprintf(stderr, "feed read failed: %s\n", error.toString().c_str());
        finish();
    }
    void endParsingDocument() override { finish(); }
    bool isDone() const { return m_done; }

private:
    void finish() {
        m_done = true;
        kit::RunLoop::main().wakeUp();
    }
    std::atomic<bool> m_done{false};
};

// Takes every progress value on the main thread, as the application's delegate does.
class EndWatchWithProgress : public EndWatch {
public:
    std::optional<std::monostate> updateProgress(float progress) override {
        m_last = progress;
        ++m_calls;
        return std::monostate{};
    }
    int calls() const { return m_calls; }

private:
    float m_last = 0;
    int m_calls = 0;
};

template <class Delegate>
double readerSeconds(const std::string& path) {
    auto store = tunavo::ListsBase::create();
    auto reader = tunavo::ListsParser::create();
    auto watch = std::make_shared<Delegate>();
    reader->setBase(store);
    reader->setDelegate(watch);
    reader->setStreamCreator([path] { return kit::InputStream::withFileAtPath(path); });
    auto start = std::chrono::steady_clock::now();
    reader->parse();
    kit::RunLoop::main().runUntil([&] { return watch->isDone(); }, 600);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The worker's last steps after the document's end (the last block's progress among them, which needs
    // the main loop) are not part of the read the user waits for. They must be over before the next read
    // begins, though: the worker lets go of the reader's callbacks last, and were they the last holders of
    // the reader and the store, the worker would take the store apart while the next read runs.
    auto workerDone = std::async(std::launch::async, [] { return kit::GlobalQueue::waitIdle(600); });
    kit::RunLoop::main().runUntil(
        [&] { return workerDone.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 600);
    if (store->soundsCount() < SoundCount) {
        std::fprintf(stderr, "only %u sounds stored\n", store->soundsCount());
    }
    return seconds;
}

void countElement(void* user, const xmlChar*, const xmlChar*, const xmlChar*, int, const xmlChar**, int, int,
                  const xmlChar**) {
    ++*static_cast<long*>(user);
}

double bareSaxSeconds(const std::string& bytes) {
    xmlSAXHandler sax{};
    sax.initialized = XML_SAX2_MAGIC;
    sax.startElementNs = &countElement;
    long elements = 0;
    auto start = std::chrono::steady_clock::now();
    xmlParserCtxtPtr context = xmlCreatePushParserCtxt(&sax, &elements, nullptr, 0, nullptr);
    xmlCtxtUseOptions(context, XML_PARSE_NONET);
    for (size_t at = 0; at < bytes.size(); at += ChunkSize) {
        xmlParseChunk(context, bytes.data() + at, static_cast<int>(std::min(ChunkSize, bytes.size() - at)),
                      0);
    }
    xmlParseChunk(context, nullptr, 0, 1);
    xmlFreeParserCtxt(context);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (elements < SoundCount) std::fprintf(stderr, "only %ld elements seen\n", elements);
    return seconds;
}

}  // namespace

int main() {
    kit::markMainThread();
    std::string feed = generatedFeed();
    auto path = std::filesystem::temp_directory_path() / "feed-reader-bench.xml";
    std::ofstream(path, std::ios::binary) << feed;

    double silent = 1e9;
    double listening = 1e9;
    double bare = 1e9;
    {
        kit::LogCapture quiet;  // the reader's end-of-response line
        for (int round = 0; round < Rounds; ++round) {
            silent = std::min(silent, readerSeconds<EndWatch>(path.string()));
            listening = std::min(listening, readerSeconds<EndWatchWithProgress>(path.string()));
            bare = std::min(bare, bareSaxSeconds(feed));
        }
    }
    std::filesystem::remove(path);
    double load[3] = {};
    const bool haveLoad = getloadavg(load, 3) == 3;
    std::printf("feed: %zu bytes, %d sounds, %d collections (best of %d)\n", feed.size(), SoundCount,
                CollectionCount, Rounds);
    if (haveLoad)
        std::printf("machine load: %.1f %.1f %.1f (%u cores)\n", load[0], load[1], load[2],
                    std::thread::hardware_concurrency());
    std::printf("bare libxml2 SAX pass:                          %.4f s\n", bare);
    std::printf("ListsParser, delegate without progress:         %.4f s   ratio %.1f (goal 3)\n", silent,
                silent / bare);
    std::printf(
        "ListsParser, delegate taking progress (app's):  %.4f s   ratio %.1f, %.1f to the read without "
        "progress (goal 2)\n",
        listening, listening / bare, listening / silent);
    return 0;
}
