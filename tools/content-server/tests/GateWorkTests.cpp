// Who does what behind the gate, over real sockets: a route's provider runs on a worker, never on the
// gate's thread, so one that waits keeps no other request waiting; a chunked answer goes out as its
// provider gives it; a provider asking whether the client is still there is told the truth; a head whose
// lines end in LF only is refused at once; reads never wait behind upload work, however short the uploads;
// and the library's own server stays out of the routes' reach.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <type_traits>
#include <vector>

#include "tools/content-server/ContentServer.h"
#include "tools/content-server/GuardedServer.h"
#include "tools/content-server/tests/RawConnection.h"
#include "tools/content-server/tests/RunningGate.h"

namespace tunavo::content {
namespace {

using testing::becomes;
using testing::RunningGate;

// Routes join the gate, never the library's server behind it, whose handlers and settings would pass it.
static_assert(!std::is_convertible_v<GuardedServer&, httplib::Server&>);
static_assert(std::is_same_v<decltype(std::declval<ContentServer&>().server()), GuardedServer&>);

RequestLimits withoutBodies() {
    RequestLimits limits;
    limits.bodyLimit = [](const std::string&, const std::string&) { return uint64_t(0); };
    return limits;
}

// What a test's provider waits for: set by the test once it has seen what it wants.
struct Signal {
    std::promise<void> promise;
    std::shared_future<void> future = promise.get_future().share();
    // Ten seconds at most: a bound for a failing test, never a time it relies on.
    bool wait() const { return future.wait_for(std::chrono::seconds(10)) == std::future_status::ready; }
};

// A provider that waits (for its second piece) holds its worker, never the gate: another request is
// answered meanwhile, from a chunked provider and from one with a length alike. And a chunked answer's
// first chunk reaches the client before the provider has given the rest.
TEST(GateWork, AProviderThatWaitsHoldsNoOtherRequestAndChunksGoOutAsTheyCome) {
    for (const bool chunked : {false, true}) {
        SCOPED_TRACE(chunked ? "chunked" : "with a length");
        auto released = std::make_shared<Signal>();
        RunningGate gate(withoutBodies(), [&](GuardedServer& server) {
            server.Get("/waits", [chunked, released](const httplib::Request&, httplib::Response& response) {
                auto give = [released](size_t offset, httplib::DataSink& sink) {
                    if (offset > 0 && !released->wait()) return false;
                    sink.write(offset == 0 ? "first;" : "second", 6);
                    if (offset > 0) sink.done();
                    return true;
                };
                if (chunked) {
                    response.set_chunked_content_provider("text/plain", give);
                } else {
                    response.set_content_provider(12, "text/plain",
                                                  [give](size_t offset, size_t, httplib::DataSink& sink) {
                                                      return give(offset, sink);
                                                  });
                }
            });
            server.Get("/a", [](const httplib::Request&, httplib::Response& response) {
                response.set_content("a", "text/plain");
            });
        });
        RawConnection waiting(gate.port);
        ASSERT_TRUE(waiting.send("GET /waits HTTP/1.1\r\nHost: a\r\n\r\n"));
        std::string seen = waiting.readHead();
        while (seen.find("first;") == std::string::npos) {
            const std::string piece = waiting.readSome(1024);
            if (piece.empty()) break;
            seen += piece;
        }
        EXPECT_NE(seen.find("first;"), std::string::npos) << "the first piece went out alone: " << seen;
        RawConnection other(gate.port);
        ASSERT_TRUE(other.send("GET /a HTTP/1.1\r\nHost: a\r\n\r\n"));
        EXPECT_EQ(RawConnection::status(other.readToEnd()), 200) << "answered while the provider waits";
        released->promise.set_value();
        seen += waiting.readToEnd();
        if (chunked) {
            EXPECT_NE(seen.find("Transfer-Encoding: chunked\r\n"), std::string::npos) << seen;
            EXPECT_TRUE(seen.ends_with("\r\n\r\n6\r\nfirst;\r\n6\r\nsecond\r\n0\r\n\r\n")) << seen;
        } else {
            EXPECT_TRUE(seen.ends_with("\r\n\r\nfirst;second")) << seen;
        }
    }
}

// A provider asking whether to go on learns that the client has gone: while it is there, yes; once it has
// given up on the answer (a reset), no (and the answer ends).
TEST(GateWork, AProviderLearnsWhenTheClientHasGone) {
    std::atomic<int> askedWhileThere{-1};
    std::atomic<int> askedAfterItWent{-1};
    auto askedAgain = std::make_shared<Signal>();
    auto gone = std::make_shared<Signal>();
    const auto give = [&, askedAgain, gone](size_t offset, httplib::DataSink& sink) {
        if (offset == 0) {
            askedWhileThere = sink.is_writable();
            sink.write("first;", 6);
            return true;
        }
        askedAgain->promise.set_value();
        if (!gone->wait()) return false;
        // The client's reset reaches the gate: asked until it is seen (or the bound passes).
        becomes([&] { return !sink.is_writable(); });
        askedAfterItWent = sink.is_writable();
        return false;
    };
    RunningGate gate(withoutBodies(), [&](GuardedServer& server) {
        server.Get("/long", [give](const httplib::Request&, httplib::Response& response) {
            response.set_chunked_content_provider("text/plain", give);
        });
    });
    {
        RawConnection client(gate.port);
        ASSERT_TRUE(client.send("GET /long HTTP/1.1\r\nHost: a\r\n\r\n"));
        std::string seen = client.readHead();
        while (seen.find("first;") == std::string::npos) {
            const std::string piece = client.readSome(1024);
            if (piece.empty()) break;
            seen += piece;
        }
        ASSERT_NE(seen.find("first;"), std::string::npos) << seen;
        ASSERT_TRUE(askedAgain->wait());
        client.abandon();
    }
    gone->promise.set_value();
    EXPECT_TRUE(becomes([&] { return askedAfterItWent >= 0; }));
    EXPECT_EQ(askedWhileThere, 1);
    EXPECT_EQ(askedAfterItWent, 0);
    EXPECT_TRUE(becomes([&] { return gate.server().answersBeingSent() == 0; }));
}

// A head whose lines end in LF alone (or with a CR not before an LF) is answered 400 as soon as such a line
// ending comes, not once a deadline passes: the head deadline here outlasts the test.
TEST(GateWork, ALineEndingOtherThanCrLfIsRefusedAtOnce) {
    RequestLimits limits = withoutBodies();
    limits.headDeadline = std::chrono::minutes(5);
    RunningGate gate(limits, [](GuardedServer& server) {
        server.Get("/a", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("a", "text/plain");
        });
    });
    const struct {
        const char* name;
        const char* bytes;
        int status;
    } cases[] = {
        {"LF after the request line", "GET /a HTTP/1.1\n", 400},
        {"LF after a field", "GET /a HTTP/1.1\r\nHost: a\n", 400},
        {"a CR before another byte", "GET /a HTTP/1.1\r\nHost: a\rX", 400},
        {"CR LF throughout", "GET /a HTTP/1.1\r\nHost: a\r\n\r\n", 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawConnection client(gate.port);
        ASSERT_TRUE(client.send(c.bytes));
        EXPECT_EQ(RawConnection::status(client.readHead()), c.status);
    }
}

// Requests with a body run on all workers but those kept for reads: with every upload worker busy and more
// uploads queued (short ones, of a few bytes, and one of 300 KB), a read is answered at once, and the
// uploads after it once their routes are free.
TEST(GateWork, ReadsNeverWaitBehindUploadWork) {
    RequestLimits limits;
    limits.workers = 4;
    limits.bodyLimit = [](const std::string&, const std::string&) { return uint64_t(512 * 1024); };
    Signal release;
    std::atomic<int> uploading{0};
    RunningGate gate(limits, [&](GuardedServer& server) {
        server.Post("/up", [&](const httplib::Request& request, httplib::Response& response) {
            ++uploading;
            (void)release.wait();
            response.set_content(std::to_string(request.body.size()), "text/plain");
        });
        server.Get("/read", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("read", "text/plain");
        });
    });
    std::vector<std::unique_ptr<RawConnection>> uploads;
    for (const size_t bodyBytes :
         {size_t(3), size_t(3), size_t(3), size_t(3), size_t(300 * 1024), size_t(3)}) {
        uploads.push_back(std::make_unique<RawConnection>(gate.port));
        ASSERT_TRUE(uploads.back()->send(
            "POST /up HTTP/1.1\r\nHost: a\r\nContent-Length: " + std::to_string(bodyBytes) + "\r\n\r\n" +
            std::string(bodyBytes, 'u')));
    }
    ASSERT_TRUE(becomes([&] { return uploading == 2 && gate.server().waitingRequests() == 0; }));
    RawConnection read(gate.port);
    ASSERT_TRUE(read.send("GET /read HTTP/1.1\r\nHost: a\r\n\r\n"));
    const std::string answer = read.readToEnd();
    EXPECT_EQ(RawConnection::status(answer), 200) << answer;
    EXPECT_EQ(uploading, 2) << "the read went on beside the uploads";
    release.promise.set_value();
    for (auto& upload : uploads) EXPECT_EQ(RawConnection::status(upload->readToEnd()), 200);
}

}  // namespace
}  // namespace tunavo::content
