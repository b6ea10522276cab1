// Store-link tests on link texts: whether a text is a link to the platform's store, and which kind of item
// it points at (an app, or also an album or an artist). Stateless; any thread.
#pragma once

#include <optional>
#include <string>

namespace tunavo {

// The store's web host, in the link prefixes and in rebuilt links.
inline constexpr const char* StoreWebHost = "itunes.apple.com";

struct AppStoreLinkDetector {
    static bool isValidAppLink(const std::optional<std::string>& text);
    static bool isValidAppOrSoundLink(const std::optional<std::string>& text);
    static bool isValidLinkDetectAppsOnly(const std::optional<std::string>& text, bool appsOnly);
    // Begins with one of the store's four prefixes (exact, case-sensitive).
    static bool isItunesLink(const std::string& text);
    static std::optional<std::string> extractContentTypeFromLink(const std::string& text);
    // The first "/"-separated component that is "app", or, unless appsOnly, "album" or "artist".
    static std::optional<std::string> extractContentTypeFromLinkOnlyApps(const std::string& text,
                                                                         bool appsOnly);
};

}  // namespace tunavo
