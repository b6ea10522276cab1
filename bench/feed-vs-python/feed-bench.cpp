// The content server's feed beside the same feed served as a plain file by `python3 -m http.server`, in one
// run, taking turns: processor time per request, the first and the last byte for one client at a time and
// for 50 at once, and the server's memory over 1,000 requests, with the goals.
//   feed-bench feed PATH SOUNDS
//       writes a feed of that many sounds whose URLs name the content server's placeholder.
//   feed-bench compare WORK CATALOGUE SIDE...    (SIDE: LABEL CONTENT-SERVER)
//       serves CATALOGUE (which holds items.xml and public-key.pem) with each CONTENT-SERVER, and the feed
//       with this python's address in it from WORK/python with `python3 -m http.server`; each server is a
//       child process on 127.0.0.1. Every answer's body is checked byte for byte against the feed as that
//       server sends it (its own address filled in).
//   feed-bench slow-readers CATALOGUE READERS SIDE...    (SIDE: LABEL CONTENT-SERVER)
//       for each CONTENT-SERVER in turn: READERS clients ask for the feed and read their answers a byte a
//       second through a 1 KB receive buffer while one ordinary client fetches it again and again: its
//       wall time per feed, with the goal, and how many slow readers the server still holds.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/support/ServerFigures.h"

extern char** environ;

namespace {

using tunavo::bench::loadAverage;
using tunavo::bench::processCpuSeconds;
using tunavo::bench::readWholeFile;
using tunavo::bench::statusMegabytes;
using tunavo::bench::writeScaledFeed;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* Usage =
    "usage: feed-bench feed PATH SOUNDS\n"
    "       feed-bench compare WORK CATALOGUE LABEL CONTENT-SERVER [LABEL CONTENT-SERVER]...\n"
    "       feed-bench slow-readers CATALOGUE READERS LABEL CONTENT-SERVER [LABEL CONTENT-SERVER]...\n";
constexpr const char* FeedTarget = "/items?version=2&locale=en";
constexpr const char* PythonTarget = "/items.xml";
constexpr const char* Placeholder = "{server}";
constexpr int WarmUp = 5;
// One client at a time: this many requests per side, in rounds that take turns between the sides.
constexpr int SequentialRequests = 100;
constexpr int Rounds = 4;
// Clients at once, and how many times.
constexpr int Concurrent = 50;
constexpr int ConcurrentRounds = 5;
constexpr int MemoryRequests = 1000;
// The goals, against python.
constexpr double CpuGoal = 1.5;
constexpr double ByteGoal = 1.0;
constexpr double MemoryGoalMegabytes = 10;
// Slow readers: their receive buffer and pace, the ordinary client's feeds among them, the longest one of
// them may take (a bound for a server that holds it, not a goal) and the goal for each.
constexpr int SlowReceiveBufferBytes = 1024;
constexpr int SlowProbes = 20;
constexpr int ProbeTimeoutSeconds = 30;
constexpr double SlowProbeGoal = 1.0;

double percentile(std::vector<double> values, double share) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(share * double(values.size())))];
}

struct Fetch {
    bool ok = false;
    double firstByte = 0;  // seconds from before connecting
    double lastByte = 0;
    uint64_t bodyBytes = 0;
    bool sameBytes = false;  // the body is the expected one, byte for byte
};

