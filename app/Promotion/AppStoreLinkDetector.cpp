/*
 * Decides by plain text comparison whether a link leads to the store and what it points at,
 * without parsing it as a URL. The validity tests check the prefix first and then look for a known
 * content type among the path components; both must succeed.
 */
#include "app/Promotion/AppStoreLinkDetector.h"

#include <array>
#include <string_view>

#include "app/Promotion/LinkText.h"

namespace tunavo {

namespace {
constexpr const char* AppType = "app";
constexpr const char* AlbumType = "album";
constexpr const char* ArtistType = "artist";
}  // namespace

bool AppStoreLinkDetector::isValidAppLink(const std::optional<std::string>& text) {
    return isValidLinkDetectAppsOnly(text, true);
}

bool AppStoreLinkDetector::isValidAppOrSoundLink(const std::optional<std::string>& text) {
    return isValidLinkDetectAppsOnly(text, false);
}

bool AppStoreLinkDetector::isValidLinkDetectAppsOnly(const std::optional<std::string>& text, bool appsOnly) {
    if (!text || text->empty() || !isItunesLink(*text)) return false;
    auto type = extractContentTypeFromLinkOnlyApps(*text, appsOnly);
    return type && !type->empty();
}

bool AppStoreLinkDetector::isItunesLink(const std::string& text) {
    // The slash after the host is part of the match, so a longer host name that merely begins with
    // the store's does not pass.
    const std::array<std::string, 4> prefixes = {std::string("http://") + StoreWebHost + "/",
                                                 std::string("https://") + StoreWebHost + "/", "itms-apps://",
                                                 "itms-appss://"};
    for (const auto& prefix : prefixes)
        if (text.starts_with(prefix)) return true;
    return false;
}

std::optional<std::string> AppStoreLinkDetector::extractContentTypeFromLink(const std::string& text) {
    return extractContentTypeFromLinkOnlyApps(text, false);
}

std::optional<std::string> AppStoreLinkDetector::extractContentTypeFromLinkOnlyApps(const std::string& text,
                                                                                    bool appsOnly) {
    for (const auto& component : linktext::split(text, '/')) {
        if (component == AppType) return component;
        if (!appsOnly && (component == AlbumType || component == ArtistType)) return component;
    }
    return std::nullopt;
}

}  // namespace tunavo
