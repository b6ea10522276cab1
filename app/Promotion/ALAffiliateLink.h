// Rebuilds a store link for the user's storefront with the publisher's affiliate token and a campaign.
// Stateless class operations; the storefront comes from the device's region. Main thread (the region).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tunavo {

struct ALAffiliateLink {
    // The link pointed at the storefront with "at=" token and "ct=" campaign, keeping only its "i="
    // element; unchanged when it is not an app-or-sound link or lacks an app id.
    static std::string affiliateLink(const std::string& link, const std::string& affiliateToken,
                                     const std::string& campaignToken);
    static bool isValidIAppOrSoundLink(const std::optional<std::string>& text);
    static bool isValidAppLink(const std::optional<std::string>& text);
    // The first "/"-component beginning with "id", cut before its first "?".
    static std::optional<std::string> extractAppIdFromLink(const std::string& link);
    // The storefront code of the current region: "gb", "ar", "br", otherwise "us".
    static std::string affiliatedLocale();
    static std::optional<std::string> getCountryCode();
    static std::string affiliatedParamsWithAffiliateToken(const std::string& affiliateToken,
                                                          const std::string& campaignToken);
    static const std::map<std::string, std::vector<std::string>>& localeMap();
    // The first "&"-element after the last "?" that begins with "i=", whole.
    static std::optional<std::string> extractTrackIdFromLink(const std::string& link);
};

}  // namespace tunavo