// A connection to 127.0.0.1 (a receive buffer of that size when given, and a bound on each wait for the
// server when given), or -1.
int connectTo(int port, int receiveBufferBytes = 0, int timeoutSeconds = 0) {
    const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0) return -1;
    if (receiveBufferBytes > 0)
        ::setsockopt(descriptor, SOL_SOCKET, SO_RCVBUF, &receiveBufferBytes, sizeof receiveBufferBytes);
    if (timeoutSeconds > 0) {
        const timeval bound{timeoutSeconds, 0};
        ::setsockopt(descriptor, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

std::string requestFor(int port, const std::string& target) {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
           "\r\nConnection: close\r\n\r\n";
}

// One request on a fresh connection to 127.0.0.1, read to the server's close; its body compared with the
// expected one as it comes.
Fetch fetch(int port, const std::string& target, const std::string& expected, int timeoutSeconds = 0) {
    Fetch result;
    const auto start = Clock::now();
    const int descriptor = connectTo(port, 0, timeoutSeconds);
    if (descriptor < 0) return result;
    const std::string request = requestFor(port, target);
    if (::send(descriptor, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size())) {
        ::close(descriptor);
        return result;
    }
    static thread_local std::vector<char> buffer(256 * 1024);
    std::string head;
    size_t headEnd = std::string::npos;
    uint64_t body = 0;  // body bytes compared so far
    bool same = true;
    for (;;) {
        const ssize_t got = ::recv(descriptor, buffer.data(), buffer.size(), 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            result.ok = got == 0;
            break;
        }
        if (head.empty()) result.firstByte = std::chrono::duration<double>(Clock::now() - start).count();
        std::string_view piece(buffer.data(), size_t(got));
        if (headEnd == std::string::npos) {
            const size_t before = head.size();
            head.append(piece.substr(0, std::min<size_t>(piece.size(), 8192)));
            headEnd = head.find("\r\n\r\n");
            if (headEnd == std::string::npos) {
                if (head.size() >= 8192) break;
                continue;
            }
            piece.remove_prefix(headEnd + 4 - before);
        }
        same = same && body + piece.size() <= expected.size() &&
               std::memcmp(expected.data() + body, piece.data(), piece.size()) == 0;
        body += piece.size();
    }
    result.lastByte = std::chrono::duration<double>(Clock::now() - start).count();
    ::close(descriptor);
    const bool success = head.starts_with("HTTP/1.1 200") || head.starts_with("HTTP/1.0 200");
    result.ok = result.ok && success && headEnd != std::string::npos;
    result.bodyBytes = body;
    result.sameBytes = same && body == expected.size();
    return result;
}

struct Side {
    std::string label;
    std::string program;  // empty: python
    pid_t pid = 0;
    int port = 0;
    std::string target;
    std::string expected;  // what each answer's body must hold
    double startMegabytes = 0;
    double afterMegabytes = 0;
    std::vector<double> first1, last1, first50, last50;
    double cpu1 = 0, wall1 = 0, cpu50 = 0, wall50 = 0;
    int requests1 = 0, requests50 = 0;
    bool ok = true;
};

// Starts the program with its standard output into the descriptor (and, when asked, its standard error too).
pid_t spawn(const std::vector<std::string>& arguments, int outputPipe, bool errorsToo = false) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (outputPipe >= 0) posix_spawn_file_actions_adddup2(&actions, outputPipe, STDOUT_FILENO);
    if (outputPipe >= 0 && errorsToo) posix_spawn_file_actions_adddup2(&actions, outputPipe, STDERR_FILENO);
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        std::fprintf(stderr, "feed-bench: cannot start %s: %s\n", argv[0], std::strerror(error));
        return 0;
    }
    return pid;
}

// A port free now on 127.0.0.1, for python, which takes its port on the command line.
int freePort() {
    const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(descriptor);
    return port;
}

bool startContentServer(Side& side, const fs::path& catalogue) {
    int ends[2];
    if (::pipe(ends) != 0) return false;
    side.pid = spawn({side.program, "--port", "0", "--catalogue", catalogue.string()}, ends[1]);
    ::close(ends[1]);
    std::string address;
    char c = 0;
    while (side.pid > 0 && ::read(ends[0], &c, 1) == 1 && c != '\n') address += c;
    ::close(ends[0]);
    const size_t colon = address.rfind(':');
    if (!address.starts_with("http://127.0.0.1:") || colon == std::string::npos) return false;
    side.port = std::atoi(address.c_str() + colon + 1);
    side.target = FeedTarget;
    return true;
}

