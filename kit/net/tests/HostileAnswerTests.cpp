// Answers no honest server gives, read each of the four ways kit/net reads a body (the read stream, the
// data task, the download task, the request operation): bodies past the request's size limit, plain,
// chunked or compressed; a length announced and not kept; a server that accepts and never answers, stops
// halfway, or sends so slowly that the time allowed runs out. Each limit is tried just inside and just
// outside, and nothing a refused download wrote stays on disk.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "kit/foundation/loop/ManualClockScope.h"
#include "kit/foundation/loop/RunLoop.h"
#include "kit/foundation/system/Sandbox.h"
#include "kit/net/HttpReadStream.h"
#include "kit/net/HttpRequestOperation.h"
#include "kit/net/UrlError.h"
#include "kit/net/UrlSession.h"
#include "kit/net/tests/NetFixture.h"
#include "tests/support/HostileServer.h"
#include "tests/support/TestFiles.h"

namespace kit {
namespace {

using testing::HostileServer;
using testing::urlOf;

constexpr double HostilePatience = 10;  // real seconds a test waits for a read's end
constexpr uint64_t BodyLimit = 64 * 1024;
constexpr double ShortTimeout = 1;  // the time-out of reads meant to time out

enum class Way { ReadStream, DataTask, DownloadTask, Operation };

std::string wayName(Way way) {
    switch (way) {
        case Way::ReadStream:
            return "ReadStream";
        case Way::DataTask:
            return "DataTask";
        case Way::DownloadTask:
            return "DownloadTask";
        case Way::Operation:
            return "Operation";
    }
    return "?";
}

// Reads every byte a stream announces, on the main loop.
class DrainingReader final : public StreamDelegate {
public:
    explicit DrainingReader(bool reads) : m_reads(reads) {}
    void stream(InputStream& stream, StreamEvent event) override {
        if (event == StreamEvent::HasBytesAvailable && m_reads) {
            uint8_t buffer[16 * 1024];
            const int64_t count = stream.read(buffer, sizeof buffer);
            if (count > 0) body.append(reinterpret_cast<char*>(buffer), size_t(count));
        }
        if (event == StreamEvent::EndEncountered || event == StreamEvent::ErrorOccurred) ended = true;
    }
    void startReading() { m_reads = true; }

    std::string body;
    bool ended = false;

private:
    bool m_reads;
};

// One read under way, whichever the way; finished() once its outcome is in.
class PendingRead {
public:
    PendingRead(Way way, const HttpRequest& request, bool reads = true) {
        auto outcome = m_outcome;
        switch (way) {
            case Way::ReadStream:
                m_reader = std::make_shared<DrainingReader>(reads);
                m_stream = HttpReadStream::create(request);
                m_stream->setDelegate(m_reader);
                m_stream->scheduleInRunLoop(RunLoop::main());
                m_stream->open();
                break;
            case Way::DataTask:
                UrlSession::sessionWithDefaultConfiguration()
                    ->dataTaskWithRequest(
                        request,
                        [outcome](const Data& data, auto response, std::optional<Error> error) {
                            std::lock_guard lock(outcome->mutex);
                            outcome->body.assign(data.begin(), data.end());
                            outcome->status = response ? response->statusCode() : 0;
                            outcome->error = std::move(error);
                            outcome->done = true;
                        })
                    ->resume();
                break;
            case Way::DownloadTask:
                UrlSession::sessionWithDefaultConfiguration()
                    ->downloadTaskWithRequest(request,
                                              [outcome](const std::optional<std::string>& location,
                                                        auto response, std::optional<Error> error) {
                                                  std::lock_guard lock(outcome->mutex);
                                                  if (location) {
                                                      std::ifstream file(*location, std::ios::binary);
                                                      outcome->body.assign(
                                                          std::istreambuf_iterator<char>(file), {});
                                                      outcome->location = *location;
                                                  }
                                                  outcome->status = response ? response->statusCode() : 0;
                                                  outcome->error = std::move(error);
                                                  outcome->done = true;
                                              })
                    ->resume();
                break;
            case Way::Operation: {
                auto operation = HttpRequestOperation::create(request);
                operation->setCompletionBlock(
                    [outcome](HttpRequestOperation& op, const Data& data) {
                        std::lock_guard lock(outcome->mutex);
                        outcome->body.assign(data.begin(), data.end());
                        outcome->status = op.response() ? op.response()->statusCode() : 0;
                        outcome->done = true;
                    },
                    [outcome](HttpRequestOperation& op, const Error& error) {
                        std::lock_guard lock(outcome->mutex);
                        const Data data = op.responseData();
                        outcome->body.assign(data.begin(), data.end());
                        outcome->error = error;
                        outcome->done = true;
                    });
                operation->start();
                break;
            }
        }
    }

