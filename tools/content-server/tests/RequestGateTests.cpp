// The gate in front of every request, over real sockets: slow clients, sending their heads or their bodies,
// or reading their answers, do not keep ordinary requests waiting; answers taken too slowly are cut off;
// heads and bodies past their deadlines, bodies slower than the floor rate or pausing too long are let go
// with 408; and a body is checked against its route's limit from its declared length, before any of it is
// read.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kit/crypto/Base64.h"
#include "tests/support/TestFiles.h"
#include "tools/content-server/ContentServer.h"
#include "tools/content-server/GuardedServer.h"
#include "tools/content-server/RequestReading.h"
#include "tools/content-server/ServedFile.h"
#include "tools/content-server/ShareRoutes.h"
#include "tools/content-server/tests/RawConnection.h"

namespace tunavo::content {
namespace {

std::unique_ptr<ContentServer> startGated(ContentServerOptions options = {}) {
    options.catalogueFolder = TUNAVO_SAMPLE_CATALOGUE_DIR;
    auto started = ContentServer::start(options);
    EXPECT_TRUE(started) << started.error().toString();
    return started ? std::move(*started) : nullptr;
}

// A theme's form body of 100 bytes, which the route takes (200).
std::string themeBody() {
    const std::string start = "content=%7B%22";
    const std::string end = "%22%3A%5B%7B%22s%22%3A1%7D%5D%7D";
    return start + std::string(100 - start.size() - end.size(), 't') + end;
}

// The head of a theme share whose form body is `body`.
std::string themePostHead(const std::string& body) {
    return "POST /shareTheme HTTP/1.1\r\nHost: a\r\nContent-Type: application/x-www-form-urlencoded\r\n"
           "Content-Length: " +
           std::to_string(body.size()) + "\r\n\r\n";
}

// Waits (ten seconds at most) until the condition holds.
bool settles(const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Larger than any socket's buffers, so a client that does not read stops its answer part way.
constexpr size_t LargeAnswerBytes = 8 << 20;
// The receive buffer of a client that reads slowly.
constexpr int SlowReceiveBufferBytes = 1024;

// The answer's body after its head.
std::string bodyOf(const std::string& answer) {
    const size_t end = answer.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : answer.substr(end + 4);
}

// One more client than there are workers asks for a feed larger than the socket buffers and reads none of
// it (a receive buffer of 1 KB): the answers wait at the gate, not on the workers, so an ordinary client
// gets the whole feed meanwhile, and the slow ones get all of theirs once they read.
TEST(RequestGate, ClientsReadingTheFeedSlowlyHoldNoWorker) {
    namespace fs = std::filesystem;
    kit::testing::TemporaryFolder folder("tunavo-content-server-slow-readers");
    fs::copy_file(fs::path(TUNAVO_SAMPLE_CATALOGUE_DIR) / PublicKeyFileName,
                  fs::path(folder.path()) / PublicKeyFileName);
    std::string feed = "<items>\n";
    for (size_t i = 0; feed.size() < LargeAnswerBytes; ++i)
        feed += "<item id=\"" + std::to_string(i) + "\"><url>{server}/sounds/" + std::to_string(i) +
                ".m4r</url></item>\n";
    feed += "</items>\n";
    folder.write(FeedFileName, feed);
    ContentServerOptions options;
    options.catalogueFolder = folder.path();
    // The slow readers may take all the time of the test.
    options.answerIdleTime = std::chrono::minutes(5);
    options.answerFloorBytesPerSecond = 1;
    auto started = ContentServer::start(options);
    ASSERT_TRUE(started) << started.error().toString();
    auto& server = **started;
    std::string expected;
    for (size_t at = 0, next = 0; at < feed.size(); at = next + std::string_view(ServerPlaceholder).size()) {
        next = feed.find(ServerPlaceholder, at);
        expected.append(feed, at, next == std::string::npos ? std::string::npos : next - at);
        if (next == std::string::npos) break;
        expected += server.address();
    }
    const std::string request = "GET /items?version=2&locale=en HTTP/1.1\r\nHost: a\r\n\r\n";
    const size_t slowReaders = RequestLimits().workers + 1;
    std::vector<std::unique_ptr<RawConnection>> slow;
    for (size_t i = 0; i < slowReaders; ++i) {
        slow.push_back(std::make_unique<RawConnection>(server.port(), SlowReceiveBufferBytes));
        ASSERT_TRUE(slow.back()->send(request));
    }
    ASSERT_TRUE(settles([&] { return server.answersBeingSent() == slowReaders; }))
        << server.answersBeingSent();

    httplib::Client client("127.0.0.1", server.port());
    client.set_keep_alive(false);
    client.set_read_timeout(60);
    auto result = client.Get("/items?version=2&locale=en");
    ASSERT_TRUE(result) << "no answer";
    EXPECT_EQ(result->status, 200);
    EXPECT_TRUE(result->body == expected) << "a feed of " << result->body.size() << " bytes";
    // The ordinary answer may have ended at the gate too; every slow reader still waits for its own.
    EXPECT_TRUE(settles([&] { return server.answersBeingSent() == slowReaders; }))
        << server.answersBeingSent();
    for (size_t i = 0; i < slow.size(); ++i) {
        slow[i]->widenReceiveBuffer();
        EXPECT_TRUE(bodyOf(slow[i]->readToEnd()) == expected) << i;
    }
    EXPECT_TRUE(settles([&] { return server.answersBeingSent() == 0; }));
}

// The gate alone with one route, "/large", which sends LargeAnswerBytes from memory the way the routes
// that send files do.
class LargeAnswerServer {
public:
    explicit LargeAnswerServer(RequestLimits limits) : m_limits(limits), m_server(withoutBodies(limits)) {
        auto bytes = std::make_shared<const std::string>(LargeAnswerBytes, 'x');
        m_server.Get("/large", [bytes](const httplib::Request& request, httplib::Response& response) {
            sendBytes(request, response, bytes, "application/octet-stream");
        });
        port = m_server.bind_to_any_port("127.0.0.1");
        m_listening = std::thread([this] { m_server.listen_after_bind(); });
    }
    ~LargeAnswerServer() {
        m_server.stop();
        m_listening.join();
    }
    // A client with a small receive buffer that has asked for the answer.
    std::unique_ptr<RawConnection> ask() const {
        auto connection = std::make_unique<RawConnection>(port, SlowReceiveBufferBytes);
        connection->send("GET /large HTTP/1.1\r\nHost: a\r\n\r\n");
        return connection;
    }
    size_t sending() const { return m_server.answersBeingSent(); }

    int port = 0;

private:
    static RequestLimits withoutBodies(RequestLimits limits) {
        limits.bodyLimit = [](const std::string&, const std::string&) { return uint64_t(0); };
        return limits;
    }
    RequestLimits m_limits;
    GuardedServer m_server;
    std::thread m_listening;
};

// An answer has an idle time, for the connection to take more of it, and a floor rate: it is due the idle
// time plus its length at that rate after it was made. A client that takes nothing is cut off (a reset)
// after the idle time; one that takes a kilobyte every 50 ms (never idle, far below the rate) once the
// answer is due; one that reads at once gets the whole answer under the same limits.
TEST(RequestGate, AnswersNotTakenWithinTheIdleTimeOrAtTheFloorRateAreCutOff) {
    enum class Reader { Never, Trickling, AtOnce };
    // The answer is due about four seconds after it was made at that floor.
    constexpr uint64_t Floor = LargeAnswerBytes / 3;
    const struct {
        const char* name;
        uint64_t floor;
        Reader reader;
    } cases[] = {
        {"taking nothing for the idle time", Floor, Reader::Never},
        {"reading at once within the idle time", 1, Reader::AtOnce},
        {"trickling below the floor", Floor, Reader::Trickling},
        {"reading at once above the floor", Floor, Reader::AtOnce},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RequestLimits limits;
        limits.writeTimeout = std::chrono::milliseconds(1000);
        limits.answerFloorBytesPerSecond = c.floor;
        LargeAnswerServer server(limits);
        ASSERT_GT(server.port, 0);
        auto client = server.ask();
        if (c.reader == Reader::AtOnce) {
            const std::string answer = client->readToEnd();
            EXPECT_EQ(RawConnection::status(answer), 200);
            EXPECT_EQ(bodyOf(answer).size(), LargeAnswerBytes);
            continue;
        }
        ASSERT_TRUE(settles([&] { return server.sending() == 1; }));
        // Far past either limit, never a time the test relies on: it ends as soon as the connection does.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        bool ended = false;
        size_t received = 0;
        while (!ended && std::chrono::steady_clock::now() < end) {
            if (c.reader == Reader::Never) {
                ended = client->isReset();
            } else {
                const std::string piece = client->readSome(1024);
                ended = piece.empty();
                received += piece.size();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(c.reader == Reader::Never ? 10 : 50));
        }
        EXPECT_TRUE(ended) << "still sending after a minute";
        EXPECT_LT(received, LargeAnswerBytes);
        EXPECT_TRUE(settles([&] { return server.sending() == 0; }));
    }
}

// A client holding every place cuts none of its own answers off for its newcomer: at the bound every one
// goes on, and a request past it is answered 503 at once while the others, read, arrive whole.
TEST(RequestGate, PastItsBoundANewcomerIs503AndNoAnswerUnderWayIsCutOff) {
    RequestLimits limits;
    limits.maxAnswerPlaces = 3;
    limits.writeTimeout = std::chrono::minutes(5);
    limits.answerFloorBytesPerSecond = 1;
    LargeAnswerServer server(limits);
    ASSERT_GT(server.port, 0);
    std::vector<std::unique_ptr<RawConnection>> clients;
    for (size_t i = 0; i < limits.maxAnswerPlaces; ++i) {
        clients.push_back(server.ask());
        ASSERT_TRUE(settles([&] { return server.sending() == i + 1; })) << i;
    }
    const auto newcomer = server.ask();
    EXPECT_EQ(RawConnection::status(newcomer->readToEnd()), 503) << "the newcomer hears at once";
    for (size_t i = 0; i < clients.size(); ++i) {
        EXPECT_FALSE(clients[i]->isReset()) << i;
        clients[i]->widenReceiveBuffer();
        EXPECT_EQ(bodyOf(clients[i]->readToEnd()).size(), LargeAnswerBytes) << i;
    }
}

// Forty connections that each send part of a request line and then a byte now and then, as a client on a
// very slow link (or one that means harm) does: every ordinary request meanwhile is answered, and the slow
// ones are all still there, waiting on the gate rather than on the workers.
TEST(RequestGate, OrdinaryRequestsAreAnsweredWhileFortySlowClientsHangOn) {
    ContentServerOptions options;
    options.headDeadline = std::chrono::minutes(5);  // they hang on for the whole test
    auto server = startGated(options);
    ASSERT_TRUE(server);
    constexpr size_t SlowClients = 40;
    std::vector<std::unique_ptr<RawConnection>> slow;
    for (size_t i = 0; i < SlowClients; ++i) {
        slow.push_back(std::make_unique<RawConnection>(server->port()));
        ASSERT_TRUE(slow.back()->isOpen());
        ASSERT_TRUE(slow.back()->send("GET /items?version=2&loc"));
    }
    ASSERT_TRUE(settles([&] { return server->waitingRequests() == SlowClients; }))
        << server->waitingRequests();

    std::atomic<bool> trickling{true};
    std::thread trickle([&] {
        while (trickling) {
            for (auto& connection : slow) connection->send("a");
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    httplib::Client client("127.0.0.1", server->port());
    client.set_connection_timeout(10);
    client.set_read_timeout(10);
    for (int i = 0; i < 20; ++i) {
        auto result = client.Get(i % 2 ? "/items?version=2&locale=en" : "/setting?id=rateType");
        if (!result) {
            ADD_FAILURE() << "request " << i << " got no answer";
            break;
        }
        EXPECT_EQ(result->status, 200) << "request " << i;
    }
    trickling = false;
    trickle.join();
    EXPECT_EQ(server->waitingRequests(), SlowClients);
}

// Connections that send a whole head and then their body a byte at a time wait at the gate, not on the
// workers: with one more of them than there are workers, and with 200, an ordinary request is answered
// while every one of them still waits; once their bodies are complete they are answered too.
TEST(RequestGate, SlowBodiesWaitAtTheGateWhileOrdinaryRequestsAreAnswered) {
    ContentServerOptions options;
    // They may take all the time of the test.
    options.bodyIdleTime = std::chrono::minutes(5);
    options.bodyFloorBytesPerSecond = 1;
    auto server = startGated(options);
    ASSERT_TRUE(server);
    const std::string body = themeBody();
    const std::string head = themePostHead(body);
    const size_t workers = RequestLimits().workers;
    for (const size_t count : {workers + 1, size_t(200)}) {
        SCOPED_TRACE(count);
        std::vector<std::unique_ptr<RawConnection>> slow;
        for (size_t i = 0; i < count; ++i) {
            slow.push_back(std::make_unique<RawConnection>(server->port()));
            ASSERT_TRUE(slow.back()->isOpen());
            ASSERT_TRUE(slow.back()->send(head + body.substr(0, 1)));
        }
        ASSERT_TRUE(settles([&] { return server->waitingRequests() == count; })) << server->waitingRequests();
        httplib::Client client("127.0.0.1", server->port());
        client.set_keep_alive(false);
        client.set_read_timeout(10);
        const auto start = std::chrono::steady_clock::now();
        auto feed = client.Get("/items?version=2&locale=en");
        const auto took = std::chrono::steady_clock::now() - start;
        ASSERT_TRUE(feed) << "no answer";
        EXPECT_EQ(feed->status, 200);
        EXPECT_EQ(server->waitingRequests(), count) << "every slow body still waits";
        ::testing::Test::RecordProperty(
            "feed_ms_beside_" + std::to_string(count),
            int(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
        for (auto& connection : slow) ASSERT_TRUE(connection->send(body.substr(1)));
        for (auto& connection : slow) {
            EXPECT_EQ(RawConnection::status(connection->readToEnd()), 200);
        }
        EXPECT_TRUE(settles([&] { return server->waitingRequests() == 0; }));
    }
}

// A body must keep a floor rate after its head, and pause no longer than the idle time: a body that stops,
// and one that trickles a byte every 20 ms (far within the idle time, far below the rate), are answered
// 408 long before they would end; one that comes in pieces without delay goes on.
TEST(RequestGate, BodiesSlowerThanTheFloorOrPausingTooLongAre408) {
    ContentServerOptions options;
    options.bodyIdleTime = std::chrono::milliseconds(300);
    options.bodyFloorBytesPerSecond = 1000;  // the body's 100 bytes are due 0.4 s after the head
    auto server = startGated(options);
    ASSERT_TRUE(server);
    const std::string body = themeBody();
    const std::string head = themePostHead(body);
    {
        RawConnection stopping(server->port());
        ASSERT_TRUE(stopping.send(head + body.substr(0, 10)));
        EXPECT_EQ(RawConnection::status(stopping.readToEnd()), 408) << "a body that stops";
    }
    {
        RawConnection trickling(server->port());
        ASSERT_TRUE(trickling.send(head));
        std::atomic<bool> answered{false};
        std::atomic<size_t> sent{0};
        // A byte every 20 ms takes two seconds for the body.
        std::thread trickle([&] {
            while (!answered && sent < body.size() && trickling.send(body.substr(sent, 1))) {
                ++sent;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        const std::string answer = trickling.readToEnd();
        answered = true;
        trickle.join();
        EXPECT_EQ(RawConnection::status(answer), 408) << "a body below the rate: " << answer;
        EXPECT_LT(sent.load(), body.size()) << "answered before the body's end";
    }
    {
        RawConnection quick(server->port());
        ASSERT_TRUE(quick.send(head));
        for (size_t at = 0; at < body.size(); at += 25) ASSERT_TRUE(quick.send(body.substr(at, 25)));
        EXPECT_EQ(RawConnection::status(quick.readToEnd()), 200) << "a body in pieces without delay";
    }
}

// A head must be complete by its deadline and a body by its own; a connection that sends nothing more
// is answered 408 and closed, whatever part it stopped in.
TEST(RequestGate, HeadsAndBodiesPastTheirDeadlinesAreAnswered408) {
    ContentServerOptions options;
    options.headDeadline = std::chrono::milliseconds(200);
    options.bodyIdleTime = std::chrono::milliseconds(200);
    auto server = startGated(options);
    ASSERT_TRUE(server);
    const struct {
        const char* name;
        std::string sent;
    } cases[] = {
        {"nothing at all", ""},
        {"part of the request line", "GET /items?vers"},
        {"a head without its end", "GET /items?version=2&locale=en HTTP/1.1\r\nHost: a\r\n"},
        {"a form body cut short",
         "POST /shareTheme HTTP/1.1\r\nHost: a\r\nContent-Type: "
         "application/x-www-form-urlencoded\r\nContent-Length: 100\r\n\r\ncontent="},
        {"a wall call cut short", "POST /lumora/api HTTP/1.1\r\nHost: a\r\nContent-Length: 50\r\n\r\nabc"},
    };
    for (const auto& c : cases) {
        RawConnection connection(server->port());
        ASSERT_TRUE(connection.isOpen()) << c.name;
        ASSERT_TRUE(connection.send(c.sent)) << c.name;
        const std::string answer = connection.readToEnd();
        EXPECT_EQ(RawConnection::status(answer), 408) << c.name << ": " << answer;
        EXPECT_NE(answer.find("\r\nDate: "), std::string::npos) << c.name << ": " << answer;
    }
}

// The declared length decides, before a byte of the body is read: at the route's limit the request goes
// on (the server asks for the body with "100 Continue"), one byte past it gets 413; a body of unknown
// length gets 411, a length that is not one number 400, a head past its size 431, a body in a content
// coding 415 (no route inflates one), an expectation the server does not meet 417, all at once.
TEST(RequestGate, DeclaredBodiesAreCheckedAgainstTheirRoutesLimit) {
    auto server = startGated();
    ASSERT_TRUE(server);
    const auto head = [](const std::string& path, const std::string& fields) {
        return "POST " + path +
               " HTTP/1.1\r\nHost: a\r\nContent-Type: application/x-www-form-urlencoded\r\n" + fields +
               "\r\n";
    };
    const auto length = [](uint64_t bytes) {
        return "Content-Length: " + std::to_string(bytes) + "\r\nExpect: 100-continue\r\n";
    };
    // A theme's head of exactly that many bytes, its end included.
    const auto headOf = [&](size_t bytes) {
        const std::string bare = head("/shareTheme", length(10) + "X-Padding: \r\n");
        return head("/shareTheme",
                    length(10) + "X-Padding: " + std::string(bytes - bare.size(), 'x') + "\r\n");
    };
    const size_t maxHead = RequestLimits().maxHeadBytes;
    const struct {
        const char* name;
        std::string head;
        int status;
    } cases[] = {
        {"a sound's upload at the limit", head("/share?title=a.m4r", length(ShareBodyLimit)), 100},
        {"a sound's upload past it", head("/share?title=a.m4r", length(ShareBodyLimit + 1)), 413},
        {"a theme at the common limit", head("/shareTheme", length(DefaultBodyLimit)), 100},
        {"a theme past it", head("/shareTheme", length(DefaultBodyLimit + 1)), 413},
        {"a wall call past it", head("/lumora/api", length(DefaultBodyLimit + 1)), 413},
        {"a share's limit on another route", head("/shareTheme", length(ShareBodyLimit)), 413},
        {"the 300 MB upload", head("/share?title=a.m4r", length(300ull << 20)), 413},
        {"a chunked body", head("/share?title=a.m4r", "Transfer-Encoding: chunked\r\n"), 411},
        {"no length", head("/share?title=a.m4r", ""), 411},
        {"a length with letters", head("/share?title=a.m4r", "Content-Length: 12abc\r\n"), 400},
        {"two lengths", head("/share?title=a.m4r", "Content-Length: 5\r\nContent-Length: 6\r\n"), 400},
        {"a length behind a lone LF", head("/shareTheme", "X: a\nContent-Length: 300000000\r\n" + length(10)),
         400},
        {"a blank before a length's colon",
         head("/shareTheme", "Content-Length : 10\r\nExpect: 100-continue\r\n"), 400},
        {"a blank before a length's name",
         head("/shareTheme", " Content-Length: 10\r\nExpect: 100-continue\r\n"), 400},
        {"a chunked body behind a lone LF",
         head("/shareTheme", "X: a\nTransfer-Encoding: chunked\r\n" + length(10)), 400},
        {"a compressed body", head("/shareTheme", length(10) + "Content-Encoding: gzip\r\n"), 415},
        {"a compressed upload", head("/share?title=a.m4r", length(203870) + "Content-Encoding: deflate\r\n"),
         415},
        {"a body in no coding", head("/shareTheme", length(10) + "Content-Encoding: identity\r\n"), 100},
        {"an expectation other than 100-continue",
         head("/shareTheme", "Content-Length: 10\r\nExpect: 200-ok\r\n"), 417},
        {"a head past 64 KB", head("/shareTheme", "X-Padding: " + std::string(70 * 1024, 'x') + "\r\n"), 431},
        {"a head of 64 KB", headOf(maxHead), 100},
        {"a head a byte past 64 KB", headOf(maxHead + 1), 431},
    };
    for (const auto& c : cases) {
        RawConnection connection(server->port());
        ASSERT_TRUE(connection.isOpen()) << c.name;
        ASSERT_TRUE(connection.send(c.head)) << c.name;
        const std::string answer = connection.readHead();
        EXPECT_EQ(RawConnection::status(answer), c.status) << c.name << ": " << answer;
    }
}

// A head is let through only when the library reads the same fields from it: its lines end in CR LF and
// nowhere else (the library ends a line at a lone LF too, and would read a field hidden behind one), and
// no field's name has a blank in or around it (the library would not read that length, and would take the
// body to the connection's end). Its request line is a method, a target and a version, so the limit
// applied is the one of the route the library serves.
TEST(RequestGate, OnlyAHeadReadAsTheLibraryReadsItGoesOn) {
    RequestLimits limits;
    limits.bodyLimit = bodyLimitFor;
    const struct {
        const char* name;
        std::string head;
        int status;
    } cases[] = {
        {"an ordinary head", "GET /sounds/001.m4r?a=b%20c HTTP/1.1\r\nHost: a\r\n\r\n", 0},
        {"blanks around a length", "POST /shareTheme HTTP/1.1\r\nContent-Length:\t10 \r\n\r\n", 0},
        {"a field behind a lone LF", "GET / HTTP/1.1\r\nX: a\nContent-Length: 5\r\n\r\n", 400},
        {"no blank after the colon", "POST /shareTheme HTTP/1.1\r\nContent-Length:10\r\n\r\n", 0},
        {"a blank before the colon", "GET / HTTP/1.1\r\nHost : a\r\n\r\n", 400},
        {"a tab before the name", "GET / HTTP/1.1\r\n\tHost: a\r\n\r\n", 400},
        {"no name", "GET / HTTP/1.1\r\n: a\r\n\r\n", 400},
        {"a lone CR", "GET / HTTP/1.1\r\nX: a\rY: b\r\n\r\n", 400},
        {"a lone LF in the request line", "GET /\n HTTP/1.1\r\n\r\n", 400},
        {"no target", "GET  HTTP/1.1\r\n\r\n", 400},
        {"a blank in the target", "POST /share ?title=a HTTP/1.1\r\nContent-Length: 10\r\n\r\n", 400},
        {"a tab in the target", "GET /a\tb HTTP/1.1\r\n\r\n", 400},
        {"no version", "GET / \r\n\r\n", 400},
        {"one word", "GET\r\n\r\n", 400},
        {"no method", " / HTTP/1.1\r\n\r\n", 400},
        {"a target in absolute form", "GET http://127.0.0.1:80/items?version=2 HTTP/1.1\r\n\r\n", 0},
        {"its scheme in capitals", "GET HTTPS://a/items HTTP/1.1\r\n\r\n", 0},
        {"a host and no path", "GET http://a HTTP/1.1\r\n\r\n", 0},
        {"no host", "GET http:///items HTTP/1.1\r\n\r\n", 400},
        {"a user before the host", "GET http://u@a/items HTTP/1.1\r\n\r\n", 400},
        {"its route's limit",
         "POST http://a/share?t=1 HTTP/1.1\r\nContent-Length: " + std::to_string(ShareBodyLimit) + "\r\n\r\n",
         0},
        {"past its route's limit",
         "POST http://a/share?t=1 HTTP/1.1\r\nContent-Length: " + std::to_string(ShareBodyLimit + 1) +
             "\r\n\r\n",
         413},
    };
    for (const auto& c : cases) EXPECT_EQ(judgeHead(c.head, limits).status, c.status) << c.name;
}

// Each read of a body gives it a fresh idle time: a body that pauses again and again, each pause well
// within the idle time, lands however long it takes in all (past the idle time), as a download does. The
// same for a body on its way to a file, sent in pieces too small to wake the gate before the idle time.
TEST(RequestGate, EachPieceOfABodyGivesItAFreshIdleTime) {
    ContentServerOptions options;
    options.bodyIdleTime = std::chrono::seconds(1);
    options.bodyFloorBytesPerSecond = 1;
    auto server = startGated(options);
    ASSERT_TRUE(server);
    const std::string small = themeBody();
    // A theme's text padded past the bodies kept in memory.
    std::string large = small;
    large.insert(large.find("tt"), RequestLimits().bodyMemoryBytes + 2 * 1024 - small.size(), 't');
    const struct {
        const char* what;
        std::string body;
        size_t piece;
        std::chrono::milliseconds pause;
    } cases[] = {
        {"a body in memory, 16 pieces", small, small.size() / 16 + 1, std::chrono::milliseconds(150)},
        {"a body in a file, 1 KB pieces", large, 1024, std::chrono::milliseconds(100)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RawConnection pausing(server->port());
        ASSERT_TRUE(pausing.send(themePostHead(c.body)));
        const auto start = std::chrono::steady_clock::now();
        for (size_t at = 0; at < c.body.size(); at += c.piece) {
            ASSERT_TRUE(pausing.send(c.body.substr(at, c.piece)));
            std::this_thread::sleep_for(c.pause);
        }
        const std::string answer = pausing.readToEnd();
        EXPECT_EQ(RawConnection::status(answer), 200) << answer;
        EXPECT_GT(std::chrono::steady_clock::now() - start, options.bodyIdleTime)
            << "longer than one idle time";
    }
}

// A body takes its disk whole from its head on, so one larger than its client's disk share or the disk
// bodies may take in all could never be read: it is 413 at once, whatever its route takes.
TEST(RequestGate, ABodyTheGateCouldNeverHoldWholeIs413) {
    const auto post = [](uint64_t length) {
        return "POST /share HTTP/1.1\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
    };
    RequestLimits byShare;
    byShare.maxBodyDiskPerClient = 1 << 20;
    RequestLimits byBound;
    byBound.maxBodyDiskBytes = 2 << 20;
    byBound.maxBodyDiskPerClient = 3 << 20;
    const struct {
        RequestLimits* limits;
        uint64_t largest;
    } cases[] = {{&byShare, 1 << 20}, {&byBound, 2 << 20}};
    for (const auto& c : cases) {
        c.limits->bodyLimit = [](const std::string&, const std::string&) { return uint64_t(1) << 40; };
        EXPECT_EQ(judgeHead(post(c.largest), *c.limits).status, 0) << c.largest;
        EXPECT_EQ(judgeHead(post(c.largest + 1), *c.limits).status, 413) << c.largest;
    }
}

// The largest upload the application makes: a sound of MaxSharedSoundBytes whose every Base64 character
// the form must escape still fits the route's limit and is stored whole; a sound one byte larger is 413.
TEST(RequestGate, TheLargestSoundIsTakenEvenInTheLongestFormAndALargerOneIs413) {
    auto server = startGated();
    ASSERT_TRUE(server);
    httplib::Client client("127.0.0.1", server->port());
    client.set_read_timeout(60);
    client.set_write_timeout(60);
    // 0xFB 0xEF 0xBE encode as "++++": every character of the text becomes "%2B" in the form.
    const auto soundOf = [](uint64_t bytes) {
        std::string sound;
        for (uint64_t i = 0; i < bytes; ++i) sound += "\xFB\xEF\xBE"[i % 3];
        return sound;
    };
    const struct {
        uint64_t bytes;
        int status;
    } cases[] = {{MaxSharedSoundBytes, 200}, {MaxSharedSoundBytes + 1, 413}};
    for (const auto& c : cases) {
        const std::string sound = soundOf(c.bytes);
        auto result = client.Post("/share?title=a.m4r",
                                  httplib::Params{{"content", kit::crypto::Base64::encodeInLines(sound)}});
        ASSERT_TRUE(result) << c.bytes;
        EXPECT_EQ(result->status, c.status) << c.bytes << ": " << result->body;
    }
    EXPECT_EQ(server->shares().storedSoundBytes(), MaxSharedSoundBytes);
}

// Past the bytes the gate holds for requests still coming, the oldest waiting connection is let go: a head
// that comes to the bound goes on to its answer; one a byte past it, still coming, is closed unanswered.
TEST(RequestGate, PastItsBytesAWaitingRequestIsDropped) {
    RequestLimits limits;
    limits.maxGatheredBytes = 100;
    limits.bodyLimit = [](const std::string&, const std::string&) { return uint64_t(0); };
    GuardedServer server(limits);
    server.Get("/a", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("a", "text/plain");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread listening([&] { server.listen_after_bind(); });
    const std::string start = "GET /a HTTP/1.1\r\nX: ";
    {
        RawConnection atTheBound(port);
        ASSERT_TRUE(atTheBound.send(start + std::string(limits.maxGatheredBytes - start.size(), 'x')));
        ASSERT_TRUE(atTheBound.send("\r\nHost: a\r\n\r\n"));
        const std::string answer = atTheBound.readToEnd();
        EXPECT_EQ(RawConnection::status(answer), 200) << answer;
    }
    {
        RawConnection pastIt(port);
        ASSERT_TRUE(pastIt.send(start + std::string(limits.maxGatheredBytes + 1 - start.size(), 'x')));
        EXPECT_EQ(pastIt.readToEnd(), "") << "closed without an answer";
    }
    EXPECT_TRUE(settles([&] { return server.waitingRequests() == 0; }));
    server.stop();
    listening.join();
}

// Past the number of heads the gate waits for, the oldest waiting connection is let go: at the bound all
// wait, one more and the first is closed unanswered.
TEST(RequestGate, PastItsBoundTheOldestWaitingHeadIsDropped) {
    RequestLimits limits;
    limits.maxWaitingRequests = 3;
    limits.bodyLimit = [](const std::string&, const std::string&) { return uint64_t(0); };
    GuardedServer server(limits);
    server.Get("/a", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("a", "text/plain");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread listening([&] { server.listen_after_bind(); });
    std::vector<std::unique_ptr<RawConnection>> slow;
    for (size_t i = 0; i < limits.maxWaitingRequests; ++i) {
        slow.push_back(std::make_unique<RawConnection>(port));
        slow.back()->send("GET /a HTTP/1.1\r\n");
    }
    EXPECT_TRUE(settles([&] { return server.waitingRequests() == limits.maxWaitingRequests; }))
        << server.waitingRequests();
    RawConnection oneMore(port);
    oneMore.send("GET /a HTTP/1.1\r\n");
    EXPECT_EQ(slow.front()->readToEnd(), "") << "the oldest is closed without an answer";
    EXPECT_TRUE(settles([&] { return server.waitingRequests() == limits.maxWaitingRequests; }))
        << server.waitingRequests();
    // The others still wait: their heads complete, they are answered.
    for (size_t i = 1; i < slow.size(); ++i) {
        slow[i]->send("Host: a\r\n\r\n");
        EXPECT_EQ(RawConnection::status(slow[i]->readToEnd()), 200) << i;
    }
    server.stop();
    listening.join();
}

}  // namespace
}  // namespace tunavo::content
