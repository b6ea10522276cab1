// One promoted app of the wall info: its schemes, publisher, type and banners per language. Whether the
// app is installed is asked of the platform at every call.
#pragma once

#include "app/Lumora/LMDataObject.h"

namespace tunavo {

class LMSlot final : public LMDataObject {
    KIT_OBJECT(LMSlot, LMDataObject)
    LM_DATA_OBJECT_KEYS({"receiver_app_id", LMKeyType::String}, {"banners", LMKeyType::Dictionary},
                        {"app_schema", LMKeyType::String}, {"app_additional_schema", LMKeyType::String},
                        {"publisher", LMKeyType::String}, {"type", LMKeyType::String})

public:
    bool installed() const;
    // The installed test shared with banners: "<scheme>://" for the scheme, then the additional one,
    // offered to the platform's can-open test; empty schemes are passed over.
    static bool installedForSchemes(const std::optional<std::string>& schema,
                                    const std::optional<std::string>& additionalSchema);

protected:
    using LMDataObject::LMDataObject;
    LMSlot() = default;
};

}  // namespace tunavo
