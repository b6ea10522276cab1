// A sound file played through the URL player on the manual clock beside a plain decode of it by the ffmpeg
// command line, compared by CPU time, with the wall times beside. Each side runs in a child process of its
// own, so its CPU time (user and system, every thread, from wait4) is its alone, process start included on
// both sides.
//   url-player-bench play FILE
//       plays FILE to its end through kit::MediaPlayer, with a time observer ticking each second as the
//       listening screens do; exit status 0 once the end notice came with the whole file played.
//   url-player-bench compare FILE [SHORT_FILE]
//       runs `play` and `ffmpeg -threads 1 -i FILE -f null -` seven times each and prints both medians
//       (CPU and wall) and the ratio player / ffmpeg. Given a short file of the same kind, it measures that
//       too and prints what the long file costs each side beyond it: the playing without the process
//       start, with its goal, or a warning when that difference is within the runs' spread. Prints the
//       machine's load before and after, and a warning when it is busy.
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
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/ChildProcess.h"
#include "kit/base/Thread.h"
#include "kit/foundation/loop/ManualClockScope.h"
#include "kit/foundation/loop/NotificationCenter.h"
#include "kit/foundation/loop/RunLoop.h"
#include "kit/media/player/MediaPlayer.h"

extern char** environ;

namespace {

using tunavo::bench::ChildTimes;
using tunavo::bench::childTimes;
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
// Each run of the long file is about half a second: seven of them keep the median steady on a busy machine.
constexpr int Runs = 7;
// What the long file may cost the player beyond the short one, against ffmpeg's decode of the same.
constexpr double BeyondGoal = 1.3;
// A load average above this many a core counts as a busy machine.
constexpr double BusyLoadPerCore = 0.5;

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

// Medians of one side over the runs, and how far its CPU times stray from their median (the median of the
// distances: a run that another program held up moves it little).
struct Side {
    double cpu = -1;
    double wall = -1;
    double cpuSpread = 0;
};

struct Costs {
    Side player;
    Side ffmpeg;
    bool ok() const { return player.cpu >= 0 && ffmpeg.cpu >= 0; }
};

Side summary(const std::vector<ChildTimes>& runs) {
    std::vector<double> cpu;
    std::vector<double> wall;
    for (const auto& run : runs) {
        cpu.push_back(run.cpu);
        wall.push_back(run.wall);
    }
    const double middle = median(cpu);
    std::vector<double> distances;
    for (double each : cpu) distances.push_back(std::fabs(each - middle));
    return {middle, median(wall), median(distances)};
}

// The medians of each side for one file, the two sides taking turns; negative ones on a failure.
Costs measure(const std::string& path) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // -nostdin and -v error keep ffmpeg off the terminal; neither changes the decode.
    const std::vector<std::string> ffmpeg = {"ffmpeg", "-nostdin", "-v", "error", "-threads", "1",
                                             "-i",     path,       "-f", "null",  "-"};
    std::vector<ChildTimes> player;
    std::vector<ChildTimes> decode;
    for (int i = 0; i < Runs; ++i) {
        player.push_back(childTimes("url-player-bench", {self, "play", path}));
        decode.push_back(childTimes("url-player-bench", ffmpeg));
        if (player.back().cpu < 0 || decode.back().cpu < 0) return {};
    }
    return {summary(player), summary(decode)};
}

bool exists(const std::string& path) {
    if (std::filesystem::exists(path)) return true;
    std::fprintf(stderr, "url-player-bench: no file at %s\n", path.c_str());
    return false;
}

// The load average over the last minute, and whether it says the machine is busy: then the wall times are
// shared with other work and the CPU times slow down too (caches, frequency).
bool reportLoad(const char* when) {
    double load[3] = {};
    if (getloadavg(load, 3) != 3) return false;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    std::printf("machine load %s: %.2f %.2f %.2f (%u cores)\n", when, load[0], load[1], load[2], cores);
    return load[0] > BusyLoadPerCore * cores;
}

