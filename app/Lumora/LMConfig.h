// The wall's settings and small persistent state: the Library copy of the bundle's "Lumora-Config.plist"
// (copied on first use, then the only file read and written), the values every request and page address
// depends on (device family, version, locale, language, country, advertising identifier), and the
// keychain flag of the download report. One instance per process (instance()); any thread: the
// dictionary and the file are guarded by one recursive lock, derived values are computed per call.
#pragma once

#include <cctype>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kit/foundation/data/Date.h"
#include "kit/foundation/data/Value.h"
#include "kit/foundation/system/Url.h"

namespace tunavo {

namespace LMConfigKeys {
inline constexpr const char* FileName = "Lumora-Config.plist";
inline constexpr const char* BaseContentAddress = "LMBaseContentAddress";
inline constexpr const char* BaseAPIAddress = "LMBaseAPIAddress";
inline constexpr const char* ApplicationCodes = "LMApplicationCodes";
inline constexpr const char* ApplicationSDKKey = "LMApplicationSDKKey";
inline constexpr const char* ApplicationAESKey = "LMApplicationAESKey";
inline constexpr const char* BakedContentDirectory = "LMBakedContentDirectory";
inline constexpr const char* BakedContentDate = "LMBakedContentDate";
inline constexpr const char* DefaultPageIndex = "LMDefaultPageIndex";
inline constexpr const char* DefaultBannerIndex = "LMDefaultBannerIndex";
inline constexpr const char* Pages = "LMPages";
inline constexpr const char* AllowedUILocalizations = "LMAllowedUILocalizations";
inline constexpr const char* ServerDetectedCountryCode = "LMLumoraServerDetectedCountryCode";
inline constexpr const char* PrimeCacheIDPrefix = "lmPrimeCacheID_";
inline constexpr const char* StoredLanguage = "LMStoredLanguage";
inline constexpr const char* StoredApplicationBundleVersion = "LMStoredApplicationBundleVersion";
inline constexpr const char* StoredScreenInfo = "LMStoredScreenInfo";
inline constexpr const char* DownloadReported = "isDownloadReported";
}  // namespace LMConfigKeys

// The text in ASCII upper case (a country code, a page's file name, an advertising identifier).
inline std::string lmUppercase(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The text in ASCII lower case (a device family's folder, a language code, a stored flag).
inline std::string lmLowercase(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

class LMConfig {
public:
    static LMConfig& instance();
    // Tests: the next instance() opens the store again (from the current device home and bundle).
    static void resetForTesting();

    std::optional<kit::Url> baseContentAddress() const;
    std::optional<kit::Url> baseAPIAddress() const;
    std::optional<std::string> applicationSDKKey() const;
    std::optional<std::string> applicationAESKey() const;
    std::optional<std::string> bakedContentDirectory() const;
    std::optional<kit::Date> bakedContentDate() const;
    int64_t defaultPageIndex() const;
    int64_t defaultBannerIndex() const;
    static std::string lumoraVersion() { return "1.0.71"; }
    std::vector<std::string> lumoraPages() const;
    std::vector<std::string> allowedUILocalizations() const;

    static std::string configPath();
    static std::optional<std::string> bundleConfigPath();

    kit::Value objectForKey(const std::string& key) const;
    // A null value is ignored; the change stays in memory until synchronize().
    void setObject(const kit::Value& value, const std::string& key);
    // Writes the whole dictionary atomically; a failure is logged and the values stay in memory.
    void synchronize();

    bool isPad() const;
    std::string deviceFamily() const;  // "iPad" or "iPhone"
    std::optional<std::string> applicationBundleVersion() const;
    std::string locale() const;
    // The locale's country in upper case; empty when the locale names none.
    std::optional<std::string> countryCode() const;
    static std::string defaultCountryCode() { return "WW"; }
    // The country page addresses carry: countryCode(), else the default country code.
    std::string addressCountryCode() const;
    std::string language() const;
    std::string proxyLanguageForLanguage(const std::string& language) const;
    static std::string defaultLanguage() { return "en"; }
    // Upper-case UUID; all zeros when the device offers none (tracking off).
    std::string advertisingIdentifier() const;
    std::optional<std::string> serverDetectedCountryCode() const;
    void setServerDetectedCountryCode(const std::optional<std::string>& code);
    bool isDownloadReported() const;
    void setIsDownloadReported(bool reported);

private:
    LMConfig();
    std::optional<std::string> familyCode(const char* key) const;
    std::optional<std::string> stringForKey(const std::string& key) const;

    mutable std::recursive_mutex m_configLock;
    std::optional<kit::Dictionary> m_configDictionary;
};

}  // namespace tunavo
