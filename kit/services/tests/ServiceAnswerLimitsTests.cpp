// The answers the stand-ins read from a server, against a hostile one: the backend's (a fetch's object, a
// save's receipt), the messaging library's (the update's spots, a spot's message) and the store sheet's
// lookup are each taken up to
// their size limit and refused a byte past it, and cut off once the read has taken the time it is allowed,
// and not before; each refusal is told as the stand-in tells any failed read.
#include <gtest/gtest.h>

#include <gmock/gmock.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "kit/foundation/loop/ManualClockScope.h"
#include "kit/foundation/loop/Queues.h"
#include "kit/foundation/loop/RunLoop.h"
#include "kit/net/UrlError.h"
#include "kit/services/HostedBackend.h"
#include "kit/services/Journal.h"
#include "kit/services/StoreProductViewController.h"
#include "kit/services/analytics/KX3Brevanto.h"
#include "tests/support/AnswerLimits.h"

namespace kit::services {
namespace {

using kit::testing::HostileServer;
using ::testing::HasSubstr;

// The longest the run loop is turned for an answer. A wait ends as soon as its condition holds, so
// only a failing test takes this long.
constexpr double ReadPatience = kit::testing::AnswerPatience;

// A JSON object of exactly `length` bytes: `members` (with their trailing comma) then a padding string.
std::string jsonOfLength(const std::string& members, uint64_t length) {
    // The 2 is for the closing quote and brace. With no members the opening takes 8 bytes, so a
    // length of 20 gets 10 bytes of padding: 8 + 10 + 2. The length must be at least the opening
    // plus 2, or the unsigned subtraction wraps round and the string's constructor throws.
    const std::string open = "{" + members + "\"pad\":\"";
    return open + std::string(length - open.size() - 2, 'a') + "\"}";
}

// One answer per connection, closed after it, so that no read waits on a connection the server has done with.
std::string answerWith(const std::string& body) {
    return kit::testing::wholeAnswer(body, true);
}

// The first half of `body`; the rest once the test releases the server.
void halfThenHeld(HostileServer::Connection& connection, const std::string& body) {
    kit::testing::writeHalfThenHeld(connection, body, true);
}

class ServiceAnswerLimits : public ::testing::Test {
protected:
    void SetUp() override { Journal::shared().reset(); }
    // The order matters: the messaging library is reset first, then background work is let finish,
    // then the main loop is turned for what that work posted to it. The backend and the journal
    // are cleared last, so late entries do not show up in the next test.
    void TearDown() override {
        KX3Brevanto::resetForTesting();
        KX3Brevanto::setPresenter(nullptr);
        kit::GlobalQueue::waitIdle(5);
        // The condition never holds, so the loop turns for the whole 0.05 seconds.
        kit::RunLoop::main().runUntil([] { return false; }, 0.05);
        BackendClient::reset();
        Journal::shared().reset();
    }
    static size_t count(const char* service, const char* call) {
        return Journal::shared().entries(service, call).size();
    }
};

// The backend's outcome of one exchange, fetch or save, as its caller hears it.
struct BackendOutcome {
    bool ended = false;
    bool taken = false;
    // Stays 0 for a save, whose outcome is read from journal entries without a code.
    int64_t code = 0;  // the fetch's error code
};

// Starts one exchange on construction. A fetch is followed through its completion, a save through
// the journal entries "saved" and "saveFailed", so the journal must be emptied before a save is
// made or an earlier entry would count as its end.
class BackendRead {
public:
    BackendRead(bool save, const HostileServer& server) : m_save(save) {
        BackendClient::setServerURL(server.url(""));
        if (save) {
            auto object = BackendObject::objectWithClassName("Ringtone");
            object->setObject("bell", "name");
            object->saveInBackground();
            return;
        }
        // The completion holds its own share of the outcome, so one that comes after this object
        // is gone still writes to live memory.
        auto outcome = m_outcome;
        BackendClient::getObjectInBackground(
            "Ringtone", "r1",
            [outcome](std::shared_ptr<BackendObject> object, std::optional<kit::Error> error) {
                outcome->ended = true;
                outcome->taken = object != nullptr;
                if (error) outcome->code = error->code;
            });
    }
    BackendOutcome outcome() const {
        if (!m_save) return *m_outcome;
        const bool saved = !Journal::shared().entries(BackendService, "saved").empty();
        const bool failed = !Journal::shared().entries(BackendService, "saveFailed").empty();
        // Worked out afresh on each call, so a save's outcome changes as soon as its entry is
        // written.
        return {saved || failed, saved, 0};
    }
    // Turns the main run loop rather than sleeping, so that what is posted to the main thread is
    // delivered during the wait.
    bool waitForEnd() const {
        return kit::RunLoop::main().runUntil([this] { return outcome().ended; }, ReadPatience);
    }

private:
    bool m_save;
    std::shared_ptr<BackendOutcome> m_outcome = std::make_shared<BackendOutcome>();
};

// A fetch and a save run through the same sizes. The limit itself still counts as inside, and the
// first byte past it must be refused.
TEST_F(ServiceAnswerLimits, TheBackendTakesAnAnswerUpToItsSizeAndRefusesItPast) {
    for (const bool save : {false, true}) {
        for (const uint64_t length : kit::testing::sizesAround(BackendClient::MaxAnswerBytes)) {
            SCOPED_TRACE(std::string(save ? "save, " : "fetch, ") + std::to_string(length) + " bytes");
            // Needed each round: the "saved" entry of the size before would otherwise end the wait
            // at once and pass for this round's answer.
            Journal::shared().reset();
            // The length is that of the JSON body alone. The answer is declared before the server,
            // which holds a reference to it, so it outlives the server.
            const std::string answer = answerWith(jsonOfLength("\"name\":\"bell\",", length));
            HostileServer server(
                [&answer](HostileServer::Connection& connection) { connection.write(answer); });
            BackendRead read(save, server);
            ASSERT_TRUE(read.waitForEnd());
            const bool inside = length <= BackendClient::MaxAnswerBytes;
            EXPECT_EQ(read.outcome().taken, inside);
            // The exact code matters, since a fetch that failed for some other reason would also
            // leave the object untaken.
            if (!save) EXPECT_EQ(read.outcome().code, inside ? 0 : kit::URLErrorDataLengthExceedsMaximum);
            if (save) EXPECT_EQ(count(BackendService, "saveFailed"), inside ? 0u : 1u);
        }
    }
}

// The body is a few bytes long, so nothing but the time can decide whether it is taken.
TEST_F(ServiceAnswerLimits, TheBackendCutsAnExchangeWhenItsTimeIsOverAndNotBefore) {
    for (const bool save : {false, true}) {
        for (const auto& side : kit::testing::timesAround(BackendClient::MaxExchangeSeconds)) {
            const bool over = side.over;
            SCOPED_TRACE(std::string(save ? "save, " : "fetch, ") + side.name);
            Journal::shared().reset();
            HostileServer server([](HostileServer::Connection& c) { halfThenHeld(c, R"({"name":"bell"})"); });
            // Put in place before the exchange starts, so that the exchange's time is measured on
            // the manual clock from its first moment.
            kit::ManualClockScope clock;
            BackendRead read(save, server);
            ASSERT_TRUE(kit::testing::runClockTo(side, server, 1, [&] { return read.outcome().ended; }));
            ASSERT_TRUE(read.waitForEnd());
            // Short of the limit, the second half arrives and the answer must be taken whole,
            // which shows that a slow answer is not refused merely for pausing.
            EXPECT_EQ(read.outcome().taken, !over);
            if (!save) EXPECT_EQ(read.outcome().code, over ? kit::URLErrorTimedOut : 0);
        }
    }
}

// The messaging library against one server for both its addresses: the update names a message for the spot
// "StartingAds", whose text the server sends as `message`; `update` is the update's answer.
struct MessagingReads {
    std::string update;
    std::string message;
    bool holdUpdate = false;
    bool holdMessage = false;
    std::atomic<int> updates{0};

