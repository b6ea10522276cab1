/*
 * Runs HTTP read streams against a loopback server and checks what their delegate and their
 * properties report. The fixture opens a stream with a Reader as its delegate, and the test then
 * runs the main loop until the Reader's log, the stream or the server reaches the awaited state.
 * Redirect following has to be chosen before the stream opens. Waits are bounded, so a missing
 * event fails a test instead of hanging it.
 */
#include <gtest/gtest.h>

#include "kit/foundation/loop/RunLoop.h"
#include "kit/net/HttpReadStream.h"
#include "kit/net/UrlError.h"
#include "kit/net/tests/NetFixture.h"

namespace kit {
namespace {

using testing::LoopbackServer;
using testing::NetRoutes;
using testing::urlOf;

// In seconds. A wait ends as soon as its condition holds, so only a failing test takes this long.
constexpr double Patience = 10;

// Records the events of a stream on the main loop and, when asked to, reads every announced byte.
class Reader final : public StreamDelegate {
public:
    explicit Reader(bool reads) : m_reads(reads) {}

    void stream(InputStream& stream, StreamEvent event) override {
        events.push_back(event);
        if (event == StreamEvent::HasBytesAvailable && m_reads) {
            uint8_t buffer[1024];
            // One read of at most 1024 bytes per event: a longer body is complete only if the
            // stream announces the remainder again. Zero or a negative count adds nothing.
            int64_t count = stream.read(buffer, sizeof buffer);
            if (count > 0) body.append(reinterpret_cast<char*>(buffer), static_cast<size_t>(count));
        }
    }
    // Looks at the last event only, so anything delivered after the end would turn this false
    // again.
    bool ended() const {
        return !events.empty() &&
               (events.back() == StreamEvent::EndEncountered || events.back() == StreamEvent::ErrorOccurred);
    }

    std::vector<StreamEvent> events;
    std::string body;

private:
    // When false the bytes stay in the stream, which is how the pause test lets its buffer fill.
    bool m_reads;
};

class HttpReadStreamTest : public ::testing::Test {
protected:
    // Runs before the members are destroyed: the "/slow" handler must leave its loop, or the
    // server's destructor would wait for it forever.
    void TearDown() override { *routes.stopping = true; }

    std::shared_ptr<HttpReadStream> open(const std::string& path, const std::shared_ptr<Reader>& reader,
                                         bool redirects = false) {
        auto stream = HttpReadStream::create(HttpRequest(urlOf(server.url(path))));
        if (redirects) {
            // Has to precede open(), after which the stream refuses this property.
            EXPECT_TRUE(stream->setProperty(Value(true), kCFStreamPropertyHTTPShouldAutoredirect));
        }
        stream->setDelegate(reader);
        stream->scheduleInRunLoop(RunLoop::main());
        stream->open();
        return stream;
    }

    // Declared before the server, whose construction calls install() on it and whose destructor
    // joins the serving thread while the routes still exist.
    NetRoutes routes;
    LoopbackServer server{[this](httplib::Server& s) { routes.install(s); }};
};

TEST_F(HttpReadStreamTest, EventsArriveInOrderWithTheFinalHeader) {
    auto reader = std::make_shared<Reader>(true);
    auto stream = open("/redirect", reader, true);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return reader->ended(); }, Patience));
    EXPECT_EQ(reader->events.front(), StreamEvent::OpenCompleted);
    EXPECT_EQ(reader->events.back(), StreamEvent::EndEncountered);
    EXPECT_EQ(reader->body, "done");

    auto header = stream->propertyForKey(kCFStreamPropertyHTTPResponseHeader).objectAs<HttpResponse>();
    ASSERT_TRUE(header);
    EXPECT_EQ(header->statusCode(), 200);
    // The route sends "X-Final"; asking in another case shows that the lookup ignores case.
    EXPECT_EQ(header->headerField("X-FINAL"), "yes");
    EXPECT_EQ(header->headerField("content-type"), "text/plain");
    // The redirect's own fields went with it.
    EXPECT_FALSE(header->headerField("X-Hop"));
    // The redirect carries this fixed old date, so finding it here would mean that the two headers
    // were mixed. A final answer without a Date passes too.
    EXPECT_NE(header->headerField("Date"), "Mon, 01 Jan 2001 00:00:00 GMT");
}

// The 302 is delivered like any other response and the stream ends normally, not with an error.
TEST_F(HttpReadStreamTest, WithoutAutoredirectTheRedirectIsTheResponse) {
    auto reader = std::make_shared<Reader>(true);
    auto stream = open("/redirect", reader);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return reader->ended(); }, Patience));
    EXPECT_EQ(reader->events.back(), StreamEvent::EndEncountered);
    EXPECT_EQ(stream->responseHeader()->statusCode(), 302);
    EXPECT_EQ(stream->responseHeader()->headerField("x-hop"), "first");
}

