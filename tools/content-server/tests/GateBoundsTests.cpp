// The gate's bounds under load, over real sockets: uploads waiting for a worker stay within the bytes the
// gate holds and are all answered once workers are free; idle connections are let go before complete
// requests under churn; at the descriptor limit a file that exists is 503, never 404; and eight clients
// downloading a huge file flat out leave ordinary requests answered.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kit/base/Log.h"
#include "tests/support/TestFiles.h"
#include "tools/content-server/ContentServer.h"
#include "tools/content-server/GuardedServer.h"
#include "tools/content-server/ServedFile.h"
#include "tools/content-server/ServerLog.h"
#include "tools/content-server/tests/DescriptorLimit.h"
#include "tools/content-server/tests/RawConnection.h"
#include "tools/content-server/tests/RunningGate.h"

namespace tunavo::content {
namespace {

using testing::becomes;
using testing::RunningGate;

// Sixteen uploads of 60 KB come at once to one worker busy with the first: their bodies go to disk as they
// come, so the memory the gate holds meanwhile is their heads; every one is answered once the worker is
// free, and nothing is held after.
TEST(GateBounds, UploadsWaitingForAWorkerHoldTheirBodiesOnDiskAndTheirHeadsInMemory) {
    constexpr size_t Uploads = 16;
    constexpr size_t BodyBytes = 60 * 1024;
    RequestLimits limits;
    limits.workers = 1;
    limits.bodyMemoryBytes = 32 * 1024;
    limits.bodyLimit = [](const std::string&, const std::string&) { return uint64_t(64 * 1024); };
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> first{true};
    RunningGate gate(limits, [&](GuardedServer& server) {
        server.Post("/up", [&](const httplib::Request& request, httplib::Response& response) {
            if (first.exchange(false)) released.wait_for(std::chrono::seconds(10));
            response.set_content(std::to_string(request.body.size()), "text/plain");
        });
    });
    const std::string head =
        "POST /up HTTP/1.1\r\nHost: a\r\nContent-Length: " + std::to_string(BodyBytes) + "\r\n\r\n";
    std::vector<std::unique_ptr<RawConnection>> clients;
    std::vector<std::future<bool>> sent;
    for (size_t i = 0; i < Uploads; ++i) {
        clients.push_back(std::make_unique<RawConnection>(gate.port));
        RawConnection* client = clients.back().get();
        sent.push_back(std::async(std::launch::async, [client, &head] {
            return client->send(head + std::string(BodyBytes, 'b'));
        }));
    }
    EXPECT_TRUE(becomes([&] {
        return gate.server().waitingRequests() == 0 && gate.server().bodyDiskBytes() == Uploads * BodyBytes;
    })) << gate.server().bodyDiskBytes();
    EXPECT_LE(gate.server().heldRequestBytes(), Uploads * head.size());
    release.set_value();
    for (size_t i = 0; i < Uploads; ++i) {
        EXPECT_TRUE(sent[i].get()) << i;
        const std::string answer = clients[i]->readToEnd();
        EXPECT_EQ(RawConnection::status(answer), 200) << i;
        EXPECT_TRUE(answer.ends_with("\r\n\r\n" + std::to_string(BodyBytes))) << i;
    }
    EXPECT_TRUE(
        becomes([&] { return gate.server().heldRequestBytes() == 0 && gate.server().bodyDiskBytes() == 0; }));
}

// A body its file cannot take ends its request with a clear answer and gives its disk back, and the next
// body lands: a file size limit (as a full disk refuses the write past what fits) is 507 one byte past it
// and 200 at it; a folder where no file can be made is 503. The size limit is the process's own (with the
// signal it raises ignored), as a small disk would be.
TEST(GateBounds, ABodyTheDiskCannotTakeIsRefusedClearlyAndGivesItsShareBack) {
    constexpr uint64_t FileLimit = 128 * 1024;
    kit::testing::TemporaryFolder folder("tunavo-gate-disk");
    const std::string notAFolder = folder.write("plain", "x");
    struct Case {
        const char* what;
        std::string bodyFolder;
        bool limited;
        uint64_t bodyBytes;
        int status;
    };
    const Case cases[] = {
        {"a body as large as the file may be", folder.path(), true, FileLimit, 200},
        {"a body one byte past what the file may hold", folder.path(), true, FileLimit + 1, 507},
        {"a body many times past it", folder.path(), true, 8 * FileLimit, 507},
        {"a folder where no file can be made", notAFolder, false, 64 * 1024, 503},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RequestLimits limits;
        limits.bodyFolder = c.bodyFolder;
        limits.bodyLimit = [](const std::string&, const std::string&) { return uint64_t(1) << 20; };
        RunningGate gate(limits, [](GuardedServer& server) {
            // The body's length and the bytes it holds, so a byte of another body in it shows.
            server.Post("/up", [](const httplib::Request& request, httplib::Response& response) {
                const std::set<char> held(request.body.begin(), request.body.end());
                response.set_content(
                    std::to_string(request.body.size()) + std::string(held.begin(), held.end()),
                    "text/plain");
            });
        });
        const auto upload = [&](uint64_t bytes, char fill) {
            RawConnection client(gate.port);
            auto sent = std::async(std::launch::async, [&client, bytes, fill] {
                return client.send("POST /up HTTP/1.1\r\nHost: a\r\nContent-Length: " +
                                   std::to_string(bytes) + "\r\n\r\n" + std::string(size_t(bytes), fill));
            });
            const std::string answer = client.readToEnd();
            sent.wait();
            return answer;
        };
        rlimit previous{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        if (c.limited) {
            rlimit limited = previous;
            limited.rlim_cur = FileLimit;
            ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
        }
        const std::string refused = upload(c.bodyBytes, 'b');
        ::setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
        EXPECT_EQ(RawConnection::status(refused), c.status) << refused.substr(0, 200);
        // Nothing stays held for it, and the server takes the next body where it can.
        EXPECT_TRUE(becomes([&] { return gate.server().bodyDiskBytes() == 0; }))
            << gate.server().bodyDiskBytes();
        // The next body is whole and its own: nothing of the one refused mid-way reaches it.
        if (c.bodyFolder == folder.path()) {
            const std::string next = upload(c.bodyBytes, 'c');
            EXPECT_EQ(RawConnection::status(next), 200) << next.substr(0, 200);
            EXPECT_TRUE(next.ends_with("\r\n\r\n" + std::to_string(c.bodyBytes) + "c"))
                << next.substr(0, 200);
        }
    }
    // The folder holds nothing of any body: each file was unnamed or unlinked at once.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

// A disk with less free than a body's declared length is told at its head, before the client sends it:
// 507 a byte short, 200 with the length free; nothing stays held for the refused body.
TEST(GateBounds, ADiskWithLessFreeThanABodyRefusesItAtItsHead) {
    constexpr uint64_t BodyBytes = 64 * 1024;
    kit::testing::TemporaryFolder folder("tunavo-gate-free");
    const struct {
        uint64_t free;
        int status;
    } cases[] = {{BodyBytes - 1, 507}, {BodyBytes, 200}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.free);
        RequestLimits limits;
        limits.bodyFolder = folder.path();
        limits.bodyFolderFreeBytes = [free = c.free] { return free; };
        limits.bodyLimit = [](const std::string&, const std::string&) { return uint64_t(1) << 20; };
        RunningGate gate(limits, [](GuardedServer& server) {
            server.Post("/up", [](const httplib::Request& request, httplib::Response& response) {
                response.set_content(std::to_string(request.body.size()), "text/plain");
            });
        });
        // The head alone: a refused body is answered before any of it is sent.
        RawConnection client(gate.port);
        ASSERT_TRUE(client.send(
            "POST /up HTTP/1.1\r\nHost: a\r\nContent-Length: " + std::to_string(BodyBytes) + "\r\n\r\n"));
        if (c.status == 200) ASSERT_TRUE(client.send(std::string(size_t(BodyBytes), 'b')));
        const std::string answer = client.readToEnd();
        EXPECT_EQ(RawConnection::status(answer), c.status) << answer.substr(0, 200);
        EXPECT_TRUE(
            becomes([&] { return gate.server().bodyDiskBytes() == 0 && gate.server().answerPlaces() == 0; }));
    }
}

// Past the number of waiting connections, those that have sent nothing are let go first: with room for
// four, four idle connections, then 64 complete requests each followed by one more idle connection, as
// fast as they come: every complete request is answered.
TEST(GateBounds, UnderChurnIdleConnectionsAreLetGoBeforeCompleteRequests) {
    RequestLimits limits;
    limits.maxWaitingRequests = 4;
    limits.bodyLimit = [](const std::string&, const std::string&) { return uint64_t(0); };
    kit::LogCapture log;
    RunningGate gate(limits, [](GuardedServer& server) {
        server.Get("/a", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("a", "text/plain");
        });
    });
    std::vector<std::unique_ptr<RawConnection>> idle;
    for (size_t i = 0; i < limits.maxWaitingRequests; ++i)
        idle.push_back(std::make_unique<RawConnection>(gate.port));
    ASSERT_TRUE(becomes([&] { return gate.server().waitingRequests() == limits.maxWaitingRequests; }));
    std::vector<std::unique_ptr<RawConnection>> complete;
    for (int i = 0; i < 64; ++i) {
        complete.push_back(std::make_unique<RawConnection>(gate.port));
        ASSERT_TRUE(complete.back()->send("GET /a HTTP/1.1\r\nHost: a\r\n\r\n"));
        idle.push_back(std::make_unique<RawConnection>(gate.port));
    }
    for (size_t i = 0; i < complete.size(); ++i)
        EXPECT_EQ(RawConnection::status(complete[i]->readToEnd()), 200) << i;
    EXPECT_TRUE(becomes([&] { return gate.server().waitingRequests() == limits.maxWaitingRequests; }))
        << gate.server().waitingRequests();
    EXPECT_TRUE(ServerLog::shared().flush());
    EXPECT_TRUE(log.contains("waiting connections past the gate's bounds")) << "the drops are logged";
}

// The descriptors open in this process.

// The server raises its own descriptor limit to the most it may have. With every descriptor taken but the
// two a request needs (the client's end and the server's), the feed and a cover picture that exist are 503,
// not 404; with descriptors free again, 200.
TEST(GateBounds, AtTheDescriptorLimitAFileThatExistsIs503NeverA404) {
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    auto started = ContentServer::start({TUNAVO_SAMPLE_CATALOGUE_DIR});
    ASSERT_TRUE(started) << started.error().toString();
    auto& server = **started;
    rlimit raised{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &raised), 0);
    EXPECT_EQ(raised.rlim_cur, raised.rlim_max);

