// What one client does to the others, over real loopback sockets, clients told apart by their address
// (127.0.0.2 and on): a client past its share of answer places is told 503 at once, and past the server's
// bound a client holding less than its fair share takes the oldest place of the client holding the most;
// bodies past a small buffer are held on disk within their client's share and the server's bound, with the
// same fairness; a body whose client goes gives back what it held at once; a client past its share of
// waiting connections lets go of its own; at the descriptor limit idle connections go first and, with
// nothing idle, the newcomer hears 503 at once. Besides: heads and not bodies being read go past the bytes
// held, a chunked answer is judged by what its client takes of what was made, and a head within its size
// may hold one long field, which counts in the bytes held.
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
// Another client's answers go on beside them up to the server's bound. Past it, a third client holding none
// (fewer than its fair share, the bound over the clients holding any) takes the oldest place of the client
// holding the most: that answer is cut off, the newcomer's goes on. A client at its fair share is 503 at
// once. Every other answer, read at last, arrives whole; once they are done, the first client has its
// share again (its places were given back).
TEST(ClientShares, PastTheBoundAClientHoldingLessTakesTheOldestPlaceOfTheClientHoldingTheMost) {
    RequestLimits limits;
    limits.maxAnswerPlacesPerClient = 3;
    limits.maxAnswerPlaces = 5;
    limits.writeTimeout = std::chrono::minutes(5);
    limits.answerFloorBytesPerSecond = 1;
    RunningGate gate(withBodies(limits, 0), installLarge);
    std::vector<std::unique_ptr<RawConnection>> underWay;
    for (size_t i = 0; i < limits.maxAnswerPlacesPerClient; ++i) {
        underWay.push_back(askLarge(gate.port, "127.0.0.2"));
        ASSERT_TRUE(becomes([&] { return gate.server().answersBeingSent() == i + 1; })) << i;
    }
    EXPECT_EQ(RawConnection::status(askLarge(gate.port, "127.0.0.2")->readToEnd()), 503)
        << "one past the client's share";
    for (size_t i = 0; i < limits.maxAnswerPlaces - limits.maxAnswerPlacesPerClient; ++i) {
        underWay.push_back(askLarge(gate.port, "127.0.0.3"));
        ASSERT_TRUE(becomes([&] { return gate.server().answersBeingSent() == underWay.size(); })) << i;
    }
    ASSERT_EQ(gate.server().answerPlaces(), limits.maxAnswerPlaces);
    underWay.push_back(askLarge(gate.port, "127.0.0.4"));
    ASSERT_TRUE(becomes([&] { return underWay.front()->isReset(); })) << "the oldest place of the most";
    ASSERT_TRUE(becomes([&] { return gate.server().answersBeingSent() == limits.maxAnswerPlaces; }));
    // Now 2, 2 and 1 places: a fair share is one (five over three clients).
    for (const char* atItsShare : {"127.0.0.2", "127.0.0.3", "127.0.0.4"})
        EXPECT_EQ(RawConnection::status(askLarge(gate.port, atItsShare)->readToEnd()), 503) << atItsShare;
    for (size_t i = 1; i < underWay.size(); ++i) {
        EXPECT_FALSE(underWay[i]->isReset()) << i;
        underWay[i]->widenReceiveBuffer();
        EXPECT_EQ(bodyLength(underWay[i]->readToEnd()), LargeBytes) << i;
    }
    EXPECT_TRUE(becomes([&] { return gate.server().answerPlaces() == 0; }));
    for (size_t i = 0; i <= limits.maxAnswerPlacesPerClient; ++i) {
        auto again = askLarge(gate.port, "127.0.0.2");
        again->widenReceiveBuffer();
        EXPECT_EQ(RawConnection::status(again->readToEnd()), 200) << i;
    }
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
            return (idle ? gate.server().waitingRequests() : gate.server().answersBeingSent()) == held.size();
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
        ASSERT_TRUE(becomes([&] { return gate.server().answersBeingSent() == 0; }));
    }
    RawConnection after(gate.port);
    ASSERT_TRUE(after.send("GET /a HTTP/1.1\r\nHost: a\r\n\r\n"));
    EXPECT_EQ(RawConnection::status(after.readToEnd()), 200) << "the server goes on accepting";
}

// "/up" answers the length of the body it read and a sum of its bytes, so a body read back from where the
// gate kept it shows whether it came whole and in order.
void installUp(GuardedServer& server) {
    server.Post("/up", [](const httplib::Request& request, httplib::Response& response) {
        uint64_t sum = 0;
        for (size_t i = 0; i < request.body.size(); ++i)
            sum += uint64_t(uint8_t(request.body[i])) * (i % 251 + 1);
        response.set_content(std::to_string(request.body.size()) + " " + std::to_string(sum), "text/plain");
    });
}

std::string bodyOf(size_t size, char seed) {
    std::string body(size, '\0');
    for (size_t i = 0; i < size; ++i) body[i] = char(seed + i % 97);
    return body;
}

