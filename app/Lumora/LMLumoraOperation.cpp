/*
 * Adds the application's SDK key to the requests of the wall's operations and holds the helpers
 * they share for HTTP dates, URL schemes and percent escapes. Reading and writing dates go through
 * the same formatter settings, so a date written here can be read back to the second.
 */
#include "app/Lumora/LMLumoraOperation.h"

#include "app/Lumora/LMConfig.h"
#include "kit/foundation/system/CharacterSet.h"
#include "kit/foundation/system/DateFormatter.h"

namespace tunavo {

namespace {

// The fixed locale keeps day and month names English on any device. The pattern ends in a literal
// GMT, so the zone must be set to match or the written time would be wrong. Each call gets its own
// formatter, leaving nothing to share between threads.
kit::DateFormatter httpDateFormatter() {
    kit::DateFormatter formatter(LMHTTPDateFormat);
    formatter.setLocaleIdentifier("en_US");
    formatter.setTimeZone("GMT");
    return formatter;
}

}  // namespace

std::optional<kit::HttpRequest> LMLumoraOperation::makeURLRequest() {
    auto request = LMBaseWebserviceOperation::makeURLRequest();
    // When the base makes no request, that result is passed on as it is. Without a configured key
    // the header is still sent, with an empty value.
    if (request)
        request->setHeaderField(LMApplicationCodeHeader,
                                LMConfig::instance().applicationSDKKey().value_or(""));
    return request;
}

std::optional<kit::Date> lmLastModifiedDate(const kit::HttpResponse& response) {
    auto header = response.headerField("Last-Modified");
    if (!header || header->empty()) return std::nullopt;
    return httpDateFormatter().dateFromString(*header);
}

std::string lmHTTPDateString(kit::Date date) {
    return httpDateFormatter().stringFromDate(date);
}

std::optional<kit::Url> lmUrlByReplacingSchemeWithScheme(const kit::Url& url, const std::string& scheme) {
    // Only the scheme's own characters are cut, so the colon and the rest stay: going from "http"
    // to "https" drops four characters and keeps "://" onwards.
    const size_t length = url.scheme().value_or("").size();
    const std::string& text = url.absoluteString();
    return kit::Url::parse(scheme + text.substr(std::min(length, text.size())));
}

std::string lmUTF8EscapeEncodedString(const std::string& text) {
    // Separators are escaped too, so this suits a single component and not a whole URL: "a/b c"
    // becomes "a%2Fb%20c".
    static constexpr kit::CharacterSet allowed = kit::CharacterSet::alphanumerics().adding("-._~");
    return kit::addingPercentEscapes(text, allowed);
}

std::optional<std::string> lmUTF8EscapeDecodedString(const std::string& text) {
    return kit::removingPercentEncoding(text);
}

}  // namespace tunavo
