/*
 * Starts and restores sessions of two generations of a messaging library, and holds back a request
 * for the starting ads until the newer one has finished its update. Library callbacks are passed
 * to the main queue, where they change the started flag and release or refuse the waiting request.
 * Each session has its own state observer, which is also how late callbacks of an earlier session
 * are recognised. The configuration type picks the keys, and the service host is shared by the
 * whole process.
 */
#include "app/Statistics/KXPBrevanto.h"

#include "kit/base/Log.h"
#include "kit/base/Thread.h"
#include "kit/foundation/loop/Queues.h"
#include "kit/services/analytics/KX3Brevanto.h"
#include "kit/ui/Application.h"
#include "kit/ui/Window.h"

namespace tunavo {

KIT_DEFINE_CLASS(KXPBrevanto, "KXPBrevanto")

namespace {

using kit::services::KX3Brevanto;
using kit::services::KX3Config;
using kit::services::KX3SpotActivationContext;
using kit::services::KX3StateObserver;

struct KeySet {
    const char* phoneSDKKey;
    const char* phoneSecretKey;
    const char* padSDKKey;
    const char* padSecretKey;
};

// These keys serve both free types, 1 and 2; only type 3 uses the paid set.
constexpr KeySet FreeKeys{"9d04-e6a1-2f7b-58c3-a0e9-1b46-d7f2-3c85", "5e02d8f4a16b3c70",
                          "81c9-a4d7-0b3e-6f52-c9a0-74e8-b1d6-5a3f", "0c93b7a2f5d81e64"};
constexpr KeySet PaidKeys{"a5f7-1e3c-b90d-6e28-c47a-95f1-0b8e-7d3a", "e8c20f6b19d5a73e",
                          "3b8e-c05a-7f19-d6c4-a28f-1e97-4c0b-f5e6", "9f4e17b5c0a8d36e"};
constexpr uint32_t FreeType = 1;
constexpr uint32_t FreeWithInAppType = 2;
constexpr uint32_t PaidType = 3;

constexpr const char* DefaultServiceHost = "127.0.0.1";
constexpr const char* ContentPath = "/";
constexpr const char* ServicesPath = "/frontend";

// The older generation's configuration, kept for its operations only.
constexpr const char* KX2AppCodeKey = "appCode";
constexpr const char* KX2SecretKeyKey = "secretKey";
constexpr const char* KX2ServiceURLKey = "serviceURL";
constexpr const char* KX2AutoShowKey = "autoShow";
constexpr const char* KX2AppCode = "4c1e-9a7b-02d5-e8f3-7b60-c4a9-15de-83f2";
constexpr const char* KX2SecretKey = "b7a22644238e38da";
constexpr const char* KX2ServiceURL = "http://127.0.0.1/kx2";

std::shared_ptr<KXPBrevanto> g_sharedBrevanto;
// Read when a configuration is built, so a change counts from the next start or restore and leaves
// a running session as it is.
std::string g_serviceHost = DefaultServiceHost;

std::shared_ptr<KX3Config> configWith(const KeySet& keys) {
    return KX3Config::configWithPhoneSDKKey(keys.phoneSDKKey, keys.phoneSecretKey, keys.padSDKKey,
                                            keys.padSecretKey);
}

}  // namespace

std::shared_ptr<KXPBrevanto> KXPBrevanto::sharedInstance() {
    if (!g_sharedBrevanto) g_sharedBrevanto = KXPBrevanto::create();
    return g_sharedBrevanto;
}

void KXPBrevanto::setServiceHost(std::string host) {
    g_serviceHost = std::move(host);
}

std::string KXPBrevanto::serviceHost() {
    return g_serviceHost;
}

void KXPBrevanto::startSessionWithConfigurationType(uint32_t type) {
    m_lastConfigurationType = type;
    startSessionForKX2GWithConfigurationType(type);
    startSessionForKX3GWithConfigurationType(type);
}

// The older generation is restored only if the type is unchanged: after a start with 1, restoring
// 1 takes the restore path, while restoring 3 starts it with the new type. The comparison must
// come before the new type is stored. The newer generation is set up again in both cases.
void KXPBrevanto::restoreSessionWithConfigurationType(uint32_t type) {
    if (type == m_lastConfigurationType) {
        restoreSessionForKX2G();
    } else {
        startSessionForKX2GWithConfigurationType(type);
    }
    m_lastConfigurationType = type;
    restoreSessionForKX3GWithConfigurationType(type);
}

// Wraps a member function as a block for the observer. Both captures are weak: the observer stores
// the block, so a strong reference to it would be a cycle, and one to the wrapper would keep it
// alive. The wrapper must already be owned by a shared_ptr, or shared_from_this throws.
kit::services::KX3StateObserver::Block KXPBrevanto::onMain(
    void (KXPBrevanto::*step)(), const std::shared_ptr<KX3StateObserver>& observer) {
    std::weak_ptr<KXPBrevanto> weak = std::static_pointer_cast<KXPBrevanto>(shared_from_this());
    std::weak_ptr<KX3StateObserver> from = observer;
    return [weak, from, step] {
        kit::MainQueue::async([weak, from, step] {
            auto self = weak.lock();
            auto current = from.lock();
            // A callback of a session that was restored since is stale.
            if (!self || !current || current != self->m_kx3StateObserver) return;
            ((*self).*step)();
        });
    };
}

void KXPBrevanto::startSessionForKX3GWithConfigurationType(uint32_t type) {
    // Cleared first, so that ads requested during the update are parked instead of activated.
    m_kx3GStarted = false;
    auto library = KX3Brevanto::instance();
    // A fresh observer for every session; onMain compares against this member, so it must be
    // assigned before the blocks are made.
    m_kx3StateObserver = KX3StateObserver::create();
    m_kx3StateObserver->setKx3DidStartUpdateBlock(onMain(&KXPBrevanto::didStartUpdate, m_kx3StateObserver));
    m_kx3StateObserver->setKx3DidFinishUpdateBlock(onMain(&KXPBrevanto::didFinishUpdate, m_kx3StateObserver));
    m_kx3StateObserver->setKx3DidFailUpdateBlock(onMain(&KXPBrevanto::didFailUpdate, m_kx3StateObserver));
    // Registered before the update is asked for, so that its first notice finds the observer in
    // place.
    library->registerStateObserver(m_kx3StateObserver);
    if (auto config = configForKX3WithConfigurationType(type)) {
        library->updateDataWithConfig(config);
    } else {
        kit::logf("KXPBrevanto: no configuration for type %u; the messaging library is not updated", type);
    }
}

void KXPBrevanto::restoreSessionForKX3GWithConfigurationType(uint32_t type) {
    if (m_kx3StateObserver) KX3Brevanto::instance()->removeStateObserver(m_kx3StateObserver);
    m_kx3StateObserver.reset();
    startSessionForKX3GWithConfigurationType(type);
}

void KXPBrevanto::didStartUpdate() {
    m_kx3GStarted = false;
}

void KXPBrevanto::didFinishUpdate() {
    // Set before the call below, which does nothing while the flag is false.
    m_kx3GStarted = true;
    showKX3GStartingAds();
}

void KXPBrevanto::didFailUpdate() {
    // A failed update counts as started too: later requests go straight to the spot instead of
    // waiting for an update that has ended.
    m_kx3GStarted = true;
    m_shouldShowKX3G = false;
    // The member is emptied before the call, so the parked completion cannot be run a second time
    // from here.
    if (auto parked = std::exchange(m_startingAdsCompletion, nullptr)) parked(false);
}

std::optional<kit::Dictionary> KXPBrevanto::configForFreeKX2WithConfigurationType(uint32_t type) {
    switch (type) {
        case PaidType:
            return configForPaidKX2();
        case FreeWithInAppType:
            return configForFreeWithInAppKX2();
        case FreeType:
            return configForFreeKX2();
        default:
            return std::nullopt;
    }
}

kit::Dictionary KXPBrevanto::adjustKX2ConfigWithDefaultValues(kit::Dictionary config) {
    config[KX2ServiceURLKey] = KX2ServiceURL;
    config[KX2AutoShowKey] = false;
    return config;
}

kit::Dictionary KXPBrevanto::configForFreeKX2() {
    return adjustKX2ConfigWithDefaultValues({{KX2AppCodeKey, KX2AppCode}, {KX2SecretKeyKey, KX2SecretKey}});
}

// The older generation has one app code for free and paid, so this is the same dictionary.
kit::Dictionary KXPBrevanto::configForPaidKX2() {
    return configForFreeKX2();
}

std::shared_ptr<KX3Config> KXPBrevanto::configForKX3WithConfigurationType(uint32_t type) {
    std::shared_ptr<KX3Config> config;
    switch (type) {
        case FreeType:
            config = configForFreeKX3();
            break;
        case FreeWithInAppType:
            config = configForFreeWithInAppKX3();
            break;
        case PaidType:
            config = configForPaidKX3();
            break;
        default:
            return nullptr;
    }
    adjustConfigWithURLs(*config);
    return config;
}

void KXPBrevanto::adjustConfigWithURLs(KX3Config& config) {
    auto content = kit::Url::parse("http://" + g_serviceHost + ContentPath);
    auto services = kit::Url::parse("http://" + g_serviceHost + ServicesPath);
    if (!content || !services) {
        kit::logf("KXPBrevanto: the messaging host \"%s\" gives no address", g_serviceHost.c_str());
        return;
    }
    config.setBaseContentURL(*content);
    config.setBaseServicesURL(*services);
}

std::shared_ptr<KX3Config> KXPBrevanto::configForFreeKX3() {
    return configWith(FreeKeys);
}
std::shared_ptr<KX3Config> KXPBrevanto::configForFreeWithInAppKX3() {
    return configWith(FreeKeys);
}
std::shared_ptr<KX3Config> KXPBrevanto::configForPaidKX3() {
    return configWith(PaidKeys);
}

// The completion gets whether the spot is going to show, not whether the user has finished with
// it. The answer is read inside the callback, and only the plain bool travels to the main queue.
void KXPBrevanto::showRateReviewWithCompletion(Completion completion) {
    KX3Brevanto::instance()->activateCustomSpotWithName(
        KXPRateAppSpot, [completion](std::shared_ptr<KX3SpotActivationContext> context) {
            const bool goingToShow = context->isGoingToShow();
            if (completion) kit::MainQueue::async([completion, goingToShow] { completion(goingToShow); });
        });
}

void KXPBrevanto::showStartingAdsWithCompletion(Completion completion) {
    if (!m_kx3GStarted) {
        // Parks the request until didFinishUpdate or didFailUpdate settles it. There is one slot,
        // so a later request takes the place of an earlier one.
        m_shouldShowKX3G = true;
        m_startingAdsCompletion = std::move(completion);
        return;
    }
    auto window = mainWindow();
    auto& application = kit::ui::Application::sharedApplication();
    // While the application is active and another window is key, no spot is activated and the
    // caller is told true at once.
    if (window && window.get() != application.keyWindow() &&
        application.applicationState() == kit::ui::ApplicationState::Active) {
        if (completion) completion(true);
        return;
    }
    activateStartingAdsSpot(std::move(completion));
}

// The completion is answered on the main queue by one of two routes: true from the context's show
// completion if the spot is going to show, otherwise false from the block queued at the end.
void KXPBrevanto::activateStartingAdsSpot(Completion completion) {
    std::weak_ptr<KXPBrevanto> weak = std::static_pointer_cast<KXPBrevanto>(shared_from_this());
    KX3Brevanto::instance()->activateAdsSpotWithName(
        KXPStartingAdsSpot, [weak, completion](std::shared_ptr<KX3SpotActivationContext> context) {
            // The library's thread: only the context is touched here; the wrapper's state on the main queue.
            const bool goingToShow = context->isGoingToShow();
            if (goingToShow) {
                context->setShowCompletion([completion] {
                    if (completion) kit::MainQueue::async([completion] { completion(true); });
                });
            }
            kit::MainQueue::async([weak, completion, goingToShow] {
                // A parked request arrives here as a copy, with the original still in the member.
                // Clearing it keeps a later failed update from answering the same request again
                // with false.
                if (auto self = weak.lock()) self->m_startingAdsCompletion = nullptr;
                if (!goingToShow && completion) completion(false);
            });
        });
}

void KXPBrevanto::showKX3GStartingAds() {
    if (m_shouldShowKX3G && m_kx3GStarted) {
        // Lowered before the request is replayed, so that a second finished update does not show
        // the ads again.
        m_shouldShowKX3G = false;
        showStartingAdsWithCompletion(m_startingAdsCompletion);
    }
}

// Shows nothing itself; it answers a parked request with false.
void KXPBrevanto::showKX2GStartingAds() {
    if (auto parked = std::exchange(m_startingAdsCompletion, nullptr)) parked(false);
}

void KXPBrevanto::resetForTesting() {
    // The library was handed this observer, so it is taken back before the wrapper that holds it
    // is dropped. The next sharedInstance call then builds a new wrapper with the default host.
    if (g_sharedBrevanto && g_sharedBrevanto->m_kx3StateObserver)
        KX3Brevanto::instance()->removeStateObserver(g_sharedBrevanto->m_kx3StateObserver);
    g_sharedBrevanto.reset();
    g_serviceHost = DefaultServiceHost;
}

}  // namespace tunavo
