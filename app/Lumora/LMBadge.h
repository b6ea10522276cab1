// One badge record of the wall info. Its "activation_date" arrives as "yyyy-MM-dd" text and is read as a
// date (in the device's time zone), kept in place of the text once read.
#pragma once

#include "app/Lumora/LMDataObject.h"

namespace tunavo {

class LMBadge final : public LMDataObject {
    KIT_OBJECT(LMBadge, LMDataObject)
    LM_DATA_OBJECT_KEYS({"countries", LMKeyType::Array}, {"activation_date", LMKeyType::Date},
                        {"type", LMKeyType::String})

public:
    std::optional<kit::Date> activation_date() const { return objectForKey("activation_date").date(); }

protected:
    using LMDataObject::LMDataObject;
    LMBadge() = default;
    kit::Value valueForKey(const std::string& key) const override;
};

}  // namespace tunavo
