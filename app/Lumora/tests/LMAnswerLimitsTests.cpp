// The wall's operations against a hostile server: a page or picture is taken up to MaxAnswerBytes and a
// service call's answer up to MaxServiceAnswerBytes, each refused a byte past it (-1103), and each transfer
// is cut off as timed out (-1001) once it has taken the time its kind is allowed, and not before.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/Lumora/LMAPIOperation.h"
#include "app/Lumora/LMBaseWebserviceOperation.h"
#include "app/Lumora/tests/OperationTestSupport.h"
#include "app/Lumora/tests/WallTestSupport.h"
#include "kit/foundation/loop/ManualClockScope.h"
#include "kit/net/UrlError.h"
#include "tests/support/AnswerLimits.h"

using namespace tunavo;
using namespace tunavo::walltest;
using kit::testing::HostileServer;

namespace {

// A service call that fetches one address as a plain GET (the service's own request needs its key), held
// to the service calls' limits.
class ServiceProbe final : public LMAPIOperation {
public:
    // The constructor is private, so instances come from here. makeOperation reaches the
    // constructor through the friend declaration below.
    static std::shared_ptr<ServiceProbe> create(kit::Url url) { return makeOperation<ServiceProbe>(url); }
    std::optional<kit::Url> constructURL() override { return m_url; }
    // Names the LMLumoraOperation version to step over the one in LMAPIOperation, while the limits
    // of a service call still apply through the base class.
    std::optional<kit::HttpRequest> makeURLRequest() override { return LMLumoraOperation::makeURLRequest(); }
    // The same step over the service's own handling, so a body made of one repeated letter is
    // taken as it comes and its size can be compared.
    void processData(const kit::Data& data) override { LMLumoraOperation::processData(data); }

private:
    friend class LMLumoraOperation;
    explicit ServiceProbe(kit::Url url) : m_url(std::move(url)) {}
    kit::Url m_url;
};

// One row of limits. The flag selects the operation that send() creates, and the name only labels
// failures.
struct Kind {
    const char* name;
    bool service;
    uint64_t maximumBytes;
    double maximumSeconds;
};

// The limits are read from the operation classes and not repeated as numbers, so the tests move
// along when a limit is changed.
const Kind Kinds[] = {
    {"a page or picture", false, LMBaseWebserviceOperation::MaxAnswerBytes,
     LMBaseWebserviceOperation::MaxAnswerSeconds},
    {"a service call", true, LMAPIOperation::MaxServiceAnswerBytes, LMAPIOperation::MaxServiceSeconds},
};

class WallAnswerLimits : public WallFixture {
protected:
    void SetUp() override {
        WallFixture::SetUp();
        queue = LMBaseWebserviceOperation::makeQueue("limits");
    }
    void TearDown() override {
        // Gives a transfer that is still running up to ten seconds to end before the base fixture
        // takes down what it may be using.
        queue->waitUntilAllOperationsAreFinished(10);
        WallFixture::TearDown();
    }
    // Starts one transfer of the given kind and returns the recorder that collects its reports.
    // The server must outlive the transfer, so the tests declare it in the same scope and wait for
    // a report before leaving it.
    std::shared_ptr<ReportRecorder> send(const Kind& kind, const HostileServer& server) {
        auto recorder = std::make_shared<ReportRecorder>();
        const kit::Url url = *kit::Url::parse(server.url("/wall"));
        std::shared_ptr<LMBaseWebserviceOperation> operation;
        if (kind.service) {
            operation = ServiceProbe::create(url);
        } else {
            operation = ProbeOperation::create(url);
        }
        // Set before the operation is queued, because it may start, and even finish, as soon as it
        // has been added.
        operation->setDelegate(recorder);
        queue->addOperation(operation);
        return recorder;
    }

    std::unique_ptr<kit::OperationQueue> queue;
};

}  // namespace

// The comparison with the limit is inclusive: an answer of exactly the maximum must arrive whole,
// and one byte more must be refused.
TEST_F(WallAnswerLimits, AnAnswerIsTakenUpToItsKindsSizeAndRefusedPastIt) {
    for (const Kind& kind : Kinds) {
        for (const uint64_t length : kit::testing::sizesAround(kind.maximumBytes)) {
            SCOPED_TRACE(std::string(kind.name) + ", " + std::to_string(length) + " bytes");
            // Declared before the server, whose handler refers to it, so it is destroyed only
            // after the server.
            const std::string answer = kit::testing::wholeAnswer(std::string(length, 'w'));
            HostileServer server(
                [&answer](HostileServer::Connection& connection) { connection.write(answer); });
            auto recorder = send(kind, server);
            // Fatal, because front() below needs at least one report.
            ASSERT_TRUE(recorder->waitFor(1));
            const Report report = recorder->reports().front();
            if (length <= kind.maximumBytes) {
                EXPECT_FALSE(report.failed) << report.error.toString();
                // Missing data counts as size 0, so it fails the comparison instead of being
                // dereferenced.
                EXPECT_EQ(report.result.data() ? report.result.data()->size() : 0, length);
            } else {
                ASSERT_TRUE(report.failed);
                EXPECT_EQ(report.error.code, kit::URLErrorDataLengthExceedsMaximum);
            }
        }
    }
}

TEST_F(WallAnswerLimits, ATransferIsCutWhenItsTimeIsOverAndNotBefore) {
    for (const Kind& kind : Kinds) {
        for (const auto& side : kit::testing::timesAround(kind.maximumSeconds)) {
            SCOPED_TRACE(std::string(kind.name) + ", " + side.name);
            HostileServer server(
                [](HostileServer::Connection& c) { kit::testing::writeHalfThenHeld(c, "halfdone"); });
            // In place before the operation is sent, so that the transfer's time is measured on
            // this clock from its start.
            kit::ManualClockScope clock;
            auto recorder = send(kind, server);
            ASSERT_TRUE(
                kit::testing::runClockTo(side, server, 1, [&] { return !recorder->reports().empty(); }));
            ASSERT_TRUE(recorder->waitFor(1));
            const Report report = recorder->reports().front();
            if (side.over) {
                ASSERT_TRUE(report.failed);
                EXPECT_EQ(report.error.code, kit::URLErrorTimedOut);
            } else {
                // A report is required on this side as well. A transfer that merely stayed silent
                // would already have failed at waitFor, so passing means that it came to an end
                // without an error.
                EXPECT_FALSE(report.failed) << report.error.toString();
            }
        }
    }
}
