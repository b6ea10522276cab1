// The content of an HTML page such as "Help": its markup and the addresses of the files it loads.
#pragma once

#include "app/Lumora/LMDataObject.h"

namespace tunavo {

class LMPageSources final : public LMDataObject {
    KIT_OBJECT(LMPageSources, LMDataObject)
    LM_DATA_OBJECT_KEYS({"files", LMKeyType::Array}, {"html", LMKeyType::String})

public:
    std::optional<std::string> html() const { return stringValue("html"); }
    kit::Value files() const { return objectForKey("files"); }

protected:
    using LMDataObject::LMDataObject;
    LMPageSources() = default;
};

}  // namespace tunavo