    bool finished() {
        if (m_stream) return m_reader->ended;
        std::lock_guard lock(m_outcome->mutex);
        return m_outcome->done;
    }
    bool waitForEnd(double patience = HostilePatience) {
        return RunLoop::main().runUntil([this] { return finished(); }, patience);
    }
    // The error's code, 0 for none.
    int64_t errorCode() {
        if (m_stream) return m_stream->streamError() ? m_stream->streamError()->code : 0;
        std::lock_guard lock(m_outcome->mutex);
        return m_outcome->error ? m_outcome->error->code : 0;
    }
    std::string body() {
        if (m_stream) return m_reader->body;
        std::lock_guard lock(m_outcome->mutex);
        return m_outcome->body;
    }
    std::string location() {
        std::lock_guard lock(m_outcome->mutex);
        return m_outcome->location;
    }
    const std::shared_ptr<HttpReadStream>& stream() const { return m_stream; }
    const std::shared_ptr<DrainingReader>& reader() const { return m_reader; }

private:
    struct Outcome {
        std::mutex mutex;
        bool done = false;
        int status = 0;
        std::optional<Error> error;
        std::string body;
        std::string location;
    };
    std::shared_ptr<Outcome> m_outcome = std::make_shared<Outcome>();
    std::shared_ptr<DrainingReader> m_reader;
    std::shared_ptr<HttpReadStream> m_stream;
};

// A paused read stream's reader reads all that waits and all that follows, until the stream ends or is at its
// end; whether that happened within the patience allowed.
bool readToTheEnd(PendingRead& read) {
    return RunLoop::main().runUntil(
        [&] {
            std::vector<uint8_t> buffer(64 * 1024);
            while (read.stream()->hasBytesAvailable()) {
                const int64_t count = read.stream()->read(buffer.data(), buffer.size());
                if (count <= 0) break;
                read.reader()->body.append(reinterpret_cast<char*>(buffer.data()), size_t(count));
            }
            return read.finished() || read.stream()->streamStatus() == StreamStatus::AtEnd;
        },
        HostilePatience);
}

class HostileServerTest : public ::testing::Test {
protected:
    void SetUp() override { Sandbox::setHome(home.path()); }

    HttpRequest request(const HostileServer& server, std::optional<double> timeout = DefaultRequestTimeout) {
        HttpRequest made(urlOf(server.url("/feed")));
        made.maximumBodyLength = BodyLimit;
        made.timeoutInterval = timeout;
        return made;
    }
    // What the downloads left in tmp: nothing once every handler has returned.
    std::vector<std::string> leftInTmp() {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(Sandbox::tmpPath()))
            names.push_back(entry.path().filename().string());
        return names;
    }
    bool tmpEmptied() {
        return RunLoop::main().runUntil([this] { return leftInTmp().empty(); }, HostilePatience);
    }

