// A large sound fetched through SoundDownloader beside the same file fetched by `curl -o`, both from one
// local content server. Each fetch runs in a child process of its own under GNU time, so its wall time and
// peak memory are the child's alone; the server lives in this process.
//   downloader-bench fetch URL HOME
//       downloads URL into a device home as the listening screens do (signed, streamed into Caches, moved
//       into Library); exit status 0 once the file is in Library.
//   downloader-bench sign URL
//       prints URL signed for the next hour, as the downloader signs it (for trying curl by hand).
//   downloader-bench compare CATALOGUE SOUND_NAME WORK
//       serves CATALOGUE (a content-server folder holding sounds/SOUND_NAME) on 127.0.0.1, runs both
//       fetches three times each, checks every copy against the served file and prints the medians.
#include <fcntl.h>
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
#include <vector>

#include "app/Browsing/SoundDownloader.h"
#include "app/Catalogue/Encryptor.h"
#include "app/Catalogue/Sound.h"
#include "kit/base/Thread.h"
#include "kit/foundation/loop/RunLoop.h"
#include "kit/foundation/system/Sandbox.h"
#include "tools/content-server/ContentServer.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr const char* Usage =
    "usage: downloader-bench fetch URL HOME\n"
    "       downloader-bench sign URL\n"
    "       downloader-bench compare CATALOGUE SOUND_NAME WORK\n";
// The downloaded sound's title: it names the Library file.
constexpr const char* SoundTitle = "large";
constexpr int32_t SoundID = 1;
constexpr int Runs = 3;
// A fetch that has not settled by then counts as failed.
constexpr double FetchTimeout = 600;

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

std::optional<std::string> signedForAnHour(const std::string& url) {
    auto parsed = kit::Url::parse(url);
    if (!parsed) {
        std::fprintf(stderr, "downloader-bench: %s is not a URL\n", url.c_str());
        return std::nullopt;
    }
    return tunavo::Encryptor::signURL(*parsed, tunavo::Encryptor::shortTimeSign()).absoluteString();
}

int sign(const std::string& url) {
    const auto signedUrl = signedForAnHour(url);
    if (signedUrl) std::printf("%s\n", signedUrl->c_str());
    return signedUrl ? 0 : 1;
}

int fetch(const std::string& url, const std::string& home) {
    kit::Sandbox::setHome(home);
    auto downloader = tunavo::SoundDownloader::create();
    auto outcome = std::make_shared<Outcome>();
    downloader->setDelegate(outcome);
    downloader->downloadSound(benchSound(url));
    if (!kit::RunLoop::main().runUntil([&] { return outcome->finished; }, FetchTimeout)) {
        std::fprintf(stderr, "downloader-bench: %s did not finish within %.0f s\n", url.c_str(),
                     FetchTimeout);
        return 1;
    }
    if (!outcome->succeeded) std::fprintf(stderr, "downloader-bench: downloading %s failed\n", url.c_str());
    return outcome->succeeded ? 0 : 1;
}

struct ChildRun {
    bool succeeded = false;
    double seconds = 0;
    long peakKilobytes = 0;
    std::string output;  // what it wrote to its standard output
};

// The peak memory comes from GNU time, not from this process's own wait4: a child's peak counts the
// memory of the process it was forked from, and this one holds the server and its copies of the file,
// while time itself is a megabyte.
constexpr const char* TimeProgram = "/usr/bin/time";

