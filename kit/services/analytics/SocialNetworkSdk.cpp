/*
 * Records the application's calls in the journal and decides which opened URLs belong to the SDK.
 * The application id, kept behind a mutex, is its only state: urlScheme builds the scheme from it,
 * and openURL compares against that scheme.
 */
#include "kit/services/analytics/SocialNetworkSdk.h"

#include <cctype>
#include <mutex>

#include "kit/foundation/system/Url.h"
#include "kit/services/Journal.h"

namespace kit::services {

namespace {
constexpr const char* SchemePrefix = "sn";
constexpr const char* DefaultApplicationId = "000000000000000";

std::mutex g_socialNetworkMutex;
std::string g_applicationId = DefaultApplicationId;

std::string lowercase(std::string text) {
    // The cast to unsigned char matters because tolower is undefined for negative values, which a
    // plain char can hold for bytes above 127.
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}
}  // namespace

void SocialNetworkSdk::setApplicationId(std::string applicationId) {
    std::lock_guard lock(g_socialNetworkMutex);
    g_applicationId = std::move(applicationId);
}

std::string SocialNetworkSdk::urlScheme() {
    std::lock_guard lock(g_socialNetworkMutex);
    return SchemePrefix + g_applicationId;
}

void SocialNetworkSdk::logAppEvent(const std::string& name,
                                   const std::map<std::string, std::string>& parameters) {
    Fields fields{{"name", name}};
    // The prefix keeps a parameter that is itself called "name" apart from the event's own "name"
    // field.
    for (const auto& [key, value] : parameters) fields.emplace_back(ParameterFieldPrefix + key, value);
    Journal::shared().record(SocialNetworkServiceName, "appEvent", std::move(fields));
}

void SocialNetworkSdk::activateApp() {
    Journal::shared().record(SocialNetworkServiceName, "activateApp");
}

void SocialNetworkSdk::applicationDidFinishLaunching() {
    Journal::shared().record(SocialNetworkServiceName, "didFinishLaunching");
}

bool SocialNetworkSdk::openURL(const std::string& url, const std::optional<std::string>& sourceApplication) {
    auto parsed = kit::Url::parse(url);
    // Both sides are lowercased, as URL schemes ignore case: with the id "42", "sn42" and "SN42"
    // match and "sn43" does not. Text that does not parse or has no scheme is refused here too.
    if (!parsed || !parsed->scheme() || lowercase(*parsed->scheme()) != lowercase(urlScheme())) return false;
    Journal::shared().record(
        SocialNetworkServiceName, "openURL",
        {{"url", url},
         {"sourceApplication", sourceApplication ? kit::Value(*sourceApplication) : kit::Value()}});
    return true;
}

void SocialNetworkSdk::resetForTesting() {
    setApplicationId(DefaultApplicationId);
}

}  // namespace kit::services