    testing::TemporaryFolder home{"kit-net-hostile"};
};

class HostileAnswer : public HostileServerTest, public ::testing::WithParamInterface<Way> {};

std::string chunked(const std::string& body) {
    std::string out;
    for (size_t at = 0; at < body.size(); at += 1000) {
        const size_t length = std::min<size_t>(1000, body.size() - at);
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", length);
        out += size + body.substr(at, length) + "\r\n";
    }
    return out + "0\r\n\r\n";
}

// The gzip bomb: far more NUL bytes than the limit, in a small answer.
const std::string& nulBomb() {
    static const std::string bomb = testing::gzipOfRepeated(std::string(1, '\0'), 64ull * 1024 * 1024);
    return bomb;
}

TEST_P(HostileAnswer, ABodyIsTakenUpToTheLimitAndRefusedPastIt) {
    struct Case {
        const char* name;
        std::function<void(HostileServer::Connection&)> answer;
        size_t expectedBody;  // its bytes are all 'a'; ignored when refused
        bool refused;
    };
    auto plain = [](uint64_t length) {
        return [length](HostileServer::Connection& c) {
            c.write(HostileServer::head("200 OK", {"Content-Length: " + std::to_string(length)}) +
                    std::string(length, 'a'));
        };
    };
    auto chunk = [](uint64_t length) {
        return [length](HostileServer::Connection& c) {
            c.write(HostileServer::head("200 OK", {"Transfer-Encoding: chunked"}) +
                    chunked(std::string(length, 'a')));
        };
    };
    auto gzip = [](uint64_t length) {
        return [length](HostileServer::Connection& c) {
            const std::string body = testing::gzipOfRepeated("a", length);
            c.write(HostileServer::head("200 OK", {"Content-Encoding: gzip",
                                                   "Content-Length: " + std::to_string(body.size())}) +
                    body);
        };
    };
    const Case cases[] = {
        {"plain, at the limit", plain(BodyLimit), BodyLimit, false},
        {"plain, one byte over", plain(BodyLimit + 1), 0, true},
        {"chunked, at the limit", chunk(BodyLimit), BodyLimit, false},
        {"chunked, one byte over", chunk(BodyLimit + 1), 0, true},
        {"gzip expanding to the limit", gzip(BodyLimit), BodyLimit, false},
        {"gzip expanding one byte over", gzip(BodyLimit + 1), 0, true},
        {"gzip bomb of NUL bytes",
         [](HostileServer::Connection& c) {
             c.write(HostileServer::head("200 OK", {"Content-Encoding: gzip",
                                                    "Content-Length: " + std::to_string(nulBomb().size())}) +
                     nulBomb());
         },
         0, true},
        // 5 GB announced, a few bytes sent, the connection held: refused on the announcement alone.
        {"a length announced and not kept",
         [](HostileServer::Connection& c) {
             c.write(HostileServer::head("200 OK", {"Content-Length: 5368709120"}) + "aaaa");
             c.holdUntilReleased();
         },
         0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostileServer server(c.answer);
        PendingRead read(GetParam(), request(server));
        ASSERT_TRUE(read.waitForEnd());
        if (c.refused) {
            EXPECT_EQ(read.errorCode(), URLErrorDataLengthExceedsMaximum);
            EXPECT_LE(read.body().size(), BodyLimit);
        } else {
            EXPECT_EQ(read.errorCode(), 0);
            EXPECT_EQ(read.body(), std::string(c.expectedBody, 'a'));
        }
        if (GetParam() == Way::DownloadTask) {
            EXPECT_EQ(read.location().empty(), c.refused);
            EXPECT_TRUE(tmpEmptied());
        }
    }
}

// A server silent past the request's time-out ends the read, before the answer or halfway through it;
// one silent for less goes on.
TEST_P(HostileAnswer, SilencePastTheTimeOutEndsTheReadAndSilenceWithinItDoesNot) {
    struct Case {
        const char* name;
        std::function<void(HostileServer::Connection&)> answer;
    };
    const Case cases[] = {
        {"accepts and never answers", [](HostileServer::Connection& c) { c.holdUntilReleased(); }},
        {"stops halfway",
         [](HostileServer::Connection& c) {
             c.write(HostileServer::head("200 OK", {"Content-Length: 100"}) + std::string(10, 'a'));
             c.holdUntilReleased();
         }},
        {"a head without its end",
         [](HostileServer::Connection& c) {
             c.write("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n");
             c.holdUntilReleased();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostileServer server(c.answer);
        PendingRead read(GetParam(), request(server, ShortTimeout));
        ASSERT_TRUE(read.waitForEnd());
        EXPECT_EQ(read.errorCode(), URLErrorTimedOut);
        if (GetParam() == Way::DownloadTask) {
            EXPECT_TRUE(tmpEmptied());
        }
    }

    // Within the time-out: the answer comes once a read with a shorter one, started after this one, has
    // timed out, so this one has waited in silence longer than that.
    HostileServer slow([](HostileServer::Connection& c) {
        if (c.holdUntilReleased()) c.write(HostileServer::head("200 OK", {"Content-Length: 4"}) + "late");
    });
    HostileServer silent([](HostileServer::Connection& c) { c.holdUntilReleased(); });
    PendingRead patient(GetParam(), request(slow, HostilePatience * 3));
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return slow.requests() == 1; }, HostilePatience));
    PendingRead witness(GetParam(), request(silent, ShortTimeout));
    ASSERT_TRUE(witness.waitForEnd());
    EXPECT_EQ(witness.errorCode(), URLErrorTimedOut);
    EXPECT_FALSE(patient.finished());
    slow.release();
    ASSERT_TRUE(patient.waitForEnd(HostilePatience * 3));
    EXPECT_EQ(patient.errorCode(), 0);
    EXPECT_EQ(patient.body(), "late");
}

// The time allowed from the start ends a read however steadily its body comes: just inside it the read goes
// on to its end, at it the read fails as timed out while the server still holds the rest.
TEST_P(HostileAnswer, TheTimeAllowedEndsTheReadAtItsEndAndNotBefore) {
    constexpr double Allowed = 30;
    struct Case {
        const char* name;
        double advance;  // seconds on the kit's clock once the server has sent half the body
        bool timedOut;
    };
    for (const Case& c : {Case{"just inside", Allowed - 0.01, false}, Case{"at the limit", Allowed, true}}) {
        SCOPED_TRACE(c.name);
        HostileServer server([](HostileServer::Connection& connection) {
            if (!connection.write(HostileServer::head("200 OK", {"Content-Length: 8"}) + "half")) return;
            if (connection.holdUntilReleased()) connection.write("done");
        });
        ManualClockScope clock;
        HttpRequest timed = request(server);
        timed.maximumDuration = Allowed;
        PendingRead read(GetParam(), timed);
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return server.requests() == 1; }, HostilePatience));
        RunLoop::main().runFor(c.advance);
        if (c.timedOut) {
            ASSERT_TRUE(read.waitForEnd()) << "ended while the server still holds the body";
            EXPECT_EQ(read.errorCode(), URLErrorTimedOut);
        } else {
            EXPECT_FALSE(read.finished());
            server.release();
            ASSERT_TRUE(read.waitForEnd());
            EXPECT_EQ(read.errorCode(), 0);
            EXPECT_EQ(read.body(), "halfdone");
        }
        if (GetParam() == Way::DownloadTask) {
            EXPECT_TRUE(tmpEmptied());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, HostileAnswer,
                         ::testing::Values(Way::ReadStream, Way::DataTask, Way::DownloadTask, Way::Operation),
                         [](const auto& way) { return wayName(way.param); });

