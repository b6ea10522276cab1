// A sound file played through the URL player on the manual clock beside a plain decode of it by the ffmpeg
// command line, compared by CPU time. Each side runs in a child process of its own, so its CPU time (user
// and system, every thread, from wait4) is its alone, process start included on both sides.
//   url-player-bench play FILE
//       plays FILE to its end through kit::MediaPlayer, with a time observer ticking each second as the
//       listening screens do; exit status 0 once the end notice came with the whole file played.
//   url-player-bench compare FILE [SHORT_FILE]
//       runs `play` and `ffmpeg -threads 1 -i FILE -f null -` seven times each and prints both medians
//       and, last, the ratio player / ffmpeg. Given a short file of the same kind, it measures that too
//       and prints what the long file costs each side beyond it: the playing without the process start.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bench/support/ChildProcess.h"
#include "kit/base/Thread.h"
#include "kit/foundation/loop/ManualClockScope.h"
#include "kit/foundation/loop/NotificationCenter.h"
#include "kit/foundation/loop/RunLoop.h"
#include "kit/media/player/MediaPlayer.h"

extern char** environ;

namespace {

using tunavo::bench::childCpuSeconds;
using tunavo::bench::median;

constexpr const char* Usage =
    "usage: url-player-bench play FILE\n"
    "       url-player-bench compare FILE [SHORT_FILE]\n";
// The listening screens' tick; the clock moves a tick at a time.
constexpr double TickInterval = 1.0;
// Play time allowed past the file's length before the end counts as missing.
constexpr double EndGrace = 5.0;
// How close the play time must come to the file's length at the end.
constexpr double EndTolerance = 0.05;
// Each run is a tenth of a second or so: seven of them keep the median steady on a busy machine.
constexpr int Runs = 7;

int play(const std::string& path) {
    kit::ManualClockScope clock;
    auto item = kit::MediaPlayerItem::createWithPath(path);
    std::atomic<bool> ended{false};  // set on the decoding worker
    auto endSubscription = kit::NotificationCenter::defaultCenter().addObserver(
        kit::AVPlayerItemDidPlayToEndTimeNotification, item.get(),
        [&](const kit::Notification&) { ended = true; });
    auto player = kit::MediaPlayer::create(item);
    player->setActionAtItemEnd(kit::MediaPlayer::ActionAtItemEnd::None);
    int ticks = 0;
    auto token = player->addPeriodicTimeObserver(TickInterval, [&](double) { ++ticks; });
    player->play();
    const auto duration = player->duration();
    if (!duration) {
        std::fprintf(stderr, "url-player-bench: the player cannot read %s\n", path.c_str());
        return 1;
    }
    while (!ended.load() && player->currentTime() < *duration + EndGrace) {
        kit::RunLoop::main().runFor(TickInterval);
    }
    const double played = player->currentTime();
    player->removeTimeObserver(token);
    player.reset();
    if (!ended.load() || std::fabs(played - *duration) > EndTolerance) {
        std::fprintf(stderr, "url-player-bench: %s: played %.3f s of %.3f s, %s\n", path.c_str(), played,
                     *duration, ended.load() ? "end told" : "no end told");
        return 1;
    }
    std::printf("played %.2f s, %d ticks\n", played, ticks);
    return 0;
}

struct Costs {
    double player = -1;
    double ffmpeg = -1;
};

// Median CPU seconds of each side for one file, the two sides taking turns; negative ones on a failure.
Costs measure(const std::string& path) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // -nostdin and -v error keep ffmpeg off the terminal; neither changes the decode.
    const std::vector<std::string> ffmpeg = {"ffmpeg", "-nostdin", "-v", "error", "-threads", "1",
                                             "-i",     path,       "-f", "null",  "-"};
    std::vector<double> player;
    std::vector<double> decode;
    for (int i = 0; i < Runs; ++i) {
        player.push_back(childCpuSeconds("url-player-bench", {self, "play", path}));
        decode.push_back(childCpuSeconds("url-player-bench", ffmpeg));
        if (player.back() < 0 || decode.back() < 0) return {};
    }
    return {median(player), median(decode)};
}

bool exists(const std::string& path) {
    if (std::filesystem::exists(path)) return true;
    std::fprintf(stderr, "url-player-bench: no file at %s\n", path.c_str());
    return false;
}

// With a short file beside the long one, the short one's costs stand for starting the process and opening
// the file, and what the long file costs beyond them is the playing itself.
int compare(const std::string& path, const std::optional<std::string>& shortPath) {
    if (!exists(path) || (shortPath && !exists(*shortPath))) return 1;
    const Costs whole = measure(path);
    if (whole.player < 0) return 1;
    std::printf("CPU time, median of %d (user + system, all threads, from wait4)\n", Runs);
    if (shortPath) {
        const Costs start = measure(*shortPath);
        if (start.player < 0) return 1;
        std::printf("%-34s %8s %10s %10s\n", "", "file", "short file", "beyond");
        std::printf("%-34s %6.3f s %8.3f s %8.3f s\n", "URL player on the manual clock:", whole.player,
                    start.player, whole.player - start.player);
        std::printf("%-34s %6.3f s %8.3f s %8.3f s\n", "ffmpeg -threads 1 -f null:", whole.ffmpeg,
                    start.ffmpeg, whole.ffmpeg - start.ffmpeg);
        std::printf("ratio URL player / ffmpeg beyond the short file: %.2f\n",
                    (whole.player - start.player) / (whole.ffmpeg - start.ffmpeg));
    } else {
        std::printf("URL player on the manual clock: %.3f s\n", whole.player);
        std::printf("ffmpeg -threads 1 -f null:      %.3f s\n", whole.ffmpeg);
    }
    std::printf("ratio URL player / ffmpeg: %.2f\n", whole.player / whole.ffmpeg);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    kit::markMainThread();
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.size() == 2 && arguments[0] == "play") return play(arguments[1]);
    if (arguments.size() == 2 && arguments[0] == "compare") return compare(arguments[1], std::nullopt);
    if (arguments.size() == 3 && arguments[0] == "compare") return compare(arguments[1], arguments[2]);
    std::fprintf(stderr, "%s", Usage);
    return 2;
}
