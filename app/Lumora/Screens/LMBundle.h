// The wall's resources: its texts (Lumora.bundle's string tables, in the language chosen once per run
// among those the configuration allows: the wanted identifier, then its shorter forms cut at "-" or "_",
// then "en") and its pictures.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kit/foundation/system/Bundle.h"

namespace tunavo {

// The wall's resource bundle (Lumora.bundle inside the main bundle), or none.
std::shared_ptr<kit::Bundle> lmBundle();
// The language chosen from the wanted identifier with the accepting test.
std::string lmDetectLanguage(const std::string& wanted,
                             const std::function<bool(const std::string&)>& canLocalizeTo);
// The text of the key in the wall's language; the key itself when missing.
std::string LMLocalizedString(const std::string& key);

}  // namespace tunavo
