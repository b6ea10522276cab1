/*
 * Drives the wall's sessions, its record of shown banners and its content update on behalf of the
 * application. Creating the facade queues the download and version reports; the observers set by
 * startSessionsTracking then call onNewSession, which counts the session, queues its report and
 * empties the banner record. An update runs from updateContent until the agent reports its end,
 * and m_contentUpdateAgent marks it as running. Separate mutexes guard the update with its
 * delegate, the session count and the banner record.
 */
#include "app/Lumora/LMLumora.h"

#include <vector>

#include "app/Lumora/LMAPIOperation.h"
#include "app/Lumora/LMBaseWebserviceOperation.h"
#include "kit/runtime/Hookable.h"

namespace tunavo {

namespace {

void registerMethods(const kit::runtime::Class& cls) {
    kit::runtime::addMethod<LumoraInstance>(
        cls, [](const kit::runtime::Class&) -> std::shared_ptr<kit::Object> { return LMLumora::instance(); });
}

}  // namespace

KIT_DEFINE_CLASS_WITH_METHODS(LMLumora, "LMLumora", registerMethods)

std::shared_ptr<LMLumora> LMLumora::instance() {
    // Never destroyed: the wall's thread reports to it and may still run while the process exits.
    static const auto& facade = *new std::shared_ptr<LMLumora>(LMLumora::create());
    return facade;
}

kit::NotificationCenter& LMLumora::lmLumoraCenter() {
    static auto& center = *new kit::NotificationCenter;  // never destroyed, as above
    return center;
}

// The reports of a new facade go first, so the queue starts download, version and session in that order.
void LMLumora::didCreate() {
    auto& queue = LMBaseWebserviceOperation::sharedWebserviceOperationQueue();
    queue.addOperation(LMDownloadAPIOperation::create());
    queue.addOperation(LMRegisterVersionAPIOperation::create());
}

void LMLumora::startSessionsTracking() {
    static std::once_flag once;
    // A second registration would run onNewSession twice for one launch or return, counting and
    // reporting that session double.
    std::call_once(once, [] {
        static std::vector<kit::Subscription> observers;
        auto& center = kit::NotificationCenter::defaultCenter();
        observers.push_back(center.addObserver(kit::UIApplicationDidFinishLaunchingNotification, nullptr,
                                               [](const kit::Notification&) { instance()->onNewSession(); }));
        observers.push_back(center.addObserver(
            kit::UIApplicationWillEnterForegroundNotification, nullptr, [](const kit::Notification&) {
                // The session begins before the notice goes out, so its listeners already find the
                // new count and an emptied banner record.
                instance()->onNewSession();
                lmLumoraCenter().post(LMApplicationWillEnterForegroundNotification, &LMLumora::staticClass());
            }));
    });
}

// The count's lock is released before the report is queued, so queue code never runs under a lock
// taken here.
void LMLumora::onNewSession() {
    {
        std::lock_guard lock(m_sessionLock);
        ++m_numberOfSessions;
    }
    LMBaseWebserviceOperation::sharedWebserviceOperationQueue().addOperation(LMSessionAPIOperation::create());
    // From here on a banner shown in the previous session counts as not shown until
    // considerImpressionForBannerId records it again.
    std::lock_guard lock(m_bannerIdsWithImpressionsLock);
    m_bannerIdsWithImpressionsInCurrentSession.clear();
}

int LMLumora::numberOfSessions() const {
    std::lock_guard lock(m_sessionLock);
    return m_numberOfSessions;
}

void LMLumora::considerImpressionForBannerId(const std::optional<std::string>& bannerId) {
    if (!bannerId) return;
    std::lock_guard lock(m_bannerIdsWithImpressionsLock);
    m_bannerIdsWithImpressionsInCurrentSession.insert(*bannerId);
}

bool LMLumora::wasImpressionInCurrentSessionForBannerId(const std::optional<std::string>& bannerId) const {
    if (!bannerId) return false;
    std::lock_guard lock(m_bannerIdsWithImpressionsLock);
    return m_bannerIdsWithImpressionsInCurrentSession.contains(*bannerId);
}

void LMLumora::setDelegate(kit::Weak<ILMLumoraDelegate> delegate) {
    std::lock_guard lock(m_updateLock);
    m_delegate = std::move(delegate);
}

// Hands out a copy, so callers lock the weak reference and call the listener after m_updateLock is
// released.
kit::Weak<ILMLumoraDelegate> LMLumora::delegate() const {
    std::lock_guard lock(m_updateLock);
    return m_delegate;
}

std::shared_ptr<LMContentUpdateAgent> LMLumora::contentUpdateAgent() const {
    std::lock_guard lock(m_updateLock);
    return m_contentUpdateAgent;
}

void LMLumora::updateContent() {
    std::lock_guard lock(m_updateLock);
    // A set agent means an update is still running; the call is then dropped, not queued for
    // later.
    if (m_contentUpdateAgent) return;
    m_contentUpdateAgent = LMContentUpdateAgent::create();
    auto self = std::static_pointer_cast<LMLumora>(shared_from_this());
    // The facade owns the agent, so the agent gets only a weak reference back; a strong one would
    // make the two keep each other alive.
    m_contentUpdateAgent->setDelegate(
        kit::Weak<ILMContentUpdateAgentDelegate>(std::shared_ptr<ILMContentUpdateAgentDelegate>(self)));
    m_contentUpdateAgent->startContentUpdate();
}

void LMLumora::contentAgentWillStartUpdating(LMContentUpdateAgent& /*agent*/) {
    if (auto listener = delegate().lock()) listener->lmWillStartContentUpdating();
}

void LMLumora::contentAgentDidFinishUpdating(LMContentUpdateAgent& /*agent*/) {
    {
        // The agent is dropped, and the lock released, before the listener hears of the end. A
        // listener that calls updateContent from its callback therefore starts a new update; in
        // the reverse order that call would find the old agent and return.
        std::lock_guard lock(m_updateLock);
        m_contentUpdateAgent.reset();
    }
    if (auto listener = delegate().lock()) listener->lmDidFinishContentUpdating();
}

}  // namespace tunavo
