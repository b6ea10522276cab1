// The sharing clients' answers against a hostile server: the upload's answer (the public link) and the
// shortener's are each taken up to their size limit and refused a byte past it, and cut off once the exchange
// has taken the time it is allowed, and not before.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/Sharing/RLYRequest.h"
#include "app/Sharing/TNVUploader.h"
#include "kit/foundation/loop/ManualClockScope.h"
#include "kit/foundation/loop/RunLoop.h"
#include "kit/net/UrlError.h"
#include "tests/support/AnswerLimits.h"
#include "tests/support/TestFiles.h"

namespace tunavo {
namespace {

using kit::testing::AnswerPatience;
using kit::testing::HostileServer;

// Runs both sharing clients against a server whose answers sit at the edge of a size or time
// limit, and checks that each exchange ends in the whole answer or in one failure. An Exchange
// starts an upload or a shortener request in its constructor, and either kind reports into an
// UploadRecorder, through delegate calls or through the completion block. The tests go through the
// Clients table and, for each client, the sizes or times around its limit, with a new server and a
// new Exchange per case. An outcome comes in while the main run loop turns, so a test has to wait
// before it reads one.
class UploadRecorder final : public TNVUploaderProtocol {
public:
    void itemUploadedWithString(const std::string& text) override { answers.push_back(text); }
    void failedToUploadItem(const std::optional<kit::Error>& error) override {
        // A missing error is stored as 0, so it still counts as an end. The shortener's block
        // stores 0 too, having only success() to go by.
        failures.push_back(error ? error->code : 0);
    }
    bool ended() const { return !answers.empty() || !failures.empty(); }
    std::vector<std::string> answers;
    std::vector<int64_t> failures;
};

// One exchange of either client against the server; ended() once its outcome is in.
class Exchange {
public:
    Exchange(bool upload, const HostileServer& server, const std::string& file) {
        if (upload) {
            m_uploader = TNVUploader::create();
            // The uploader gets only a weak reference, so m_recorder must live as long as the
            // upload; the Exchange owns both.
            m_uploader->setDelegate(kit::Weak<TNVUploaderProtocol>(m_recorder));
            m_uploader->uploadFileAtPath(file, *kit::Url::parse(server.url("/share")));
        } else {
            // The block holds its own shared copy of the recorder instead of this, so it writes to
            // a live object even if it runs after the Exchange is gone.
            auto recorder = m_recorder;
            m_request = RLYRequest::create(*kit::Url::parse(server.url("/shorten")), std::nullopt, "GET",
                                           true, [recorder](RLYRequest& request) {
                                               if (request.success()) {
                                                   recorder->answers.emplace_back(request.data().begin(),
                                                                                  request.data().end());
                                               } else {
                                                   recorder->failures.push_back(0);
                                               }
                                           });
        }
    }
    bool waitForEnd() {
        return kit::RunLoop::main().runUntil([this] { return m_recorder->ended(); }, AnswerPatience);
    }
    const UploadRecorder& outcome() const { return *m_recorder; }

private:
    std::shared_ptr<UploadRecorder> m_recorder = std::make_shared<UploadRecorder>();
    std::shared_ptr<TNVUploader> m_uploader;
    std::shared_ptr<RLYRequest> m_request;
};

struct Client {
    const char* name;
    bool upload;
    uint64_t maximumBytes;
    double maximumSeconds;
};

const Client Clients[] = {
    {"the upload", true, TNVUploader::MaxAnswerBytes, TNVUploader::MaxExchangeSeconds},
    {"the shortener", false, RLYRequest::MaxAnswerBytes, RLYRequest::MaxExchangeSeconds},
};

TEST(SharingAnswerLimits, AnAnswerIsTakenUpToItsSizeAndRefusedPastIt) {
    kit::testing::TemporaryFolder folder("tunavo-sharing-limits");
    const std::string file = folder.write("upload.txt", "the text to share");
    for (const Client& client : Clients) {
        for (const uint64_t length : kit::testing::sizesAround(client.maximumBytes)) {
            SCOPED_TRACE(std::string(client.name) + ", " + std::to_string(length) + " bytes");
            const std::string answer(length, 'a');
            // Declared before the server, whose handler holds it by reference. Locals are
            // destroyed in reverse order, so the text outlives the server.
            const std::string whole = kit::testing::wholeAnswer(answer);
            HostileServer server(
                [&whole](HostileServer::Connection& connection) { connection.write(whole); });
            Exchange exchange(client.upload, server, file);
            ASSERT_TRUE(exchange.waitForEnd());
            // The limit itself is still allowed: exactly maximumBytes must arrive whole, while one
            // byte more must give no answer, not a shortened one.
            if (length <= client.maximumBytes) {
                EXPECT_EQ(exchange.outcome().answers, std::vector<std::string>{answer});
            } else {
                EXPECT_TRUE(exchange.outcome().answers.empty());
                // Comparing with a vector of one element also checks that the failure was reported
                // only once so far.
                EXPECT_EQ(exchange.outcome().failures,
                          std::vector<int64_t>{client.upload ? kit::URLErrorDataLengthExceedsMaximum : 0});
            }
        }
    }
}

TEST(SharingAnswerLimits, AnExchangeIsCutWhenItsTimeIsOverAndNotBefore) {
    kit::testing::TemporaryFolder folder("tunavo-sharing-time");
    const std::string file = folder.write("upload.txt", "the text to share");
    for (const Client& client : Clients) {
        for (const auto& side : kit::testing::timesAround(client.maximumSeconds)) {
            SCOPED_TRACE(std::string(client.name) + ", " + side.name);
            HostileServer server(
                [](HostileServer::Connection& c) { kit::testing::writeHalfThenHeld(c, "halfdone"); });
            // The manual clock is in place before the exchange starts and, being declared earlier,
            // goes away after it, so the whole exchange runs within its scope.
            kit::ManualClockScope clock;
            Exchange exchange(client.upload, server, file);
            ASSERT_TRUE(
                kit::testing::runClockTo(side, server, 1, [&] { return exchange.outcome().ended(); }));
            ASSERT_TRUE(exchange.waitForEnd());
            if (side.over) {
                EXPECT_EQ(exchange.outcome().failures,
                          std::vector<int64_t>{client.upload ? kit::URLErrorTimedOut : 0});
            } else {
                // Short of the limit both halves must arrive joined, which shows that the pause
                // after the first half did not end the exchange.
                EXPECT_EQ(exchange.outcome().answers, std::vector<std::string>{"halfdone"});
            }
        }
    }
}

}  // namespace
}  // namespace tunavo
