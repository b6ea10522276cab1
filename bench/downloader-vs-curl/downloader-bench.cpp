// A large sound fetched through SoundDownloader beside the same file fetched by `curl -o`, both from one
// local content server, and the server's own figures: the time to the first byte of the 20,000-sound feed
// and of the large sound, and its memory. Each fetch runs in a child process of its own under GNU time, so
// its wall time, processor time and peak memory are the child's alone; each server is a child too.
//   downloader-bench fetch URL HOME
//       downloads URL into a device home as the listening screens do (signed, streamed into Caches, checked
//       to be a sound, moved into Library); prints the seconds from the request to the sound in Library;
//       exit status 0 once the file is in Library.
//   downloader-bench sign URL
//       prints URL signed for the next hour, as the downloader signs it (for curl).
//   downloader-bench wav PATH BYTES
//       writes a WAV file of that many bytes: noise, 16-bit stereo at 44.1 kHz (a sound that decodes).
//   downloader-bench feed PATH SOUNDS
//       writes a feed of that many sounds whose URLs name the content server's placeholder.
//   downloader-bench compare WORK SIDE...    (SIDE: LABEL SERVER FETCHER CATALOGUE)
//       for each side starts SERVER (a content-server executable) on CATALOGUE, which holds
//       sounds/large.wav, sounds/small.wav and the feed; then takes turns between the sides: the feed's first
//       byte, the large sound through FETCHER (a downloader-bench) and through curl; checks every copy
//       against the served file and prints each side's figures and goals.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/Browsing/SoundDownloader.h"
#include "app/Catalogue/Encryptor.h"
#include "app/Catalogue/Sound.h"
#include "bench/support/ServerFigures.h"
#include "kit/base/Thread.h"
#include "kit/foundation/loop/RunLoop.h"
#include "kit/foundation/system/Sandbox.h"

extern char** environ;

namespace {

using tunavo::bench::loadAverage;
using tunavo::bench::processCpuSeconds;
using tunavo::bench::readWholeFile;
using tunavo::bench::statusMegabytes;
using tunavo::bench::writeScaledFeed;

namespace fs = std::filesystem;

constexpr const char* Usage =
    "usage: downloader-bench fetch URL HOME\n"
    "       downloader-bench sign URL\n"
    "       downloader-bench wav PATH BYTES\n"
    "       downloader-bench feed PATH SOUNDS\n"
    "       downloader-bench compare WORK LABEL SERVER FETCHER CATALOGUE [LABEL SERVER FETCHER "
    "CATALOGUE]...\n";
// The downloaded sound's title: it names the Library file.
constexpr const char* SoundTitle = "large";
constexpr int32_t SoundID = 1;
constexpr const char* LargeSound = "large.wav";
constexpr const char* SmallSound = "small.wav";
constexpr const char* FeedPath = "/items?version=2&locale=en";
constexpr int Runs = 3;
// Feed requests not counted, so the server has its feed ready and every side starts warm.
constexpr int FeedWarmUp = 5;
constexpr int FeedRuns = 9;
// The server's processor time per feed request: over this many requests (each through one curl process
// of FeedBatch addresses, taking turns between the sides), so its ticks of 10 ms weigh 0.1 ms a request.
constexpr int FeedCpuRequests = 100;
constexpr int FeedBatch = 25;
// A fetch that has not settled by then counts as failed.
constexpr double FetchTimeout = 600;
// The goals.
constexpr double RatioGoal = 1.0;
constexpr double FeedFirstByteGoal = 0.020;
constexpr double SoundFirstByteGoal = 0.050;
// Memory that does not grow with the file: the large sound may take at most this much more than the small.
constexpr double FlatMegabytes = 8;

std::shared_ptr<tunavo::Sound> benchSound(const std::string& url) {
    auto sound = tunavo::Sound::create();
    sound->setID(SoundID);
    sound->setTitle(SoundTitle);
    sound->setUrl(url);
    return sound;
}

// The screen's side of a download: only whether and how it ended.
class Outcome : public tunavo::SoundDownloaderProtocol {
public:
    bool finished = false;
    bool succeeded = false;

