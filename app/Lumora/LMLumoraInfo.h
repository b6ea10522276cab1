// The wall info of the banner page: the promoted apps in premium and standard slots with banners per
// language, the hold-until-release rule, affiliates and badges. prepareBanners turns the slots into the
// groups of candidate banners this device may show, each shuffled by a uniform random draw (a class
// operation, which tests replace for a scope). Built on the thread that parsed it, then only read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/Lumora/LMBanner.h"
#include "app/Lumora/LMDataObject.h"
#include "kit/runtime/Hookable.h"

namespace tunavo {

using LMBannerGroup = std::vector<std::shared_ptr<LMBanner>>;

class LMLumoraInfo final : public LMDataObject {
    KIT_OBJECT(LMLumoraInfo, LMDataObject)
    LM_DATA_OBJECT_KEYS({"platform", LMKeyType::String}, {"currentAppId", LMKeyType::String},
                        {"holdUntilRelease", LMKeyType::Number}, {"activatedBadge", LMKeyType::String},
                        {"currentCountryCode", LMKeyType::String}, {"lumoraTemplate", LMKeyType::String},
                        {"defaultLanguage", LMKeyType::String}, {"pageNumber", LMKeyType::String},
                        {"latestAppVersion", LMKeyType::Number}, {"publisher", LMKeyType::String},
                        {"hideInstalledApplications", LMKeyType::Number}, {"slots", LMKeyType::Dictionary},
                        {"badgesDelay", LMKeyType::Number}, {"badgesInterval", LMKeyType::Number},
                        {"allBadges", LMKeyType::Dictionary}, {"badgesDeniedCountries", LMKeyType::Array},
                        {"affiliates", LMKeyType::Dictionary})

public:
    // A number r in [0, upperBound), uniformly; upperBound > 0. Any thread.
    using UniformRandom =
        kit::runtime::ClassOp<LMLumoraInfo, "uniformRandom:", uint32_t(uint32_t upperBound)>;

    // The converted wall info of a parsed document; an array gives an array of them; anything else null.
    static kit::Value lumoraInfoFromSource(const kit::Value& source);
    // The wall info a value holds (as converted), or null.
    static std::shared_ptr<LMLumoraInfo> infoIn(const kit::Value& value);

    std::optional<std::string> pageNumber() const { return stringValue("pageNumber"); }
    bool hideInstalledApplications() const {
        return objectForKey("hideInstalledApplications").asBool().value_or(false);
    }
    kit::Value affiliates() const { return objectForKey("affiliates"); }

    static int64_t getVersionWeight(const std::optional<std::string>& version);
    std::vector<LMBannerGroup> prepareBanners() const;

protected:
    using LMDataObject::LMDataObject;
    LMLumoraInfo() = default;
};

}  // namespace tunavo
