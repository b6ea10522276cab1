// Host routes: fixed names that reach a loopback server, and reserved names without a route.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kit/foundation/loop/RunLoop.h"
#include "kit/net/HostRoutes.h"
#include "kit/net/UrlConnection.h"
#include "kit/net/UrlError.h"
#include "kit/net/tests/LoopbackServer.h"

namespace kit {
namespace {

// Keeps what the delegate hears. A status still at 0 means that no response came.
struct RouteRecorder : UrlConnectionDelegate {
    int status = 0;
    std::string body;
    bool finished = false;
    std::optional<Error> failure;
    void connectionDidReceiveResponse(UrlConnection&, const HttpResponse& response) override {
        status = response.statusCode();
    }
    void connectionDidReceiveData(UrlConnection&, const Data& data) override {
        // The body may come in several pieces, so each is appended.
        body.append(data.begin(), data.end());
    }
    void connectionDidFinishLoading(UrlConnection&) override { finished = true; }
    void connectionDidFailWithError(UrlConnection&, const Error& error) override { failure = error; }
};

// Runs the main loop until the connection finishes or fails, for at most 10 seconds. Running out
// of time is a non-fatal failure, so the recorder still comes back and the caller's checks run on
// it. The URL must parse, as the result is dereferenced unchecked.
std::shared_ptr<RouteRecorder> fetchRouted(const std::string& url) {
    auto recorder = std::make_shared<RouteRecorder>();
    auto connection = UrlConnection::create(HttpRequest(*Url::parse(url)), recorder, true);
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return recorder->finished || recorder->failure; }, 10)) << url;
    return recorder;
}

// Routes outlive a test, so the destructor clears them even when an ASSERT returns early.
struct RoutesScope {
    ~RoutesScope() { HostRoutes::removeAll(); }
};

TEST(HostRoutes, RoutedNamesReachTheLoopbackServerOnAnyPortAndThroughRedirects) {
    RoutesScope scope;
    testing::LoopbackServer server([](httplib::Server& s) {
        s.Get("/page", [](const httplib::Request& request, httplib::Response& response) {
            // Echoes the Host header, so the body shows which name and port the client asked for.
            response.set_content("host " + request.get_header_value("Host"), "text/plain");
        });
        s.Get("/moved", [](const httplib::Request&, httplib::Response& response) {
            response.set_redirect("http://lumora-api.invalid/page");
        });
    });
    // Registered with capitals and fetched in lower case below: the case of a name must not
    // matter.
    HostRoutes::route("Lumora-Content.invalid", static_cast<uint16_t>(server.port()));
    HostRoutes::route("lumora-api.invalid", static_cast<uint16_t>(server.port()));

    auto plain = fetchRouted("http://lumora-content.invalid/page");
    EXPECT_EQ(plain->status, 200);
    EXPECT_EQ(plain->body, "host lumora-content.invalid");
    // Nothing is set up on 8123: the route decides the port connected to, while the Host header
    // keeps the URL's own.
    auto withPort = fetchRouted("http://lumora-content.invalid:8123/page");
    EXPECT_EQ(withPort->body, "host lumora-content.invalid:8123");
    // The redirect names the other host, so its route has to be found in the middle of the load.
    auto redirected = fetchRouted("http://lumora-content.invalid/moved");
    EXPECT_EQ(redirected->status, 200);
    EXPECT_EQ(redirected->body, "host lumora-api.invalid");
}

TEST(HostRoutes, AReservedNameWithoutARouteFailsAsAnUnknownHost) {
    RoutesScope scope;
    testing::LoopbackServer server([](httplib::Server& s) {
        s.Get("/page", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("here", "text/plain");
        });
    });
    HostRoutes::route("lumora-content.invalid", static_cast<uint16_t>(server.port()));
    // The server keeps running, so a route left in place would answer 200 instead of failing.
    HostRoutes::removeRoute("lumora-content.invalid");
    // A name whose route was removed, one never routed and in capitals, and one with a trailing
    // dot.
    for (const char* url : {"http://lumora-content.invalid/page", "http://LUMORA-API.INVALID/page",
                            "http://nowhere.invalid./page"}) {
        SCOPED_TRACE(url);
        auto result = fetchRouted(url);
        // Fatal, because the lines below dereference the failure.
        ASSERT_TRUE(result->failure);
        EXPECT_EQ(result->failure->domain, URLErrorDomain);
        EXPECT_EQ(result->failure->code, URLErrorCannotFindHost);
        EXPECT_EQ(result->status, 0);
    }
    EXPECT_FALSE(HostRoutes::isUnroutedReservedName("example.com"));
    // Only the last label counts: here it is "com", whereas the bare "invalid" below is itself
    // reserved.
    EXPECT_FALSE(HostRoutes::isUnroutedReservedName("invalid.example.com"));
    EXPECT_TRUE(HostRoutes::isUnroutedReservedName("invalid"));
}

// The scheme alone decides, whatever its case. Each URL must parse first, so a false answer comes
// from canHandleRequest and not from a malformed URL.
TEST(UrlConnection, CarriesOnlyHttpAndHttps) {
    struct Case {
        const char* url;
        bool handled;
    };
    for (Case c : {Case{"http://example.com/a", true}, Case{"HTTPS://example.com/a", true},
                   Case{"file:///etc/passwd", false}, Case{"ftp://example.com/a", false},
                   Case{"data:text/plain,hello", false}, Case{"lumora://open", false}}) {
        SCOPED_TRACE(c.url);
        auto url = Url::parse(c.url);
        ASSERT_TRUE(url);
        EXPECT_EQ(UrlConnection::canHandleRequest(HttpRequest(*url)), c.handled);
    }
}

}  // namespace
}  // namespace kit
