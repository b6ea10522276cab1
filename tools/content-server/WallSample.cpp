/*
 * Reads and writes the wall's key file, turns documents into encrypted Base64 and back, and
 * converts HTTP dates. The routes load the keys once when installed, then decrypt each call's body
 * with the key of its family. The two date functions serve the "Last-Modified" and
 * "If-Modified-Since" headers, so both work in whole seconds of UTC.
 */
#include "tools/content-server/WallSample.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>

#include "kit/crypto/Aes128.h"
#include "kit/crypto/Base64.h"

namespace tunavo::content {

namespace {

constexpr const char* WallErrorDomain = "tunavo.content.Wall";
enum WallErrorCode : int64_t { KeysUnreadable = 1, KeysUnwritable = 2, NotADocument = 3 };
constexpr const char* SdkKeyName = "LMApplicationSDKKey";
constexpr const char* AesKeyName = "LMApplicationAESKey";

constexpr std::array<const char*, 7> DayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 12> MonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

kit::ErrorOr<WallKeys> readWallKeys(const std::filesystem::path& wallFolder) {
    auto path = wallFolder / WallKeysFileName;
    std::ifstream in(path, std::ios::binary);
    if (!in) return kit::fail(WallErrorDomain, KeysUnreadable, "no wall keys at " + path.string());
    // Without exceptions, malformed text parses to a discarded value, which is no object, so the
    // check below refuses it too.
    auto json = nlohmann::json::parse(in, nullptr, false);
    if (!json.is_object())
        return kit::fail(WallErrorDomain, KeysUnreadable, "the wall keys are not a JSON object");
    WallKeys keys;
    for (const auto& [family, entry] : json.items()) {
        if (!entry.is_object() || !entry.contains(SdkKeyName) || !entry.contains(AesKeyName) ||
            !entry[SdkKeyName].is_string() || !entry[AesKeyName].is_string()) {
            // One incomplete family refuses the whole file, so a caller never gets part of the
            // keys.
            return kit::fail(WallErrorDomain, KeysUnreadable,
                             "the wall keys of " + family + " are incomplete");
        }
        keys[family] = {entry[SdkKeyName].get<std::string>(), entry[AesKeyName].get<std::string>()};
    }
    return keys;
}

kit::ErrorOr<void> writeWallKeys(const std::filesystem::path& wallFolder, const WallKeys& keys) {
    nlohmann::json json = nlohmann::json::object();
    for (const auto& [family, entry] : keys)
        json[family] = {{SdkKeyName, entry.sdkKey}, {AesKeyName, entry.aesKey}};
    std::ofstream out(wallFolder / WallKeysFileName, std::ios::binary | std::ios::trunc);
    out << json.dump(2) << "\n";
    // A file that could not be opened is caught here as well: its stream has already failed, the
    // write does nothing and flush leaves the failure set. The folder must exist, as opening a
    // file does not create it.
    if (!out.flush()) return kit::fail(WallErrorDomain, KeysUnwritable, "the wall keys could not be written");
    return {};
}

kit::ErrorOr<std::string> encryptWallDocument(const std::string& document, const std::string& aesKey) {
    KIT_TRY(auto key, kit::crypto::Aes128::keyFromText(aesKey));
    // ECB works on whole blocks of 16 bytes. Zero padding does not record the document's length,
    // so decryptWallDocument finds the end by trimming.
    kit::Data padded = kit::crypto::Aes128::zeroPadded(kit::Data(document.begin(), document.end()));
    KIT_TRY(auto encrypted, kit::crypto::Aes128::encryptEcb(key, padded));
    return kit::crypto::Base64::encode(encrypted);
}

kit::ErrorOr<std::string> decryptWallDocument(const std::string& base64, const std::string& aesKey) {
    KIT_TRY(auto key, kit::crypto::Aes128::keyFromText(aesKey));
    // Trimmed before decoding, so that a line end after the Base64 does no harm; a body of white
    // space alone becomes empty and is refused below.
    KIT_TRY(auto encrypted, kit::crypto::Base64::decode(trimTrailingPadding(base64)));
    if (encrypted.empty()) return kit::fail(WallErrorDomain, NotADocument, "the body holds no document");
    KIT_TRY(auto plain, kit::crypto::Aes128::decryptEcb(key, encrypted));
    return trimTrailingPadding(std::string(plain.begin(), plain.end()));
}

// Drops zeros, control characters and spaces, and also bytes from 128 up, which are negative as
// signed char. A document must therefore end in a visible ASCII character, as a JSON object does
// with '}'.
std::string trimTrailingPadding(std::string text) {
    while (!text.empty() && static_cast<signed char>(text.back()) < 33) text.pop_back();
    return text;
}

// Second 0 gives "Thu, 01 Jan 1970 00:00:00 GMT". The names come from the tables above because
// strftime's follow the locale. Empty when the time cannot be converted.
std::string httpDate(int64_t seconds) {
    std::time_t time = static_cast<std::time_t>(seconds);
    std::tm parts{};
    if (!gmtime_r(&time, &parts)) return {};
    char text[40];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", DayNames[parts.tm_wday % 7],
                  parts.tm_mday, MonthNames[parts.tm_mon % 12], parts.tm_year + 1900, parts.tm_hour,
                  parts.tm_min, parts.tm_sec);
    return text;
}

// Takes only the form httpDate writes; other text, an empty header included, gives nothing, and
// serveFile then sends the file in full. The weekday is read but not compared with the date.
std::optional<int64_t> parseHttpDate(const std::string& text) {
    char day[4] = {};
    char month[4] = {};
    char zone[4] = {};
    int mday = 0;
    int year = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int consumed = 0;
    // %n is not among the eight conversions counted; it stores the length read, so text after the
    // zone is refused.
    if (std::sscanf(text.c_str(), "%3[A-Za-z], %2d %3[A-Za-z] %4d %2d:%2d:%2d %3[A-Z]%n", day, &mday, month,
                    &year, &hour, &minute, &second, zone, &consumed) != 8 ||
        static_cast<size_t>(consumed) != text.size() || std::string(zone) != "GMT") {
        return std::nullopt;
    }
    std::tm parts{};
    // Marks a month not found, as 0 would mean January.
    parts.tm_mon = -1;
    for (size_t i = 0; i < MonthNames.size(); ++i) {
        if (MonthNames[i] == std::string(month)) parts.tm_mon = static_cast<int>(i);
    }
    // Second 60 allows for a leap second. The day is not checked against its month: timegm carries
    // 30 February 2023 over to 2 March.
    if (parts.tm_mon < 0 || mday < 1 || mday > 31 || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    parts.tm_mday = mday;
    parts.tm_year = year - 1900;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    // timegm reads the parts as UTC, where mktime would apply the server's time zone.
    return static_cast<int64_t>(timegm(&parts));
}

}  // namespace tunavo::content
