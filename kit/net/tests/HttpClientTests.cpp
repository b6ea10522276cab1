/*
 * Exercises the HTTP client, its request operations, the reachability status and the session's
 * data tasks against servers that run inside the test process. The client's callbacks arrive
 * through the main run loop, so a test starts a request and then turns that loop until a flag set
 * by a callback becomes true or the patience runs out. Data tasks complete on another thread, so
 * their results cross over through atomics while the main loop merely waits. The internet status
 * is shared by the whole process, so a test that switches it off must switch it on again, or later
 * requests would fail as not connected.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <functional>
#include <mutex>

#include "kit/base/Thread.h"
#include "kit/foundation/loop/ManualClockScope.h"
#include "kit/foundation/loop/NotificationCenter.h"
#include "kit/foundation/loop/RunLoop.h"
#include "kit/foundation/system/InputStream.h"
#include "kit/net/HttpClient.h"
#include "kit/net/Reachability.h"
#include "kit/net/UrlError.h"
#include "kit/net/UrlSession.h"
#include "kit/net/tests/NetFixture.h"
#include "tests/support/HostileServer.h"
#include "tests/support/TestFiles.h"

namespace kit {
namespace {

using testing::LoopbackServer;
using testing::NetRoutes;
using testing::urlOf;

constexpr double AnswerPatience = 10;  // real seconds a test waits for an answer

// What the callbacks of one request left behind. An empty error with done set means success;
// status stays 0 when the operation ended without a response, as after a refused connection.
struct Outcome {
    bool done = false;
    bool onMainThread = false;
    std::optional<Error> error;
    std::string body;
    int status = 0;
};

// Gives a test its own server and a client whose base URL is that server's root, so that "echo"
// and "/echo" both lead to the same route.
class HttpClientTest : public ::testing::Test {
protected:
    // Runs while the members still exist, so the stopping flag is set before the server is
    // destroyed. The status is put back here because it outlives the fixture and a test may have
    // left it at NotReachable.
    void TearDown() override {
        *routes.stopping = true;
        Reachability::setInternetStatus(NetworkStatus::ReachableViaWiFi);
        RunLoop::main().runUntil([] { return false; }, 0.05);  // lets the status notice go by
    }

    // Runs the main loop until the operation has told its outcome.
    Outcome await(const std::function<std::shared_ptr<HttpRequestOperation>(
                      HttpRequestOperation::Success, HttpRequestOperation::Failure)>& send) {
        // Shared with the callbacks, because an operation that answers after the wait has run out
        // would otherwise write into a stack frame that is gone.
        auto outcome = std::make_shared<Outcome>();
        auto record = [outcome](HttpRequestOperation& operation) {
            outcome->done = true;
            outcome->onMainThread = isMainThread();
            if (auto response = operation.response()) outcome->status = response->statusCode();
        };
        // The returned operation is dropped here, so a test that wants to look at it afterwards
        // keeps its own pointer from within send.
        send(
            [outcome, record](HttpRequestOperation& operation, const Data& data) {
                record(operation);
                outcome->body.assign(data.begin(), data.end());
            },
            [outcome, record](HttpRequestOperation& operation, const Error& error) {
                record(operation);
                outcome->error = error;
            });
        // When the patience runs out this marks the test as failed but still returns, with done
        // false and no error. Such an outcome looks like a success to a test that checks the error
        // alone, so this expectation is what tells the two apart.
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return outcome->done; }, AnswerPatience));
        return *outcome;
    }

    // Must stay ahead of the server: the server's setup uses the routes while it is being
    // constructed, and members are destroyed in reverse order, so the routes also outlast the
    // server.
    NetRoutes routes;
    LoopbackServer server{[this](httplib::Server& s) { routes.install(s); }};
    std::shared_ptr<HttpClient> client = HttpClient::clientWithBaseURL(urlOf(server.url("/")));
};

TEST_F(HttpClientTest, GetCarriesEscapedParametersAndAnswersOnTheMainThread) {
    auto outcome = await([&](auto success, auto failure) {
        // The space and the ampersand are what need escaping. Sent raw, the ampersand would end
        // the title at "a b" and start another parameter named "c"; the echo shows the value whole
        // after decoding.
        return client->getPath("echo", {{"id", "rateType"}, {"title", "a b&c"}}, success, failure);
    });
    EXPECT_FALSE(outcome.error);
    EXPECT_TRUE(outcome.onMainThread);
    EXPECT_EQ(outcome.status, 200);
    EXPECT_EQ(outcome.body, "GET id=rateType;title=a b&c;");
}

TEST_F(HttpClientTest, PostSendsAFormEncodedBody) {
    auto outcome = await([&](auto success, auto failure) {
        return client->postPath("/echo", {{"content", "x=1&y"}, {"link", "http://a/b"}}, success, failure);
    });
    EXPECT_FALSE(outcome.error);
    // The body is compared as it was sent, still encoded: "=" inside a value becomes %3D and "&"
    // becomes %26, so the one bare "&" left is the separator between the two pairs.
    EXPECT_EQ(outcome.body,
              std::string("POST ") + FormContentType + " content=x%3D1%26y&link=http%3A%2F%2Fa%2Fb");
}

TEST_F(HttpClientTest, BodyStreamsIntoANewFile) {
    testing::TemporaryFolder folder("tunavo-net");
    std::string path = folder.file("large.download");
    // Gives the path earlier contents, so that appending to the file instead of replacing it would
    // show as a wrong size below.
    testing::writeText(path, "an older, longer file that must not survive");

    auto request = client->requestWithMethod("GET", "/large");
    ASSERT_TRUE(request);
    auto outcome = await([&](auto success, auto failure) {
        // Builds the operation without starting it, since the output stream has to be in place
        // before the first bytes arrive.
        auto operation = client->HTTPRequestOperationWithRequest(*request, success, failure);
        operation->setOutputStreamToFile(path);
        operation->start();
        return operation;
    });
    EXPECT_FALSE(outcome.error);
    // With an output stream set the bytes go to the file, and the success callback gets empty
    // data.
    EXPECT_TRUE(outcome.body.empty());
    const std::string contents = testing::readText(path);
    ASSERT_EQ(contents.size(), testing::LargeBodySize);
    // Samples the body instead of comparing each byte. The step is 3 more than 4096, so the
    // samples at 0, 4099 and 8198 fall on a different place within successive 4 KiB blocks, which
    // helps to reveal a block that is shifted or repeated.
    for (size_t i = 0; i < contents.size(); i += 4099) ASSERT_EQ(contents[i], testing::largeBodyByte(i)) << i;
}

// A body the file system cannot take fails with the write's own error: "/dev/full" answers every write
// with "No space left on device", as a full disk does; a file too small for the body gives "File too large".
TEST_F(HttpClientTest, ABodyTheFileCannotTakeFailsWithTheWritesOwnError) {
    testing::TemporaryFolder folder("tunavo-net-full");
    struct Case {
        std::string path;
        int code;
    };
    for (const Case& c : {Case{"/dev/full", ENOSPC}, Case{folder.file("limited.download"), EFBIG}}) {
        SCOPED_TRACE(c.path);
        rlimit previous{};
        getrlimit(RLIMIT_FSIZE, &previous);
        // Going over the file size limit raises SIGXFSZ, which by default ends the process. With
        // the signal ignored, the write returns EFBIG instead, and that is the error the test
        // wants to see.
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        if (c.code == EFBIG) {
            // Lowers the soft limit to 65536 bytes and leaves the hard limit as it was, because an
            // unprivileged process may raise its soft limit again but not a lowered hard one.
            rlimit limited = previous;
            limited.rlim_cur = 64 * 1024;
            setrlimit(RLIMIT_FSIZE, &limited);
        }
        auto request = client->requestWithMethod("GET", "/large");
        ASSERT_TRUE(request);
        auto outcome = await([&](auto success, auto failure) {
            auto operation = client->HTTPRequestOperationWithRequest(*request, success, failure);
            operation->setOutputStreamToFile(c.path);
            operation->start();
            return operation;
        });
        // The limit and the signal handler belong to the whole process, so they are put back
        // before the checks on the outcome, which can leave the test early.
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->domain, PosixErrorDomain);
        EXPECT_EQ(outcome.error->code, c.code);
        // The description has to carry the system's own text for the code, so that a full disk and
        // a file grown too large can be told apart by reading it.
        EXPECT_NE(outcome.error->description.find(std::strerror(c.code)), std::string::npos)
            << outcome.error->description;
    }
}

// What has come is on disk while the rest is on its way: a body that stalls halfway shows its first half in
// the file (the file's buffer is written whenever the network pauses), the whole body at the end.
TEST_F(HttpClientTest, WhatHasComeIsInTheFileWhileTheRestIsOnItsWay) {
    // Guards released, which the test sets on the main thread and the server's handler waits for
    // on its own. These locals come before the server because its handlers hold references to
    // them.
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    std::string body(300 * 1024, '\0');
    // Repeats the letters a to w with a period of 23, which shares no factor with powers of two,
    // so a chunk written at the wrong power-of-two offset would not match by accident.
    for (size_t i = 0; i < body.size(); ++i) body[i] = char('a' + i % 23);
    const size_t half = body.size() / 2;
    LoopbackServer stalling([&](httplib::Server& s) {
        s.Get("/half", [&](const httplib::Request&, httplib::Response& response) {
            // The provider is called again with a growing offset until the whole length has been
            // sent. The first call, at offset 0, sends 153600 of the 307200 bytes; the second, at
            // offset 153600, blocks until the release and then sends the rest.
            response.set_content_provider(
                body.size(), "application/octet-stream", [&](size_t offset, size_t, httplib::DataSink& sink) {
                    if (offset < half) return sink.write(body.data(), half);
                    std::unique_lock lock(mutex);
                    // Returning false breaks the response off, so a release that does not come
                    // holds the handler for at most 20 seconds.
                    if (!changed.wait_for(lock, std::chrono::seconds(20), [&] { return released; }))
                        return false;
                    return sink.write(body.data() + offset, body.size() - offset);
                });
        });
    });
    // Sets the flag under the lock, so the handler cannot check it, find it false and then miss
    // the notification before it sleeps.
    const auto release = [&] {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    };
    // Releases the handler on any way out of the test, including a failed assertion. It is
    // declared after the server and so destroyed before it, which keeps the server from being torn
    // down while its handler still waits. A second release merely sets the flag again.
    struct Releaser {
        std::function<void()> release;
        ~Releaser() { release(); }
    } releaser{release};

    testing::TemporaryFolder folder("tunavo-net-stall");
    const std::string path = folder.file("half.download");
    auto outcome = std::make_shared<Outcome>();
    // Made directly from a URL rather than by the client, and its outcome gathered by hand,
    // because the test has to act between the start and the answer, which await does not allow.
    auto operation = HttpRequestOperation::create(HttpRequest(urlOf(stalling.url("/half"))));
    operation->setOutputStreamToFile(path);
    operation->setCompletionBlock([outcome](HttpRequestOperation&, const Data&) { outcome->done = true; },
                                  [outcome](HttpRequestOperation&, const Error& error) {
                                      outcome->done = true;
                                      outcome->error = error;
                                  });
    operation->start();
    // Reads the file anew on each check and asks for exactly the first half. The server sends
    // nothing more until the release, so this can come true only if the bytes received are written
    // out before the transfer ends.
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return testing::readText(path) == body.substr(0, half); },
                                         AnswerPatience))
        << testing::readText(path).size() << " bytes in the file";
    release();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return outcome->done; }, AnswerPatience));
    EXPECT_FALSE(outcome->error);
    EXPECT_EQ(testing::readText(path), body);
}

TEST_F(HttpClientTest, StatusDecidesBetweenSuccessAndFailure) {
    struct Case {
        int status;
        bool succeeds;
    };
    // Probes both edges of the success range: 200 and 299 succeed, 300 fails. 304 counts as a
    // failure too, although it is no error in HTTP itself.
    for (Case c : {Case{200, true}, Case{204, true}, Case{201, true}, Case{299, true}, Case{300, false},
                   Case{304, false}, Case{404, false}, Case{500, false}}) {
        auto outcome = await([&](auto success, auto failure) {
            return client->getPath("/status/" + std::to_string(c.status), {}, success, failure);
        });
        EXPECT_EQ(!outcome.error, c.succeeds) << c.status;
        // Holds for failures as well: an operation refused for its status keeps the response, so a
        // failure callback can still read it.
        EXPECT_EQ(outcome.status, c.status);
        if (outcome.error) {
            EXPECT_EQ(outcome.error->domain, URLErrorDomain);
            EXPECT_EQ(outcome.error->code, URLErrorBadServerResponse);
            EXPECT_NE(outcome.error->description.find(std::to_string(c.status)), std::string::npos);
        }
    }
}

TEST_F(HttpClientTest, RedirectIsFollowedToTheFinalResponse) {
    // Kept outside the lambda so that the response can be examined after await has dropped its own
    // pointer. Its headers must be those of the last response, with nothing carried over from the
    // hop before.
    std::shared_ptr<HttpRequestOperation> operation;
    auto outcome = await([&](auto success, auto failure) {
        return operation = client->getPath("/redirect", {}, success, failure);
    });
    EXPECT_FALSE(outcome.error);
    EXPECT_EQ(outcome.body, "done");
    EXPECT_EQ(operation->response()->headerField("x-final"), "yes");
    EXPECT_FALSE(operation->response()->headerField("X-Hop"));
}

TEST_F(HttpClientTest, CancelEndsTheTransferAndReportsCancelled) {
    std::shared_ptr<HttpRequestOperation> operation;
    auto outcome = await([&](auto success, auto failure) {
        operation = client->getPath("/slow", {}, success, failure);
        EXPECT_TRUE(operation->isExecuting());
        // Gives the transfer a tenth of a second to get under way, so that the cancel meets a
        // running exchange rather than one not yet sent.
        RunLoop::main().runUntil([] { return false; }, 0.1);
        operation->cancel();
        // The operation stops executing within the call to cancel itself, without waiting for the
        // loop to turn. The failure callback may come then or later, and await covers both.
        EXPECT_FALSE(operation->isExecuting());
        return operation;
    });
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->code, URLErrorCancelled);
    EXPECT_TRUE(operation->isCancelled());
    // The server notices the closed connection on its own thread some time after the client has
    // reported, so this is waited for rather than checked at once.
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return routes.slowAborted->load(); }, AnswerPatience));
}

// The client's limits hold every request it makes, a GET's as a POST's: an answer of the size allowed is
// taken and one a byte longer is refused; an exchange whose server holds back the end of its answer goes on
// just inside the time allowed and fails as timed out at it.
TEST_F(HttpClientTest, TheClientsLimitsHoldEveryRequestItMakes) {
    using testing::HostileServer;
    constexpr uint64_t Allowed = 1000;
    constexpr double AllowedSeconds = 30;
    client->setMaximumBodyLength(Allowed);
    client->setMaximumDuration(AllowedSeconds);
    for (const char* method : {"GET", "POST"}) {
        // Sends the same parameters by either method, so that both go through the same cases
        // below.
        auto send = [&](const std::string& url, auto success, auto failure) {
            return std::string(method) == "GET" ? client->getPath(url, {{"a", "1"}}, success, failure)
                                                : client->postPath(url, {{"a", "1"}}, success, failure);
        };
        // Tries 1000 bytes, which must pass, and 1001, which must not, so the limit itself is
        // still allowed.
        for (const uint64_t length : {Allowed, Allowed + 1}) {
            SCOPED_TRACE(std::string(method) + ", " + std::to_string(length) + " bytes");
            const std::string answer(length, 'a');
            HostileServer server([&answer](HostileServer::Connection& connection) {
                connection.write(
                    HostileServer::head("200 OK", {"Content-Length: " + std::to_string(answer.size())}) +
                    answer);
            });
            auto outcome = await(
                [&](auto success, auto failure) { return send(server.url("/answer"), success, failure); });
            if (length <= Allowed) {
                EXPECT_FALSE(outcome.error);
                EXPECT_EQ(outcome.body, answer);
            } else {
                ASSERT_TRUE(outcome.error);
                EXPECT_EQ(outcome.error->code, URLErrorDataLengthExceedsMaximum);
            }
        }
        for (const bool over : {false, true}) {
            SCOPED_TRACE(std::string(method) + (over ? ", at the time allowed" : ", just inside it"));
            HostileServer server([](HostileServer::Connection& connection) {
                // Announces 8 bytes but sends 4, which keeps the exchange open with part of the
                // body already received. After the release the last 4 complete it as "halfdone".
                if (!connection.write(HostileServer::head("200 OK", {"Content-Length: 8"}) + "half")) return;
                if (connection.holdUntilReleased()) connection.write("done");
            });
            ManualClockScope clock;
            auto outcome = std::make_shared<Outcome>();
            send(
                server.url("/answer"),
                [outcome](HttpRequestOperation&, const Data& data) {
                    outcome->done = true;
                    outcome->body.assign(data.begin(), data.end());
                },
                [outcome](HttpRequestOperation&, const Error& error) {
                    outcome->done = true;
                    outcome->error = error;
                });
            // Waits until the server has the request before letting the allowed time go by, so
            // that the time is spent waiting for the rest of the answer and not on connecting.
            ASSERT_TRUE(RunLoop::main().runUntil([&] { return server.requests() == 1; }, AnswerPatience));
            // Runs for 30 seconds in one case and 29.99 in the other, so the pair pins the limit
            // down to a hundredth of a second.
            RunLoop::main().runFor(over ? AllowedSeconds : AllowedSeconds - 0.01);
            // Inside the limit the request must still be pending, and the release then lets it
            // finish normally. In the other case the server is not released before the check, so
            // the end has to come from the client.
            if (!over) {
                EXPECT_FALSE(outcome->done);
                server.release();
            }
            ASSERT_TRUE(RunLoop::main().runUntil([&] { return outcome->done; }, AnswerPatience));
            if (over) {
                ASSERT_TRUE(outcome->error);
                EXPECT_EQ(outcome->error->code, URLErrorTimedOut);
            } else {
                EXPECT_FALSE(outcome->error);
                EXPECT_EQ(outcome->body, "halfdone");
            }
        }
    }
}

TEST_F(HttpClientTest, TransportFailuresCarryThePlatformCodes) {
    struct Case {
        std::string url;
        int64_t code;
    };
    std::vector<Case> cases = {{server.url("/broken"), URLErrorNetworkConnectionLost}};
    // An absolute URL given as the path takes the place of the base URL, which lets the same
    // client reach a port where nothing listens.
    cases.push_back(
        {"http://127.0.0.1:" + std::to_string(testing::closedPort()) + "/", URLErrorCannotConnectToHost});
    for (const auto& c : cases) {
        auto outcome =
            await([&](auto success, auto failure) { return client->getPath(c.url, {}, success, failure); });
        ASSERT_TRUE(outcome.error) << c.url;
        EXPECT_EQ(outcome.error->domain, URLErrorDomain);
        EXPECT_EQ(outcome.error->code, c.code) << c.url << ": " << outcome.error->description;
    }
}

TEST_F(HttpClientTest, OfflineRequestsFailAtOnceAndMonitorsHearTheChange) {
    auto monitor = Reachability::reachabilityForInternetConnection();
    ASSERT_TRUE(monitor->startNotifier());
    std::vector<std::pair<const void*, bool>> notices;  // sender, heard on the main thread
    // Names no sender to listen to, so the sender is recorded with each notice and compared with
    // the monitor afterwards.
    auto subscription = NotificationCenter::defaultCenter().addObserver(
        ReachabilityChangedNotification, nullptr,
        [&](const Notification& notice) { notices.emplace_back(notice.object, isMainThread()); });

    // Changes the status from another thread to show that the notice still arrives on the main
    // one. Once the thread is joined the monitor must report the new status straight away, before
    // the loop has turned, while the notice itself needs the loop.
    std::thread([] { Reachability::setInternetStatus(NetworkStatus::NotReachable); }).join();
    EXPECT_EQ(monitor->currentReachabilityStatus(), NetworkStatus::NotReachable);
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return !notices.empty(); }, AnswerPatience));
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].first, monitor.get());
    EXPECT_TRUE(notices[0].second);

    // The server is still up, so this failure can come only from the status.
    auto outcome =
        await([&](auto success, auto failure) { return client->getPath("/echo", {}, success, failure); });
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->code, URLErrorNotConnectedToInternet);

    auto session = UrlSession::sessionWithDefaultConfiguration();
    // Zero means not finished yet and 1 means finished without an error, so an unexpected success
    // ends the wait at once and then fails the comparison.
    std::atomic<int64_t> taskCode{0};
    session
        ->dataTaskWithURL(
            urlOf(server.url("/echo")),
            [&](const Data&, auto, std::optional<Error> error) { taskCode = error ? error->code : 1; })
        ->resume();
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return taskCode != 0; }, AnswerPatience));
    EXPECT_EQ(taskCode, URLErrorNotConnectedToInternet);

    // Going back online must give a second notice, and the client that has just failed must work
    // again without being made anew.
    Reachability::setInternetStatus(NetworkStatus::ReachableViaWiFi);
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return notices.size() == 2; }, AnswerPatience));
    outcome =
        await([&](auto success, auto failure) { return client->getPath("/echo", {}, success, failure); });
    EXPECT_FALSE(outcome.error);

    monitor->stopNotifier();
    Reachability::setInternetStatus(NetworkStatus::NotReachable);
    // Leaves the loop a tenth of a second in which a stray notice could arrive; checking the count
    // at once would prove nothing.
    RunLoop::main().runUntil([] { return false; }, 0.1);
    EXPECT_EQ(notices.size(), 2u);  // a stopped monitor tells nothing
}

TEST(UrlSessionTest, DataTaskCompletesOnTheSessionQueueWithAnyStatus) {
    NetRoutes routes;
    LoopbackServer server{[&](httplib::Server& s) { routes.install(s); }};
    auto session = UrlSession::sessionWithDefaultConfiguration();
    // Written on the session's thread and read on the main one. Only done is atomic: it is stored
    // last, so whoever sees it true also sees the plain fields written before it. onMainThread
    // starts as true, so a false value shows that the handler has set it.
    struct Result {
        std::atomic<bool> done{false};
        bool onMainThread = true;
        std::string body;
        int status = 0;
        std::optional<Error> error;
    };
    auto run = [&](const std::string& path, bool cancel) {
        auto result = std::make_shared<Result>();
        auto task = session->dataTaskWithURL(
            urlOf(server.url(path)), [result](const Data& data, auto response, std::optional<Error> error) {
                result->onMainThread = isMainThread();
                result->body.assign(data.begin(), data.end());
                result->status = response ? response->statusCode() : 0;
                result->error = std::move(error);
                result->done = true;
            });
        // A new task does nothing until it is resumed, so a handler cannot run before the test is
        // ready for it.
        EXPECT_EQ(task->state(), UrlSessionDataTask::State::Suspended);
        task->resume();
        if (cancel) task->cancel();
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return result->done.load(); }, AnswerPatience));
        // Checked as soon as the handler has reported, so the task must already count as completed
        // by the time its handler runs. A cancelled task ends in this same state.
        EXPECT_EQ(task->state(), UrlSessionDataTask::State::Completed);
        return result;
    };

    auto found = run("/final", false);
    EXPECT_FALSE(found->onMainThread);
    EXPECT_FALSE(found->error);
    EXPECT_EQ(found->body, "done");

    // Unlike the client's operations, a data task treats any status as a completed exchange: a 404
    // comes without an error, with its body, and the caller has to look at the status.
    auto missing = run("/status/404", false);
    EXPECT_FALSE(missing->error);
    EXPECT_EQ(missing->status, 404);
    EXPECT_EQ(missing->body, "status body");

    // Cancelled right after the resume, and the handler must still be called, or the wait in run
    // would time out.
    auto cancelled = run("/slow", true);
    ASSERT_TRUE(cancelled->error);
    EXPECT_EQ(cancelled->error->code, URLErrorCancelled);
    *routes.stopping = true;
}

// With the network off, a task that reached the transfer would fail as "not connected"; a reserved
// ".invalid" name fails before that, as a host that cannot be found, so no resolver is ever asked.
TEST(UrlSessionTest, ReservedInvalidHostsFailAtOnceWithoutALookup) {
    struct Case {
        const char* url;
        int64_t code;
    };
    // The name is reserved when its last label is "invalid", whatever the case and with or without
    // a closing dot, and also when it is the whole host. "invalid.example" has the label in
    // another place and "invalidity" merely begins with it, so both go on to the transfer and fail
    // there as not connected.
    const Case cases[] = {
        {"http://sounds.invalid/", URLErrorCannotFindHost},
        {"http://Sounds.INVALID./path", URLErrorCannotFindHost},
        {"http://invalid/", URLErrorCannotFindHost},
        {"http://invalid.example/", URLErrorNotConnectedToInternet},
        {"http://sounds.invalidity/", URLErrorNotConnectedToInternet},
    };
    Reachability::setInternetStatus(NetworkStatus::NotReachable);
    auto session = UrlSession::sessionWithDefaultConfiguration();
    for (const auto& c : cases) {
        // Held by shared pointers because a handler that comes after the wait has run out would
        // otherwise write to variables of a finished pass. As above, 0 stands for not finished and
        // 1 for finished without an error.
        auto code = std::make_shared<std::atomic<int64_t>>(0);
        auto onMain = std::make_shared<std::atomic<bool>>(true);
        auto url = Url::parse(c.url);
        ASSERT_TRUE(url) << c.url;
        session
            ->dataTaskWithURL(*url,
                              [code, onMain](const Data&, auto, std::optional<Error> error) {
                                  *onMain = isMainThread();
                                  *code = error ? error->code : 1;
                              })
            ->resume();
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return *code != 0; }, AnswerPatience)) << c.url;
        EXPECT_EQ(*code, c.code) << c.url;
        EXPECT_FALSE(*onMain) << c.url;
    }
    // This test has no fixture to put the status back for it, and the tests that follow in the
    // same process need the network on.
    Reachability::setInternetStatus(NetworkStatus::ReachableViaWiFi);
    RunLoop::main().runUntil([] { return false; }, 0.05);  // lets the status notice go by
}

}  // namespace
}  // namespace kit
