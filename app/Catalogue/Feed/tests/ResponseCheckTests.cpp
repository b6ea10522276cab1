/*
 * Serves HTTP responses from a loopback server and checks what the feed parser makes of their
 * status, headers and body. A test registers a handler, then read() creates a parser, counts the s
 * elements it meets and returns the recorder with the delegate's events and progress values. The
 * server clock is the date held by the shared Encryptor, which outlives a single test, so the
 * fixture resets it before and after. A handler has to be registered before read() asks for its
 * path.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "app/Catalogue/Encryptor.h"
#include "app/Catalogue/Feed/XMLStreamParser.h"
#include "app/Catalogue/Feed/tests/FeedTestSupport.h"
#include "kit/base/Log.h"

using namespace tunavo;
using namespace tunavo::feedtest;

namespace {

constexpr const char* ServerDate = "Sun, 06 Nov 1994 08:49:37 GMT";
// The same instant as ServerDate, in seconds since 1970; the two must be changed together.
constexpr double ServerDateSeconds = 784111777;
constexpr const char* Feed = "<root><s id=\"1\"/><s id=\"2\"/></root>";

class ResponseCheck : public ::testing::Test {
protected:
    void SetUp() override { Encryptor::resetSharedEncryptor(); }
    void TearDown() override { Encryptor::resetSharedEncryptor(); }

    std::shared_ptr<Recorder> read(const std::string& path) {
        parser = XMLStreamParser::create();
        // The callback captures the fixture, so the read has to be over before the test returns.
        parser->addCallback(
            [this](const std::optional<XMLAttributes>&, const std::optional<std::string>&) { ++elements; },
            std::string("s"));
        return readAll(parser, httpStream(server.url(path)));
    }
    // Empty when no date is held, which lets a test tell a cleared clock from one set to some
    // time.
    std::optional<double> serverClock() const {
        auto date = Encryptor::sharedEncryptor()->customDate();
        return date ? std::optional<double>(date->sinceEpoch) : std::nullopt;
    }

    LoopbackServer server;
    std::shared_ptr<XMLStreamParser> parser;
    // Adds up over the reads of one test. Atomic, so the count also holds if the callback runs on
    // another thread.
    std::atomic<int> elements{0};
};

TEST_F(ResponseCheck, OkResponseSetsTheServerClockAndDrivesProgressToOne) {
    // The padding makes 5024 bytes: 6 + 5000 + 11 + 7. Read in blocks of 1024 that is four full
    // blocks and one of 928, hence at least five progress values below.
    std::string feed = "<root>" + std::string(5000, ' ') + "<s id=\"1\"/></root>";
    server.server().Get("/items", [&](const httplib::Request&, httplib::Response& response) {
        response.set_header("Date", ServerDate);
        response.set_content(feed, "application/xml");
    });
    auto recorder = read("/items");
    EXPECT_EQ(recorder->events(), (std::vector<std::string>{"start", "end"}));
    EXPECT_EQ(elements, 1);
    EXPECT_EQ(serverClock(), ServerDateSeconds);
    auto progress = recorder->progress();
    ASSERT_GE(progress.size(), 5u);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_GT(progress.front(), 0.0f);
    EXPECT_EQ(progress.back(), 1.0f);
}

TEST_F(ResponseCheck, ChunkedResponseHasNoProgressAndStillEnds) {
    server.server().Get("/items", [](const httplib::Request&, httplib::Response& response) {
        // A chunked response carries no Content-Length, so there is nothing to measure progress
        // against.
        response.set_chunked_content_provider("application/xml", [](size_t, httplib::DataSink& sink) {
            sink.write(Feed, std::strlen(Feed));
            sink.done();
            return true;
        });
    });
    auto recorder = read("/items");
    EXPECT_EQ(recorder->events(), (std::vector<std::string>{"start", "end"}));
    EXPECT_EQ(elements, 2);
    // The loop also accepts a read that reported no progress; what it rules out is a value other
    // than zero.
    for (float value : recorder->progress()) EXPECT_EQ(value, 0.0f);
}

TEST_F(ResponseCheck, TinyDocumentIsFinished) {
    server.server().Get("/items", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("<r/>\n", "application/xml");  // a length of 5
    });
    EXPECT_EQ(read("/items")->events(), (std::vector<std::string>{"start", "end"}));
}

TEST_F(ResponseCheck, ErrorStatusGivesOneErrorWithoutAnObject) {
    // Only 200 is a document: even another success status with a whole feed is refused.
    struct Case {
        int status;
        std::string body;
    };
    int index = 0;
    for (const Case& c :
         {Case{404, "<root><s id=\"9\"/></root>"}, Case{404, ""}, Case{201, "<root><s id=\"9\"/></root>"}}) {
        // A path of its own for each case: the server keeps the earlier handlers and takes the
        // first that matches, so a reused path would answer with the first case again.
        std::string path = "/missing" + std::to_string(index++);
        server.server().Get(path, [c](const httplib::Request&, httplib::Response& response) {
            response.status = c.status;
            response.set_header("Date", ServerDate);
            if (!c.body.empty()) response.set_content(c.body, "application/xml");
        });
        kit::LogCapture log;
        auto recorder = read(path);
        EXPECT_EQ(recorder->events(), (std::vector<std::string>{"error:none"}))
            << c.status << " body: " << c.body;
        EXPECT_EQ(elements, 0);
        EXPECT_FALSE(parser->isParsing());
        // The refused response did carry a Date, so an empty clock shows that the header was not
        // taken from it.
        EXPECT_EQ(serverClock(), std::nullopt);
    }
}

TEST_F(ResponseCheck, RedirectTakesTheFinalResponsesDateAndLength) {
    server.server().Get("/old", [](const httplib::Request&, httplib::Response& response) {
        // A day later than ServerDate: taking this header instead would set the clock to
        // 784198177.
        response.set_header("Date", "Mon, 07 Nov 1994 08:49:37 GMT");
        response.set_redirect("/items", 302);
        response.set_content(std::string(1000, 'x'), "text/plain");
    });
    server.server().Get("/items", [](const httplib::Request&, httplib::Response& response) {
        response.set_header("Date", ServerDate);
        response.set_content(Feed, "application/xml");
    });
    auto recorder = read("/old");
    EXPECT_EQ(recorder->events(), (std::vector<std::string>{"start", "end"}));
    EXPECT_EQ(serverClock(), ServerDateSeconds);
    // Measured against the final response's length (the transfer may arrive compressed, so not exactly 1).
    ASSERT_FALSE(recorder->progress().empty());
    // Feed is 35 bytes long. Measured against the redirect's 1000-byte body, progress would stop
    // near 0.035 and fail here.
    EXPECT_GT(recorder->progress().back(), 0.5f);
    EXPECT_LE(recorder->progress().back(), 1.0f);
}

TEST_F(ResponseCheck, DateHeaderKeepsOrClearsTheServerClock) {
    struct Case {
        std::optional<std::string> date;
        std::optional<double> expected;
    };
    const Case cases[] = {
        {std::nullopt, 1000.0},                             // no header: the clock stays
        {"Sun, 06 Nov 1994 08:49:37 +0000", std::nullopt},  // another form: the clock is cleared
        {ServerDate, ServerDateSeconds},
    };
    int index = 0;
    for (const auto& c : cases) {
        // Set anew for each case, so that a kept clock reads 1000 and cannot be mistaken for a
        // cleared one or for the date of the case before.
        Encryptor::sharedEncryptor()->setCustomDate(kit::Date{1000});
        std::string path = "/items" + std::to_string(index++);
        server.server().Get(path, [&c](const httplib::Request&, httplib::Response& response) {
            if (c.date) response.set_header("Date", *c.date);
            response.set_content(Feed, "application/xml");
        });
        read(path);
        EXPECT_EQ(serverClock(), c.expected) << c.date.value_or("(none)");
    }
}

TEST_F(ResponseCheck, TransferBrokenMidBodyReportsTheStreamError) {
    server.server().Get("/items", [](const httplib::Request&, httplib::Response& response) {
        // Promises 10000 bytes but delivers 2006 (6 + 2000). The provider's second call comes with
        // a non-zero offset and returns false, which ends the transfer short of the promised
        // length.
        response.set_content_provider(10000, "application/xml",
                                      [](size_t offset, size_t, httplib::DataSink& sink) {
                                          if (offset > 0)
                                              return false;  // the connection drops after the first piece
                                          std::string piece = "<root>" + std::string(2000, ' ');
                                          sink.write(piece.data(), piece.size());
                                          return true;
                                      });
    });
    kit::LogCapture log;
    // The document may or may not have started when the connection drops; it never ends.
    auto events = read("/items")->events();
    // Two events if the connection dropped before the document started, three if after. The checks
    // therefore count from the back: the stream's own error comes next to last, the closing error
    // without an object last.
    ASSERT_GE(events.size(), 2u) << ::testing::PrintToString(events);
    EXPECT_TRUE(events[events.size() - 2].starts_with("error:NSURLErrorDomain:"))
        << events[events.size() - 2];
    EXPECT_EQ(events.back(), "error:none");
    EXPECT_EQ(std::count(events.begin(), events.end(), "end"), 0);
}

}  // namespace
