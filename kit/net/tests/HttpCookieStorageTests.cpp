// The shared cookie storage: a cookie one response sets goes with the next request to the site, and
// emptying the storage stops that.
#include <gtest/gtest.h>

#include <future>

#include "kit/net/HttpCookieStorage.h"
#include "kit/net/HttpTransfer.h"
#include "kit/net/tests/LoopbackServer.h"

namespace {

// The body of a GET, or the error's text.
std::string fetch(const std::string& url) {
    // Both the body and the promise are shared with the handlers, which hold their own references,
    // so they stay valid for as long as the transfer keeps those handlers.
    auto body = std::make_shared<std::string>();
    auto done = std::make_shared<std::promise<std::string>>();
    auto future = done->get_future();
    kit::HttpTransfer::Handlers handlers;
    handlers.response = [](std::shared_ptr<const kit::HttpResponse>) {};
    handlers.body = [body](const char* bytes, size_t length) {
        body->append(bytes, length);
        return kit::HttpTransfer::BodyResult::Taken;
    };
    handlers.completion = [body, done](std::optional<kit::Error> error) {
        // An error replaces whatever part of the body had arrived, so a failed comparison shows
        // the reason. A promise takes one value: a second completion would throw.
        done->set_value(error ? "error: " + error->description : *body);
    };
    kit::HttpTransfer::create(kit::HttpRequest(*kit::Url::parse(url)), std::move(handlers))->start();
    // Blocks without running a loop and without a time limit, so the completion must not depend on
    // this thread's run loop.
    return future.get();
}

TEST(HttpCookieStorage, CookiesGoBackToTheSiteUntilDeleted) {
    kit::testing::LoopbackServer server([](httplib::Server& s) {
        s.Get("/set", [](const httplib::Request&, httplib::Response& response) {
            response.set_header("Set-Cookie", "click=42; Path=/");
            response.set_content("set", "text/plain");
        });
        s.Get("/echo", [](const httplib::Request& request, httplib::Response& response) {
            // Without a Cookie header the value is empty, so a bare "cookie:" means that none was
            // sent.
            response.set_content("cookie:" + request.get_header_value("Cookie"), "text/plain");
        });
    });
    auto& storage = kit::HttpCookieStorage::sharedStorage();
    storage.deleteAllCookies();
    EXPECT_EQ(fetch(server.url("/echo")), "cookie:");
    EXPECT_EQ(fetch(server.url("/set")), "set");
    EXPECT_EQ(fetch(server.url("/echo")), "cookie:click=42");
    EXPECT_EQ(storage.cookies(), std::vector<std::string>{"127.0.0.1 click=42"});

    storage.deleteAllCookies();
    EXPECT_TRUE(storage.cookies().empty());
    EXPECT_EQ(fetch(server.url("/echo")), "cookie:");
}

}  // namespace
