/*
 * Turns a badge's "activation_date" text into a date when valueForKey first asks for it, and keeps
 * the result in the data dictionary although the method is const.
 */
#include "app/Lumora/LMBadge.h"

#include "kit/foundation/system/DateFormatter.h"
#include "kit/foundation/system/Device.h"

namespace tunavo {

KIT_DEFINE_CLASS(LMBadge, "LMBadge")

kit::Value LMBadge::valueForKey(const std::string& key) const {
    if (key == "activation_date") {
        const kit::Value stored = directGetValueForKey(key);
        // A value already converted is no longer text, so later reads skip the parsing.
        if (const std::string* text = stored.string()) {
            kit::DateFormatter formatter("yyyy-MM-dd");
            formatter.setLocaleIdentifier(kit::Device::current().localeIdentifier());
            formatter.setTimeZone(kit::Device::current().timeZone());
            auto date = formatter.dateFromString(*text);
            if (date) {
                m_dataDictionary[key] = kit::Value(*date);
            } else {
                // Text that does not parse is dropped, so the raw string is not handed out as a
                // date.
                m_dataDictionary.erase(key);
            }
        }
    }
    return LMDataObject::valueForKey(key);
}

}  // namespace tunavo