// A read stream whose reader lags has paused its transfer: that is not the server's silence, and the
// stream outlives its time-out until the reader takes the rest.
TEST_F(HostileServerTest, AStreamPausedForItsReaderDoesNotTimeOut) {
    const std::string body = std::string(HttpReadStream::BufferLimit * 4, 'p');
    HostileServer server([&body](HostileServer::Connection& c) {
        c.write(HostileServer::head("200 OK", {"Content-Length: " + std::to_string(body.size())}) + body);
    });
    HttpRequest paused = request(server, ShortTimeout);
    paused.maximumBodyLength.reset();
    PendingRead read(Way::ReadStream, paused, false);
    ASSERT_TRUE(RunLoop::main().runUntil(
        [&] { return read.stream()->bufferedByteCount() >= HttpReadStream::BufferLimit; }, HostilePatience));
    // Two silent reads of the same time-out, one after the other: the paused one has waited longer.
    for (int witnessed = 0; witnessed < 2; ++witnessed) {
        HostileServer silent([](HostileServer::Connection& c) { c.holdUntilReleased(); });
        PendingRead witness(Way::ReadStream, request(silent, ShortTimeout));
        ASSERT_TRUE(witness.waitForEnd());
        ASSERT_EQ(witness.errorCode(), URLErrorTimedOut);
    }
    EXPECT_FALSE(read.finished());
    read.reader()->startReading();
    // The bytes waiting in the buffer are announced again once there is a reader for them.
    ASSERT_TRUE(readToTheEnd(read));
    EXPECT_EQ(read.errorCode(), 0);
    EXPECT_EQ(read.reader()->body.size(), body.size());
}