void printSide(const char* name, const Side& whole, const Side& start) {
    std::printf("%-30s %8.3f %8.3f %8.3f %8.3f %9.3f %9.3f\n", name, whole.cpu, whole.wall, start.cpu,
                start.wall, whole.cpu - start.cpu, whole.wall - start.wall);
}

// What the long file costs beyond the short one is the playing itself, without the process start and the
// opening of the file. It is only a figure when it stands well clear of how much the runs of each side
// vary: otherwise the start still dominates (the file is too short) or the machine is too busy.
bool beyondIsMeasured(const char* name, const Side& whole, const Side& start) {
    const double beyond = whole.cpu - start.cpu;
    const double noise = std::max(whole.cpuSpread, start.cpuSpread);
    if (beyond > 3 * noise && beyond > 0) return true;
    std::printf(
        "WARNING: %s: the long file costs %.3f s of CPU beyond the short one, not clear of three times the "
        "runs' spread (%.3f s): that figure cannot be the playing's cost (a longer file, or an idle "
        "machine)\n",
        name, beyond, noise);
    return false;
}

// With a short file beside the long one, the short one's costs stand for starting the process and opening
// the file, and what the long file costs beyond them is the playing itself.
int compare(const std::string& path, const std::optional<std::string>& shortPath) {
    if (!exists(path) || (shortPath && !exists(*shortPath))) return 1;
    bool busy = reportLoad("before");
    const Costs whole = measure(path);
    if (!whole.ok()) return 1;
    Costs start;
    if (shortPath) {
        start = measure(*shortPath);
        if (!start.ok()) return 1;
    }
    busy = reportLoad("after") || busy;
    std::printf(
        "median of %d runs each, the two sides taking turns; CPU is user + system of every thread "
        "(wait4), wall from start to end\n",
        Runs);
    if (shortPath) {
        std::printf("%-30s %8s %8s %8s %8s %9s %9s\n", "seconds", "CPU", "wall", "short", "short", "beyond",
                    "beyond");
        std::printf("%-30s %8s %8s %8s %8s %9s %9s\n", "", "", "", "CPU", "wall", "CPU", "wall");
        printSide("URL player, manual clock", whole.player, start.player);
        printSide("ffmpeg -threads 1 -f null", whole.ffmpeg, start.ffmpeg);
    } else {
        std::printf("%-30s %8s %8s\n", "seconds", "CPU", "wall");
        std::printf("%-30s %8.3f %8.3f\n", "URL player, manual clock", whole.player.cpu, whole.player.wall);
        std::printf("%-30s %8.3f %8.3f\n", "ffmpeg -threads 1 -f null", whole.ffmpeg.cpu, whole.ffmpeg.wall);
    }
    std::printf("ratio URL player / ffmpeg, whole runs: CPU %.2f, wall %.2f\n",
                whole.player.cpu / whole.ffmpeg.cpu, whole.player.wall / whole.ffmpeg.wall);
    if (shortPath) {
        const bool measured = beyondIsMeasured("URL player", whole.player, start.player) &
                              beyondIsMeasured("ffmpeg", whole.ffmpeg, start.ffmpeg);
        const double ratio = (whole.player.cpu - start.player.cpu) / (whole.ffmpeg.cpu - start.ffmpeg.cpu);
        std::printf("ratio URL player / ffmpeg beyond the short file, CPU: %.2f (goal: at most %.1f)%s\n",
                    ratio, BeyondGoal,
                    measured ? (ratio <= BeyondGoal ? ", met" : ", NOT met") : ", not measured");
    }
    if (busy) {
        std::printf(
            "WARNING: the machine is busy (load above %.1f a core): the wall times are shared with other "
            "work and the CPU times run slow; take the figures again on an idle machine\n",
            BusyLoadPerCore);
    }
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