std::string readText(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// GNU time's report ends with the one figure asked for; a line about a failed exit may come before it.
long readPeakKilobytes(const fs::path& report) {
    std::string text = readText(report);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    const size_t lastLine = text.rfind('\n');
    return std::strtol(text.c_str() + (lastLine == std::string::npos ? 0 : lastLine + 1), nullptr, 10);
}

// Runs the program (found on PATH) to its end under GNU time, its standard output into a file beside the
// report: wall time, peak resident memory, clean exit and the output.
ChildRun runChild(const std::vector<std::string>& command, const fs::path& report) {
    const fs::path output = report.string() + ".out";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    std::vector<std::string> arguments = {TimeProgram, "-f", "%M", "-o", report.string(), "--"};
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
    run.peakKilobytes = readPeakKilobytes(report);
    run.output = readText(output);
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

std::string selfPath() {
    return fs::read_symlink("/proc/self/exe").string();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Side {
    const char* label;
    std::vector<ChildRun> runs;

    double medianSeconds() const {
        std::vector<double> seconds;
        for (const auto& run : runs) seconds.push_back(run.seconds);
        return median(seconds);
    }
    // The runs' outputs read as numbers (curl's time to its first byte).
    double medianOutput() const {
        std::vector<double> values;
        for (const auto& run : runs) values.push_back(std::strtod(run.output.c_str(), nullptr));
        return median(values);
    }
    double peakMegabytes() const {
        long peak = 0;
        for (const auto& run : runs) peak = std::max(peak, run.peakKilobytes);
        return double(peak) / 1024;
    }
};

// One timed fetch into a fresh place, then a check that the copy is the served file byte for byte.
bool timeOne(Side& side, const std::vector<std::string>& command, const fs::path& copy,
             const fs::path& served, const fs::path& clean, const fs::path& report) {
    std::error_code ignored;
    fs::remove_all(clean, ignored);
    fs::create_directories(clean);
    ChildRun run = runChild(command, report);
    if (run.succeeded && !sameContents(served, copy)) {
        std::fprintf(stderr, "downloader-bench: %s left %s different from the served file\n", side.label,
                     copy.c_str());
        run.succeeded = false;
    }
    side.runs.push_back(run);
    return run.succeeded;
}

int compare(const std::string& catalogue, const std::string& soundName, const fs::path& work) {
    const fs::path served = fs::path(catalogue) / tunavo::content::SoundsFolderName / soundName;
    if (!fs::exists(served)) {
        std::fprintf(stderr, "downloader-bench: no file to serve at %s\n", served.c_str());
        return 1;
    }
    auto started = tunavo::content::ContentServer::start({catalogue});
    if (!started) {
        std::fprintf(stderr, "downloader-bench: the content server did not start: %s\n",
                     started.error().description.c_str());
        return 1;
    }
    const auto server = std::move(*started);
    const std::string url = server->address() + "/" + tunavo::content::SoundsFolderName + "/" + soundName;
    // curl gets the URL as the downloader sends it: signed for the next hour.
    const auto signedUrl = signedForAnHour(url);
    if (!signedUrl) return 1;

    const fs::path home = work / "downloader-home";
    kit::Sandbox::setHome(home.string());
    const fs::path downloaderCopy = *benchSound(url)->soundLibraryPath();
    const fs::path curlFolder = work / "curl";
    const fs::path curlCopy = curlFolder / soundName;
    const fs::path report = work / "peak-memory.txt";

    Side downloader{"SoundDownloader", {}};
    Side curl{"curl -o", {}};
    for (int i = 0; i < Runs; ++i) {
        if (!timeOne(downloader, {selfPath(), "fetch", url, home.string()}, downloaderCopy, served, home,
                     report))
            return 1;
        const std::vector<std::string> curlCommand = {
            "curl", "-sS", "-f", "-w", "%{time_starttransfer}", "-o", curlCopy.string(), *signedUrl};
        if (!timeOne(curl, curlCommand, curlCopy, served, curlFolder, report)) return 1;
    }
    const double megabytes = double(fs::file_size(served)) / (1024 * 1024);
    std::printf("%.0f MB from %s, median of %d\n", megabytes, server->address().c_str(), Runs);
    for (const Side* side : {&downloader, &curl}) {
        std::printf("%-16s %.3f s (%.0f MB/s), peak memory %.1f MB\n", side->label, side->medianSeconds(),
                    megabytes / side->medianSeconds(), side->peakMegabytes());
    }
    // The server reads the whole file before it answers; past that wait both sides only transfer.
    const double wait = curl.medianOutput();
    std::printf(
        "first byte after %.3f s (curl's); beyond it SoundDownloader %.3f s, curl %.3f s, ratio %.2f\n", wait,
        downloader.medianSeconds() - wait, curl.medianSeconds() - wait,
        (downloader.medianSeconds() - wait) / (curl.medianSeconds() - wait));
    std::printf("ratio SoundDownloader / curl: %.2f\n", downloader.medianSeconds() / curl.medianSeconds());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    kit::markMainThread();
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.size() == 3 && arguments[0] == "fetch") return fetch(arguments[1], arguments[2]);
    if (arguments.size() == 2 && arguments[0] == "sign") return sign(arguments[1]);
    if (arguments.size() == 4 && arguments[0] == "compare")
        return compare(arguments[1], arguments[2], arguments[3]);
    std::fprintf(stderr, "%s", Usage);
    return 2;
}