    // What the process holds with the server idle: the server lets go of each connection of the test
    // before the next takes every descriptor.
    const size_t idle = openDescriptors();
    const char* paths[] = {"/items?version=2&locale=en", "/art/15.png"};
    // Each answered once with descriptors to spare first: the sanitizers check an object's type the first
    // time one is made, through a pipe, which a process out of descriptors cannot open.
    for (const char* path : paths) {
        RawConnection first(server.port());
        ASSERT_TRUE(first.send("GET " + std::string(path) + " HTTP/1.1\r\nHost: a\r\n\r\n"));
        EXPECT_EQ(RawConnection::status(first.readToEnd()), 200) << path;
    }
    for (const char* path : paths) {
        SCOPED_TRACE(path);
        // A descriptor another thread of the process lets go of meanwhile (a connection of an earlier test
        // closing late) leaves the server one to open the file with, and a 200 is then right: the request
        // is tried again, every answer being 503 or 200, never 404, until one meets the limit.
        int status = 0;
        for (int attempt = 0; attempt < 5 && status != 503; ++attempt) {
            ASSERT_TRUE(becomes([&] { return openDescriptors() == idle; }))
                << openDescriptors() << " " << idle;
            DescriptorsTaken taken(32, 2);
            ASSERT_TRUE(taken.isTaken());
            {
                RawConnection client(server.port());
                if (client.send("GET " + std::string(path) + " HTTP/1.1\r\nHost: a\r\n\r\n"))
                    status = RawConnection::status(client.readToEnd());
            }
            ASSERT_TRUE(taken.giveBack());
            EXPECT_TRUE(status == 503 || status == 200) << status;
        }
        EXPECT_EQ(status, 503);
        RawConnection again(server.port());
        ASSERT_TRUE(again.send("GET " + std::string(path) + " HTTP/1.1\r\nHost: a\r\n\r\n"));
        EXPECT_EQ(RawConnection::status(again.readToEnd()), 200);
    }
    EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);
}

