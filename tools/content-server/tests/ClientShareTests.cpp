// What one client does to the others, over real loopback sockets, clients told apart by their address
// (127.0.0.2 and on): a client past its share of answers under way, or a server past its bound, is told 503
// at once and no answer under way is cut off; a client past its share of waiting connections lets go of
// its own; at the descriptor limit idle connections go first and, with nothing idle, the newcomer hears 503
// at once. Besides: a pause the gate makes while bodies wait is not charged to them, the room a turn gives
// counts at once, bodies begun together past their client's share all end, heads and not bodies with their
// room go past the bytes held, a chunked answer is judged by what its client takes of what was made, and a
// head within its size may hold one long field.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tools/content-server/GuardedServer.h"
#include "tools/content-server/ServedFile.h"
#include "tools/content-server/tests/DescriptorLimit.h"
#include "tools/content-server/tests/RawConnection.h"
#include "tools/content-server/tests/RunningGate.h"

namespace tunavo::content {
namespace {

using testing::becomes;
using testing::RunningGate;

constexpr size_t LargeBytes = 2 * 1024 * 1024;
constexpr int SmallReceiveBufferBytes = 4 * 1024;

RequestLimits withBodies(RequestLimits limits, uint64_t bodyBytes) {
    limits.bodyLimit = [bodyBytes](const std::string&, const std::string&) { return bodyBytes; };
    return limits;
}

// "/large": an answer far larger than the socket buffers, from memory; "/a" a small one.
void installLarge(GuardedServer& server) {
    auto bytes = std::make_shared<const std::string>(LargeBytes, 'x');
    server.Get("/large", [bytes](const httplib::Request& request, httplib::Response& response) {
        sendBytes(request, response, bytes, "application/octet-stream");
    });
    server.Get("/a", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("a", "text/plain");
    });
}

std::unique_ptr<RawConnection> askLarge(int port, const char* from) {
    auto client = std::make_unique<RawConnection>(port, SmallReceiveBufferBytes, from);
    client->send("GET /large HTTP/1.1\r\nHost: a\r\n\r\n");
    return client;
}

size_t bodyLength(const std::string& answer) {
    const size_t end = answer.find("\r\n\r\n");
    return end == std::string::npos ? 0 : answer.size() - end - 4;
}

// One client opens answers it does not read: up to its share they all go on, one more is 503 at once.
// Another client's answers go on beside them up to the server's bound; a third client past that bound is
// 503 at once. No answer under way is cut off: each, read at last, arrives whole.
TEST(ClientShares, PastItsShareOrTheServersBoundANewcomerIs503AndNoAnswerIsCutOff) {
    RequestLimits limits;
    limits.maxAnswersPerClient = 3;
    limits.maxSendingAnswers = 5;
    limits.writeTimeout = std::chrono::minutes(5);
    limits.answerFloorBytesPerSecond = 1;
    RunningGate gate(withBodies(limits, 0), installLarge);
    std::vector<std::unique_ptr<RawConnection>> underWay;
    for (size_t i = 0; i < limits.maxAnswersPerClient; ++i) {
        underWay.push_back(askLarge(gate.port, "127.0.0.2"));
        ASSERT_TRUE(becomes([&] { return gate.server().sendingAnswers() == i + 1; })) << i;
    }
    EXPECT_EQ(RawConnection::status(askLarge(gate.port, "127.0.0.2")->readToEnd()), 503)
        << "one past the client's share";
    for (size_t i = 0; i < limits.maxSendingAnswers - limits.maxAnswersPerClient; ++i) {
        underWay.push_back(askLarge(gate.port, "127.0.0.3"));
        ASSERT_TRUE(becomes([&] { return gate.server().sendingAnswers() == underWay.size(); })) << i;
    }
    EXPECT_EQ(RawConnection::status(askLarge(gate.port, "127.0.0.4")->readToEnd()), 503)
        << "one past the server's bound";
    for (size_t i = 0; i < underWay.size(); ++i) {
        EXPECT_FALSE(underWay[i]->isReset()) << i;
        underWay[i]->widenReceiveBuffer();
        EXPECT_EQ(bodyLength(underWay[i]->readToEnd()), LargeBytes) << i;
    }
    // Once they are done, the first client has its share again.
    EXPECT_TRUE(becomes([&] { return gate.server().sendingAnswers() == 0; }));
    auto again = askLarge(gate.port, "127.0.0.2");
    again->widenReceiveBuffer();
    EXPECT_EQ(RawConnection::status(again->readToEnd()), 200);
}

// Idle connections: a client at its share keeps them all; one more and its own idlest goes. Past the
// server's bound the client holding the most loses its idlest, never another client's: the second client's
// connections all stay and are answered.
TEST(ClientShares, PastTheBoundsOfWaitingConnectionsTheClientHoldingTheMostLetsGo) {
    RequestLimits limits;
    limits.maxWaitingPerClient = 3;
    limits.maxWaitingRequests = 5;
    RunningGate gate(withBodies(limits, 0), installLarge);
    std::vector<std::unique_ptr<RawConnection>> first;
    for (size_t i = 0; i < limits.maxWaitingPerClient; ++i) {
        first.push_back(std::make_unique<RawConnection>(gate.port, 0, "127.0.0.2"));
        ASSERT_TRUE(becomes([&] { return gate.server().waitingRequests() == i + 1; })) << i;
    }
    first.push_back(std::make_unique<RawConnection>(gate.port, 0, "127.0.0.2"));
    EXPECT_TRUE(becomes([&] { return first.front()->isEnded(); })) << "the client's idlest is let go";
    EXPECT_TRUE(becomes([&] { return gate.server().waitingRequests() == limits.maxWaitingPerClient; }));
    std::vector<std::unique_ptr<RawConnection>> second;
    for (int i = 0; i < 2; ++i) second.push_back(std::make_unique<RawConnection>(gate.port, 0, "127.0.0.3"));
    ASSERT_TRUE(becomes([&] { return gate.server().waitingRequests() == limits.maxWaitingRequests; }));
    auto third = std::make_unique<RawConnection>(gate.port, 0, "127.0.0.4");
    EXPECT_TRUE(becomes([&] { return first[1]->isEnded(); })) << "the fullest client's idlest goes";
    for (size_t i = 2; i < first.size(); ++i) EXPECT_FALSE(first[i]->isEnded()) << i;
    for (auto& connection : second) {
        ASSERT_TRUE(connection->send("GET /a HTTP/1.1\r\nHost: a\r\n\r\n"));
        EXPECT_EQ(RawConnection::status(connection->readToEnd()), 200);
    }
    ASSERT_TRUE(third->send("GET /a HTTP/1.1\r\nHost: a\r\n\r\n"));
    EXPECT_EQ(RawConnection::status(third->readToEnd()), 200);
}

// Every descriptor of the process taken: a newcomer is served once idle connections (that sent nothing)
// are let go; with none idle (every connection has an answer under way), it is 503 at once. The server
// goes on accepting afterwards.
TEST(ClientShares, AtTheDescriptorLimitIdleConnectionsGoFirstElseTheNewcomerIs503) {
    RequestLimits limits;
    limits.writeTimeout = std::chrono::minutes(5);
    limits.answerFloorBytesPerSecond = 1;
    RunningGate gate(withBodies(limits, 0), installLarge);
    const size_t baseline = openDescriptors();
    for (const bool idle : {true, false}) {
        SCOPED_TRACE(idle ? "idle connections" : "answers under way");
        // Nothing of the last round left: no connection lingers to be let go instead.
        ASSERT_TRUE(becomes([&] { return openDescriptors() == baseline; })) << openDescriptors();
        std::vector<std::unique_ptr<RawConnection>> held;
        for (int i = 0; i < 8; ++i) {
            held.push_back(idle ? std::make_unique<RawConnection>(gate.port, 0, "127.0.0.2")
                                : askLarge(gate.port, "127.0.0.2"));
        }
        ASSERT_TRUE(becomes([&] {
            return (idle ? gate.server().waitingRequests() : gate.server().sendingAnswers()) == held.size();
        }));
        // The newcomer's own end first, then every descriptor left.
        const int newcomerSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(newcomerSocket, 0);
        DescriptorsTaken taken(16, 0);
        ASSERT_TRUE(taken.isTaken());
        sockaddr_in source{};
        source.sin_family = AF_INET;
        source.sin_addr.s_addr = htonl(INADDR_LOOPBACK + 3);
        ASSERT_EQ(::bind(newcomerSocket, reinterpret_cast<sockaddr*>(&source), sizeof source), 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(gate.port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        timeval bound{10, 0};
        ::setsockopt(newcomerSocket, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
        ASSERT_EQ(::connect(newcomerSocket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        const std::string request = "GET /a HTTP/1.1\r\nHost: a\r\n\r\n";
        ASSERT_EQ(::send(newcomerSocket, request.data(), request.size(), MSG_NOSIGNAL),
                  ssize_t(request.size()));
        std::string answer;
        char piece[1024];
        for (ssize_t got; (got = ::recv(newcomerSocket, piece, sizeof piece, 0)) > 0;)
            answer.append(piece, size_t(got));
        ::close(newcomerSocket);
        ASSERT_TRUE(taken.giveBack());
        EXPECT_EQ(RawConnection::status(answer), idle ? 200 : 503) << answer;
        if (idle) {
            EXPECT_LT(gate.server().waitingRequests(), held.size()) << "idle connections were let go";
        }
        held.clear();
        ASSERT_TRUE(becomes([&] { return gate.server().sendingAnswers() == 0; }));
    }
    RawConnection after(gate.port);
    ASSERT_TRUE(after.send("GET /a HTTP/1.1\r\nHost: a\r\n\r\n"));
    EXPECT_EQ(RawConnection::status(after.readToEnd()), 200) << "the server goes on accepting";
}

// Uploads wait while a request held fills the bytes the gate may hold (its route busy on the only worker).
// Every body of the next uploads reaches the system meanwhile, so once the held request is done a single
// turn of the gate could read them all: it gives room to one body only, counting the room as it gives it.
// Each route waits for the test, so what the gate holds then stays to be seen. The pause was the gate's:
// long past each body's own allowance, every upload is answered 200, none 408.
TEST(ClientShares, BodiesWaitingForRoomAreNotChargedAndATurnCountsTheRoomItGives) {
    constexpr size_t Uploads = 8;
    constexpr size_t BodyBytes = 48 * 1024;
    RequestLimits limits;
    limits.workers = 1;
    // Room for one body (counted twice, as every body) beside the heads, and not for two.
    limits.maxGatheredBytes = 2 * BodyBytes * 2;
    limits.bodyIdleTime = std::chrono::milliseconds(200);
    limits.bodyFloorBytesPerSecond = 1024 * 1024;  // each body is due some 250 ms after its head
    std::atomic<int> served{0};
    std::atomic<int> released{0};
    RunningGate gate(withBodies(limits, BodyBytes), [&](GuardedServer& server) {
        server.Post("/up", [&](const httplib::Request& request, httplib::Response& response) {
            const int turn = served++;
            (void)becomes([&] { return released > turn; });
            response.set_content(std::to_string(request.body.size()), "text/plain");
        });
    });
    const std::string head =
        "POST /up HTTP/1.1\r\nHost: a\r\nContent-Length: " + std::to_string(BodyBytes) + "\r\n\r\n";
    const uint64_t wholeUpload = head.size() + 2 * BodyBytes;
    RawConnection held(gate.port);
    ASSERT_TRUE(held.send(head + std::string(BodyBytes, 'h')));
    ASSERT_TRUE(becomes([&] { return served == 1; }));
    std::vector<std::unique_ptr<RawConnection>> clients;
    for (size_t i = 0; i < Uploads; ++i) {
        clients.push_back(std::make_unique<RawConnection>(gate.port));
        ASSERT_TRUE(clients.back()->send(head + std::string(BodyBytes, 'b'))) << i;
    }
    // Every head read, every body waiting for room.
    ASSERT_TRUE(becomes([&] {
        return gate.server().heldRequestBytes() >= wholeUpload + Uploads * head.size();
    })) << gate.server().heldRequestBytes();
    ASSERT_EQ(gate.server().waitingRequests(), Uploads);
    // Long past every body's allowance: only the gate's pause holds them.
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_EQ(gate.server().waitingRequests(), Uploads) << "no body was charged for the pause";
    released = 1;
    ASSERT_TRUE(becomes([&] { return served == 2; }));
    EXPECT_LE(gate.server().heldRequestBytes(), wholeUpload + Uploads * head.size()) << "one body took room";
    EXPECT_EQ(gate.server().waitingRequests(), Uploads - 1);
    released = Uploads + 1;
    for (size_t i = 0; i < Uploads; ++i) EXPECT_EQ(RawConnection::status(clients[i]->readToEnd()), 200) << i;
    EXPECT_EQ(RawConnection::status(held.readToEnd()), 200);
}

// Eight uploads of one client send half their bodies at once, more than its share could hold: bodies that
// each took part of the share, none with room to end, would wait for one another for ever (their clients
// uncharged). A body takes its room whole before its first byte is read, so those begun end, the others
// begin as room comes back, and every one is answered 200.
TEST(ClientShares, BodiesBegunTogetherPastTheirClientsShareAllEnd) {
    constexpr size_t Uploads = 8;
    constexpr size_t BodyBytes = 48 * 1024;
    RequestLimits limits;
    limits.maxBytesPerClient = 300 * 1024;  // three whole bodies, eight half ones
    RunningGate gate(withBodies(limits, BodyBytes), [&](GuardedServer& server) {
        server.Post("/up", [&](const httplib::Request& request, httplib::Response& response) {
            response.set_content(std::to_string(request.body.size()), "text/plain");
        });
    });
    const std::string head =
        "POST /up HTTP/1.1\r\nHost: a\r\nContent-Length: " + std::to_string(BodyBytes) + "\r\n\r\n";
    std::vector<std::unique_ptr<RawConnection>> clients;
    for (size_t i = 0; i < Uploads; ++i) {
        clients.push_back(std::make_unique<RawConnection>(gate.port));
        ASSERT_TRUE(clients.back()->send(head + std::string(BodyBytes / 2, 'a'))) << i;
    }
    // The share is as full as it gets before any second half comes.
    ASSERT_TRUE(becomes([&] {
        return gate.server().heldRequestBytes() >= 3 * (head.size() + 2 * BodyBytes);
    })) << gate.server().heldRequestBytes();
    for (size_t i = 0; i < Uploads; ++i) ASSERT_TRUE(clients[i]->send(std::string(BodyBytes / 2, 'b'))) << i;
    for (size_t i = 0; i < Uploads; ++i) {
        const std::string answer = clients[i]->readToEnd();
        EXPECT_EQ(RawConnection::status(answer), 200) << i;
        EXPECT_TRUE(answer.ends_with("\r\n\r\n" + std::to_string(BodyBytes))) << i;
    }
    EXPECT_TRUE(becomes([&] { return gate.server().heldRequestBytes() == 0; }));
}

// Past the bytes the gate holds, a body that has taken its room is never the one let go: its room was
// within the bound, so what came past it is heads. An upload half sent holds most of the bytes; another
// client's long unfinished heads push past the bound: the heads go, the oldest first, and the upload ends.
TEST(ClientShares, PastTheBytesHeldHeadsGoAndABodyWithItsRoomStays) {
    constexpr size_t BodyBytes = 400 * 1024;
    constexpr size_t Heads = 5;
    RequestLimits limits;
    limits.maxGatheredBytes = 1 << 20;  // the upload's room, 800 KB, and little more
    RunningGate gate(withBodies(limits, BodyBytes), [&](GuardedServer& server) {
        server.Post("/up", [&](const httplib::Request& request, httplib::Response& response) {
            response.set_content(std::to_string(request.body.size()), "text/plain");
        });
    });
    RawConnection upload(gate.port);
    ASSERT_TRUE(upload.send("POST /up HTTP/1.1\r\nHost: a\r\nContent-Length: " + std::to_string(BodyBytes) +
                            "\r\n\r\n" + std::string(BodyBytes / 4, 'a')));
    ASSERT_TRUE(becomes([&] { return gate.server().heldRequestBytes() > 2 * BodyBytes; }));
    std::vector<std::unique_ptr<RawConnection>> heads;
    for (size_t i = 0; i < Heads; ++i) {
        heads.push_back(std::make_unique<RawConnection>(gate.port, 0, "127.0.0.2"));
        ASSERT_TRUE(heads.back()->send("GET /a HTTP/1.1\r\nX: " + std::string(60 * 1024, 'x'))) << i;
    }
    EXPECT_EQ(heads.front()->readToEnd(), "") << "the oldest head is closed unanswered";
    EXPECT_TRUE(becomes([&] { return gate.server().heldRequestBytes() <= limits.maxGatheredBytes; }));
    ASSERT_TRUE(upload.send(std::string(BodyBytes - BodyBytes / 4, 'b')));
    const std::string answer = upload.readToEnd();
    EXPECT_EQ(RawConnection::status(answer), 200) << answer;
    EXPECT_TRUE(answer.ends_with("\r\n\r\n" + std::to_string(BodyBytes)));
}

// A chunked answer made a chunk every 40 ms for well over the idle time is taken whole by a client that
// takes each chunk as it comes: it keeps up with what is made, however long the making takes.
TEST(ClientShares, AChunkedAnswerIsJudgedByWhatItsClientTakesOfWhatWasMade) {
    constexpr int Chunks = 30;
    RequestLimits limits;
    limits.writeTimeout = std::chrono::milliseconds(300);
    limits.answerFloorBytesPerSecond = 64 * 1024;
    RunningGate gate(withBodies(limits, 0), [](GuardedServer& server) {
        server.Get("/chunks", [](const httplib::Request&, httplib::Response& response) {
            auto next =
                std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
            auto sent = std::make_shared<int>(0);
            response.set_chunked_content_provider("text/plain",
                                                  [next, sent](size_t, httplib::DataSink& sink) {
                                                      if (std::chrono::steady_clock::now() < *next)
                                                          return true;  // nothing yet
                                                      *next += std::chrono::milliseconds(40);
                                                      sink.write("chunk\n", 6);
                                                      if (++*sent == Chunks) sink.done();
                                                      return true;
                                                  });
        });
    });
    RawConnection client(gate.port);
    ASSERT_TRUE(client.send("GET /chunks HTTP/1.1\r\nHost: a\r\n\r\n"));
    const std::string answer = client.readToEnd();
    EXPECT_FALSE(client.isReset());
    EXPECT_EQ(RawConnection::status(answer), 200);
    size_t count = 0;
    for (size_t at = 0; (at = answer.find("chunk\n", at)) != std::string::npos; at += 6) ++count;
    EXPECT_EQ(count, size_t(Chunks));
}

// A head of up to its size may hold one long field (the library reads no line past some kilobytes): the
// route sees it whole. A head a byte past its size is 431.
TEST(ClientShares, AHeadWithinItsSizeMayHoldOneLongField) {
    RequestLimits limits;
    RunningGate gate(withBodies(limits, 0), [](GuardedServer& server) {
        server.Get("/field", [](const httplib::Request& request, httplib::Response& response) {
            const std::string value = request.get_header_value("X-Long");
            const bool same = value.find_first_not_of('v') == std::string::npos;
            response.set_content(std::to_string(value.size()) + (same ? "" : " changed"), "text/plain");
        });
    });
    const std::string bare = "GET /field HTTP/1.1\r\nHost: a\r\nX-Long: \r\n\r\n";
    for (const size_t headBytes : {size_t(60 * 1024), limits.maxHeadBytes, limits.maxHeadBytes + 1}) {
        SCOPED_TRACE(headBytes);
        const size_t valueBytes = headBytes - bare.size();
        RawConnection client(gate.port);
        ASSERT_TRUE(client.send("GET /field HTTP/1.1\r\nHost: a\r\nX-Long: " + std::string(valueBytes, 'v') +
                                "\r\n\r\n"));
        const std::string answer = client.readToEnd();
        if (headBytes > limits.maxHeadBytes) {
            EXPECT_EQ(RawConnection::status(answer), 431);
        } else {
            EXPECT_EQ(RawConnection::status(answer), 200) << answer.substr(0, 200);
            EXPECT_TRUE(answer.ends_with("\r\n\r\n" + std::to_string(valueBytes))) << answer.substr(0, 300);
        }
    }
}

}  // namespace
}  // namespace tunavo::content
