// One affiliate record of the wall info (per store country), and the rewriting of store links with the
// record of the device's country: partner parameters in the query, the country's store page as the base.
// Class operations only; any thread.
#pragma once

#include <optional>
#include <string>

#include "app/Lumora/LMDataObject.h"
#include "kit/foundation/system/Url.h"

namespace tunavo {

class LMAffiliate final : public LMDataObject {
    KIT_OBJECT(LMAffiliate, LMDataObject)
    LM_DATA_OBJECT_KEYS({"country_marker", LMKeyType::String}, {"partner_marker", LMKeyType::String})

public:
    static constexpr const char* StoreHost = "itunes.apple.com";

    static bool isValidITunesURL(const std::optional<kit::Url>& url);
    static std::optional<std::string> extractAppIdFromURL(const kit::Url& url);
    // The address to open for a store link; unchanged when it is none or no record applies.
    static std::optional<kit::Url> processITunesURL(const kit::Url& url, const kit::Value& affiliateTable);

protected:
    using LMDataObject::LMDataObject;
    LMAffiliate() = default;
};

}  // namespace tunavo
