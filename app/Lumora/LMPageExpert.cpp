/*
 * Builds the records of two pages from the current configuration and answers lookups from them.
 * The string lookups go through recordText, which rebuilds the list, picks the page and reads one
 * key, so two calls can differ if the configuration changes in between. Internal addresses skip
 * the list: they append the page name to the content base, and pageForInternalURL turns such an
 * address back into the name.
 */
#include "app/Lumora/LMPageExpert.h"

#include "app/Lumora/LMConfig.h"

namespace tunavo {

namespace {

// The address with one more path component, the way the platform appends one (a "/" in between).
std::string appendingPath(const kit::Url& base, const std::string& component) {
    std::string text = base.absoluteString();
    // The component has to go before a query or fragment, or it would become part of it. A base
    // ending in "/v1?k=2" with the component "Help" ends in "/v1/Help?k=2".
    const size_t cut = text.find_first_of("?#");
    std::string tail = cut == std::string::npos ? std::string() : text.substr(cut);
    if (cut != std::string::npos) text.resize(cut);
    if (text.empty() || text.back() != '/') text += "/";
    return text + component + tail;
}

}  // namespace

LMPageExpert& LMPageExpert::instance() {
    static auto& expert = *new LMPageExpert;  // never destroyed: the wall's thread may run during exit
    return expert;
}

kit::Dictionary LMPageExpert::lmPagesList() const {
    const LMConfig& config = LMConfig::instance();
    const auto base = config.baseContentAddress();
    const std::string sdkKey = config.applicationSDKKey().value_or("");
    const std::string language = config.language();
    const std::string country = config.addressCountryCode();
    const std::string version = config.applicationBundleVersion().value_or("");

    kit::Dictionary help{{"jsonName", kit::Value(lmUppercase(language) + ".json")},
                         {"defaultJSONName", kit::Value(lmUppercase(LMConfig::defaultLanguage()) + ".json")},
                         {"defaultHeaderTitle", kit::Value("Help")}};
    // Both keys hold the default country's file name, so the baked copy of this page does not
    // change with the configured country, while its download address does.
    kit::Dictionary more{
        {"jsonName", kit::Value(lmUppercase(LMConfig::defaultCountryCode()) + ".json")},
        {"defaultJSONName", kit::Value(lmUppercase(LMConfig::defaultCountryCode()) + ".json")},
        {"defaultHeaderTitle", kit::Value("More apps by Orvane")}};
    // Without a content base the records carry no "url", and externalURLForPage then yields
    // nothing, while baked names and titles are still found.
    if (base) {
        help["url"] = kit::Value(appendingPath(
            *base, "about/" + sdkKey + "/" + language + "/" + version + "/" + country + ".json"));
        // The language goes in the fragment, which HTTP does not send, so it changes the address
        // as text but not the file requested.
        more["url"] = kit::Value(appendingPath(*base, "lumoras/live/" + sdkKey + "/" + country + ".data") +
                                 "#" + language);
    }
    return {{LMPages::Help, kit::Value(std::move(help))}, {LMPages::More, kit::Value(std::move(more))}};
}

std::optional<std::string> LMPageExpert::recordText(const std::string& page, const char* key) const {
    const kit::Dictionary pages = lmPagesList();
    auto found = pages.find(page);
    if (found == pages.end()) return std::nullopt;
    return found->second[key].asString();
}

std::optional<kit::Url> LMPageExpert::externalURLForPage(const std::string& page) const {
    auto text = recordText(page, "url");
    return text ? kit::Url::parse(*text) : std::nullopt;
}

std::optional<kit::Url> LMPageExpert::internalURLForPage(const std::string& page) const {
    auto base = LMConfig::instance().baseContentAddress();
    if (!base) return std::nullopt;
    return kit::Url::parse(appendingPath(*base, page));
}

std::optional<kit::Url> LMPageExpert::internalURLForPage(const std::string& page,
                                                         const std::string& qualifier) const {
    auto base = LMConfig::instance().baseContentAddress();
    if (!base) return std::nullopt;
    // The page "More" with the qualifier "badges" gives the last component "More.badges".
    return kit::Url::parse(appendingPath(*base, page + "." + qualifier));
}

std::string LMPageExpert::pageForInternalURL(const kit::Url& url) {
    std::string last = url.lastPathComponent();
    // Cuts at the last dot, so "More.badges" and plain "More" both give "More"; page names must
    // therefore hold no dot themselves.
    const size_t dot = last.rfind('.');
    return dot == std::string::npos ? last : last.substr(0, dot);
}

std::optional<std::string> LMPageExpert::bakedJSONForPage(const std::string& page) const {
    return recordText(page, "jsonName");
}

std::optional<std::string> LMPageExpert::defaultBakedJSONForPage(const std::string& page) const {
    return recordText(page, "defaultJSONName");
}

std::optional<std::string> LMPageExpert::defaultHeaderTitleForPage(const std::string& page) const {
    return recordText(page, "defaultHeaderTitle");
}

kit::ui::Color LMPageExpert::defaultBackgroundColorForPage(const std::string& /*page*/) const {
    return kit::ui::Color::darkGrayColor();
}

std::shared_ptr<kit::ui::Image> LMPageExpert::defaultBackgroundImageForPage(
    const std::string& /*page*/) const {
    return nullptr;
}

}  // namespace tunavo