// Eight clients download a 2 GB file as fast as they can take it (handed to the system, a turn's share at a
// time): ordinary requests are answered all the while, each before any download has ended.
TEST(GateBounds, EightFastDownloadsLeaveOrdinaryRequestsAnswered) {
    kit::testing::TemporaryFolder folder("tunavo-content-server-huge");
    const auto huge = std::filesystem::path(folder.path()) / "huge.bin";
    {
        const int descriptor = ::open(huge.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(descriptor, 0);
        ASSERT_EQ(::ftruncate(descriptor, off_t(2) << 30), 0);  // sparse: nothing on disk
        ::close(descriptor);
    }
    const auto within = std::filesystem::canonical(folder.path());
    RequestLimits limits;
    limits.bodyLimit = [](const std::string&, const std::string&) { return uint64_t(0); };
    RunningGate gate(limits, [&](GuardedServer& server) {
        server.Get("/huge", [within](const httplib::Request& request, httplib::Response& response) {
            auto file = ServedFile::open(within / "huge.bin", within);
            if (file) sendFile(request, response, std::move(*file), "application/octet-stream");
        });
        server.Get("/a", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("a", "text/plain");
        });
    });
    std::atomic<bool> downloading{true};
    std::atomic<size_t> ended{0};
    std::atomic<uint64_t> received{0};
    std::vector<std::thread> downloads;
    for (int i = 0; i < 8; ++i) {
        downloads.emplace_back([&] {
            RawConnection client(gate.port);
            client.send("GET /huge HTTP/1.1\r\nHost: a\r\n\r\n");
            while (downloading) {
                const std::string piece = client.readSome(256 * 1024);
                if (piece.empty()) break;
                received += piece.size();
            }
            if (downloading) ++ended;
            client.abandon();
        });
    }
    ASSERT_TRUE(becomes([&] { return received > (64u << 20); }));
    httplib::Client client("127.0.0.1", gate.port);
    client.set_keep_alive(false);
    client.set_read_timeout(10);
    auto worst = std::chrono::steady_clock::duration::zero();
    for (int i = 0; i < 20; ++i) {
        const auto start = std::chrono::steady_clock::now();
        auto result = client.Get("/a");
        worst = std::max(worst, std::chrono::steady_clock::now() - start);
        ASSERT_TRUE(result) << i;
        EXPECT_EQ(result->status, 200) << i;
    }
    EXPECT_EQ(ended, 0u) << "every ordinary request was answered while all eight downloaded";
    ::testing::Test::RecordProperty(
        "worst_ordinary_ms", int(std::chrono::duration_cast<std::chrono::milliseconds>(worst).count()));
    downloading = false;
    for (auto& download : downloads) download.join();
}

}  // namespace
}  // namespace tunavo::content
