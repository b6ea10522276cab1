// Before any test, one request goes through a throwaway cpp-httplib server and client, joined before the
// tests start their own servers. Linked into the test programs whose servers answer on several threads at
// once under ThreadSanitizer (the wall's, the browsing screens', the content server's workers).
//
// Why: the library, built without ThreadSanitizer, keeps function-local statics (the request line's method
// set, among others) that the first request of the process builds on whichever server thread takes it. A
// later thread that finds them built passes the static's guard on its inlined fast path, which the
// sanitizer cannot see, and then reads what the first thread wrote: a report with no race behind it (two
// requests held at once on two threads of a fresh process, as the downloader's counter test and the wall's
// two side-by-side downloads do). Built here, on a server whose threads this thread joins, the statics come
// before every test's threads are made, which the sanitizer does see.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <thread>

namespace {

class HttpServerWarmUp : public ::testing::Environment {
public:
    void SetUp() override {
        httplib::Server server;
        server.Get("/", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("ok", "text/plain");
        });
        const int port = server.bind_to_any_port("127.0.0.1");
        ASSERT_GT(port, 0);
        std::thread serving([&] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        httplib::Client client("127.0.0.1", port);
        client.set_keep_alive(false);
        const auto result = client.Get("/");
        server.stop();
        serving.join();
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 200);
    }
};

[[maybe_unused]] const auto* const g_httpServerWarmUp =
    ::testing::AddGlobalTestEnvironment(new HttpServerWarmUp);

}  // namespace
