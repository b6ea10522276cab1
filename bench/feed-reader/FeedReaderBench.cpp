// Reads a generated feed of 20,000 sounds and their collections with ListsParser into a fresh store from a
// file stream, twice: with a delegate that takes no progress, and with one that takes every progress value
// on the main thread as the application's delegate does. Beside them a bare libxml2 SAX pass over the same
// bytes in 1024-byte chunks, on a worker of the same global queue as the reads. Each read ends when the
// delegate hears the document's end, which wakes the main thread.
//
//   bench_feed_reader            five runs, each a process of its own: per run the best of nine of each;
//                                prints each run's figures, the spread of the ratios over the runs, the
//                                goals and how many runs meet them, the machine's load before and after,
//                                and a warning when the machine is not idle
//   bench_feed_reader --one-run  one such run, its figures on one line (what the five runs print)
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
#include "kit/base/Log.h"
#include "kit/base/Thread.h"
#include "kit/foundation/loop/Queues.h"
#include "kit/foundation/loop/RunLoop.h"

namespace {

constexpr int SoundCount = 20000;
constexpr int CollectionCount = 200;
constexpr int Rounds = 9;
constexpr int Runs = 5;
constexpr size_t ChunkSize = 1024;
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

Timing best(const Timing& a, const Timing& b) {
    return a.wall <= b.wall ? a : b;
}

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

void countElement(void* user, const xmlChar*, const xmlChar*, const xmlChar*, int, const xmlChar**, int, int,
                  const xmlChar**) {
    ++*static_cast<long*>(user);
}

// The bare pass, on the calling thread.
Timing bareSaxPass(const std::string& bytes) {
    xmlSAXHandler sax{};
    sax.initialized = XML_SAX2_MAGIC;
    sax.startElementNs = &countElement;
    long elements = 0;
    const double cpuStart = threadCpuSeconds();
    auto start = std::chrono::steady_clock::now();
    xmlParserCtxtPtr context = xmlCreatePushParserCtxt(&sax, &elements, nullptr, 0, nullptr);
    xmlCtxtUseOptions(context, XML_PARSE_NONET);
    for (size_t at = 0; at < bytes.size(); at += ChunkSize) {
        xmlParseChunk(context, bytes.data() + at, static_cast<int>(std::min(ChunkSize, bytes.size() - at)),
                      0);
    }
    xmlParseChunk(context, nullptr, 0, 1);
    xmlFreeParserCtxt(context);
    Timing timing;
    timing.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    timing.cpu = threadCpuSeconds() - cpuStart;
    timing.workerCpu = timing.cpu;
    if (elements < SoundCount) std::fprintf(stderr, "only %ld elements seen\n", elements);
    return timing;
}

// The bare pass on a worker of the global queue, where the reads run: like with like, also when the
// processors of the machine do not all run alike.
Timing bareSaxTiming(const std::string& bytes) {
    std::promise<Timing> result;
    auto timing = result.get_future();
    kit::GlobalQueue::async(kit::QueuePriority::Default, [&] { result.set_value(bareSaxPass(bytes)); });
    const Timing measured = timing.get();
    waitForWorkers();
    return measured;
}

std::string feedPath() {
    return (std::filesystem::temp_directory_path() /
            ("feed-reader-bench-" + std::to_string(getpid()) + ".xml"))
        .string();
}

struct RunFigures {
    Timing bare;
    Timing silent;
    Timing listening;
};

// One run: the best of nine of each, the three taking turns.
RunFigures oneRun(const std::string& feed, const std::string& path) {
    RunFigures figures;
    kit::LogCapture quiet;  // the reader's end-of-response line
    for (int round = 0; round < Rounds; ++round) {
        figures.silent = best(figures.silent, readerTiming<EndWatch>(path));
        figures.listening = best(figures.listening, readerTiming<EndWatchWithProgress>(path));
        figures.bare = best(figures.bare, bareSaxTiming(feed));
    }
    return figures;
}

int printOneRun() {
    const std::string feed = generatedFeed();
    const std::string path = feedPath();
    std::ofstream(path, std::ios::binary) << feed;
    const RunFigures f = oneRun(feed, path);
    std::filesystem::remove(path);
    std::printf("%.5f %.5f %.5f %.5f %.5f %.5f %.5f %.5f %.5f\n", f.bare.wall, f.bare.cpu, f.bare.workerCpu,
                f.silent.wall, f.silent.cpu, f.silent.workerCpu, f.listening.wall, f.listening.cpu,
                f.listening.workerCpu);
    return 0;
}

std::optional<RunFigures> childRun() {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    FILE* child = popen(("'" + self + "' --one-run").c_str(), "r");
    if (!child) return std::nullopt;
    RunFigures f;
    const int read = std::fscanf(child, "%lf %lf %lf %lf %lf %lf %lf %lf %lf", &f.bare.wall, &f.bare.cpu,
                                 &f.bare.workerCpu, &f.silent.wall, &f.silent.cpu, &f.silent.workerCpu,
                                 &f.listening.wall, &f.listening.cpu, &f.listening.workerCpu);
    const int status = pclose(child);
    if (read != 9 || status != 0) return std::nullopt;
    return f;
}

bool loadAverage(double load[3]) {
    return getloadavg(load, 3) == 3;
}

int fiveRuns() {
    double before[3] = {};
    const bool haveBefore = loadAverage(before);
    std::printf(
        "feed: %d sounds, %d collections; %d runs, each a process of its own, each figure the best of "
        "%d; times in ms\n",
        SoundCount, CollectionCount, Runs, Rounds);
    std::printf(
        "CPU: the process's user + system time; worker: the reading thread's CPU time from the "
        "document's start to its end\n");
    std::printf(
        "run   bare pass         read without progress            read with the app's delegate      "
        "ratios\n");
    std::printf(
        "      wall   CPU        wall   CPU    worker            wall   CPU    worker            to "
        "bare  progress\n");
    std::vector<double> readRatios;
    std::vector<double> progressRatios;
    bool waited = false;
    for (int run = 1; run <= Runs; ++run) {
        const auto figures = childRun();
        if (!figures) {
            std::fprintf(stderr, "bench_feed_reader: run %d failed\n", run);
            return 1;
        }
        const RunFigures& f = *figures;
        const double toBare = f.silent.wall / f.bare.wall;
        const double progress = f.listening.wall / f.silent.wall;
        readRatios.push_back(toBare);
        progressRatios.push_back(progress);
        // The worker's CPU time is taken from the document's start; the wall time from the parse call.
        for (const Timing* read : {&f.silent, &f.listening}) {
            if (read->wall > 1.15 * read->workerCpu + 0.001) waited = true;
        }
        std::printf(
            "%3d  %5.1f %5.1f      %6.1f %5.1f %6.1f           %6.1f %5.1f %6.1f           %5.2f   "
            "%5.2f\n",
            run, 1e3 * f.bare.wall, 1e3 * f.bare.cpu, 1e3 * f.silent.wall, 1e3 * f.silent.cpu,
            1e3 * f.silent.workerCpu, 1e3 * f.listening.wall, 1e3 * f.listening.cpu,
            1e3 * f.listening.workerCpu, toBare, progress);
    }
    double after[3] = {};
    const bool haveAfter = loadAverage(after);
    auto spread = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return std::make_tuple(values.front(), values[values.size() / 2], values.back());
    };
    const auto [readLow, readMedian, readHigh] = spread(readRatios);
    const auto [progressLow, progressMedian, progressHigh] = spread(progressRatios);
    const auto readMet =
        std::count_if(readRatios.begin(), readRatios.end(), [](double r) { return r <= ReadGoal; });
    const auto progressMet = std::count_if(progressRatios.begin(), progressRatios.end(),
                                           [](double r) { return r <= ProgressGoal; });
    std::printf(
        "read without progress / bare pass: %.2f to %.2f, median %.2f; goal at most %.1f: met in %ld of "
        "%d runs\n",
        readLow, readHigh, readMedian, ReadGoal, static_cast<long>(readMet), Runs);
    std::printf(
        "read with the app's delegate / read without progress: %.2f to %.2f, median %.2f; goal at most "
        "%.1f: met in %ld of %d runs\n",
        progressLow, progressHigh, progressMedian, ProgressGoal, static_cast<long>(progressMet), Runs);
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
            "WARNING: in some run the read's wall time stands well above its worker's CPU time: the "
            "reading thread waited (for a processor, a hand-over or a wake-up), so that figure is "
            "not the reader's own\n");
    }
    return 0;
}

int profileRuns(const char* what, int count) {
    const std::string feed = generatedFeed();
    const std::string path = feedPath();
    std::ofstream(path, std::ios::binary) << feed;
    kit::LogCapture quiet;
    for (int round = 0; round < count; ++round) {
        const Timing t = std::string(what) == "--bare" ? bareSaxTiming(feed) : readerTiming<EndWatch>(path);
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