// A gzip flood into a stream whose reader has stopped reading: what it expands to while the stream is
// paused is counted against the size limit, so it is refused as too large once past it, with the reader
// still not reading and no more than the limit held. (Left to libcurl, the expansion waited in its own
// buffer, uncounted, until that failed at 64 MB as out of memory.)
TEST_F(HostileServerTest, AGzipFloodIntoAPausedStreamIsRefusedAsTooLarge) {
    constexpr uint64_t PausedLimit = 4 * 1024 * 1024;
    static_assert(PausedLimit > HttpReadStream::BufferLimit * 4);
    struct Case {
        const char* name;
        uint64_t expandsTo;
        bool refused;
    };
    const Case cases[] = {
        {"at the limit", PausedLimit, false},
        {"one byte over", PausedLimit + 1, true},
        {"a flood of 256 MB", 256ull * 1024 * 1024, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string body = testing::gzipOfRepeated(std::string(1, '\0'), c.expandsTo);
        HostileServer server([&body](HostileServer::Connection& connection) {
            connection.write(
                HostileServer::head(
                    "200 OK", {"Content-Encoding: gzip", "Content-Length: " + std::to_string(body.size())}) +
                body);
            connection.holdUntilReleased();
        });
        HttpRequest limited = request(server);
        limited.maximumBodyLength = PausedLimit;
        PendingRead read(Way::ReadStream, limited, false);
        ASSERT_TRUE(RunLoop::main().runUntil(
            [&] { return read.stream()->bufferedByteCount() >= HttpReadStream::BufferLimit; },
            HostilePatience));
        if (c.refused) {
            ASSERT_TRUE(read.waitForEnd());
            EXPECT_EQ(read.errorCode(), URLErrorDataLengthExceedsMaximum);
            EXPECT_TRUE(read.reader()->body.empty()) << "the reader never read";
        } else {
            // The whole body has come once the stream holds it whole: the reader then takes it all.
            EXPECT_FALSE(read.finished());
            read.reader()->startReading();
            ASSERT_TRUE(readToTheEnd(read));
            EXPECT_EQ(read.errorCode(), 0);
            EXPECT_EQ(read.reader()->body, std::string(PausedLimit, '\0'));
        }
        server.release();
    }
}

// The download task's file: where the handler finds the body, gone once the handler has returned; a
// file that cannot be made or written fails the task and leaves nothing.
TEST_F(HostileServerTest, ADownloadIsAFileUntilItsHandlerReturnsAndAFailedOneLeavesNothing) {
    HostileServer server([](HostileServer::Connection& c) {
        c.write(HostileServer::head("200 OK", {"Content-Length: " + std::to_string(BodyLimit)}) +
                std::string(BodyLimit, 'a'));
    });
    PendingRead read(Way::DownloadTask, request(server));
    ASSERT_TRUE(read.waitForEnd());
    EXPECT_EQ(read.errorCode(), 0);
    EXPECT_EQ(read.body(), std::string(BodyLimit, 'a'));
    EXPECT_TRUE(read.location().starts_with(Sandbox::tmpPath() + "/" + UrlSessionDownloadTask::FilePrefix));
    EXPECT_TRUE(tmpEmptied());

    // A file limited to less than the body: the write fails (EFBIG) and the partial file goes.
    rlimit previous{};
    getrlimit(RLIMIT_FSIZE, &previous);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = previous;
    limited.rlim_cur = BodyLimit / 2;
    setrlimit(RLIMIT_FSIZE, &limited);
    PendingRead tooBig(Way::DownloadTask, request(server));
    const bool ended = tooBig.waitForEnd();
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);
    ASSERT_TRUE(ended);
    EXPECT_EQ(tooBig.errorCode(), URLErrorCannotWriteToFile);
    EXPECT_TRUE(tooBig.location().empty());
    EXPECT_TRUE(tmpEmptied());

    // No tmp folder: the file cannot be made, and no request is sent.
    std::filesystem::remove_all(Sandbox::tmpPath());
    PendingRead homeless(Way::DownloadTask, request(server));
    ASSERT_TRUE(homeless.waitForEnd());
    EXPECT_EQ(homeless.errorCode(), URLErrorCannotCreateFile);
    EXPECT_EQ(server.requests(), 2);
}

}  // namespace
}  // namespace kit
