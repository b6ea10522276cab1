// The social-network SDK's stand-in for what the application uses at launch: app events with parameters,
// app activation, the launch hook and the open-URL hook, which takes only URLs of the SDK's own scheme
// ("sn" followed by the application id). Journaled under "social"; main thread.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace kit::services {

inline constexpr const char* SocialNetworkServiceName = "social";

class SocialNetworkSdk {
public:
    static void setApplicationId(std::string applicationId);
    static std::string urlScheme();  // "sn<application id>"

    // Journal: "appEvent" with "name" and each parameter as "param.<name>".
    static void logAppEvent(const std::string& name,
                            const std::map<std::string, std::string>& parameters = {});
    // Journal: "activateApp".
    static void activateApp();
    // Journal: "didFinishLaunching".
    static void applicationDidFinishLaunching();
    // True (journal: "openURL" with "url" and "sourceApplication") for a URL of the SDK's scheme; false,
    // and nothing journaled, for any other.
    static bool openURL(const std::string& url, const std::optional<std::string>& sourceApplication);

    static void resetForTesting();
};

}  // namespace kit::services