// A 500 is an answer, not a failed transfer: the stream ends with EndEncountered and the status is
// found in the header.
TEST_F(HttpReadStreamTest, ErrorStatusWithEmptyBodyStillOpensAndEnds) {
    auto reader = std::make_shared<Reader>(true);
    auto stream = open("/status/500", reader);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return reader->ended(); }, Patience));
    EXPECT_EQ(reader->events.front(), StreamEvent::OpenCompleted);
    EXPECT_EQ(reader->events.back(), StreamEvent::EndEncountered);
    EXPECT_EQ(stream->responseHeader()->statusCode(), 500);
}

TEST_F(HttpReadStreamTest, TransferPausesWhileTheReaderLagsAndLosesNothing) {
    auto reader = std::make_shared<Reader>(false);
    auto stream = open("/large", reader);
    ASSERT_TRUE(RunLoop::main().runUntil(
        [&] { return stream->bufferedByteCount() >= HttpReadStream::BufferLimit; }, Patience));
    RunLoop::main().runUntil([] { return false; }, 0.3);  // time for more to arrive, were it not paused
    // At most one piece of libcurl's (16 KiB) lands beyond the limit.
    EXPECT_LE(stream->bufferedByteCount(), HttpReadStream::BufferLimit + 16 * 1024);

    std::string body;
    // 7000 does not divide 16 KiB (two reads leave 2384 bytes), so reads cut across the pieces as
    // they arrived.
    std::vector<uint8_t> buffer(7000);
    ASSERT_TRUE(RunLoop::main().runUntil(
        [&] {
            // Empties the buffer on each pass, then lets the loop run so that the paused transfer
            // can go on. The break keeps a read that yields nothing from spinning here.
            while (stream->hasBytesAvailable()) {
                int64_t count = stream->read(buffer.data(), buffer.size());
                if (count <= 0) break;
                body.append(reinterpret_cast<char*>(buffer.data()), static_cast<size_t>(count));
            }
            return stream->streamStatus() == StreamStatus::AtEnd;
        },
        Patience * 3));
    ASSERT_EQ(body.size(), testing::LargeBodySize);
    for (size_t i = 0; i < body.size(); ++i) {
        if (body[i] != testing::largeBodyByte(i)) FAIL() << "byte " << i << " differs";
    }
}

TEST_F(HttpReadStreamTest, CloseMidBodyCancelsTheTransfer) {
    auto reader = std::make_shared<Reader>(true);
    auto stream = open("/slow", reader);
    // "/slow" sends a byte about every 20 ms and does not end by itself, so three bytes place the
    // close in mid-body.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return reader->body.size() >= 3; }, Patience));
    stream->close();
    size_t eventsAtClose = reader->events.size();
    // The server notices the cancelled transfer only at its next attempt to write, hence the wait.
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return routes.slowAborted->load(); }, Patience));
    RunLoop::main().runUntil([] { return false; }, 0.1);
    EXPECT_EQ(reader->events.size(), eventsAtClose);  // nothing reaches the delegate after close
    EXPECT_EQ(stream->streamStatus(), StreamStatus::Closed);
}

TEST_F(HttpReadStreamTest, BrokenTransferEndsInAnError) {
    auto reader = std::make_shared<Reader>(true);
    auto stream = open("/broken", reader);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return reader->ended(); }, Patience));
    EXPECT_EQ(reader->events.back(), StreamEvent::ErrorOccurred);
    ASSERT_TRUE(stream->streamError());
    EXPECT_EQ(stream->streamError()->domain, URLErrorDomain);
    EXPECT_EQ(stream->streamError()->code, URLErrorNetworkConnectionLost);
    // Bytes received before the break may be dropped, so fewer than were sent is accepted, but not
    // more.
    EXPECT_LE(reader->body.size(), testing::BrokenBodySent);
}

TEST_F(HttpReadStreamTest, AutoredirectIsSetOnlyBeforeOpen) {
    auto reader = std::make_shared<Reader>(true);
    auto stream = open("/final", reader);
    EXPECT_FALSE(stream->setProperty(Value(true), kCFStreamPropertyHTTPShouldAutoredirect));
    EXPECT_FALSE(stream->setProperty(Value(true), "kCFStreamPropertyHTTPProxy"));
    // The refused properties must not disturb the transfer that is already under way.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return reader->ended(); }, Patience));
}

}  // namespace
}  // namespace kit
