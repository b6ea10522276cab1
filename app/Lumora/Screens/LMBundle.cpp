/*
 * Finds the wall's bundle and serves localized texts and views from it. The first text lookup
 * picks a language, parses that language's string table and keeps both for the run; later lookups
 * only read them. View loading goes through the interface file's top-level objects and filters
 * them by class and tag. A missing bundle, table or file is not an error here: texts fall back to
 * their keys and views to null.
 */
#include "app/Lumora/Screens/LMBundle.h"

#include <algorithm>
#include <mutex>

#include "app/Lumora/LMConfig.h"
#include "kit/base/Log.h"
#include "kit/foundation/system/Device.h"
#include "kit/foundation/system/FileManager.h"
#include "kit/foundation/system/StringTable.h"
#include "kit/ui/InterfaceLoader.h"

namespace tunavo {

namespace {

// The table stays empty when the bundle or the language's file is missing or the file does not
// parse.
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
            // An empty list of allowed languages sets no limit; the bundle must still contain the
            // language.
            if (!allowed.empty() && std::find(allowed.begin(), allowed.end(), language) == allowed.end())
                return false;
            auto localizations = bundle->localizations();
            return std::find(localizations.begin(), localizations.end(), language) != localizations.end();
        };
        const auto preferred = kit::Device::current().preferredLanguages();
        // The answer can be "en" even when the test refuses it, as that is the last resort; the
        // table below is then simply absent if there is no such file.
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

// The top-level objects of the wall's interface file, its tablet variant first on a tablet; empty when
// neither loads.
kit::ui::InterfaceLoader::Objects loadWallNib(const std::shared_ptr<kit::Bundle>& bundle,
                                              const std::string& name,
                                              const std::shared_ptr<kit::Object>& owner) {
    using kit::ui::InterfaceLoader;
    if (kit::Device::current().idiom() == kit::InterfaceIdiom::Pad) {
        const std::string tablet = name + LMTabletNibSuffix;
        if (InterfaceLoader::nibExists(tablet, bundle)) {
            auto objects = InterfaceLoader::loadNibNamed(tablet, owner, bundle);
            // A tablet variant that fails to load or holds no objects falls through to the plain
            // file.
            if (objects && !objects->empty()) return *objects;
            if (!objects) kit::log("LMBundle: " + objects.error().description);
        }
    }
    if (!InterfaceLoader::nibExists(name, bundle)) return {};
    auto objects = InterfaceLoader::loadNibNamed(name, owner, bundle);
    if (!objects) {
        kit::log("LMBundle: " + objects.error().description);
        return {};
    }
    return *objects;
}

}  // namespace

kit::ErrorOr<std::shared_ptr<kit::ui::View>> lmLoadFromNibNamed(const kit::runtime::Class& cls,
                                                                const std::string& name,
                                                                const std::shared_ptr<kit::Object>& owner,
                                                                int64_t tag) {
    auto bundle = lmBundle();
    // A missing bundle is a success holding null, so callers must check the view as well as the
    // error.
    if (!bundle) return std::shared_ptr<kit::ui::View>();
    std::shared_ptr<kit::ui::View> found;
    for (const auto& object : loadWallNib(bundle, name, owner)) {
        auto view = std::dynamic_pointer_cast<kit::ui::View>(object);
        if (!view || !view->isKindOfClass(cls)) continue;
        if (tag != LMAnyTag && view->tag() != tag) continue;
        // The search goes on after the first match only to detect a second one; file order never
        // decides which view is returned.
        if (found) return kit::fail(LMLoadingErrorDomain, 1, LMFewObjectsText);
        found = view;
    }
    return found;
}

std::shared_ptr<kit::Bundle> lmBundle() {
    auto main = kit::Bundle::main();
    return main ? kit::Bundle::atPath(main->bundlePath() + "/Lumora.bundle") : nullptr;
}

std::string lmDetectLanguage(const std::string& wanted,
                             const std::function<bool(const std::string&)>& canLocalizeTo) {
    // For "zh-Hant_TW" the tries are "zh-Hant_TW", "zh-Hant" (cut at index 7), "zh" (cut at index
    // 2), then "en". An empty identifier that is refused skips the loop and gives "en".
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
