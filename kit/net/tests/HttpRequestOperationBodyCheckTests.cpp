// A request operation that judges its body's first bytes before writing any of them, against a loopback
// server: the check sees exactly the bytes it asked for (fewer for a shorter body), and a refusal leaves the
// file empty.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kit/foundation/loop/RunLoop.h"
#include "kit/net/HttpRequestOperation.h"
#include "kit/net/UrlError.h"
#include "kit/net/tests/NetFixture.h"
#include "tests/support/TestFiles.h"

namespace kit {
namespace {

using testing::LoopbackServer;
using testing::urlOf;

constexpr double CheckPatience = 10;  // real seconds a test waits for an answer
constexpr size_t CheckBytes = 12;
constexpr const char* RefusalDomain = "BodyCheckTestDomain";

struct CheckOutcome {
    bool done = false;
    std::optional<Error> error;
};

// Starts the operation and records its outcome.
std::shared_ptr<CheckOutcome> send(const std::shared_ptr<HttpRequestOperation>& operation) {
    auto outcome = std::make_shared<CheckOutcome>();
    operation->setCompletionBlock([outcome](HttpRequestOperation&, const Data&) { outcome->done = true; },
                                  [outcome](HttpRequestOperation&, const Error& error) {
                                      outcome->done = true;
                                      outcome->error = error;
                                  });
    operation->start();
    return outcome;
}

// Byte i of a body; shows a lost, repeated or misplaced byte.
std::string bodyOf(size_t size) {
    std::string body(size, '\0');
    for (size_t i = 0; i < size; ++i) body[i] = char('A' + (i * 7 + i / 13) % 26);
    return body;
}

TEST(HttpRequestOperationBodyCheck, TheCheckSeesTheFirstBytesBeforeAnyIsWritten) {
    // "/body/<size>" answers that many bytes, in pieces of at most 5 bytes for the small ones, so the first
    // bytes come over several pieces; "/missing" answers 404 with a page.
    LoopbackServer server([](httplib::Server& s) {
        s.Get(R"(/body/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
            const std::string body = bodyOf(std::stoul(request.matches[1]));
            response.set_chunked_content_provider("application/octet-stream",
                                                  [body](size_t offset, httplib::DataSink& sink) {
                                                      if (offset >= body.size()) {
                                                          sink.done();
                                                          return true;
                                                      }
                                                      const size_t piece = body.size() > 64 ? 16384 : 5;
                                                      const std::string part = body.substr(offset, piece);
                                                      return sink.write(part.data(), part.size());
                                                  });
        });
        s.Get("/missing", [](const httplib::Request&, httplib::Response& response) {
            response.status = 404;
            response.set_content("<html>gone</html>", "text/html");
        });
    });
    testing::TemporaryFolder folder("tunavo-net-check");
    struct Case {
        const char* name;
        std::string path;
        bool refuse;
        std::optional<std::string> judged;  // what the check saw; nothing when it was not asked
        std::optional<int64_t> errorCode;   // URLErrorDomain, or 0 for the check's refusal
        std::string file;                   // what the file holds at the end
    };
    const std::vector<Case> cases = {
        {"a long body taken", "/body/100000", false, bodyOf(CheckBytes), std::nullopt, bodyOf(100000)},
        {"a long body refused", "/body/100000", true, bodyOf(CheckBytes), 0, ""},
        {"a body of exactly the bytes checked", "/body/12", false, bodyOf(12), std::nullopt, bodyOf(12)},
        {"one byte short, judged at its end", "/body/11", false, bodyOf(11), std::nullopt, bodyOf(11)},
        {"one byte short, refused", "/body/11", true, bodyOf(11), 0, ""},
        {"one byte more", "/body/13", false, bodyOf(12), std::nullopt, bodyOf(13)},
        {"an empty body", "/body/0", true, std::string(), 0, ""},
        {"an error status is not judged", "/missing", true, std::nullopt, URLErrorBadServerResponse,
         "<html>gone</html>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.file("checked.download");
        auto judged = std::make_shared<std::optional<std::string>>();
        auto operation = HttpRequestOperation::create(HttpRequest(urlOf(server.url(c.path))));
        operation->setOutputStreamToFile(path);
        operation->setBodyCheck(CheckBytes, [judged, refuse = c.refuse](std::string_view first) {
            *judged = std::string(first);
            return refuse ? std::optional<Error>(Error{RefusalDomain, 0, "refused"}) : std::nullopt;
        });
        auto outcome = send(operation);
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return outcome->done; }, CheckPatience));
        EXPECT_EQ(*judged, c.judged);
        if (!c.errorCode) {
            EXPECT_FALSE(outcome->error) << outcome->error->toString();
        } else {
            ASSERT_TRUE(outcome->error);
            EXPECT_EQ(outcome->error->domain, *c.errorCode == 0 ? RefusalDomain : URLErrorDomain);
            EXPECT_EQ(outcome->error->code, *c.errorCode);
        }
        EXPECT_EQ(testing::readText(path), c.file);
    }
}

}  // namespace
}  // namespace kit
