// Reads a generated feed of 20,000 sounds and their collections with ListsParser into a fresh store from a
// file stream, twice: with a delegate that takes no progress, and with one that takes every progress value
// on the main thread as the application's delegate does. Beside them a bare libxml2 SAX pass that reads
// the same file through the same kind of stream, scheduled on its worker's run loop, in the reader's
// 1024-byte blocks, and only counts the elements: what the reader adds to reading and parsing the file is
// its own work. Every pass runs on a worker of the same global queue. Each read ends when the delegate
// hears the document's end, which wakes the main thread.
//
// The three are measured in rounds, one after another, so that each round's ratios compare passes made
// under the same conditions of a shared machine; the figures are the medians of the rounds' ratios.
//
//   bench_feed_reader            five runs, each a process of its own, of nine rounds each: prints each
//                                run's median times and the medians of its rounds' ratios, the median and
//                                spread of the ratios over all rounds, the goals and whether they are met,
//                                the machine's load before and after, and a warning when it is not idle
//   bench_feed_reader --one-run  one such run, one line per round (what the five runs read)
//   bench_feed_reader --reads N  N reads without progress, each read's figures on a line (for profilers)
//   bench_feed_reader --bare N   N bare passes (for profilers)
#include <libxml/parser.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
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
#include <vector>

#include "app/Catalogue/Feed/ListsParser.h"
#include "app/Catalogue/Feed/XMLStreamReader.h"
#include "kit/base/Log.h"
#include "kit/base/Thread.h"
#include "kit/foundation/loop/Clock.h"
#include "kit/foundation/loop/Queues.h"
#include "kit/foundation/loop/RunLoop.h"
#include "kit/foundation/system/InputStream.h"

