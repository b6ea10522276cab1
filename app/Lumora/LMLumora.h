// The wall's facade towards the application: one per process, found by the application under the class
// name "LMLumora". From the application's launch on it begins a session at launch and at every return to
// the foreground (a session report, a fresh record of the banners counted as shown, and on a return a
// notice on the wall's own notification centre); at its creation it reports the download (once per
// installation) and the version. It runs one content update at a time for its delegate. Sessions and
// updates are driven from the main thread; the impression record may be used from any thread.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "app/Lumora/LMContentUpdateAgent.h"
#include "app/Shell/ILMLumoraFacade.h"
#include "kit/foundation/loop/NotificationCenter.h"
#include "kit/runtime/Object.h"

namespace tunavo {

inline constexpr const char* LMApplicationWillEnterForegroundNotification =
    "LMApplicationWillEnterForegroundNotification";
inline constexpr const char* LMLumoraPageWasViewedNotification = "LMLumoraPageWasViewedNotification";

class LMLumora final : public kit::Object, public ILMLumoraFacade, public ILMContentUpdateAgentDelegate {
    KIT_OBJECT(LMLumora, kit::Object)

public:
    static std::shared_ptr<LMLumora> instance();
    // The wall's own notification centre, apart from the application's.
    static kit::NotificationCenter& lmLumoraCenter();
    // Watches the application's launch and returns to the foreground (once per process; the application
    // calls it before launching).
    static void startSessionsTracking();

    // ILMLumoraFacade
    void initComponent() override {}
    void setDelegate(kit::Weak<ILMLumoraDelegate> delegate) override;
    void updateContent() override;
    kit::Weak<ILMLumoraDelegate> delegate() const;

    void onNewSession();
    int numberOfSessions() const;
    void considerImpressionForBannerId(const std::optional<std::string>& bannerId);
    bool wasImpressionInCurrentSessionForBannerId(const std::optional<std::string>& bannerId) const;
    std::shared_ptr<LMContentUpdateAgent> contentUpdateAgent() const;

    // ILMContentUpdateAgentDelegate
    void contentAgentWillStartUpdating(LMContentUpdateAgent& agent) override;
    void contentAgentDidFinishUpdating(LMContentUpdateAgent& agent) override;

protected:
    LMLumora() = default;
    void didCreate();

private:
    mutable std::mutex m_updateLock;  // the facade's lock around the running update
    kit::Weak<ILMLumoraDelegate> m_delegate;
    std::shared_ptr<LMContentUpdateAgent> m_contentUpdateAgent;
    mutable std::mutex m_sessionLock;
    int m_numberOfSessions = 0;
    mutable std::mutex m_bannerIdsWithImpressionsLock;
    std::set<std::string> m_bannerIdsWithImpressionsInCurrentSession;
};

}  // namespace tunavo
