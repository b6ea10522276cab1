/*
 * Loads the wall's settings into one dictionary and answers typed questions about them and about
 * the device. Most settings getters go through objectForKey and convert the value or fall back to
 * a default, while device getters ask kit::Device or the bundle on each call. Changes go through
 * setObject and reach the disk only with synchronize, so a caller that wants them kept needs both.
 * The download flag takes another path: it lives in the keychain under the SDK key.
 */
#include "app/Lumora/LMConfig.h"

#include "kit/base/Log.h"
#include "kit/foundation/data/PropertyList.h"
#include "kit/foundation/system/Bundle.h"
#include "kit/foundation/system/Device.h"
#include "kit/foundation/system/FileManager.h"
#include "kit/foundation/system/Keychain.h"
#include "kit/foundation/system/Sandbox.h"

namespace tunavo {

namespace {

constexpr const char* ZeroUUID = "00000000-0000-0000-0000-000000000000";

std::mutex& instanceMutex() {
    static auto& mutex = *new std::mutex;  // never destroyed: the wall's thread may run during exit
    return mutex;
}

std::unique_ptr<LMConfig>& instanceSlot() {
    static auto& slot = *new std::unique_ptr<LMConfig>;  // never destroyed, as above
    return slot;
}

std::optional<kit::Url> urlFromString(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return kit::Url::parse(*text);
}

// Items that are not strings are skipped, so ["a", 3, "b"] gives two entries and positions may
// shift. A value that is not an array gives an empty list.
std::vector<std::string> strings(const kit::Value& value) {
    std::vector<std::string> result;
    if (const kit::Array* items = value.array()) {
        for (const kit::Value& item : *items) {
            if (const std::string* text = item.string()) result.push_back(*text);
        }
    }
    return result;
}

}  // namespace

LMConfig& LMConfig::instance() {
    // The lock is held while the object is built, so two threads cannot both create it. The mutex
    // is not recursive: the constructor must not call instance(), or it would deadlock.
    std::lock_guard lock(instanceMutex());
    auto& slot = instanceSlot();
    if (!slot) slot.reset(new LMConfig());
    return *slot;
}

void LMConfig::resetForTesting() {
    std::lock_guard lock(instanceMutex());
    // Destroys the object, so a reference taken from instance() earlier must not be used
    // afterwards.
    instanceSlot().reset();
}

// The bundle's file is read only while no copy exists: later runs keep their first settings and state.
LMConfig::LMConfig() {
    const std::string path = configPath();
    if (!kit::FileManager::fileExists(path)) {
        if (auto bundled = bundleConfigPath()) {
            // The copy needs its parent folder, which may not exist yet.
            kit::FileManager::createDirectory(kit::Sandbox::libraryPath(), true);
            if (auto copied = kit::FileManager::copyItem(*bundled, path); !copied)
                kit::log("The wall's configuration cannot be copied: " + copied.error().toString());
        }
    }
    auto read = kit::PropertyList::readFile(path);
    // Without a readable dictionary the member stays unset: lookups give null, and setObject and
    // synchronize do nothing. A damaged file is therefore not overwritten with a nearly empty one.
    if (read && read->dictionary()) {
        m_configDictionary = *read->dictionary();
    } else if (kit::FileManager::fileExists(path)) {
        kit::log("The wall's configuration cannot be read: " +
                 (read ? std::string("its root is not a dictionary") : read.error().toString()));
    }
}

std::string LMConfig::configPath() {
    return kit::Sandbox::join(kit::Sandbox::libraryPath(), LMConfigKeys::FileName);
}

std::optional<std::string> LMConfig::bundleConfigPath() {
    return kit::Bundle::main()->pathForResource("Lumora-Config", "plist");
}

kit::Value LMConfig::objectForKey(const std::string& key) const {
    std::lock_guard lock(m_configLock);
    if (!m_configDictionary) return {};
    auto found = m_configDictionary->find(key);
    // Returned by value, so the caller holds no reference into the dictionary once the lock is
    // released. A missing key and an unread configuration both look like null.
    return found == m_configDictionary->end() ? kit::Value() : found->second;
}

void LMConfig::setObject(const kit::Value& value, const std::string& key) {
    if (value.isNull()) return;
    std::lock_guard lock(m_configLock);
    // Without a loaded dictionary the value is dropped, not kept for later.
    if (m_configDictionary) (*m_configDictionary)[key] = value;
}

void LMConfig::synchronize() {
    std::lock_guard lock(m_configLock);
    if (!m_configDictionary) return;
    // Encoding comes before any file access, so a value that cannot be encoded leaves the old file
    // whole. The lock covers both steps, so the file matches one state of the dictionary.
    auto bytes = kit::PropertyList::write(kit::Value(*m_configDictionary), kit::PropertyList::Format::Xml);
    if (!bytes) {
        kit::log("The wall's configuration cannot be written: " + bytes.error().toString());
        return;
    }
    if (auto written = kit::FileManager::writeAtomically(configPath(), *bytes); !written)
        kit::log("The wall's configuration cannot be written: " + written.error().toString());
}

std::optional<std::string> LMConfig::stringForKey(const std::string& key) const {
    return objectForKey(key).asString();
}

std::optional<kit::Url> LMConfig::baseContentAddress() const {
    return urlFromString(stringForKey(LMConfigKeys::BaseContentAddress));
}

std::optional<kit::Url> LMConfig::baseAPIAddress() const {
    return urlFromString(stringForKey(LMConfigKeys::BaseAPIAddress));
}

std::optional<std::string> LMConfig::familyCode(const char* key) const {
    // The codes are nested by family: on an iPad the SDK key is at LMApplicationCodes, "iPad",
    // LMApplicationSDKKey.
    return objectForKey(LMConfigKeys::ApplicationCodes)[deviceFamily()][key].asString();
}

std::optional<std::string> LMConfig::applicationSDKKey() const {
    return familyCode(LMConfigKeys::ApplicationSDKKey);
}

std::optional<std::string> LMConfig::applicationAESKey() const {
    return familyCode(LMConfigKeys::ApplicationAESKey);
}

std::optional<std::string> LMConfig::bakedContentDirectory() const {
    return stringForKey(LMConfigKeys::BakedContentDirectory);
}

std::optional<kit::Date> LMConfig::bakedContentDate() const {
    return objectForKey(LMConfigKeys::BakedContentDate).date();
}

// An index outside the page list becomes 0: with three pages 2 stays, while 3 and -1 give 0. With
// no pages the result is 0 as well, so check the list before indexing with it.
int64_t LMConfig::defaultPageIndex() const {
    const int64_t index = objectForKey(LMConfigKeys::DefaultPageIndex).asInteger().value_or(0);
    return index < 0 || index >= static_cast<int64_t>(lumoraPages().size()) ? 0 : index;
}

// Only the lower bound is checked, as the banner count is not known here; the caller must check
// the upper one.
int64_t LMConfig::defaultBannerIndex() const {
    const int64_t index = objectForKey(LMConfigKeys::DefaultBannerIndex).asInteger().value_or(0);
    return index < 0 ? 0 : index;
}

std::vector<std::string> LMConfig::lumoraPages() const {
    return strings(objectForKey(LMConfigKeys::Pages));
}

std::vector<std::string> LMConfig::allowedUILocalizations() const {
    return strings(objectForKey(LMConfigKeys::AllowedUILocalizations));
}

bool LMConfig::isPad() const {
    return kit::Device::current().idiom() == kit::InterfaceIdiom::Pad;
}

std::string LMConfig::deviceFamily() const {
    // The exact spelling matters, because familyCode uses it as a dictionary key.
    return isPad() ? "iPad" : "iPhone";
}

std::optional<std::string> LMConfig::applicationBundleVersion() const {
    return kit::Bundle::main()->shortVersion();
}

std::string LMConfig::locale() const {
    std::string identifier = kit::Device::current().localeIdentifier();
    // Callers get a usable identifier even when the device reports none.
    return identifier.empty() ? "en_US" : identifier;
}

std::optional<std::string> LMConfig::countryCode() const {
    std::string region = kit::Device::current().regionCode();
    // Null lets a caller tell "no country" from a real one; addressCountryCode replaces it with
    // "WW".
    if (region.empty()) return std::nullopt;
    return lmUppercase(std::move(region));
}

std::string LMConfig::addressCountryCode() const {
    return countryCode().value_or(defaultCountryCode());
}

std::string LMConfig::language() const {
    const auto languages = kit::Device::current().preferredLanguages();
    if (languages.empty()) return defaultLanguage();
    const std::string& first = languages.front();
    // Tested before the cut to two letters, which would make both Chinese scripts "zh". So
    // "zh-Hant-TW" gives "zt", "zh-Hans-CN" gives "zh" and "en-GB" gives "en". The cache manager
    // compares this result with the stored language, so changing the mapping wipes caches built
    // under the old code.
    if (first.rfind("zh-Hant", 0) == 0) return "zt";
    return lmLowercase(first.substr(0, 2));
}

std::string LMConfig::proxyLanguageForLanguage(const std::string& /*language*/) const {
    // The argument is ignored: the proxy is the default language for every input.
    return defaultLanguage();
}

std::string LMConfig::advertisingIdentifier() const {
    auto identifier = kit::Device::current().advertisingIdentifier();
    return identifier ? lmUppercase(*identifier) : std::string(ZeroUUID);
}

std::optional<std::string> LMConfig::serverDetectedCountryCode() const {
    auto stored = stringForKey(LMConfigKeys::ServerDetectedCountryCode);
    // A stored "XX" is treated like no answer, and the device's own country is used, which may
    // itself be null.
    if (!stored || stored->empty() || *stored == "XX") return countryCode();
    return stored;
}

void LMConfig::setServerDetectedCountryCode(const std::optional<std::string>& code) {
    if (!code || code->empty()) return;
    // Held across both calls so no other thread changes the dictionary between the change and its
    // write. Both lock again, which the recursive mutex allows.
    std::lock_guard lock(m_configLock);
    setObject(kit::Value(*code), LMConfigKeys::ServerDetectedCountryCode);
    synchronize();
}

bool LMConfig::isDownloadReported() const {
    auto service = applicationSDKKey();
    // Without an SDK key there is no keychain service to ask, so the download counts as not
    // reported.
    if (!service) return false;
    auto stored = kit::Keychain::stringForKey(*service, LMConfigKeys::DownloadReported);
    // setIsDownloadReported writes "1" or "0"; "yes" and "true" are also accepted in any letter
    // case. Other text, or no entry, means false.
    return stored && (*stored == "1" || lmLowercase(*stored) == "yes" || lmLowercase(*stored) == "true");
}

void LMConfig::setIsDownloadReported(bool reported) {
    auto service = applicationSDKKey();
    if (!service) {
        kit::log("The wall's download flag cannot be kept: the configuration has no SDK key");
        return;
    }
    // The caller gets no sign of a failure beyond the log, and isDownloadReported goes on
    // answering from what the keychain holds.
    if (auto stored =
            kit::Keychain::setString(reported ? "1" : "0", *service, LMConfigKeys::DownloadReported);
        !stored)
        kit::log("The wall's download flag cannot be kept: " + stored.error().toString());
}

}  // namespace tunavo
