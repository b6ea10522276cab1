/*
 * Fetches a number over HTTP, keeps it in memory and in the user defaults, and compares counted
 * events with it to decide whether to ask for the rate spot. A fetch raises the loading flag and
 * both outcomes lower it; a failure also schedules a delayed repeat, which runs the same fetch
 * again. The server address and the timeout live outside the instance, so they can be set before
 * it is created.
 */
#include "app/Statistics/TNVRateReviewEventChecker.h"

#include <cstdlib>

#include "app/Statistics/TNVInterstitalManager.h"
#include "kit/base/Log.h"
#include "kit/foundation/data/UserDefaults.h"
#include "kit/foundation/loop/RunLoop.h"
#include "kit/net/HttpClient.h"

namespace tunavo {

namespace {
void registerChecker(const kit::runtime::Class& cls) {
    kit::runtime::addMethod<CountEventWithType>(cls, [](const kit::runtime::Class&, uint32_t type) {
        // Asking for the current type may read the user defaults first. With nothing stored it is
        // 1, so event 1 passes and event 3 does not.
        if (TNVRateReviewEventChecker::sharedInstance()->currentType() == type)
            TNVInterstitalManager::rateReviewEvent();
    });
}
}  // namespace

KIT_DEFINE_CLASS_WITH_METHODS(TNVRateReviewEventChecker, "TNVRateReviewEventChecker", registerChecker)

namespace {

constexpr const char* SettingPath = "setting";
constexpr const char* SettingIdParameter = "id";
constexpr const char* RateTypeSetting = "rateType";
constexpr const char* RetrySelector = "repeate";

std::shared_ptr<TNVRateReviewEventChecker> g_sharedEventChecker;
std::optional<kit::Url> g_contentServerURL;
double g_requestTimeout = kit::DefaultRequestTimeout;

// Leading white space skipped, an optional sign and the digits after it; 0 without digits. The type is
// unsigned, so a negative reply wraps as the platform's conversion does.
uint32_t typeFromReply(const std::string& body) {
    // Parsing stops at the first character that is not a digit, so " 2x" gives 2. The cast keeps
    // the low 32 bits: "-1" becomes 4294967295.
    return static_cast<uint32_t>(std::strtoll(body.c_str(), nullptr, 10));
}

}  // namespace

std::shared_ptr<TNVRateReviewEventChecker> TNVRateReviewEventChecker::sharedInstance() {
    if (!g_sharedEventChecker) g_sharedEventChecker = TNVRateReviewEventChecker::create();
    return g_sharedEventChecker;
}

void TNVRateReviewEventChecker::setContentServerURL(std::optional<kit::Url> url) {
    g_contentServerURL = std::move(url);
}

void TNVRateReviewEventChecker::setRequestTimeout(double seconds) {
    g_requestTimeout = seconds;
}

void TNVRateReviewEventChecker::updateCampaign() {
    auto checker = sharedInstance();
    if (checker->isLoading()) return;
    // Raised before the first step that can fail, because fetchFailed lowers it again on each
    // failing path below.
    checker->setLoading(true);
    if (!g_contentServerURL) {
        checker->fetchFailed("no content server address");
        return;
    }
    auto client = kit::HttpClient::clientWithBaseURL(*g_contentServerURL);
    auto request = client->requestWithMethod("GET", SettingPath, {{SettingIdParameter, RateTypeSetting}});
    if (!request) {
        checker->fetchFailed("the content server address gives no request URL");
        return;
    }
    request->timeoutInterval = g_requestTimeout;
    request->maximumBodyLength = TNVRateReviewEventChecker::MaxReplyBytes;
    request->maximumDuration = TNVRateReviewEventChecker::MaxFetchSeconds;
    // The outcome comes on the main queue; the operation keeps itself alive until then.
    auto operation = client->HTTPRequestOperationWithRequest(
        std::move(*request),
        [checker](kit::HttpRequestOperation& op, const kit::Data&) {
            // The captured shared pointer keeps the instance alive until the outcome arrives, even
            // if the global one has been reset.
            auto data = op.responseData();
            checker->fetchSucceeded(std::string(data.begin(), data.end()));
        },
        [checker](kit::HttpRequestOperation&, const kit::Error& error) {
            checker->fetchFailed(error.description);
        });
    operation->start();
}

void TNVRateReviewEventChecker::fetchSucceeded(const std::string& body) {
    setCurrentType(typeFromReply(body));
    // Stores the member, so the setter must run first. A reply of 0 is stored too.
    kit::UserDefaults::standardUserDefaults().setInteger(m_currentType, TNVRateReviewEventCheckerEvent);
    setLoading(false);
}

void TNVRateReviewEventChecker::fetchFailed(const std::string& reason) {
    kit::logf(
        "TNVRateReviewEventChecker: the rate type could not be fetched (%s); trying again in %g seconds",
        reason.c_str(), RetryDelay);
    // Lowered before the retry can fire, or updateCampaign would return at once and the chain of
    // retries would end.
    setLoading(false);
    scheduleRetry();
}

void TNVRateReviewEventChecker::scheduleRetry() {
    // One retry at a time: a fetch started while a retry waits (a return to the foreground) must not add a
    // second chain of retries when it fails too.
    auto& loop = kit::RunLoop::main();
    loop.cancelPerforms(this, RetrySelector);
    // The waiting retry does not own the instance; if it is gone when the delay ends, nothing is
    // fetched.
    std::weak_ptr<TNVRateReviewEventChecker> weak =
        std::static_pointer_cast<TNVRateReviewEventChecker>(shared_from_this());
    loop.performAfterDelay(RetryDelay, this, RetrySelector, [weak] {
        if (auto self = weak.lock()) self->repeate();
    });
}

void TNVRateReviewEventChecker::repeate() {
    updateCampaign();
}

uint32_t TNVRateReviewEventChecker::currentType() {
    if (m_currentType != 0) return m_currentType;
    auto stored = kit::UserDefaults::standardUserDefaults().objectForKey(TNVRateReviewEventCheckerEvent);
    // An absent key gives 1, while a present value that does not read as an integer gives 0. Since
    // 0 also means "not read yet", a stored 0 is read again on each call.
    m_currentType = stored.isNull() ? DefaultType : static_cast<uint32_t>(stored.asInteger().value_or(0));
    return m_currentType;
}

void TNVRateReviewEventChecker::countEventWithType(uint32_t type) {
    kit::runtime::invokeClass<CountEventWithType>(staticClass(), type);
}

void TNVRateReviewEventChecker::resetForTesting() {
    // The pending retry is found by the instance's address, so it is cancelled before the instance
    // is released.
    if (g_sharedEventChecker) kit::RunLoop::main().cancelPerforms(g_sharedEventChecker.get());
    g_sharedEventChecker.reset();
    g_requestTimeout = kit::DefaultRequestTimeout;
}

}  // namespace tunavo