std::string sumOf(const std::string& body) {
    uint64_t sum = 0;
    for (size_t i = 0; i < body.size(); ++i) sum += uint64_t(uint8_t(body[i])) * (i % 251 + 1);
    return std::to_string(body.size()) + " " + std::to_string(sum);
}

std::string upHead(size_t bodyBytes) {
    return "POST /up HTTP/1.1\r\nHost: a\r\nContent-Length: " + std::to_string(bodyBytes) + "\r\n\r\n";
}

// A body up to the memory buffer stays in memory; one past it goes to its own file as it comes: while it
// comes, the memory held is its head alone and the disk its whole length, for any length up to the largest.
// Each arrives whole at its route, and what it held goes back with the answer.
TEST(ClientShares, ABodyPastItsBufferIsHeldOnDiskAndItsMemoryIsItsHead) {
    RequestLimits limits;
    limits.bodyMemoryBytes = 16 * 1024;
    RunningGate gate(withBodies(limits, 8 << 20), installUp);
    struct Case {
        size_t bodyBytes;
        uint64_t disk;
    };
    for (const Case& c :
         {Case{limits.bodyMemoryBytes, 0}, Case{limits.bodyMemoryBytes + 1, limits.bodyMemoryBytes + 1},
          Case{8 << 20, 8 << 20}}) {
        const std::string body = bodyOf(c.bodyBytes, 'a');
        const std::string head = upHead(c.bodyBytes);
        RawConnection upload(gate.port);
        ASSERT_TRUE(upload.send(head + body.substr(0, c.bodyBytes - 1)));
        EXPECT_TRUE(becomes([&] {
            return gate.server().waitingRequests() == 1 && gate.server().answerPlaces() == 1 &&
                   gate.server().bodyDiskBytes() == c.disk;
        })) << c.bodyBytes
            << ": " << gate.server().bodyDiskBytes();
        const uint64_t memory = gate.server().heldRequestBytes();
        EXPECT_LE(memory, c.disk ? 2 * head.size() + 1024 : 2 * (head.size() + c.bodyBytes)) << c.bodyBytes;
        ASSERT_TRUE(upload.send(body.substr(c.bodyBytes - 1)));
        const std::string answer = upload.readToEnd();
        EXPECT_EQ(RawConnection::status(answer), 200) << c.bodyBytes;
        EXPECT_TRUE(answer.ends_with("\r\n\r\n" + sumOf(body))) << c.bodyBytes;
        EXPECT_TRUE(becomes([&] {
            return gate.server().bodyDiskBytes() == 0 && gate.server().heldRequestBytes() == 0 &&
                   gate.server().answerPlaces() == 0;
        })) << c.bodyBytes;
    }
}

// Bodies take disk from their head on, whole, and none waits: a client's bodies up to its disk share are
// all read as they come (one past it is 503 at once); beside them other clients' bodies go on up to the
// server's bound. Past it, a client holding less than its fair share (the bound over the clients holding
// any) takes the room of the oldest body still coming of the client holding the most, which is answered
// 503; one at its fair share is 503 at once. Every other body ends 200 whole.
TEST(ClientShares, BodiesTakeDiskWithinTheirClientsShareAndPastTheBoundTheClientHoldingTheMostGivesWay) {
    constexpr size_t BodyBytes = 256 * 1024;
    RequestLimits limits;
    limits.bodyMemoryBytes = 16 * 1024;
    limits.maxBodyDiskPerClient = 3 * BodyBytes;
    limits.maxBodyDiskBytes = 5 * BodyBytes;
    RunningGate gate(withBodies(limits, BodyBytes), installUp);
    const std::string head = upHead(BodyBytes);
    const std::string body = bodyOf(BodyBytes, 'k');
    struct Upload {
        std::unique_ptr<RawConnection> connection;
        const char* from;
    };
    std::vector<Upload> uploads;
    const auto begin = [&](const char* from) {
        uploads.push_back({std::make_unique<RawConnection>(gate.port, 0, from), from});
        return uploads.back().connection->send(head + body.substr(0, BodyBytes / 2));
    };
    const auto refusedAtOnce = [&](const char* from) {
        RawConnection one(gate.port, 0, from);
        return one.send(head + body.substr(0, 100)) ? RawConnection::status(one.readToEnd()) : 0;
    };
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(begin("127.0.0.2"));
        ASSERT_TRUE(becomes([&] { return gate.server().bodyDiskBytes() == (i + 1) * BodyBytes; })) << i;
    }
    EXPECT_EQ(refusedAtOnce("127.0.0.2"), 503) << "one past the client's share";
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(begin("127.0.0.3"));
    ASSERT_TRUE(becomes([&] { return gate.server().bodyDiskBytes() == limits.maxBodyDiskBytes; }));
    ASSERT_TRUE(begin("127.0.0.4"));
    EXPECT_EQ(RawConnection::status(uploads.front().connection->readToEnd()), 503)
        << "the oldest body of the client holding the most gives way";
    ASSERT_TRUE(becomes([&] { return gate.server().waitingRequests() == 5; }));
    EXPECT_EQ(gate.server().bodyDiskBytes(), limits.maxBodyDiskBytes);
    // Now 2, 2 and 1 bodies: a fair share is one and two thirds.
    EXPECT_EQ(refusedAtOnce("127.0.0.3"), 503) << "at its fair share";
    for (size_t i = 1; i < uploads.size(); ++i) {
        ASSERT_TRUE(uploads[i].connection->send(body.substr(BodyBytes / 2))) << i;
        const std::string answer = uploads[i].connection->readToEnd();
        EXPECT_EQ(RawConnection::status(answer), 200) << i << " from " << uploads[i].from;
        EXPECT_TRUE(answer.ends_with("\r\n\r\n" + sumOf(body))) << i;
    }
    EXPECT_TRUE(becomes([&] { return gate.server().bodyDiskBytes() == 0; }));
}

