/*
 * Runs web service operations against a local server and checks what their delegate hears: a
 * result or an error code, on which thread and how often, and whether a request was made at all. A
 * test gets an operation from probe, which makes the current recorder its delegate, then queues it
 * and waits for the report; two tests end the operation early instead, by cancel or by expire. The
 * last test covers the date, scheme and escape helpers and needs no server.
 */
#include <gtest/gtest.h>

#include "app/Lumora/LMBaseWebserviceOperation.h"
#include "app/Lumora/tests/OperationTestSupport.h"
#include "app/Lumora/tests/WallTestSupport.h"

using namespace tunavo;
using namespace tunavo::walltest;

namespace {

class WebserviceOperation : public WallFixture {
protected:
    void SetUp() override {
        WallFixture::SetUp();
        auto& http = server.server();
        for (int status : {200, 302, 399, 400, 404, 500}) {
            http.Get("/status/" + std::to_string(status),
                     [status](const httplib::Request&, httplib::Response& r) {
                         r.status = status;
                         r.set_content("body of " + std::to_string(status), "text/plain");
                     });
        }
        // Registered apart from the loop because this answer has no body.
        http.Get("/status/304", [](const httplib::Request&, httplib::Response& r) { r.status = 304; });
        http.Get("/empty", [](const httplib::Request&, httplib::Response& r) { r.status = 200; });
        server.start();
        queue = LMBaseWebserviceOperation::makeQueue("test");
    }
    void TearDown() override {
        // A report can arrive before its operation has left the queue, and most tests wait only
        // for the report, so the queue is drained here.
        queue->waitUntilAllOperationsAreFinished(10);
        WallFixture::TearDown();
    }
    // The operation gets whichever recorder is current, so a test that wants a fresh one has to
    // replace it before this call.
    std::shared_ptr<ProbeOperation> probe(const std::string& address) {
        auto operation = ProbeOperation::create(kit::Url::parse(address));
        operation->setDelegate(recorder);
        return operation;
    }
    std::string at(const std::string& path) const { return std::string("http://") + ContentHost + path; }

    WallServer server;
    std::unique_ptr<kit::OperationQueue> queue;
    std::shared_ptr<ReportRecorder> recorder = std::make_shared<ReportRecorder>();
};

}  // namespace

TEST_F(WebserviceOperation, StatusesBodiesAndFailures) {
    struct Case {
        std::string address;
        bool failed;
        int64_t code;        // when failed
        bool hasResult;      // a non-null result when it succeeded
        bool processed;      // processData ran
        bool reachesServer;  // a request arrived
    };
    // The line between success and failure lies between 399 and 400. Success does not need a body:
    // 304 and /empty report a null result and skip processData. The file and ftp addresses and the
    // unknown host fail without a request reaching the server.
    const std::vector<Case> cases = {
        {at("/status/200"), false, 0, true, true, true},
        {at("/status/302"), false, 0, true, true, true},
        {at("/status/304"), false, 0, false, false, true},
        {at("/empty"), false, 0, false, false, true},
        {at("/status/399"), false, 0, true, true, true},
        {at("/status/400"), true, -1008, false, false, true},
        {at("/status/404"), true, -1008, false, false, true},
        {at("/status/500"), true, -1008, false, false, true},
        {"file:///etc/passwd", true, -1000, false, false, false},
        {"ftp://lumora-content.invalid/x", true, -1000, false, false, false},
        {"http://unrouted.invalid/x", true, -1003, false, false, false},
    };
    for (const Case& c : cases) {
        // A new recorder and an empty request log for every case, so that neither count includes
        // what an earlier case left behind.
        recorder = std::make_shared<ReportRecorder>();
        server.clearSeen();
        auto operation = probe(c.address);
        queue->addOperation(operation);
        ASSERT_TRUE(recorder->waitFor(1)) << c.address;
        // Gives a second report time to arrive; the check for exactly one would mean little
        // without the pause.
        settle(0.05);
        const auto reports = recorder->reports();
        ASSERT_EQ(reports.size(), 1u) << c.address;
        const Report& report = reports.front();
        EXPECT_EQ(report.thread, "LMWebserviceOperations") << c.address;
        EXPECT_EQ(report.failed, c.failed) << c.address << " " << report.error.toString();
        if (c.failed) {
            EXPECT_EQ(report.error.code, c.code) << c.address;
            EXPECT_EQ(report.error.failingURL, std::optional<std::string>(c.address)) << c.address;
        } else {
            EXPECT_EQ(!report.result.isNull(), c.hasResult) << c.address;
        }
        EXPECT_EQ(operation->processed.load(), c.processed) << c.address;
        EXPECT_EQ(!server.seen().empty(), c.reachesServer) << c.address;
        EXPECT_TRUE(operation->isFinished());
        // An operation holds a background task from its creation, before it is queued, and must
        // have given it back by now.
        EXPECT_EQ(operation->backgroundTaskIdentifier(), kit::ui::BackgroundTaskInvalid) << c.address;
    }
}

