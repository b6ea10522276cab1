// The one-shot request: success only for 200 and 201, a GET without params whatever the method, the
// params' UTF-8 bytes as the body, one decoding of the body, 90 seconds of patience, and a refused
// connection that still calls the block.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "app/Sharing/RLYRequest.h"
#include "kit/base/Log.h"
#include "kit/foundation/loop/RunLoop.h"
#include "kit/net/tests/LoopbackServer.h"

namespace tunavo {
namespace {

// Checks RLYRequest against an HTTP server on loopback: one route answers with the status named in
// its path, the other notes what it received and answers with a fixed text. run() starts a
// request, turns the main loop until the completion block has run and hands the request back for
// inspection. The handlers fill m_seen and the tests read it through seen(), both under m_mutex,
// because the server does not answer on the test's thread. The tests that need a closed port or a
// request without an owner call RLYRequest::create themselves.
class RLYRequestTest : public ::testing::Test {
protected:
    RLYRequestTest()
        : m_server([this](httplib::Server& server) {
              // The path picks the status: /status/404 is answered with 404. The body is the same
              // for every status, so only the status can decide success.
              server.Get(R"(/status/(\d+))",
                         [](const httplib::Request& request, httplib::Response& response) {
                             response.status = std::stoi(request.matches[1]);
                             response.set_content("status body", "text/plain");
                         });
              auto echo = [this](const httplib::Request& request, httplib::Response& response) {
                  std::lock_guard lock(m_mutex);
                  // One space joins method and body, so a GET without a body is noted as "GET "
                  // with the space at its end.
                  m_seen.push_back(request.method + " " + request.body);
                  response.set_content("Grüße", "text/plain; charset=utf-8");
              };
              server.Get("/echo", echo);
              server.Post("/echo", echo);
              server.Put("/echo", echo);
          }) {}

    // Starts a request and runs the main loop until its block has run.
    std::shared_ptr<RLYRequest> run(const std::string& path, std::optional<std::string> params,
                                    const std::string& method, int* calls) {
        // The block counts through the caller's pointer, so that int must outlive every call of
        // the block, a late second one included.
        auto request = RLYRequest::create(*kit::Url::parse(m_server.url(path)), std::move(params), method,
                                          true, [calls](RLYRequest&) { ++*calls; });
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot
        // be used in a function that returns one.
        EXPECT_TRUE(kit::RunLoop::main().runUntil([calls] { return *calls > 0; }, 10));
        return request;
    }
    std::vector<std::string> seen() {
        std::lock_guard lock(m_mutex);
        return m_seen;
    }

    std::mutex m_mutex;
    std::vector<std::string> m_seen;
    // Declared last so that it is destroyed first: the handlers use the mutex and the list, which
    // must still exist while the server can answer.
    kit::testing::LoopbackServer m_server;
};

TEST_F(RLYRequestTest, OnlyOkAndCreatedCountAsSuccess) {
    // 204 is in the table to show that success is not the whole 2xx range.
    const std::pair<int, bool> cases[] = {{200, true}, {201, true}, {204, false}, {404, false}, {500, false}};
    for (const auto& [status, success] : cases) {
        int calls = 0;
        auto request = run("/status/" + std::to_string(status), std::nullopt, "GET", &calls);
        EXPECT_EQ(calls, 1) << status;
        EXPECT_EQ(request->success(), success) << status;
        ASSERT_TRUE(request->response()) << status;
        EXPECT_EQ(request->response()->statusCode(), status);
    }
}

TEST_F(RLYRequestTest, WithoutParamsItIsAGetWhateverTheMethodAndParamsGoAsTheirUtf8Bytes) {
    struct Case {
        std::optional<std::string> params;
        const char* method;
        const char* received;
    };
    const Case cases[] = {
        {std::nullopt, "POST", "GET "},
        {std::string("title=Café Bell&x=ü"), "POST", "POST title=Café Bell&x=ü"},
        {std::string("a=1"), "PUT", "PUT a=1"},
    };
    for (const Case& c : cases) {
        int calls = 0;
        auto request = run("/echo", c.params, c.method, &calls);
        EXPECT_TRUE(request->success());
        ASSERT_FALSE(seen().empty());
        // The list grows from case to case, so the last entry is the one that belongs to this
        // request.
        EXPECT_EQ(seen().back(), c.received);
    }
}

TEST_F(RLYRequestTest, ResultIsDecodedOnceAndTheRequestWaitsNinetySecondsAndLogsItsStart) {
    kit::LogCapture log;
    int calls = 0;
    auto request = run("/echo", std::string("a=b"), "POST", &calls);
    const auto first = request->getResult();
    EXPECT_EQ(first, "Grüße");
    EXPECT_EQ(request->getResult(), first);
    ASSERT_TRUE(request->urlRequest());
    EXPECT_EQ(request->urlRequest()->timeoutInterval, 90.0);
    EXPECT_EQ(request->headers().at("Content-Type"), "text/plain; charset=utf-8");
    bool found = false;
    for (const auto& line : log.lines()) {
        // The line is matched by a piece near its start and by its end, which leaves open what
        // stands between "RLYRequest:(" and ">".
        if (line.find(" RLYRequest:(") != std::string::npos &&
            line.ends_with("> Start RLYRequest:\nURL: " + m_server.url("/echo") + "\nparams: a=b"))
            found = true;
    }
    EXPECT_TRUE(found);
}

TEST_F(RLYRequestTest, RefusedConnectionCallsTheBlockWithoutSuccess) {
    int calls = 0;
    auto request = RLYRequest::create(
        *kit::Url::parse("http://127.0.0.1:" + std::to_string(kit::testing::closedPort()) + "/x"),
        std::nullopt, "GET", true, [&calls](RLYRequest&) { ++calls; });
    ASSERT_TRUE(kit::RunLoop::main().runUntil([&] { return calls > 0; }, 10));
    EXPECT_FALSE(request->success());
    EXPECT_FALSE(request->response());
    // The condition never holds, so the loop turns for the full 0.05 seconds and a second call of
    // the block would show up in the count below.
    kit::RunLoop::main().runUntil([] { return false; }, 0.05);
    EXPECT_EQ(calls, 1);
}

TEST_F(RLYRequestTest, ARequestNobodyKeepsStillAnswers) {
    bool called = false;
    bool success = false;
    // The returned pointer is dropped at once, so the request has to stay alive by itself until it
    // has answered. Its success is read inside the block, as the test has no other hold on it.
    RLYRequest::create(*kit::Url::parse(m_server.url("/status/201")), std::nullopt, "GET", true,
                       [&](RLYRequest& request) {
                           called = true;
                           success = request.success();
                       });
    ASSERT_TRUE(kit::RunLoop::main().runUntil([&] { return called; }, 10));
    EXPECT_TRUE(success);
}

}  // namespace
}  // namespace tunavo