// A body's client that resets its connection, or closes it, mid-body gives back its place and its disk at
// once, in whatever form the body was kept; the gate goes back to waiting.
TEST(ClientShares, ABodyWhoseClientGoesGivesBackItsPlaceAndItsDiskAtOnce) {
    RequestLimits limits;
    limits.bodyMemoryBytes = 16 * 1024;
    RunningGate gate(withBodies(limits, 1 << 20), installUp);
    for (const size_t bodyBytes : {size_t(1000), size_t(1 << 20)}) {
        for (const bool reset : {true, false}) {
            RawConnection upload(gate.port);
            ASSERT_TRUE(upload.send(upHead(bodyBytes) + std::string(bodyBytes / 2, 'r')));
            ASSERT_TRUE(becomes([&] { return gate.server().answerPlaces() == 1; }));
            if (reset)
                upload.abandon();
            else
                upload.close();
            EXPECT_TRUE(becomes([&] {
                return gate.server().answerPlaces() == 0 && gate.server().bodyDiskBytes() == 0 &&
                       gate.server().waitingRequests() == 0 && gate.server().heldRequestBytes() == 0;
            })) << bodyBytes
                << (reset ? " reset" : " closed");
        }
    }
}

// Past the bytes the gate holds in memory, heads go, the oldest first, never a body being read: what a
// body holds in memory is its buffer. Another client's long unfinished heads push past the bound while an
// upload comes: the heads go and the upload ends.
TEST(ClientShares, PastTheBytesHeldHeadsGoAndABodyBeingReadStays) {
    constexpr size_t BodyBytes = 400 * 1024;
    constexpr size_t Heads = 5;
    RequestLimits limits;
    limits.maxGatheredBytes = 200 * 1024;
    limits.bodyMemoryBytes = 16 * 1024;
    RunningGate gate(withBodies(limits, BodyBytes), installUp);
    const std::string body = bodyOf(BodyBytes, 'u');
    RawConnection upload(gate.port);
    ASSERT_TRUE(upload.send(upHead(BodyBytes) + body.substr(0, BodyBytes / 4)));
    ASSERT_TRUE(becomes([&] { return gate.server().bodyDiskBytes() == BodyBytes; }));
    std::vector<std::unique_ptr<RawConnection>> heads;
    for (size_t i = 0; i < Heads; ++i) {
        heads.push_back(std::make_unique<RawConnection>(gate.port, 0, "127.0.0.2"));
        ASSERT_TRUE(heads.back()->send("GET /a HTTP/1.1\r\nX: " + std::string(60 * 1024, 'x'))) << i;
    }
    EXPECT_EQ(heads.front()->readToEnd(), "") << "the oldest head is closed unanswered";
    EXPECT_TRUE(becomes([&] { return gate.server().heldRequestBytes() <= limits.maxGatheredBytes; }));
    ASSERT_TRUE(upload.send(body.substr(BodyBytes / 4)));
    const std::string answer = upload.readToEnd();
    EXPECT_EQ(RawConnection::status(answer), 200) << answer;
    EXPECT_TRUE(answer.ends_with("\r\n\r\n" + sumOf(body)));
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

// A field longer than the library reads is kept apart from the head, and counts in the bytes held like
// the rest of it: while its request's body comes, the memory held is at least the field.
TEST(ClientShares, ALongFieldCountsInTheBytesHeld) {
    RequestLimits limits;
    RunningGate gate(withBodies(limits, 1000), installUp);
    for (const size_t fieldBytes : {size_t(5 * 1024), size_t(60 * 1024)}) {
        RawConnection client(gate.port);
        ASSERT_TRUE(client.send("POST /up HTTP/1.1\r\nHost: a\r\nX-Long: " + std::string(fieldBytes, 'v') +
                                "\r\nContent-Length: 1000\r\n\r\n" + std::string(10, 'b')));
        EXPECT_TRUE(becomes([&] {
            return gate.server().answerPlaces() == 1 && gate.server().heldRequestBytes() >= fieldBytes;
        })) << fieldBytes
            << ": " << gate.server().heldRequestBytes();
        ASSERT_TRUE(client.send(std::string(990, 'b')));
        EXPECT_EQ(RawConnection::status(client.readToEnd()), 200) << fieldBytes;
        EXPECT_TRUE(becomes([&] { return gate.server().heldRequestBytes() == 0; })) << fieldBytes;
    }
}

}  // namespace
}  // namespace tunavo::content