TEST_F(WebserviceOperation, EveryRequestCarriesTheSdkKey) {
    queue->addOperation(probe(at("/status/200")));
    ASSERT_TRUE(recorder->waitFor(1));
    ASSERT_EQ(server.seen().size(), 1u);
    EXPECT_EQ(server.seen().front().header("LMAPPLICATIONCODE"), SdkKey);
}

TEST_F(WebserviceOperation, UnreachableHostFailsAtOnceWithoutAConnection) {
    // The route would answer 200, so the reachability status alone stops the request. The error
    // code is the same as for a refused scheme.
    kit::Reachability::setInternetStatus(kit::NetworkStatus::NotReachable);
    queue->addOperation(probe(at("/status/200")));
    ASSERT_TRUE(recorder->waitFor(1));
    EXPECT_EQ(recorder->reports().front().error.code, -1000);
    EXPECT_TRUE(server.seen().empty());
}

TEST_F(WebserviceOperation, CancelledBeforeStartNeverReportsNorConnects) {
    auto operation = probe(at("/status/200"));
    operation->cancel();
    EXPECT_TRUE(operation->isCancelled());
    // A cancelled operation still has to pass through the queue and reach Finished, or the wait
    // below would run out.
    queue->addOperation(operation);
    ASSERT_TRUE(queue->waitUntilAllOperationsAreFinished(10));
    settle();
    EXPECT_EQ(operation->backgroundTaskIdentifier(), kit::ui::BackgroundTaskInvalid);
    // The state is a set of bits, and the comparison is exact: no other bit may be left over.
    EXPECT_EQ(operation->state(), LMBaseWebserviceOperation::Finished | LMBaseWebserviceOperation::Cancelled);
    EXPECT_TRUE(recorder->reports().empty());
    EXPECT_TRUE(server.seen().empty());
}

TEST_F(WebserviceOperation, ExpiryEndsAWaitingOperationWithCancelledError) {
    auto operation = probe(at("/status/200"));
    ASSERT_NE(operation->backgroundTaskIdentifier(), kit::ui::BackgroundTaskInvalid);
    // Called directly on an operation that was never queued. Unlike cancel, which stays silent,
    // expiry reports an error, and does so once.
    operation->expire();
    ASSERT_TRUE(recorder->waitFor(1));
    EXPECT_EQ(recorder->reports().front().error.code, -999);
    settle(0.05);
    EXPECT_EQ(recorder->reports().size(), 1u);
    EXPECT_TRUE(server.seen().empty());
}

TEST(LMOperationUtilities, DatesSchemesAndEscapes) {
    auto response = kit::HttpResponse::create(
        200, "HTTP/1.1 200 OK",
        kit::HttpResponse::Fields{{"Last-Modified", "Tue, 15 Nov 1994 08:12:31 GMT"}});
    ASSERT_TRUE(lmLastModifiedDate(*response).has_value());
    // Seconds since the start of 1970 in GMT. The next check turns the same number back into the
    // same text, so reading and writing agree.
    EXPECT_EQ(lmLastModifiedDate(*response)->sinceEpoch, 784887151.0);
    EXPECT_EQ(lmHTTPDateString(kit::Date{784887151.0}), "Tue, 15 Nov 1994 08:12:31 GMT");
    // Empty text, a plain word and an ISO date are not in the HTTP date format and give no date,
    // just like a missing header below.
    for (const char* header : {"", "yesterday", "1994-11-15"}) {
        auto other = kit::HttpResponse::create(200, "HTTP/1.1 200 OK",
                                               kit::HttpResponse::Fields{{"Last-Modified", header}});
        EXPECT_FALSE(lmLastModifiedDate(*other).has_value()) << header;
    }
    EXPECT_FALSE(
        lmLastModifiedDate(*kit::HttpResponse::create(200, "HTTP/1.1 200 OK", kit::HttpResponse::Fields{})));

    const auto url = *kit::Url::parse("http://host.example/a/b?q=1#frag");
    // Only the scheme changes; path, query and fragment stay as they are.
    EXPECT_EQ(lmUrlByReplacingSchemeWithScheme(url, "lmcache")->absoluteString(),
              "lmcache://host.example/a/b?q=1#frag");
    EXPECT_EQ(
        lmUrlByReplacingSchemeWithScheme(*kit::Url::parse("https://h.example/x"), "ws")->absoluteString(),
        "ws://h.example/x");

    // The separators /, = and & are escaped too, so the result can stand as a single query value.
    // The é becomes two escapes because it is two bytes in UTF-8.
    EXPECT_EQ(lmUTF8EscapeEncodedString("a b/c=d&é"), "a%20b%2Fc%3Dd%26%C3%A9");
    EXPECT_EQ(lmUTF8EscapeDecodedString("a%20b%2Fc"), std::optional<std::string>("a b/c"));
}