    void startSoundDownload(const std::shared_ptr<tunavo::Sound>&) override {}
    void soundDownloaded(const std::shared_ptr<tunavo::Sound>&) override { finished = succeeded = true; }
    void failedToDownloadSound(const std::shared_ptr<tunavo::Sound>&) override { finished = true; }
};

int sign(const std::string& url) {
    auto parsed = kit::Url::parse(url);
    if (!parsed) {
        std::fprintf(stderr, "downloader-bench: %s is not a URL\n", url.c_str());
        return 1;
    }
    std::printf(
        "%s\n",
        tunavo::Encryptor::signURL(*parsed, tunavo::Encryptor::shortTimeSign()).absoluteString().c_str());
    return 0;
}

int fetch(const std::string& url, const std::string& home) {
    kit::Sandbox::setHome(home);
    auto downloader = tunavo::SoundDownloader::create();
    auto outcome = std::make_shared<Outcome>();
    downloader->setDelegate(outcome);
    // A running application has its signer's key and the crypto library set up by its first signing; this
    // process's first one (some 10 ms) is not part of the download.
    if (auto other = kit::Url::parse(url + "?warm-up"))
        (void)tunavo::Encryptor::signURL(*other, tunavo::Encryptor::shortTimeSign());
    const auto start = std::chrono::steady_clock::now();
    downloader->downloadSound(benchSound(url));
    if (!kit::RunLoop::main().runUntil([&] { return outcome->finished; }, FetchTimeout)) {
        std::fprintf(stderr, "downloader-bench: %s did not finish within %.0f s\n", url.c_str(),
                     FetchTimeout);
        return 1;
    }
    if (!outcome->succeeded) std::fprintf(stderr, "downloader-bench: downloading %s failed\n", url.c_str());
    // The download as the application sees it: from the request to the sound in Library.
    std::printf("%.6f\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return outcome->succeeded ? 0 : 1;
}

// A canonical WAV header and noise from a fixed xorshift generator.
int writeWav(const std::string& path, uint64_t bytes) {
    if (bytes < 44 || bytes > UINT32_MAX) {
        std::fprintf(stderr, "downloader-bench: a WAV of %llu bytes cannot be written\n",
                     (unsigned long long)bytes);
        return 2;
    }
    const uint32_t dataBytes = uint32_t((bytes - 44) & ~uint64_t(3));
    auto le32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    auto le16 = [](uint16_t v) { return std::string{char(v), char(v >> 8)}; };
    std::string header = "RIFF" + le32(36 + dataBytes) + "WAVEfmt " + le32(16) + le16(1) + le16(2) +
                         le32(44100) + le32(44100 * 4) + le16(4) + le16(16) + "data" + le32(dataBytes);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(header.data(), std::streamsize(header.size()));
    std::vector<uint32_t> block(1 << 16);
    uint32_t state = 2463534242u;
    for (uint64_t left = dataBytes; left > 0;) {
        for (auto& word : block) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            word = state;
        }
        const uint64_t count = std::min<uint64_t>(left, block.size() * sizeof(uint32_t));
        out.write(reinterpret_cast<const char*>(block.data()), std::streamsize(count));
        left -= count;
    }
    out.close();
    if (!out) std::fprintf(stderr, "downloader-bench: cannot write %s\n", path.c_str());
    return out ? 0 : 1;
}

struct ChildRun {
    bool succeeded = false;
    double seconds = 0;
    double cpuSeconds = 0;
    double peakMegabytes = 0;
    std::string output;  // what it wrote to its standard output
};

// The peak memory comes from GNU time, not from this process's own wait4: a child's peak counts the
// memory of the process it was forked from, while time itself is a megabyte.
constexpr const char* TimeProgram = "/usr/bin/time";

// Runs the program to its end under GNU time, its standard output into a file beside the report: wall
// time, processor time, peak resident memory, clean exit and the output.
ChildRun runChild(const std::vector<std::string>& command, const fs::path& report) {
    const fs::path output = report.string() + ".out";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    std::vector<std::string> arguments = {TimeProgram, "-f", "%M %U %S", "-o", report.string(), "--"};
    arguments.insert(arguments.end(), command.begin(), command.end());
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    ChildRun run;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int error = posix_spawn(&pid, TimeProgram, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        std::fprintf(stderr, "downloader-bench: cannot start %s: %s\n", TimeProgram, std::strerror(error));
        return run;
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) {
        std::fprintf(stderr, "downloader-bench: lost %s: %s\n", command[0].c_str(), std::strerror(errno));
        return run;
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // GNU time's report ends with the figures asked for; a line about a failed exit may come before them.
    std::string text = readWholeFile(report);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    const size_t lastLine = text.rfind('\n');
    double kilobytes = 0, user = 0, system = 0;
    std::sscanf(text.c_str() + (lastLine == std::string::npos ? 0 : lastLine + 1), "%lf %lf %lf", &kilobytes,
                &user, &system);
    run.peakMegabytes = kilobytes / 1024;
    run.cpuSeconds = user + system;
    run.output = readWholeFile(output);
    run.succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!run.succeeded)
        std::fprintf(stderr, "downloader-bench: %s ended with status %d\n", command[0].c_str(), status);
    return run;
}

bool sameContents(const fs::path& a, const fs::path& b) {
    std::error_code error;
    if (!fs::exists(b, error) || fs::file_size(a, error) != fs::file_size(b, error)) return false;
    std::ifstream left(a, std::ios::binary);
    std::ifstream right(b, std::ios::binary);
    std::vector<char> x(1 << 20);
    std::vector<char> y(1 << 20);
    while (left && right) {
        left.read(x.data(), std::streamsize(x.size()));
        right.read(y.data(), std::streamsize(y.size()));
        if (left.gcount() != right.gcount() || !std::equal(x.begin(), x.begin() + left.gcount(), y.begin()))
            return false;
    }
    return left.eof() && right.eof();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double largest(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

bool machineBusy() {
    return std::strtod(readWholeFile("/proc/loadavg").c_str(), nullptr) >
           double(std::thread::hardware_concurrency()) / 2;
}

struct Side {
    std::string label;
    std::string serverProgram;
    std::string fetcher;
    fs::path catalogue;
    pid_t server = 0;
    std::string address;
    double startMegabytes = 0;
    std::vector<ChildRun> downloads;
    std::vector<ChildRun> curls;
    std::vector<double> soundFirstBytes;
    std::vector<double> curlTransfers;  // curl's own time from its start to the body's end
    std::vector<double> feedFirstBytes;
    double feedCpuSeconds = 0;
    int feedCpuRequests = 0;
    uint64_t feedBytes = 0;
    ChildRun smallDownload;
    size_t libraries = 0;
    std::vector<double> startSeconds;      // the fetcher's process alone: `sign`
    std::vector<double> curlStartSeconds;  // curl's process alone: `curl --version`
};

// Starts the side's server on a free port and reads the address it prints.
bool startServer(Side& side) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    std::vector<std::string> arguments = {side.serverProgram, "--port", "0", "--catalogue",
                                          side.catalogue.string()};
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const int error = posix_spawn(&side.server, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    if (error != 0) {
        ::close(pipeEnds[0]);
        std::fprintf(stderr, "downloader-bench: cannot start %s: %s\n", argv[0], std::strerror(error));
        return false;
    }
    char c = 0;
    while (::read(pipeEnds[0], &c, 1) == 1 && c != '\n') side.address += c;
    ::close(pipeEnds[0]);
    side.startMegabytes = statusMegabytes(side.server, "VmRSS");
    return side.address.starts_with("http://");
}

void stopServer(Side& side) {
    if (side.server <= 0) return;
    ::kill(side.server, SIGTERM);
    int status = 0;
    ::waitpid(side.server, &status, 0);
    side.server = 0;
}

std::optional<std::string> signedBy(Side& side, const std::string& url, const fs::path& report) {
    ChildRun run = runChild({side.fetcher, "sign", url}, report);
    // The shared libraries the fetcher loads as it starts.
    ChildRun libraries = runChild({"ldd", side.fetcher}, report);
    side.libraries = size_t(std::count(libraries.output.begin(), libraries.output.end(), '\n'));
    std::string text = run.output;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    if (!run.succeeded || text.empty()) return std::nullopt;
    return text;
}

// One timed download through the side's fetcher into a fresh home, checked against the served file.
bool download(const Side& side, const std::string& sound, const fs::path& work, ChildRun& run) {
    const fs::path home = work / "downloader-home";
    std::error_code ignored;
    fs::remove_all(home, ignored);
    fs::create_directories(home);
    run = runChild({side.fetcher, "fetch", side.address + "/sounds/" + sound, home.string()},
                   work / "report.txt");
    kit::Sandbox::setHome(home.string());
    const fs::path copy = *benchSound(side.address)->soundLibraryPath();
    if (run.succeeded && !sameContents(side.catalogue / "sounds" / sound, copy)) {
        std::fprintf(stderr, "downloader-bench: %s: SoundDownloader left %s different from the served file\n",
                     side.label.c_str(), copy.c_str());
        run.succeeded = false;
    }
    return run.succeeded;
}

bool curlSound(Side& side, const std::string& signedUrl, const fs::path& work) {
    const fs::path folder = work / "curl";
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    fs::create_directories(folder);
    const fs::path copy = folder / LargeSound;
    ChildRun run = runChild(
        {"curl", "-sS", "-f", "-w", "%{time_starttransfer} %{time_total}", "-o", copy.string(), signedUrl},
        work / "report.txt");
    if (run.succeeded && !sameContents(side.catalogue / "sounds" / LargeSound, copy)) {
        std::fprintf(stderr, "downloader-bench: %s: curl left %s different from the served file\n",
                     side.label.c_str(), copy.c_str());
        run.succeeded = false;
    }
    double firstByte = 0, total = 0;
    std::sscanf(run.output.c_str(), "%lf %lf", &firstByte, &total);
    side.soundFirstBytes.push_back(firstByte);
    side.curlTransfers.push_back(total);
    side.curls.push_back(run);
    return run.succeeded;
}

// Each process's start, timed the same way for both: the fetcher's `sign` (its libraries and a first
// signing) and `curl --version` (its libraries).
bool timeStarts(Side& side, const fs::path& work) {
    ChildRun sign = runChild({side.fetcher, "sign", side.address}, work / "report.txt");
    ChildRun curl = runChild({"curl", "--version"}, work / "report.txt");
    side.startSeconds.push_back(sign.seconds);
    side.curlStartSeconds.push_back(curl.seconds);
    return sign.succeeded && curl.succeeded;
}

// One feed request through curl: its first byte; the feed's length, the same every time.
bool curlFeed(Side& side, const fs::path& work, bool counted) {
    ChildRun run = runChild({"curl", "-sS", "-f", "-w", "%{time_starttransfer} %{size_download}", "-o",
                             "/dev/null", side.address + FeedPath},
                            work / "report.txt");
    double firstByte = 0;
    unsigned long long bytes = 0;
    std::sscanf(run.output.c_str(), "%lf %llu", &firstByte, &bytes);
    if (counted) side.feedFirstBytes.push_back(firstByte);
    const bool same = side.feedBytes == 0 || side.feedBytes == bytes;
    side.feedBytes = bytes;
    return run.succeeded && bytes > 0 && same;
}

// FeedBatch feed requests through one curl process, one connection each: the server's processor time
// over them (from /proc, all its threads); every body as long as the feed.
bool feedCpu(Side& side, const fs::path& work) {
    std::vector<std::string> command = {"curl", "-sS", "-f", "-w", "%{size_download}\n"};
    for (int i = 0; i < FeedBatch; ++i) {
        command.insert(command.end(), {"-o", "/dev/null", side.address + FeedPath});
    }
    const double cpuBefore = processCpuSeconds(side.server);
    ChildRun run = runChild(command, work / "report.txt");
    side.feedCpuSeconds += processCpuSeconds(side.server) - cpuBefore;
    side.feedCpuRequests += FeedBatch;
    int bodies = 0;
    for (const char* at = run.output.c_str(); *at;) {
        char* end = nullptr;
        const unsigned long long bytes = std::strtoull(at, &end, 10);
        if (end == at) break;
        bodies += bytes == side.feedBytes ? 1 : 0;
        at = end;
    }
    if (run.succeeded && bodies != FeedBatch)
        std::fprintf(stderr, "downloader-bench: %s: %d of %d feeds had the feed's length\n",
                     side.label.c_str(), bodies, FeedBatch);
    return run.succeeded && bodies == FeedBatch;
}

int compare(const fs::path& work, std::vector<Side> sides) {
    fs::create_directories(work);
    const std::string loadBefore = loadAverage();
    for (auto& side : sides) {
        if (!fs::exists(side.catalogue / "sounds" / LargeSound) ||
            !fs::exists(side.catalogue / "sounds" / SmallSound)) {
            std::fprintf(stderr, "downloader-bench: %s holds no sounds/%s and sounds/%s\n",
                         side.catalogue.c_str(), LargeSound, SmallSound);
            return 1;
        }
        if (!startServer(side)) {
            std::fprintf(stderr, "downloader-bench: the server of %s did not start\n", side.label.c_str());
            for (auto& started : sides) stopServer(started);
            return 1;
        }
    }
    bool ok = true;
    std::vector<std::string> signedUrls;
    for (auto& side : sides) {
        auto url = signedBy(side, side.address + "/sounds/" + LargeSound, work / "report.txt");
        if (!url) std::fprintf(stderr, "downloader-bench: %s cannot sign\n", side.label.c_str());
        ok = ok && url;
        signedUrls.push_back(url.value_or(""));
    }
    // Turns: each side's feed, then each side's downloads, so a busy moment touches every side alike.
    for (int feed = 0; ok && feed < FeedWarmUp; ++feed) {
        for (auto& side : sides) ok = ok && curlFeed(side, work, false);
    }
    for (int feed = 0; ok && feed < FeedRuns; ++feed) {
        for (auto& side : sides) ok = ok && curlFeed(side, work, true);
    }
    for (int batch = 0; ok && batch < FeedCpuRequests / FeedBatch; ++batch) {
        for (auto& side : sides) ok = ok && feedCpu(side, work);
    }
    for (int round = 0; ok && round < Runs; ++round) {
        for (auto& side : sides) ok = ok && timeStarts(side, work);
    }
    for (int round = 0; ok && round < Runs; ++round) {
        for (size_t i = 0; ok && i < sides.size(); ++i) {
            ChildRun run;
            ok = download(sides[i], LargeSound, work, run);
            sides[i].downloads.push_back(run);
            ok = ok && curlSound(sides[i], signedUrls[i], work);
        }
    }
    for (auto& side : sides) ok = ok && download(side, SmallSound, work, side.smallDownload);
    for (auto& side : sides) {
        const double peak = statusMegabytes(side.server, "VmHWM");
        std::printf("\n== %s (server %s)\n", side.label.c_str(), side.serverProgram.c_str());
        if (!ok) continue;
        std::vector<double> dl, dlCpu, cu, cuCpu;
        double dlPeak = 0, cuPeak = 0;
        for (const auto& run : side.downloads) {
            dl.push_back(run.seconds);
            dlCpu.push_back(run.cpuSeconds);
            dlPeak = std::max(dlPeak, run.peakMegabytes);
        }
        for (const auto& run : side.curls) {
            cu.push_back(run.seconds);
            cuCpu.push_back(run.cpuSeconds);
            cuPeak = std::max(cuPeak, run.peakMegabytes);
        }
        const double megabytes =
            double(fs::file_size(side.catalogue / "sounds" / LargeSound)) / (1024 * 1024);
        std::printf(
            "feed (%.1f MB): first byte median %.1f ms, largest %.1f ms (goal %.0f ms) over %d requests "
            "after "
            "%d\n  to warm up; server CPU %.2f ms a request over %d requests\n",
            double(side.feedBytes) / (1024 * 1024), median(side.feedFirstBytes) * 1e3,
            largest(side.feedFirstBytes) * 1e3, FeedFirstByteGoal * 1e3, FeedRuns, FeedWarmUp,
            side.feedCpuSeconds / std::max(1, side.feedCpuRequests) * 1e3, side.feedCpuRequests);
        std::printf("%.0f MB sound: first byte median %.1f ms, largest %.1f ms (goal %.0f ms)\n", megabytes,
                    median(side.soundFirstBytes) * 1e3, largest(side.soundFirstBytes) * 1e3,
                    SoundFirstByteGoal * 1e3);
        std::printf("server memory: %.1f MB after start, peak %.1f MB (grew %.1f MB serving it all)\n",
                    side.startMegabytes, peak, peak - side.startMegabytes);
        std::printf(
            "SoundDownloader  wall %.3f s (%.0f MB/s), CPU %.3f s, peak memory %.1f MB (%.1f MB for a %.0f "
            "MB sound)\n",
            median(dl), megabytes / median(dl), median(dlCpu), dlPeak, side.smallDownload.peakMegabytes,
            double(fs::file_size(side.catalogue / "sounds" / SmallSound)) / (1024 * 1024));
        std::printf("curl -o          wall %.3f s (%.0f MB/s), CPU %.3f s, peak memory %.1f MB\n", median(cu),
                    megabytes / median(cu), median(cuCpu), cuPeak);
        // Each process starts before it downloads: the downloader's with the application's libraries and a
        // first signing (`downloader-bench sign` alone), curl's with its own (`curl --version` alone). Each
        // side's start, timed the same way, comes off its own whole process. curl's URL is signed
        // beforehand by such a `sign` process, which curl's figures leave out.
        const double dlStart = median(side.startSeconds), cuStart = median(side.curlStartSeconds);
        std::printf(
            "whole processes: ratio SoundDownloader / curl %.2f; each holds its process's start: the\n"
            "  downloader's (the application's %zu libraries and a first signing: `downloader-bench sign` "
            "alone)\n"
            "  %.3f s, curl's (`curl --version` alone) %.3f s; each less its own start: ratio %.2f\n",
            median(dl) / median(cu), side.libraries, dlStart, cuStart,
            std::max(0.0, median(dl) - dlStart) / std::max(1e-6, median(cu) - cuStart));
        std::vector<double> operations;
        for (const auto& run : side.downloads) {
            if (!run.output.empty()) operations.push_back(std::strtod(run.output.c_str(), nullptr));
        }
        if (operations.empty()) {
            std::printf("the fetcher does not time its own download\n");
        } else {
            const double ratio = median(operations) / median(side.curlTransfers);
            std::printf(
                "the download itself: SoundDownloader %.3f s (request to the sound in Library), curl %.3f s "
                "(its time_total)\nratio SoundDownloader / curl: %.2f (goal at most %.1f)%s\n",
                median(operations), median(side.curlTransfers), ratio, RatioGoal,
                ratio > RatioGoal ? "  MISSED" : "");
        }
        if (median(side.feedFirstBytes) > FeedFirstByteGoal) std::printf("feed first byte: goal MISSED\n");
        if (median(side.soundFirstBytes) > SoundFirstByteGoal) std::printf("sound first byte: goal MISSED\n");
        if (dlPeak - side.smallDownload.peakMegabytes > FlatMegabytes)
            std::printf("SoundDownloader memory grows with the file: goal MISSED\n");
        if (peak - side.startMegabytes > FlatMegabytes + megabytes / 100)
            std::printf("server memory grows with the file: goal MISSED\n");
    }
    for (auto& side : sides) stopServer(side);
    const std::string loadAfter = loadAverage();
    std::printf("\nload average %s before, %s after, %u processors\n", loadBefore.c_str(), loadAfter.c_str(),
                std::thread::hardware_concurrency());
    if (machineBusy())
        std::printf(
            "WARNING: the machine is busy; figures taken now vary with the load. Run again when idle.\n");
    if (!ok) std::fprintf(stderr, "downloader-bench: a fetch failed; no figures\n");
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    kit::markMainThread();
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.size() == 3 && arguments[0] == "fetch") return fetch(arguments[1], arguments[2]);
    if (arguments.size() == 2 && arguments[0] == "sign") return sign(arguments[1]);
    if (arguments.size() == 3 && arguments[0] == "wav")
        return writeWav(arguments[1], std::strtoull(arguments[2].c_str(), nullptr, 10));
    if (arguments.size() == 3 && arguments[0] == "feed")
        return writeScaledFeed(arguments[1], std::atoi(arguments[2].c_str()));
    if (arguments.size() >= 6 && arguments[0] == "compare" && (arguments.size() - 2) % 4 == 0) {
        std::vector<Side> sides;
        for (size_t i = 2; i < arguments.size(); i += 4) {
            Side side;
            side.label = arguments[i];
            side.serverProgram = arguments[i + 1];
            side.fetcher = arguments[i + 2];
            side.catalogue = arguments[i + 3];
            sides.push_back(std::move(side));
        }
        return compare(arguments[1], std::move(sides));
    }
    std::fprintf(stderr, "%s", Usage);
    return 2;
}
