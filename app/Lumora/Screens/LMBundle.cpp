#include "app/Lumora/Screens/LMBundle.h"

#include <algorithm>
#include <mutex>

#include "app/Lumora/LMConfig.h"
#include "kit/foundation/system/Device.h"
#include "kit/foundation/system/FileManager.h"
#include "kit/foundation/system/StringTable.h"

namespace tunavo {

namespace {

struct WallTexts {
    std::string language;
    std::optional<kit::StringTable> table;
};

const WallTexts& wallTexts() {
    // Fixed at the first use for the whole run.
    static const WallTexts texts = [] {
        WallTexts made;
        auto bundle = lmBundle();
        const auto allowed = LMConfig::instance().allowedUILocalizations();
        auto canLocalizeTo = [&](const std::string& language) {
            if (!bundle) return false;
            if (!allowed.empty() && std::find(allowed.begin(), allowed.end(), language) == allowed.end())
                return false;
            auto localizations = bundle->localizations();
            return std::find(localizations.begin(), localizations.end(), language) != localizations.end();
        };
        const auto preferred = kit::Device::current().preferredLanguages();
        made.language = lmDetectLanguage(preferred.empty() ? "en" : preferred.front(), canLocalizeTo);
        if (bundle) {
            auto path = bundle->bundlePath() + "/" + made.language + ".lproj/Localizable.strings";
            if (auto bytes = kit::FileManager::readFile(path))
                made.table = kit::StringTable::parse(*bytes, path);
        }
        return made;
    }();
    return texts;
}

}  // namespace

std::shared_ptr<kit::Bundle> lmBundle() {
    auto main = kit::Bundle::main();
    return main ? kit::Bundle::atPath(main->bundlePath() + "/Lumora.bundle") : nullptr;
}

std::string lmDetectLanguage(const std::string& wanted,
                             const std::function<bool(const std::string&)>& canLocalizeTo) {
    if (canLocalizeTo(wanted)) return wanted;
    // Shorter forms, longest first: cut at every "-" or "_" from the end.
    for (size_t i = wanted.size(); i-- > 0;) {
        if (wanted[i] != '-' && wanted[i] != '_') continue;
        auto part = wanted.substr(0, i);
        if (canLocalizeTo(part)) return part;
    }
    return "en";
}

std::string LMLocalizedString(const std::string& key) {
    const auto& texts = wallTexts();
    if (texts.table)
        if (auto text = texts.table->lookup(key)) return *text;
    return key;
}

}  // namespace tunavo
