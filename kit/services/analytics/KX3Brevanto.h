// The publisher's in-app messaging library stand-in. An update sends the SDK key of the device's idiom to
// "<services address>/update?key=..." and reads which spots hold a message ({"spots": {"<spot>": "<id>"}});
// a spot activated afterwards calls back once, going to show when that update named a message for it, whose
// text comes from "<content address>/messages/<id>". The message shows through the presenter (a kit/ui alert
// unless the executable sets another) and the show completion runs when the user dismisses it.
// One instance for the process; calls from any thread; every callback comes from a global queue.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kit/services/analytics/KX3Config.h"
#include "kit/services/analytics/KX3SpotActivationContext.h"
#include "kit/services/analytics/KX3StateObserver.h"

namespace kit::services {

inline constexpr const char* MessagingServiceName = "messaging";
// The paths below the configured addresses.
inline constexpr const char* MessagingUpdatePath = "update";
inline constexpr const char* MessagingMessagesPath = "messages";

class KX3Brevanto {
public:
    using SpotCallback = std::function<void(std::shared_ptr<KX3SpotActivationContext>)>;
    // Shows a message at a spot and calls dismissed (once) when the user has dismissed it. Main thread.
    using Presenter = std::function<void(const std::string& spotName, const std::string& message,
                                         std::function<void()> dismissed)>;

    static std::shared_ptr<KX3Brevanto> instance();

    // Journal: "registerObserver" / "removeObserver". A removed observer hears nothing more.
    void registerStateObserver(const std::shared_ptr<KX3StateObserver>& observer);
    void removeStateObserver(const std::shared_ptr<KX3StateObserver>& observer);

    // Journal: "update" with "key", then "updateFinished" with "spots" or "updateFailed" with "reason".
    // The observers hear did-start, then did-finish or did-fail; a later update supersedes an earlier
    // one, whose outcome is then dropped (journal: "updateSuperseded").
    void updateDataWithConfig(const std::shared_ptr<KX3Config>& config);

    // Journal: "activateSpot" with "kind" ("ads" or "custom") and "name", later "spotDecided" with
    // "name" and "goingToShow", "show" and "dismiss".
    void activateAdsSpotWithName(const std::string& name, SpotCallback callback);
    void activateCustomSpotWithName(const std::string& name, SpotCallback callback);

    // Empty restores the default presenter (a kit/ui alert with an "OK" button).
    static void setPresenter(Presenter presenter);
    // Tests: forgets the observers, the spots and any update in flight.
    static void resetForTesting();

    // What each read (the update's spots, a spot's message) may bring and take, past which it fails as a
    // refused read does: the update with did-fail, the spot without its message. Both answers are short:
    // a small JSON object of spot names and ids, a message of a few sentences; a mebibyte is far above the
    // largest honest one, and in two minutes even a link of a few kilobytes a second brings that one many
    // times over.
    static constexpr uint64_t MaxAnswerBytes = 1024 * 1024;
    static constexpr double MaxReadSeconds = 120;

    KX3Brevanto() = default;  // use instance()

private:
    void activateSpot(const std::string& kind, const std::string& name, SpotCallback callback);
    void updateEnded(uint64_t generation, std::optional<std::map<std::string, std::string>> spots,
                     const std::string& failure);
    void decide(const std::string& name, SpotCallback callback, std::optional<std::string> message);
    std::vector<std::shared_ptr<KX3StateObserver>> observers() const;
    bool isRegistered(const KX3StateObserver* observer) const;

    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<KX3StateObserver>> m_observers;
    std::map<std::string, std::string> m_spots;  // spot name to message id, from the last finished update
    std::optional<kit::Url> m_contentURL;
    uint64_t m_updateGeneration = 0;
};

}  // namespace kit::services
