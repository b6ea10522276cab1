/*
 * Rebuilds a store link from its parts instead of editing it in place. The id component, the
 * content type and an optional track element come from the old link, the storefront from the
 * device's region, and the token and campaign from the caller. affiliateLink drives the other
 * helpers and hands its input back when a needed part is absent. Nothing is kept between calls
 * except the constant storefront table.
 */
#include "app/Promotion/ALAffiliateLink.h"

#include <algorithm>

#include "app/Promotion/AppStoreLinkDetector.h"
#include "app/Promotion/LinkText.h"
#include "kit/base/Log.h"
#include "kit/foundation/system/Device.h"

namespace tunavo {

namespace {
constexpr const char* DefaultStorefront = "us";
constexpr const char* AppIdPrefix = "id";
constexpr const char* TrackPrefix = "i=";
constexpr const char* RebuiltLinkFormat = "https://%s/%s/%s/%s?%s";
constexpr const char* AffiliateParamsFormat = "at=%s&ct=%s";
}  // namespace

const std::map<std::string, std::vector<std::string>>& ALAffiliateLink::localeMap() {
    // "UK" is not what the device reports for the United Kingdom; "GB" is, so both are listed.
    static const std::map<std::string, std::vector<std::string>> map = {
        {"gb", {"AT", "BE", "CH", "DE", "DK", "ES", "FI", "FR", "IE", "IT", "LT", "NL", "NO", "PL", "PT",
                "SE", "UK", "GB", "BG", "CY", "CZ", "EE", "GR", "HU", "LU", "LV", "MT", "RO", "SI", "SK"}},
        {"ar", {"AR", "CL", "CO", "CR", "SV", "HN", "PA", "PY", "PE"}},
        {"br", {"BR"}},
    };
    return map;
}

std::optional<std::string> ALAffiliateLink::getCountryCode() {
    std::string region = kit::Device::current().regionCode();
    if (region.empty()) return std::nullopt;
    return region;
}

std::string ALAffiliateLink::affiliatedLocale() {
    auto region = getCountryCode();
    if (!region) return DefaultStorefront;
    // No region is listed under two storefronts, so the map's key order does not affect the
    // answer. The comparison is exact and case-sensitive: "DE" is found under "gb", while "JP" is
    // in no list and falls through to "us".
    for (const auto& [storefront, regions] : localeMap())
        if (std::find(regions.begin(), regions.end(), *region) != regions.end()) return storefront;
    return DefaultStorefront;
}

std::string ALAffiliateLink::affiliatedParamsWithAffiliateToken(const std::string& affiliateToken,
                                                                const std::string& campaignToken) {
    return kit::format(AffiliateParamsFormat, affiliateToken.c_str(), campaignToken.c_str());
}

bool ALAffiliateLink::isValidIAppOrSoundLink(const std::optional<std::string>& text) {
    return AppStoreLinkDetector::isValidAppOrSoundLink(text);
}

bool ALAffiliateLink::isValidAppLink(const std::optional<std::string>& text) {
    return AppStoreLinkDetector::isValidAppLink(text);
}

std::optional<std::string> ALAffiliateLink::extractAppIdFromLink(const std::string& link) {
    for (const auto& component : linktext::split(link, '/')) {
        if (!component.starts_with(AppIdPrefix)) continue;
        // Without a "?" find answers npos and substr keeps the whole component, so "id42?mt=8" and
        // "id42" both give "id42".
        return component.substr(0, component.find('?'));
    }
    return std::nullopt;
}

std::optional<std::string> ALAffiliateLink::extractTrackIdFromLink(const std::string& link) {
    for (const auto& element : linktext::split(linktext::afterLastQuestionMark(link), '&'))
        if (element.starts_with(TrackPrefix)) return element;
    return std::nullopt;
}

std::string ALAffiliateLink::affiliateLink(const std::string& link, const std::string& affiliateToken,
                                           const std::string& campaignToken) {
    if (!isValidIAppOrSoundLink(link)) return link;
    auto appId = extractAppIdFromLink(link);
    std::string storefront = affiliatedLocale();
    std::string params = affiliatedParamsWithAffiliateToken(affiliateToken, campaignToken);
    auto track = extractTrackIdFromLink(link);
    auto type = AppStoreLinkDetector::extractContentTypeFromLink(link);
    if (!appId || appId->empty() || storefront.empty() || params.empty()) return link;
    // For region "DE", id "id42", token "T" and campaign "C", the part after the host reads
    // "/gb/", the content type, then "/id42?at=T&ct=C".
    std::string rebuilt = kit::format(RebuiltLinkFormat, StoreWebHost, storefront.c_str(), type->c_str(),
                                      appId->c_str(), params.c_str());
    // The track element is whole, "i=" included, so only the separator is added: "i=7" ends the
    // link as "&i=7".
    if (track) rebuilt += "&" + *track;
    return rebuilt;
}

}  // namespace tunavo