    void serve(HostileServer::Connection& connection) {
        // The request's head tells the two reads apart: config puts the services under "/frontend"
        // and the content at the root, so a request without the update's path is answered with the
        // message.
        const bool isUpdate = connection.requestHead().find("/frontend/update") != std::string::npos;
        if (isUpdate) ++updates;
        const std::string& body = isUpdate ? update : message;
        if (isUpdate ? holdUpdate : holdMessage) {
            halfThenHeld(connection, body);
            return;
        }
        connection.write(answerWith(body));
    }
    static std::shared_ptr<KX3Config> config(const HostileServer& server) {
        auto config = KX3Config::configWithPhoneSDKKey("phone", "ps", "pad", "pads");
        config->setBaseContentURL(*kit::Url::parse(server.url("/")));
        config->setBaseServicesURL(*kit::Url::parse(server.url("/frontend")));
        return config;
    }
};

// Short and valid, so that in the message's cases the update goes through and only the message's
// read is put to the test.
const std::string NamingUpdate = R"({"spots":{"StartingAds":"m1"}})";

// What the update ended in: "finished", "failed" with its reason, or nothing yet.
std::optional<std::string> updateEnd() {
    if (!Journal::shared().entries(MessagingServiceName, "updateFinished").empty()) return "finished";
    auto failed = Journal::shared().entries(MessagingServiceName, "updateFailed");
    if (!failed.empty()) return "failed: " + failed[0].field("reason").asString().value_or("");
    return std::nullopt;
}

bool waitForUpdateEnd() {
    return kit::RunLoop::main().runUntil([] { return updateEnd().has_value(); }, ReadPatience);
}

// Whether the spot is going to show, once it is decided.
std::optional<bool> spotDecision() {
    auto decided = Journal::shared().entries(MessagingServiceName, "spotDecided");
    if (decided.empty()) return std::nullopt;
    return decided[0].field("goingToShow").asBool();
}

TEST_F(ServiceAnswerLimits, TheMessagingReadsTakeAnAnswerUpToItsSizeAndRefuseItPast) {
    // A presenter that shows nothing and never calls the function it is given, so a message that
    // passes needs no screen.
    KX3Brevanto::setPresenter([](const std::string&, const std::string&, std::function<void()>) {});
    for (const uint64_t length : kit::testing::sizesAround(KX3Brevanto::MaxAnswerBytes)) {
        const bool inside = length <= KX3Brevanto::MaxAnswerBytes;
        SCOPED_TRACE(std::to_string(length) + " bytes");
        {
            SCOPED_TRACE("the update");
            Journal::shared().reset();
            MessagingReads reads;
            // The member ends in a comma because the padding member follows it. The spots come
            // first, so the answer is a usable update at every size.
            reads.update = jsonOfLength(R"("spots":{"StartingAds":"m1"},)", length);
            HostileServer server([&reads](HostileServer::Connection& c) { reads.serve(c); });
            KX3Brevanto::instance()->updateDataWithConfig(MessagingReads::config(server));
            ASSERT_TRUE(waitForUpdateEnd());
            if (inside) {
                EXPECT_EQ(updateEnd(), "finished");
            } else {
                EXPECT_THAT(*updateEnd(), HasSubstr("failed: "));
                // The reason has to name the limit, which tells a refusal for size from any other
                // failed read.
                EXPECT_THAT(*updateEnd(), HasSubstr(std::to_string(KX3Brevanto::MaxAnswerBytes)));
            }
        }
        {
            SCOPED_TRACE("the message");
            Journal::shared().reset();
            MessagingReads reads;
            reads.update = NamingUpdate;
            // The message is plain text rather than JSON, so its length is simply the number of
            // letters.
            reads.message = std::string(length, 'm');
            HostileServer server([&reads](HostileServer::Connection& c) { reads.serve(c); });
            KX3Brevanto::instance()->updateDataWithConfig(MessagingReads::config(server));
            ASSERT_TRUE(waitForUpdateEnd());
            // The spot is activated only after this, because the update is what names the spot's
            // message.
            ASSERT_EQ(updateEnd(), "finished");
            KX3Brevanto::instance()->activateAdsSpotWithName("StartingAds", nullptr);
            ASSERT_TRUE(
                kit::RunLoop::main().runUntil([] { return spotDecision().has_value(); }, ReadPatience));
            EXPECT_EQ(spotDecision(), inside);
            if (inside) {
                // The "show" entry is waited for on its own, as it need not be there yet when the
                // decision is.
                ASSERT_TRUE(kit::RunLoop::main().runUntil(
                    [] { return !Journal::shared().entries(MessagingServiceName, "show").empty(); },
                    ReadPatience));
                // Compares the whole text, so a message cut short at the limit would not pass as
                // taken.
                EXPECT_EQ(
                    Journal::shared().entries(MessagingServiceName, "show")[0].field("message").asString(),
                    reads.message);
            }
        }
    }
}

// The update and the message each get a server and a manual clock of their own, so the time used
// by one read does not count towards the other.
TEST_F(ServiceAnswerLimits, TheMessagingReadsAreCutWhenTheirTimeIsOverAndNotBefore) {
    KX3Brevanto::setPresenter([](const std::string&, const std::string&, std::function<void()>) {});
    for (const auto& side : kit::testing::timesAround(KX3Brevanto::MaxReadSeconds)) {
        const bool over = side.over;
        SCOPED_TRACE(side.name);
        {
            SCOPED_TRACE("the update");
            Journal::shared().reset();
            MessagingReads reads;
            reads.update = NamingUpdate;
            reads.holdUpdate = true;
            HostileServer server([&reads](HostileServer::Connection& c) { reads.serve(c); });
            kit::ManualClockScope clock;
            KX3Brevanto::instance()->updateDataWithConfig(MessagingReads::config(server));
            // Drives the clock to the chosen side of the limit while the server holds back the
            // second half of the update.
            ASSERT_TRUE(kit::testing::runClockTo(side, server, 1, [] { return updateEnd().has_value(); }));
            ASSERT_TRUE(waitForUpdateEnd());
            if (over) {
                EXPECT_THAT(*updateEnd(), HasSubstr("failed: "));
            } else {
                EXPECT_EQ(updateEnd(), "finished");
            }
        }
        {
            SCOPED_TRACE("the message");
            Journal::shared().reset();
            MessagingReads reads;
            reads.update = NamingUpdate;
            reads.message = "Hello";
            // Only the message is held. The update is answered at once, so it finishes without the
            // clock being moved.
            reads.holdMessage = true;
            HostileServer server([&reads](HostileServer::Connection& c) { reads.serve(c); });
            kit::ManualClockScope clock;
            KX3Brevanto::instance()->updateDataWithConfig(MessagingReads::config(server));
            ASSERT_TRUE(waitForUpdateEnd());
            ASSERT_EQ(updateEnd(), "finished");
            KX3Brevanto::instance()->activateAdsSpotWithName("StartingAds", nullptr);
            // The message comes over the server's second connection, after the update's, hence 2
            // where the update's case passes 1.
            ASSERT_TRUE(kit::testing::runClockTo(side, server, 2, [] { return spotDecision().has_value(); }));
            ASSERT_TRUE(
                kit::RunLoop::main().runUntil([] { return spotDecision().has_value(); }, ReadPatience));
            // A message cut off in time leaves the spot decided as not showing, rather than
            // undecided, so a caller is not kept waiting.
            EXPECT_EQ(spotDecision(), !over);
        }
    }
}

// One load of the store sheet's product, as its caller hears it.
class StoreLookup {
public:
    explicit StoreLookup(const HostileServer& server) {
        StoreProductViewController::setStoreServerURL(server.url(""));
        // Shared with the completion for the same reason as in BackendRead: it may be called after
        // this object is gone.
        auto outcome = m_outcome;
        m_sheet->loadProductWithParameters({{StoreProductParameterITunesItemIdentifier, kit::Value("555")}},
                                           [outcome](bool loaded, std::optional<kit::Error> error) {
                                               outcome->ended = true;
                                               outcome->taken = loaded;
                                               if (error) outcome->code = error->code;
                                           });
    }
    // The store's address is static, so it is put back here, or later loads would go to a server
    // that has closed. A lookup declared after its server is destroyed before it, so the address
    // never outlasts the server.
    ~StoreLookup() { StoreProductViewController::setStoreServerURL(std::nullopt); }
    const BackendOutcome& outcome() const { return *m_outcome; }
    bool waitForEnd() const {
        return kit::RunLoop::main().runUntil([this] { return m_outcome->ended; }, ReadPatience);
    }

private:
    // Held as a member so that the sheet lives as long as the lookup, not just until the
    // constructor returns.
    std::shared_ptr<StoreProductViewController> m_sheet = StoreProductViewController::create();
    std::shared_ptr<BackendOutcome> m_outcome = std::make_shared<BackendOutcome>();
};

TEST_F(ServiceAnswerLimits, TheStoreSheetTakesALookupUpToItsSizeAndTimeAndRefusesItPast) {
    for (const uint64_t length : kit::testing::sizesAround(StoreProductViewController::MaxAnswerBytes)) {
        SCOPED_TRACE(std::to_string(length) + " bytes");
        // The object holds padding and no results, yet up to the limit it counts as loaded. The
        // size alone therefore decides the outcome.
        const std::string answer = answerWith(jsonOfLength("", length));
        HostileServer server([&answer](HostileServer::Connection& connection) { connection.write(answer); });
        StoreLookup lookup(server);
        ASSERT_TRUE(lookup.waitForEnd());
        const bool inside = length <= StoreProductViewController::MaxAnswerBytes;
        EXPECT_EQ(lookup.outcome().taken, inside);
        EXPECT_EQ(lookup.outcome().code, inside ? 0 : kit::URLErrorDataLengthExceedsMaximum);
    }
    for (const auto& side : kit::testing::timesAround(StoreProductViewController::MaxLoadSeconds)) {
        const bool over = side.over;
        SCOPED_TRACE(side.name);
        // An empty list of results also counts as loaded, so in these rounds the time alone
        // decides.
        HostileServer server([](HostileServer::Connection& c) { halfThenHeld(c, R"({"results":[]})"); });
        kit::ManualClockScope clock;
        StoreLookup lookup(server);
        ASSERT_TRUE(kit::testing::runClockTo(side, server, 1, [&] { return lookup.outcome().ended; }));
        ASSERT_TRUE(lookup.waitForEnd());
        EXPECT_EQ(lookup.outcome().taken, !over);
        // Checked along with "taken" so that a load refused for any reason but the time does not
        // pass, and one that was taken carries no error.
        EXPECT_EQ(lookup.outcome().code, over ? kit::URLErrorTimedOut : 0);
    }
}

}  // namespace
}  // namespace kit::services