bool startPython(Side& side, const fs::path& folder) {
    side.port = freePort();
    // Python logs every request to its standard error, as it does when run by hand: into /dev/null.
    const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    side.pid = spawn({"python3", "-m", "http.server", std::to_string(side.port), "--bind", "127.0.0.1",
                      "--directory", folder.string()},
                     quiet, true);
    ::close(quiet);
    side.target = PythonTarget;
    // Ready once it answers (ten seconds at most).
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (side.pid > 0 && Clock::now() < end) {
        if (fetch(side.port, side.target, side.expected).ok) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

void stop(Side& side) {
    if (side.pid <= 0) return;
    ::kill(side.pid, SIGTERM);
    int status = 0;
    ::waitpid(side.pid, &status, 0);
    side.pid = 0;
}

bool checked(Side& side, const Fetch& f) {
    if (f.ok && f.sameBytes) return true;
    if (side.ok)
        std::fprintf(stderr, "feed-bench: %s: a request failed or its body (%llu bytes) is not the feed\n",
                     side.label.c_str(), static_cast<unsigned long long>(f.bodyBytes));
    side.ok = false;
    return false;
}

void sequential(Side& side, int count) {
    const double cpuBefore = processCpuSeconds(side.pid);
    const auto start = Clock::now();
    for (int i = 0; i < count && side.ok; ++i) {
        const Fetch f = fetch(side.port, side.target, side.expected);
        if (!checked(side, f)) return;
        side.first1.push_back(f.firstByte);
        side.last1.push_back(f.lastByte);
    }
    side.cpu1 += processCpuSeconds(side.pid) - cpuBefore;
    side.wall1 += std::chrono::duration<double>(Clock::now() - start).count();
    side.requests1 += count;
}

void concurrent(Side& side) {
    std::vector<Fetch> fetches(Concurrent);
    std::barrier ready(Concurrent + 1);
    std::vector<std::thread> clients;
    for (int i = 0; i < Concurrent; ++i) {
        clients.emplace_back([&, i] {
            ready.arrive_and_wait();
            fetches[size_t(i)] = fetch(side.port, side.target, side.expected);
        });
    }
    const double cpuBefore = processCpuSeconds(side.pid);
    const auto start = Clock::now();
    ready.arrive_and_wait();
    for (auto& client : clients) client.join();
    side.wall50 += std::chrono::duration<double>(Clock::now() - start).count();
    side.cpu50 += processCpuSeconds(side.pid) - cpuBefore;
    side.requests50 += Concurrent;
    for (const auto& f : fetches) {
        if (!checked(side, f)) return;
        side.first50.push_back(f.firstByte);
        side.last50.push_back(f.lastByte);
    }
}

std::string ratio(double mine, double theirs, double goal) {
    if (theirs <= 0) return "";
    const double r = mine / theirs;
    char text[64];
    std::snprintf(text, sizeof text, "  %.2fx python (goal <= %.1fx)%s", r, goal, r > goal ? " MISSED" : "");
    return text;
}

// The feed with the address in place of every placeholder.
std::string rendered(const std::string& feed, const std::string& address) {
    std::string text;
    for (size_t done = 0;;) {
        const size_t at = feed.find(Placeholder, done);
        text.append(feed, done, at == std::string::npos ? std::string::npos : at - done);
        if (at == std::string::npos) break;
        text += address;
        done = at + std::strlen(Placeholder);
    }
    return text;
}

int compare(const fs::path& work, const fs::path& catalogue, std::vector<Side> sides) {
    const std::string feed = readWholeFile(catalogue / "items.xml");
    if (feed.empty()) {
        std::fprintf(stderr, "feed-bench: %s holds no items.xml\n", catalogue.c_str());
        return 1;
    }
    const std::string loadBefore = loadAverage();
    Side python;
    python.label = "python3 -m http.server";
    // Python's copy of the feed holds an address as long as the content servers' ("http://127.0.0.1:" and
    // five digits), so every side sends the same number of bytes.
    python.expected = rendered(feed, "http://127.0.0.1:54321");
    fs::create_directories(work / "python");
    std::ofstream(work / "python" / "items.xml", std::ios::binary) << python.expected;
    bool ok = startPython(python, work / "python");
    for (auto& side : sides) ok = ok && startContentServer(side, catalogue);
    if (!ok) {
        std::fprintf(stderr, "feed-bench: a server did not start\n");
        stop(python);
        for (auto& side : sides) stop(side);
        return 1;
    }
    sides.insert(sides.begin(), std::move(python));
    for (auto& side : sides) {
        // A content server fills in its own address.
        if (!side.program.empty())
            side.expected = rendered(feed, "http://127.0.0.1:" + std::to_string(side.port));
        side.startMegabytes = statusMegabytes(side.pid, "VmRSS");
        for (int i = 0; i < WarmUp; ++i) checked(side, fetch(side.port, side.target, side.expected));
    }
    // Taking turns, so a busy moment of the machine touches every side alike.
    for (int round = 0; round < Rounds; ++round) {
        for (auto& side : sides) sequential(side, SequentialRequests / Rounds);
    }
    for (int round = 0; round < ConcurrentRounds; ++round) {
        for (auto& side : sides) concurrent(side);
    }
    // Up to 1,000 requests in all, then the memory again.
    for (auto& side : sides) {
        const int done = WarmUp + side.requests1 + side.requests50;
        for (int i = done; i < MemoryRequests && side.ok; ++i)
            checked(side, fetch(side.port, side.target, side.expected));
        side.afterMegabytes = statusMegabytes(side.pid, "VmRSS");
    }
    for (auto& side : sides) stop(side);
    const std::string loadAfter = loadAverage();

    const Side& base = sides.front();
    const auto ms = [](double seconds) { return seconds * 1e3; };
    std::printf(
        "feed: %.2f MB, %d requests one at a time, %d x %d at once, %d in all per side, every body\n"
        "checked byte for byte\n",
        double(base.expected.size()) / (1024 * 1024), SequentialRequests, ConcurrentRounds, Concurrent,
        MemoryRequests);
    bool allOk = true;
    for (const auto& side : sides) {
        allOk = allOk && side.ok;
        std::printf("\n== %s%s%s\n", side.label.c_str(), side.program.empty() ? "" : ": ",
                    side.program.c_str());
        if (!side.ok) {
            std::printf("failed; no figures\n");
            continue;
        }
        const bool mine = !side.program.empty();
        const double cpu1 = side.cpu1 / side.requests1, cpu50 = side.cpu50 / side.requests50;
        std::printf("1 client:   CPU %.2f ms a request, wall %.2f ms a request%s\n", ms(cpu1),
                    ms(side.wall1 / side.requests1),
                    mine ? ratio(cpu1, base.cpu1 / base.requests1, CpuGoal).c_str() : "");
        std::printf(
            "            first byte median %.2f ms (90%% %.2f)%s\n", ms(percentile(side.first1, .5)),
            ms(percentile(side.first1, .9)),
            mine ? ratio(percentile(side.first1, .5), percentile(base.first1, .5), ByteGoal).c_str() : "");
        std::printf(
            "            last byte  median %.2f ms (90%% %.2f)%s\n", ms(percentile(side.last1, .5)),
            ms(percentile(side.last1, .9)),
            mine ? ratio(percentile(side.last1, .5), percentile(base.last1, .5), ByteGoal).c_str() : "");
        std::printf("%d clients: CPU %.2f ms a request, wall %.2f ms a round of %d%s\n", Concurrent,
                    ms(cpu50), ms(side.wall50 / ConcurrentRounds), Concurrent,
                    mine ? ratio(cpu50, base.cpu50 / base.requests50, CpuGoal).c_str() : "");
        std::printf(
            "            first byte median %.2f ms (90%% %.2f)%s\n", ms(percentile(side.first50, .5)),
            ms(percentile(side.first50, .9)),
            mine ? ratio(percentile(side.first50, .5), percentile(base.first50, .5), ByteGoal).c_str() : "");
        std::printf(
            "            last byte  median %.2f ms (90%% %.2f)%s\n", ms(percentile(side.last50, .5)),
            ms(percentile(side.last50, .9)),
            mine ? ratio(percentile(side.last50, .5), percentile(base.last50, .5), ByteGoal).c_str() : "");
        const double grown = side.afterMegabytes - side.startMegabytes;
        std::printf("memory:     %.1f MB at the start, %.1f MB after %d requests (%+.1f MB%s)\n",
                    side.startMegabytes, side.afterMegabytes, MemoryRequests, grown,
                    mine ? (grown > MemoryGoalMegabytes ? ", goal <= 10 MB MISSED" : ", goal <= 10 MB") : "");
    }
    std::printf("\nload average %s before, %s after, %u processors; the client runs on the same machine\n",
                loadBefore.c_str(), loadAfter.c_str(), std::thread::hardware_concurrency());
    if (std::strtod(loadAfter.c_str(), nullptr) > double(std::thread::hardware_concurrency()) / 2)
        std::printf("WARNING: the machine is busy; figures taken now move with the load.\n");
    return allOk ? 0 : 1;
}

// Whether the server has closed or reset the connection.
bool hungUp(int descriptor) {
    pollfd entry{descriptor, POLLIN, 0};
    if (::poll(&entry, 1, 0) != 1) return false;
    if (entry.revents & (POLLERR | POLLHUP)) return true;
    char c = 0;
    return ::recv(descriptor, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

int slowReaders(const fs::path& catalogue, int readers, std::vector<Side> sides) {
    const std::string feed = readWholeFile(catalogue / "items.xml");
    if (feed.empty() || readers <= 0) {
        std::fprintf(stderr, "feed-bench: %s holds no items.xml\n", catalogue.c_str());
        return 1;
    }
    const std::string loadBefore = loadAverage();
    bool allOk = true;
    std::printf(
        "%d slow readers (a %d-byte receive buffer, a byte a second each) of the feed (%.2f MB), and "
        "%d\nfeeds to an ordinary client among them, one at a time\n",
        readers, SlowReceiveBufferBytes, double(feed.size()) / (1024 * 1024), SlowProbes);
    for (auto& side : sides) {
        std::printf("\n== %s: %s\n", side.label.c_str(), side.program.c_str());
        if (!startContentServer(side, catalogue)) {
            std::printf("did not start; no figures\n");
            allOk = false;
            continue;
        }
        side.expected = rendered(feed, "http://127.0.0.1:" + std::to_string(side.port));
        // Warm: the feed is ready before the slow readers come.
        side.ok = checked(side, fetch(side.port, side.target, side.expected));
        std::vector<int> slow;
        const std::string request = requestFor(side.port, side.target);
        for (int i = 0; i < readers && side.ok; ++i) {
            const int descriptor = connectTo(side.port, SlowReceiveBufferBytes);
            if (descriptor < 0 ||
                ::send(descriptor, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size())) {
                if (descriptor >= 0) ::close(descriptor);
                std::fprintf(stderr, "feed-bench: slow reader %d could not ask\n", i);
                side.ok = false;
                break;
            }
            slow.push_back(descriptor);
        }
        std::atomic<bool> reading{true};
        std::thread pace([&] {
            while (reading) {
                for (int descriptor : slow) {
                    char c = 0;
                    (void)::recv(descriptor, &c, 1, MSG_DONTWAIT);
                }
                for (int i = 0; i < 20 && reading; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
        // Every slow reader's answer under way (its first bytes come) before the ordinary client asks.
        const auto settle = Clock::now() + std::chrono::seconds(30);
        for (int descriptor : slow) {
            pollfd entry{descriptor, POLLIN, 0};
            while (side.ok && Clock::now() < settle && ::poll(&entry, 1, 100) == 0) {
            }
        }
        const double cpuBefore = processCpuSeconds(side.pid);
        const auto start = Clock::now();
        std::vector<double> walls;
        int late = 0;
        int unanswered = 0;
        // A server that holds the ordinary client behind the slow readers is given up on after a few feeds.
        for (int i = 0; i < SlowProbes && side.ok && unanswered < 3; ++i) {
            const Fetch f = fetch(side.port, side.target, side.expected, ProbeTimeoutSeconds);
            if (!f.ok) {
                std::printf("feed %d: no whole answer within %d s\n", i + 1, ProbeTimeoutSeconds);
                walls.push_back(f.lastByte);
                ++late;
                ++unanswered;
                continue;
            }
            if (!checked(side, f)) break;
            walls.push_back(f.lastByte);
            late += f.lastByte > SlowProbeGoal ? 1 : 0;
        }
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        const double cpu = processCpuSeconds(side.pid) - cpuBefore;
        int held = 0;
        for (int descriptor : slow) held += hungUp(descriptor) ? 0 : 1;
        reading = false;
        pace.join();
        for (int descriptor : slow) ::close(descriptor);
        const double megabytes = statusMegabytes(side.pid, "VmRSS");
        stop(side);
        if (!side.ok || walls.empty()) {
            std::printf("failed; no figures\n");
            allOk = false;
            continue;
        }
        std::printf(
            "ordinary client: the feed in median %.1f ms, 90%% %.1f ms, largest %.1f ms; %d of %zu over "
            "%.0f s%s\n",
            percentile(walls, .5) * 1e3, percentile(walls, .9) * 1e3, percentile(walls, 1) * 1e3, late,
            walls.size(), SlowProbeGoal, late > 0 ? " (goal: none) MISSED" : " (goal: none)");
        std::printf(
            "server: CPU %.3f s over the %.1f s of those feeds; %.1f MB resident; %d of %d slow readers "
            "still connected\n",
            cpu, wall, megabytes, held, readers);
    }
    const std::string loadAfter = loadAverage();
    std::printf("\nload average %s before, %s after, %u processors; the clients run on the same machine\n",
                loadBefore.c_str(), loadAfter.c_str(), std::thread::hardware_concurrency());
    if (std::strtod(loadAfter.c_str(), nullptr) > double(std::thread::hardware_concurrency()) / 2)
        std::printf("WARNING: the machine is busy; figures taken now move with the load.\n");
    return allOk ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    // The sides of a comparison: label and program pairs from the fourth argument on.
    const auto sidesOf = [&arguments] {
        std::vector<Side> sides;
        for (size_t i = 3; i + 1 < arguments.size(); i += 2) {
            Side side;
            side.label = arguments[i];
            side.program = arguments[i + 1];
            sides.push_back(std::move(side));
        }
        return sides;
    };
    if (arguments.size() == 3 && arguments[0] == "feed")
        return writeScaledFeed(arguments[1], std::atoi(arguments[2].c_str()));
    if (arguments.size() >= 5 && arguments[0] == "compare" && (arguments.size() - 3) % 2 == 0) {
        return compare(arguments[1], arguments[2], sidesOf());
    }
    if (arguments.size() >= 5 && arguments[0] == "slow-readers" && (arguments.size() - 3) % 2 == 0) {
        return slowReaders(arguments[1], std::atoi(arguments[2].c_str()), sidesOf());
    }
    std::fprintf(stderr, "%s", Usage);
    return 2;
}
