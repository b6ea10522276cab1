// The URL connection's callbacks on its loop, and the read stream's proxy and TLS-settings properties.
#include <gtest/gtest.h>

#include <string>

#include "kit/foundation/loop/RunLoop.h"
#include "kit/net/HttpReadStream.h"
#include "kit/net/UrlConnection.h"
#include "kit/net/tests/LoopbackServer.h"

namespace kit {
namespace {

// Keeps the end and the failure apart, so a test can check that one came without the other. The
// tests read it from the main loop's thread, so it has no lock.
struct ConnectionRecorder : UrlConnectionDelegate {
    int status = 0;
    std::string body;
    bool finished = false;
    std::optional<Error> failure;
    void connectionDidReceiveResponse(UrlConnection&, const HttpResponse& response) override {
        // The callback has to arrive on the main loop, not on a thread of the transfer.
        EXPECT_TRUE(RunLoop::main().isMain());
        status = response.statusCode();
    }
    void connectionDidReceiveData(UrlConnection&, const Data& data) override {
        // Appends, because a body may come in several pieces.
        body.append(data.begin(), data.end());
    }
    void connectionDidFinishLoading(UrlConnection&) override { finished = true; }
    void connectionDidFailWithError(UrlConnection&, const Error& error) override { failure = error; }
};

TEST(UrlConnectionTransfer, ResponseDataAndTheEndOrAFailure) {
    // Declared before the server because its handlers refer to it: the server is destroyed first
    // and joins its thread while the payload still exists.
    const std::string payload(100000, 'x');
    testing::LoopbackServer server([&](httplib::Server& s) {
        s.Get("/file",
              [&](const httplib::Request&, httplib::Response& r) { r.set_content(payload, "text/plain"); });
        s.Get("/cut", [&](const httplib::Request&, httplib::Response& r) {
            r.set_content_provider(payload.size(), "text/plain",
                                   [&](size_t offset, size_t, httplib::DataSink& sink) {
                                       // Announces 100000 bytes, sends 1000 at offset 0, then
                                       // breaks off at offset 1000, so the client is left 99000
                                       // short.
                                       if (offset >= 1000) return false;
                                       sink.write(payload.data(), 1000);
                                       return true;
                                   });
        });
    });
    auto whole = std::make_shared<ConnectionRecorder>();
    // The last argument decides whether create() also starts the connection; here it waits for
    // start().
    auto connection = UrlConnection::create(HttpRequest(*Url::parse(server.url("/file"))), whole, false);
    // The condition never holds, so the loop runs for the full 50 ms, giving a connection started
    // too early the time to show a status.
    RunLoop::main().runUntil([] { return false; }, 0.05);
    EXPECT_EQ(whole->status, 0);  // not started yet
    connection->start();
    // Waits for either outcome, so an unexpected failure is reported at once instead of after ten
    // seconds.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return whole->finished || whole->failure; }, 10));
    EXPECT_EQ(whole->status, 200);
    EXPECT_EQ(whole->body, payload);
    EXPECT_FALSE(whole->failure);

    auto cut = std::make_shared<ConnectionRecorder>();
    // Created with true, so it runs without a call to start().
    auto failing = UrlConnection::create(HttpRequest(*Url::parse(server.url("/cut"))), cut, true);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return cut->finished || cut->failure; }, 10));
    EXPECT_TRUE(cut->failure);
    // A body cut short must not be reported as finished as well.
    EXPECT_FALSE(cut->finished);
}

TEST(HttpReadStreamProperties, NoProxyAndOnlyTheDefaultCertificateChecks) {
    // The stream is never opened, so nothing connects to this address; only the answers of
    // setProperty matter.
    auto stream = HttpReadStream::create(HttpRequest(*Url::parse("https://127.0.0.1:1/a")));
    // An empty dictionary names no proxy and is accepted, while one that names a host is refused.
    EXPECT_TRUE(stream->setProperty(Value(Dictionary{}), kCFStreamPropertyHTTPProxy));
    EXPECT_FALSE(
        stream->setProperty(Value(Dictionary{{"HTTPProxy", Value("10.0.0.1")}}), kCFStreamPropertyHTTPProxy));
    struct Case {
        Dictionary settings;
        bool taken;
    };
    // Accepted are no settings at all, or ones that restate the default: chain validation on and a
    // peer name equal to the URL's host. Settings that would loosen the checks are refused, and so
    // is a null peer name.
    const Case cases[] = {
        {{}, true},
        {{{kCFStreamSSLValidatesCertificateChain, Value(true)}, {kCFStreamSSLPeerName, Value("127.0.0.1")}},
         true},
        {{{kCFStreamSSLValidatesCertificateChain, Value(false)}}, false},
        {{{kCFStreamSSLAllowsExpiredCertificates, Value(true)}}, false},
        {{{kCFStreamSSLAllowsExpiredRoots, Value(true)}}, false},
        {{{kCFStreamSSLAllowsAnyRoot, Value(true)}}, false},
        {{{kCFStreamSSLPeerName, Value()}}, false},
    };
    // One stream takes the cases in turn, so each result must hold whatever was set before it.
    for (const auto& c : cases)
        EXPECT_EQ(stream->setProperty(Value(c.settings), kCFStreamPropertySSLSettings), c.taken);
    // The settings must be a dictionary; a bare boolean is refused.
    EXPECT_FALSE(stream->setProperty(Value(true), kCFStreamPropertySSLSettings));
}

}  // namespace
}  // namespace kit
