/*
 * Each session call to the wrapper is followed at once by a request for the starting messages. The
 * answer comes back through a weak reference to the one shared instance; when it is true, the
 * counter goes up by one and the date is set to now. A rate request goes to the same wrapper
 * without a completion and leaves both untouched.
 */
#include "app/Statistics/TNVInterstitalManager.h"

#include "app/Statistics/KXPBrevanto.h"

namespace tunavo {

namespace {
void registerManager(const kit::runtime::Class& cls) {
    kit::runtime::addMethod<ShowInterstialWaitForLoad>(cls,
                                                       [](const kit::runtime::Class&, bool, uint32_t) {});
}
}  // namespace

KIT_DEFINE_CLASS_WITH_METHODS(TNVInterstitalManager, "TNVInterstitalManager", registerManager)

namespace {
std::shared_ptr<TNVInterstitalManager> g_sharedInterstitalManager;
}

std::shared_ptr<TNVInterstitalManager> TNVInterstitalManager::sharedInstance() {
    if (!g_sharedInterstitalManager) g_sharedInterstitalManager = TNVInterstitalManager::create();
    return g_sharedInterstitalManager;
}

void TNVInterstitalManager::start() {
    KXPBrevanto::sharedInstance()->startSessionWithConfigurationType(ConfigurationType);
    sharedInstance()->tryToShowBrevantoAtStart();
}

void TNVInterstitalManager::restartSession() {
    auto manager = sharedInstance();
    // Both values are cleared before the new request goes out, so its answer counts from 0: one
    // shown message gives 1.
    manager->setInterstitalOnThisSession(0);
    manager->setLastShowDate(std::nullopt);
    KXPBrevanto::sharedInstance()->restoreSessionWithConfigurationType(ConfigurationType);
    manager->tryToShowBrevantoAtStart();
}

void TNVInterstitalManager::showInterstialWaitForLoad(bool wait, uint32_t eventType) {
    kit::runtime::invokeClass<ShowInterstialWaitForLoad>(staticClass(), wait, eventType);
}

void TNVInterstitalManager::rateReviewEvent() {
    sharedInstance()->rateReviewEventOnInstance();
}

void TNVInterstitalManager::tryToShowBrevantoAtStart() {
    // The wrapper may hold the completion longer than the instance lives, for instance past
    // resetForTesting. The lock then fails and the answer is dropped.
    std::weak_ptr<TNVInterstitalManager> weak =
        std::static_pointer_cast<TNVInterstitalManager>(shared_from_this());
    KXPBrevanto::sharedInstance()->showStartingAdsWithCompletion([weak](bool shown) {
        auto self = weak.lock();
        if (!self || !shown) return;
        self->m_interstitalOnThisSession += 1;
        self->m_lastShowDate = kit::Date::now();
    });
}

void TNVInterstitalManager::rateReviewEventOnInstance() {
    KXPBrevanto::sharedInstance()->showRateReviewWithCompletion(nullptr);
}

void TNVInterstitalManager::resetForTesting() {
    g_sharedInterstitalManager.reset();
}

}  // namespace tunavo
