/*
 * Forwards query parsing and the app-link test to the shared link code, turns a failed Base64
 * decode into an absent value, and writes printf-style log lines behind the coordinator's verbose
 * switch.
 */
#include "app/Promotion/ACPHelper.h"

#include <cstdarg>

#include "app/Promotion/ACPCoordinator.h"
#include "app/Promotion/ALAffiliateLink.h"
#include "app/Promotion/LinkText.h"
#include "kit/base/Log.h"
#include "kit/crypto/Base64.h"

namespace tunavo {

namespace {
constexpr const char* LogPrefix = "[AdjustCrossPromo] %s";
}  // namespace

std::optional<std::map<std::string, std::string>> ACPHelper::parametersFromURL(
    const std::optional<std::string>& url) {
    return linktext::parametersFromURL(url);
}

bool ACPHelper::isValidItunesURL(const std::optional<std::string>& url) {
    return ALAffiliateLink::isValidAppLink(url);
}

std::optional<kit::Data> ACPHelper::dataFromBase64DecodedString(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    auto decoded = kit::crypto::Base64::decode(*text);
    if (!decoded) return std::nullopt;
    return *decoded;
}

void ACPLog(const char* format, ...) {
    if (!ACPCoordinator::sharedInstance()->verboseLoggingEnabled()) return;
    va_list arguments;
    va_start(arguments, format);
    // Measuring consumes an argument list, so the first pass works on a copy and the original
    // stays usable for the writing pass.
    va_list copy;
    va_copy(copy, arguments);
    int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string message(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    // The size is one more than the length because vsnprintf counts the closing null, which lands
    // on the string's own terminator.
    if (length > 0) std::vsnprintf(message.data(), message.size() + 1, format, arguments);
    va_end(arguments);
    // The finished message goes in as an argument, so a percent sign inside it is not read as a
    // format.
    kit::logf(LogPrefix, message.c_str());
}

}  // namespace tunavo
