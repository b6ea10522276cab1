/*
 * Rewrites store links with an affiliate record picked by country. processITunesURL lets only
 * links accepted by isValidITunesURL through, looks the record up in the table, then joins the
 * partner text to the query and may swap the base for a country page. The small helpers read
 * tables and records either as data objects or as plain dictionaries, so both forms work.
 */
#include "app/Lumora/LMAffiliate.h"

#include <algorithm>
#include <cctype>

#include "app/Lumora/LMConfig.h"

namespace tunavo {

KIT_DEFINE_CLASS(LMAffiliate, "LMAffiliate")

namespace {

bool startsWith(const std::string& text, const std::string& prefix) {
    // A text shorter than the prefix compares as unequal, so no length check is needed.
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool containsIgnoringCase(const std::string& text, const std::string& part) {
    auto found = std::search(text.begin(), text.end(), part.begin(), part.end(), [](char a, char b) {
        // tolower is undefined for negative values, which a plain char can hold for non-ASCII
        // bytes, hence the casts.
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
    return found != text.end();
}

std::optional<std::string> recordText(const kit::Value& record, const char* key) {
    if (auto affiliate = LMDataObject::dataObjectIn(record)) return affiliate->objectForKey(key).asString();
    return record[key].asString();
}

kit::Value tableEntry(const kit::Value& table, const std::string& key) {
    if (auto object = LMDataObject::dataObjectIn(table)) return object->directGetValueForKey(key);
    return table[key];
}

bool tableIsEmpty(const kit::Value& table) {
    if (auto object = LMDataObject::dataObjectIn(table)) return object->dataDictionary().empty();
    const kit::Dictionary* entries = table.dictionary();
    return !entries || entries->empty();
}

}  // namespace

bool LMAffiliate::isValidITunesURL(const std::optional<kit::Url>& url) {
    if (!url) return false;
    const std::string& text = url->absoluteString();
    const std::string host = StoreHost;
    // The slash after the host keeps out longer host names that merely begin with it.
    const bool storeLink = startsWith(text, "http://" + host + "/") ||
                           startsWith(text, "https://" + host + "/") || startsWith(text, "itms-apps://") ||
                           startsWith(text, "itms-appss://");
    return storeLink && containsIgnoringCase(text, "/app/");
}

std::optional<std::string> LMAffiliate::extractAppIdFromURL(const kit::Url& url) {
    const std::string path = url.rawPath();
    size_t start = 0;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        const std::string component = path.substr(start, slash - start);
        // The component is returned with its prefix: "/us/app/name/id123" gives "id123", which
        // processITunesURL puts into the new path as it is.
        if (startsWith(component, "id")) return component;
        start = slash + 1;
    }
    return std::nullopt;
}

std::optional<kit::Url> LMAffiliate::processITunesURL(const kit::Url& url, const kit::Value& affiliateTable) {
    if (!isValidITunesURL(url) || tableIsEmpty(affiliateTable)) return url;
    kit::Value record;
    if (auto country = LMConfig::instance().serverDetectedCountryCode())
        record = tableEntry(affiliateTable, *country);
    // Reached with a null record both when no country was detected and when the table has no entry
    // for it.
    if (record.isNull()) record = tableEntry(affiliateTable, LMConfig::defaultCountryCode());
    if (record.isNull()) return url;

    std::string query = url.query().value_or("");
    const std::string partner = recordText(record, "partner_marker").value_or("");
    // A link that already names a partner keeps it. Otherwise "mt=8" with partner text
    // "partnerId=5" becomes "mt=8&partnerId=5".
    if (query.find("partnerId") == std::string::npos && !partner.empty()) {
        if (!query.empty()) query += "&";
        query += partner;
    }
    std::string base = url.absoluteString();
    const std::string country = recordText(record, "country_marker").value_or("");
    if (!country.empty()) {
        // Without an app id in the link the country page cannot name the app: the link keeps its own base.
        if (auto appId = extractAppIdFromURL(url))
            base = "https://" + std::string(StoreHost) + "/" + country + "/app/" + *appId;
    }
    // The old query is already held in the query variable, so it is cut here or its parameters
    // would appear twice.
    base = base.substr(0, base.find('?'));
    return kit::Url::parse(base + "?" + query);
}

}  // namespace tunavo
