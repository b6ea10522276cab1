// The badge settings of a banner page, kept beside the page (nothing in this application shows badges).
#pragma once

#include "app/Lumora/LMDataObject.h"

namespace tunavo {

class LMBadgesInfo final : public LMDataObject {
    KIT_OBJECT(LMBadgesInfo, LMDataObject)
    LM_DATA_OBJECT_KEYS({"badgesDelay", LMKeyType::Number}, {"badgesInterval", LMKeyType::Number},
                        {"allBadges", LMKeyType::Dictionary}, {"badgesDeniedCountries", LMKeyType::Array})

protected:
    using LMDataObject::LMDataObject;
    LMBadgesInfo() = default;
};

}  // namespace tunavo
