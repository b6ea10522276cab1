// A five-minute ADTS AAC file served over HTTP on loopback, played to its end through the stream player on
// the manual clock with every played 1,024-frame block analysed, beside a plain decode of the same URL by
// the ffmpeg command line, compared by CPU time. Each side runs in a child process of its own, so its CPU
// time (user and system, every thread, from wait4) is its alone; the server runs in the comparing process.
//   stream-player-bench play URL SHARE_FILE
//       plays URL to its end through AudioStreamer and analyses each block; writes the CPU seconds spent
//       in the analysis to SHARE_FILE; exit status 0 once the whole file played without an error.
//   stream-player-bench compare FILE
//       serves FILE on 127.0.0.1, runs `play` and `ffmpeg -threads 1 -i URL -f null -` seven times each and
//       prints both medians, the analysis's share and, last, the ratio player / ffmpeg.
#include <fcntl.h>
#include <httplib.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/Browsing/AudioStreamer.h"
#include "bench/support/ChildProcess.h"
#include "kit/base/Thread.h"
#include "kit/foundation/loop/ManualClockScope.h"
#include "kit/foundation/loop/RunLoop.h"
#include "kit/media/AudioQueue.h"

extern char** environ;

namespace {

using tunavo::AudioStreamer;
using tunavo::AudioStreamerErrorCode;
using tunavo::AudioStreamerState;
using tunavo::AudioStreamerStopReason;

using tunavo::bench::childCpuSeconds;
using tunavo::bench::median;

constexpr const char* Usage =
    "usage: stream-player-bench play URL SHARE_FILE\n"
    "       stream-player-bench compare FILE\n";
constexpr int Runs = 7;
constexpr int BlockFrames = 1024;
constexpr int BatchBlocks = 32;
// The clock moves a tenth of a second at a time; play time allowed past five minutes before giving up.
constexpr double Step = 0.1;
constexpr double PlayLimit = 400;

double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

int play(const std::string& url, const std::string& shareFile) {
    kit::ManualClockScope clock;
    std::mutex mutex;
    std::vector<int16_t> played;
    std::optional<kit::ScopedAudioQueuePCMTap> tap;
    tap.emplace([&](const int16_t* left, const int16_t*, uint32_t frames) {
        std::lock_guard lock(mutex);
        played.insert(played.end(), left, left + frames);
    });
    auto streamer = AudioStreamer::create();
    auto parsed = kit::Url::parse(url);
    if (!parsed) return 2;
    streamer->setUrl(*parsed);
    streamer->start();
    std::vector<int16_t> ready;
    double analysis = 0;
    uint64_t blocks = 0;
    double progress = 0;
    // The clock moves only while the player plays or drains its end: while it waits for data, for the
    // queue or for its cleanup, the reader thread is given real time.
    auto waitingForData = [&] {
        const auto state = streamer->state();
        return state == AudioStreamerState::StartingFileThread ||
               state == AudioStreamerState::WaitingForData || state == AudioStreamerState::FlushingEOF ||
               state == AudioStreamerState::WaitingForQueueToStart ||
               state == AudioStreamerState::Buffering || state == AudioStreamerState::Stopped;
    };
    // The whole blocks played so far, taken at once and analysed under one pair of clock readings, once
    // a batch has come (the thread's CPU clock is a system call, too dear to read around every block).
    auto analyseWholeBlocks = [&](bool evenAFew) {
        {
            std::lock_guard lock(mutex);
            if (!evenAFew && played.size() < size_t(BatchBlocks * BlockFrames)) return;
            ready.swap(played);
            played.clear();
        }
        const size_t whole = ready.size() / BlockFrames * BlockFrames;
        if (whole > 0) {
            const double before = threadCpuSeconds();
            for (size_t at = 0; at < whole; at += BlockFrames)
                streamer->calculateSpectrogramForData(&ready[at], BlockFrames);
            analysis += threadCpuSeconds() - before;
            blocks += whole / BlockFrames;
        }
        // The part of a block left over goes first in the next batch.
        std::lock_guard lock(mutex);
        played.insert(played.begin(), ready.begin() + std::ptrdiff_t(whole), ready.end());
    };
    for (double t = 0; t < PlayLimit; t += Step) {
        kit::RunLoop::main().runUntil([&] { return !waitingForData(); }, 10);
        kit::RunLoop::main().runFor(Step);
        const double position = streamer->progress();
        // Stopping with nothing more played in the last step: the queue has played out, and what is
        // left (its report that it stopped, the reader's cleanup) needs real time, not more clock, which
        // could otherwise run past the limit before those threads are scheduled on a busy machine.
        if (position == progress && streamer->state() == AudioStreamerState::Stopping)
            kit::RunLoop::main().runUntil([&] { return streamer->state() != AudioStreamerState::Stopping; },
                                          10);
        progress = std::max(progress, position);
        const bool done = t > 1 && streamer->isIdle();
        analyseWholeBlocks(done);
        if (done) break;
    }
    tap.reset();
    analyseWholeBlocks(true);
    const AudioStreamerErrorCode error = streamer->errorCode();
    const int state = int(streamer->state());
    const bool ok = streamer->isIdle() && streamer->errorCode() == AudioStreamerErrorCode::NoErr &&
                    streamer->stopReason() == AudioStreamerStopReason::StoppingEOF;
    streamer.reset();
    std::ofstream(shareFile) << analysis << "\n";
    if (!ok) {
        std::fprintf(stderr,
                     "stream-player-bench: %s did not play to its end (%.1f s played, state %d, %s)\n",
                     url.c_str(), progress, state, AudioStreamer::stringForErrorCode(error).c_str());
        return 1;
    }
    std::printf("played %.1f s, %llu blocks analysed\n", progress, static_cast<unsigned long long>(blocks));
    return 0;
}

int compare(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "stream-player-bench: no file at %s\n", path.c_str());
        return 1;
    }
    const std::string body((std::istreambuf_iterator<char>(in)), {});
    httplib::Server server;
    server.Get("/five-minutes.aac", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(body, "audio/aac");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0) {
        std::fprintf(stderr, "stream-player-bench: cannot listen on 127.0.0.1\n");
        return 1;
    }
    std::thread serving([&] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/five-minutes.aac";
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string shareFile = (std::filesystem::temp_directory_path() /
                                   ("stream-player-bench-" + std::to_string(::getpid()) + ".share"))
                                      .string();
    const std::vector<std::string> ffmpeg = {"ffmpeg", "-nostdin", "-v", "error", "-threads", "1",
                                             "-i",     url,        "-f", "null",  "-"};
    std::vector<double> player, decode, shares;
    int result = 0;
    for (int i = 0; i < Runs && result == 0; ++i) {
        player.push_back(childCpuSeconds("stream-player-bench", {self, "play", url, shareFile}));
        decode.push_back(childCpuSeconds("stream-player-bench", ffmpeg));
        double share = 0;
        std::ifstream(shareFile) >> share;
        shares.push_back(share);
        if (player.back() < 0 || decode.back() < 0) result = 1;
    }
    server.stop();
    serving.join();
    std::filesystem::remove(shareFile);
    if (result != 0) return result;
    const double p = median(player), f = median(decode), a = median(shares);
    std::printf("CPU time, median of %d (user + system, all threads, from wait4)\n", Runs);
    std::printf("stream player on the manual clock:  %.3f s (the analysis %.3f s, %.1f %%)\n", p, a,
                100 * a / p);
    std::printf("ffmpeg -threads 1 -f null (HTTP):   %.3f s\n", f);
    std::printf("ratio stream player / ffmpeg: %.2f\n", p / f);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    kit::markMainThread();
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.size() == 3 && arguments[0] == "play") return play(arguments[1], arguments[2]);
    if (arguments.size() == 2 && arguments[0] == "compare") return compare(arguments[1]);
    std::fprintf(stderr, "%s", Usage);
    return 2;
}