namespace {

constexpr int SoundCount = 20000;
constexpr int CollectionCount = 200;
constexpr int Rounds = 9;
constexpr int Runs = 5;
// The goals: the read without progress at most this many times the bare pass, the read with the
// application's delegate at most this many times the read without progress.
constexpr double ReadGoal = 3.0;
constexpr double ProgressGoal = 2.0;
// The goals hold on an idle machine: a one-minute load above this at the start is not idle.
constexpr double IdleLoad = 1.0;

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

double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// User plus system seconds of every thread of the process.
double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// One timing: wall seconds, CPU seconds of the process (user + system, every thread), and CPU seconds of
// the thread that did the work (the reading worker from the document's start to its end): wall well above
// the worker's CPU means the worker waited (hand-overs, wake-ups), not that it worked slowly.
struct Timing {
    double wall = 1e9;
    double cpu = 0;
    double workerCpu = 0;
};

// Hears the end of the read and wakes the main thread for it; takes no progress, so the reader hands none
// over after its first question. Takes the reading thread's CPU time at the document's start and end.
class EndWatch : public tunavo::ListsParserDelegate {
public:
    void parseError(const kit::Error& error) override {
        std::fprintf(stderr, "feed read failed: %s\n", error.toString().c_str());
        finish();
    }
    void startParsingDocument() override { m_cpuAtStart = threadCpuSeconds(); }
    void endParsingDocument() override {
        m_cpuAtEnd = threadCpuSeconds();
        finish();
    }
    bool isDone() const { return m_done; }
    double workerCpu() const { return m_cpuAtEnd - m_cpuAtStart; }

private:
    void finish() {
        m_done = true;
        kit::RunLoop::main().wakeUp();
    }
    std::atomic<bool> m_done{false};
    double m_cpuAtStart = 0;
    double m_cpuAtEnd = 0;
};

// Takes every progress value on the main thread, as the application's delegate does.
class EndWatchWithProgress : public EndWatch {
public:
    std::optional<std::monostate> updateProgress(float progress) override {
        m_last = progress;
        ++m_calls;
        return std::monostate{};
    }

private:
    float m_last = 0;
    int m_calls = 0;
};

// Waits on the main loop until the global queue's workers are idle.
void waitForWorkers() {
    auto workerDone = std::async(std::launch::async, [] { return kit::GlobalQueue::waitIdle(600); });
    kit::RunLoop::main().runUntil(
        [&] { return workerDone.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 600);
}

template <class Delegate>
Timing readerTiming(const std::string& path) {
    auto store = tunavo::ListsBase::create();
    auto reader = tunavo::ListsParser::create();
    auto watch = std::make_shared<Delegate>();
    reader->setBase(store);
    reader->setDelegate(watch);
    reader->setStreamCreator([path] { return kit::InputStream::withFileAtPath(path); });
    const double cpuStart = processCpuSeconds();
    auto start = std::chrono::steady_clock::now();
    reader->parse();
    kit::RunLoop::main().runUntil([&] { return watch->isDone(); }, 600);
    Timing timing;
    timing.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    timing.cpu = processCpuSeconds() - cpuStart;
    timing.workerCpu = watch->workerCpu();
    // The worker's last steps after the document's end (the last block's progress among them, which needs
    // the main loop) are not part of the read the user waits for. They must be over before the next read
    // begins, though: the worker lets go of the reader's callbacks last, and were they the last holders of
    // the reader and the store, the worker would take the store apart while the next read runs.
    waitForWorkers();
    if (store->soundsCount() < SoundCount) {
        std::fprintf(stderr, "only %u sounds stored\n", store->soundsCount());
    }
    return timing;
}

// The bare pass: the file through a file stream scheduled on the calling thread's run loop, a block of at
// most XMLStreamReader::BlockSize bytes read at each "bytes available" and handed to libxml2's push parser
// (SAX2, the network off), which only counts the elements. The reader does all of this too, and its own
// work besides.
class BarePass : public kit::StreamDelegate {
public:
    explicit BarePass(const std::string& path) : m_stream(kit::InputStream::withFileAtPath(path)) {
        m_sax.initialized = XML_SAX2_MAGIC;
        m_sax.startDocument = &startDocument;
        m_sax.endDocument = &endDocument;
        m_sax.startElementNs = &countElement;
    }

    // The thread's CPU time from the document's start to its end, as the reads take theirs.
    double documentCpu() const { return m_cpuAtEnd - m_cpuAtStart; }

    long run(const std::shared_ptr<BarePass>& self) {
        m_context = xmlCreatePushParserCtxt(&m_sax, this, nullptr, 0, nullptr);
        xmlCtxtUseOptions(m_context, XML_PARSE_NONET);
        kit::RunLoop& loop = kit::RunLoop::current();
        m_stream->setDelegate(self);
        m_stream->scheduleInRunLoop(loop);
        m_stream->open();
        while (!m_done) loop.runOnce(kit::Clock::now() + 1.0);
        m_stream->removeFromRunLoop(loop);
        m_stream->setDelegate({});
        m_stream->close();
        xmlFreeParserCtxt(m_context);
        return m_elements;
    }

    void stream(kit::InputStream& stream, kit::StreamEvent event) override {
        if (m_done) return;
        if (event == kit::StreamEvent::HasBytesAvailable) {
            char block[tunavo::XMLStreamReader::BlockSize];
            const int64_t count = stream.read(reinterpret_cast<uint8_t*>(block), sizeof block);
            if (count > 0) xmlParseChunk(m_context, block, static_cast<int>(count), 0);
        } else if (event == kit::StreamEvent::EndEncountered || event == kit::StreamEvent::ErrorOccurred) {
            xmlParseChunk(m_context, nullptr, 0, 1);
            m_done = true;
        }
    }

private:
    static void startDocument(void* user) { static_cast<BarePass*>(user)->m_cpuAtStart = threadCpuSeconds(); }
    static void endDocument(void* user) { static_cast<BarePass*>(user)->m_cpuAtEnd = threadCpuSeconds(); }
    static void countElement(void* user, const xmlChar*, const xmlChar*, const xmlChar*, int, const xmlChar**,
                             int, int, const xmlChar**) {
        ++static_cast<BarePass*>(user)->m_elements;
    }

    std::shared_ptr<kit::InputStream> m_stream;
    xmlSAXHandler m_sax{};
    xmlParserCtxtPtr m_context = nullptr;
    long m_elements = 0;
    bool m_done = false;
    double m_cpuAtStart = 0;
    double m_cpuAtEnd = 0;
};

// The bare pass on a worker of the global queue, where the reads run: like with like, also when the
// processors of the machine do not all run alike.
Timing bareSaxTiming(const std::string& path) {
    std::promise<Timing> result;
    auto timing = result.get_future();
    kit::GlobalQueue::async(kit::QueuePriority::Default, [&] {
        auto pass = std::make_shared<BarePass>(path);
        const double cpuStart = processCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        const long elements = pass->run(pass);
        Timing measured;
        measured.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        measured.cpu = processCpuSeconds() - cpuStart;
        measured.workerCpu = pass->documentCpu();
        if (elements < SoundCount) std::fprintf(stderr, "only %ld elements seen\n", elements);
        result.set_value(measured);
    });
    const Timing measured = timing.get();
    waitForWorkers();
    return measured;
}

std::string feedPath() {
    return (std::filesystem::temp_directory_path() /
            ("feed-reader-bench-" + std::to_string(getpid()) + ".xml"))
        .string();
}

// One round: the three passes, one after another.
struct RoundFigures {
    Timing bare;
    Timing silent;
    Timing listening;
    double toBare() const { return silent.wall / bare.wall; }
    // The same on the working threads' own CPU time, which a busy machine's waits for a processor leave out.
    double toBareOnCpu() const { return silent.workerCpu / bare.workerCpu; }
    double progress() const { return listening.wall / silent.wall; }
};

// One run: nine rounds; the bare pass goes first in every other round, so neither side of a ratio is
// always the one that runs after the other.
std::vector<RoundFigures> oneRun(const std::string& path) {
    std::vector<RoundFigures> rounds(Rounds);
    kit::LogCapture quiet;  // the reader's end-of-response line
    for (int round = 0; round < Rounds; ++round) {
        RoundFigures& f = rounds[static_cast<size_t>(round)];
        if (round % 2 == 0) f.bare = bareSaxTiming(path);
        f.silent = readerTiming<EndWatch>(path);
        f.listening = readerTiming<EndWatchWithProgress>(path);
        if (round % 2 == 1) f.bare = bareSaxTiming(path);
    }
    return rounds;
}

int printOneRun() {
    const std::string path = feedPath();
    std::ofstream(path, std::ios::binary) << generatedFeed();
    const auto rounds = oneRun(path);
    std::filesystem::remove(path);
    for (const RoundFigures& f : rounds) {
        std::printf("%.5f %.5f %.5f %.5f %.5f %.5f %.5f %.5f %.5f\n", f.bare.wall, f.bare.cpu,
                    f.bare.workerCpu, f.silent.wall, f.silent.cpu, f.silent.workerCpu, f.listening.wall,
                    f.listening.cpu, f.listening.workerCpu);
    }
    return 0;
}

std::optional<std::vector<RoundFigures>> childRun() {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    FILE* child = popen(("'" + self + "' --one-run").c_str(), "r");
    if (!child) return std::nullopt;
    std::vector<RoundFigures> rounds(Rounds);
    int complete = 0;
    for (RoundFigures& f : rounds) {
        const int read = std::fscanf(child, "%lf %lf %lf %lf %lf %lf %lf %lf %lf", &f.bare.wall, &f.bare.cpu,
                                     &f.bare.workerCpu, &f.silent.wall, &f.silent.cpu, &f.silent.workerCpu,
                                     &f.listening.wall, &f.listening.cpu, &f.listening.workerCpu);
        if (read == 9) ++complete;
    }
    const int status = pclose(child);
    if (complete != Rounds || status != 0) return std::nullopt;
    return rounds;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The median of one figure of a run's rounds.
template <class Figure>
double medianOf(const std::vector<RoundFigures>& rounds, Figure figure) {
    std::vector<double> values;
    for (const RoundFigures& f : rounds) values.push_back(figure(f));
    return median(values);
}

bool loadAverage(double load[3]) {
    return getloadavg(load, 3) == 3;
}

int fiveRuns() {
    double before[3] = {};
    const bool haveBefore = loadAverage(before);
    std::printf(
        "feed: %d sounds, %d collections; %d runs, each a process of its own, of %d rounds; per run the "
        "medians of its rounds; times in ms\n",
        SoundCount, CollectionCount, Runs, Rounds);
    std::printf(
        "CPU: the process's user + system time; worker: the reading thread's CPU time (for a read, from "
        "the document's start to its end)\n");
    std::printf(
        "run   bare pass                read without progress     read with the app's delegate   "
        "ratios (medians of the rounds')\n");
    std::printf(
        "      wall   CPU   worker      wall   CPU   worker       wall   CPU   worker            to "
        "bare (worker CPU)  progress\n");
    std::vector<double> readRatios;
    std::vector<double> readCpuRatios;
    std::vector<double> progressRatios;
    std::vector<double> runReadRatios;
    bool waited = false;
    for (int run = 1; run <= Runs; ++run) {
        const auto figures = childRun();
        if (!figures) {
            std::fprintf(stderr, "bench_feed_reader: run %d failed\n", run);
            return 1;
        }
        const auto& rounds = *figures;
        for (const RoundFigures& f : rounds) {
            readRatios.push_back(f.toBare());
            readCpuRatios.push_back(f.toBareOnCpu());
            progressRatios.push_back(f.progress());
            // The worker's CPU time is taken from the document's start; the wall time from the parse call.
            for (const Timing* read : {&f.silent, &f.listening}) {
                if (read->wall > 1.15 * read->workerCpu + 0.001) waited = true;
            }
        }
        const double toBare = medianOf(rounds, [](const RoundFigures& f) { return f.toBare(); });
        runReadRatios.push_back(toBare);
        std::printf(
            "%3d  %5.1f %5.1f %6.1f     %6.1f %5.1f %6.1f     %6.1f %5.1f %6.1f              %5.2f (%5.2f)   "
            " "
            "%5.2f\n",
            run, 1e3 * medianOf(rounds, [](const RoundFigures& f) { return f.bare.wall; }),
            1e3 * medianOf(rounds, [](const RoundFigures& f) { return f.bare.cpu; }),
            1e3 * medianOf(rounds, [](const RoundFigures& f) { return f.bare.workerCpu; }),
            1e3 * medianOf(rounds, [](const RoundFigures& f) { return f.silent.wall; }),
            1e3 * medianOf(rounds, [](const RoundFigures& f) { return f.silent.cpu; }),
            1e3 * medianOf(rounds, [](const RoundFigures& f) { return f.silent.workerCpu; }),
            1e3 * medianOf(rounds, [](const RoundFigures& f) { return f.listening.wall; }),
            1e3 * medianOf(rounds, [](const RoundFigures& f) { return f.listening.cpu; }),
            1e3 * medianOf(rounds, [](const RoundFigures& f) { return f.listening.workerCpu; }), toBare,
            medianOf(rounds, [](const RoundFigures& f) { return f.toBareOnCpu(); }),
            medianOf(rounds, [](const RoundFigures& f) { return f.progress(); }));
    }
    double after[3] = {};
    const bool haveAfter = loadAverage(after);
    const auto [readLow, readHigh] = std::minmax_element(readRatios.begin(), readRatios.end());
    const auto [progressLow, progressHigh] =
        std::minmax_element(progressRatios.begin(), progressRatios.end());
    const double readMedian = median(readRatios);
    const double progressMedian = median(progressRatios);
    const auto runsMet =
        std::count_if(runReadRatios.begin(), runReadRatios.end(), [](double r) { return r <= ReadGoal; });
    std::printf(
        "read without progress / bare pass, over all %zu rounds: median %.2f (%.2f to %.2f); goal at most "
        "%.1f: %s; runs whose median meets it: %ld of %d\n",
        readRatios.size(), readMedian, *readLow, *readHigh, ReadGoal,
        readMedian <= ReadGoal ? "met" : "MISSED", static_cast<long>(runsMet), Runs);
    std::printf("  the same on the working threads' CPU time: median %.2f\n", median(readCpuRatios));
    std::printf(
        "read with the app's delegate / read without progress, over all rounds: median %.2f (%.2f to "
        "%.2f); goal at most %.1f: %s\n",
        progressMedian, *progressLow, *progressHigh, ProgressGoal,
        progressMedian <= ProgressGoal ? "met" : "MISSED");
    const unsigned cores = std::thread::hardware_concurrency();
    if (haveBefore && haveAfter)
        std::printf("machine load: before %.2f %.2f %.2f, after %.2f %.2f %.2f (%u cores)\n", before[0],
                    before[1], before[2], after[0], after[1], after[2], cores);
    if (!haveBefore || before[0] > IdleLoad) {
        std::printf(
            "WARNING: the machine is not idle (one-minute load %.2f at the start, above %.1f): the goals "
            "hold for an idle machine; these figures are shared with other work\n",
            before[0], IdleLoad);
    }
    if (waited) {
        std::printf(
            "WARNING: in some round the read's wall time stands well above its worker's CPU time: the "
            "reading thread waited (for a processor, a hand-over or a wake-up), so that figure is "
            "not the reader's own\n");
    }
    return 0;
}

int profileRuns(const char* what, int count) {
    const std::string path = feedPath();
    std::ofstream(path, std::ios::binary) << generatedFeed();
    kit::LogCapture quiet;
    for (int round = 0; round < count; ++round) {
        const Timing t = std::string(what) == "--bare" ? bareSaxTiming(path) : readerTiming<EndWatch>(path);
        std::printf("wall %.5f cpu %.5f worker %.5f\n", t.wall, t.cpu, t.workerCpu);
    }
    std::filesystem::remove(path);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    kit::markMainThread();
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.empty()) return fiveRuns();
    if (arguments.size() == 1 && arguments[0] == "--one-run") return printOneRun();
    if (arguments.size() == 2 && (arguments[0] == "--reads" || arguments[0] == "--bare"))
        return profileRuns(argv[1], std::max(1, std::atoi(argv[2])));
    std::fprintf(stderr, "usage: %s [--one-run | --reads N | --bare N]\n", argv[0]);
    return 2;
}
