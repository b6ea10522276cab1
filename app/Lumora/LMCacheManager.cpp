/*
 * Finds or builds the prime cache of a page and remembers it in m_primeCaches, with its ID kept in
 * LMConfig for later runs. A lookup first compares the stored language, version and screen with
 * the current ones, then tries the map, then the stored ID, and last fills a folder from the
 * bundle. setPrimeCache records a cache both in the configuration and in the map, for a lookup
 * here as well as for a caller that promotes its own.
 */
#include "app/Lumora/LMCacheManager.h"

#include "app/Lumora/LMConfig.h"
#include "app/Lumora/LMJSONReader.h"
#include "app/Lumora/LMLumoraInfo.h"
#include "app/Lumora/LMPageExpert.h"
#include "app/Lumora/LMScreenInfo.h"
#include "kit/base/Log.h"
#include "kit/foundation/system/Bundle.h"
#include "kit/foundation/system/FileManager.h"
#include "kit/foundation/system/Sandbox.h"

namespace tunavo {

namespace {

constexpr const char* RootFolder = "LMLumoraCache";

// The dot must come after the last slash, so a dotted folder does not count: in "a.json/b" the dot
// is at 1 and the slash at 6, giving false, while "a/b.json" gives true. The match is
// case-sensitive.
bool hasJSONExtension(const std::string& path) {
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    return dot != std::string::npos && (slash == std::string::npos || dot > slash) &&
           path.substr(dot + 1) == "json";
}

}  // namespace

LMCacheManager& LMCacheManager::instance() {
    // Never destroyed: the wall's thread uses it and may still run while the process exits.
    static auto& manager = *new LMCacheManager;
    return manager;
}

// Only the map is forgotten. Folders and stored IDs stay, so the next lookup goes through the same
// steps as a new run.
void LMCacheManager::resetForTesting() {
    LMCacheManager& manager = instance();
    std::lock_guard lock(manager.m_primeCacheLock);
    manager.m_primeCaches.clear();
}

std::string LMCacheManager::rootCachesDirectory() {
    return kit::Sandbox::join(kit::Sandbox::cachesPath(), RootFolder);
}

void LMCacheManager::eraseAll() {
    const std::string root = rootCachesDirectory();
    // Having no root folder is normal, before the first deployment or after an earlier erase, and
    // is not logged as a failure.
    if (!kit::FileManager::fileExists(root)) return;
    if (auto removed = kit::FileManager::removeItem(root); !removed)
        kit::log("The wall's caches cannot be erased: " + removed.error().toString());
}

// A missing or empty stored value is replaced by the current one and saved. On a first run with
// language "en" this stores and returns "en", so the comparison in eraseWhenBuiltForOtherValues
// finds no difference and nothing is erased.
std::string LMCacheManager::storedValue(const char* key, const std::optional<std::string>& current) {
    LMConfig& config = LMConfig::instance();
    auto stored = config.objectForKey(key).asString();
    if (stored && !stored->empty()) return *stored;
    setStoredValue(key, current);
    return current.value_or("");
}

void LMCacheManager::setStoredValue(const char* key, const std::optional<std::string>& value) {
    // An unknown value must not overwrite the last known one.
    if (!value || value->empty()) return;
    LMConfig& config = LMConfig::instance();
    config.setObject(kit::Value(*value), key);
    config.synchronize();
}

std::string LMCacheManager::storedLanguage() {
    return storedValue(LMConfigKeys::StoredLanguage, LMConfig::instance().language());
}
std::string LMCacheManager::storedApplicationBundleVersion() {
    return storedValue(LMConfigKeys::StoredApplicationBundleVersion,
                       LMConfig::instance().applicationBundleVersion());
}
std::string LMCacheManager::storedScreenInfo() {
    return storedValue(LMConfigKeys::StoredScreenInfo, LMScreenInfo::lm_screenString());
}
void LMCacheManager::setStoredLanguage(const std::optional<std::string>& value) {
    setStoredValue(LMConfigKeys::StoredLanguage, value);
}
void LMCacheManager::setStoredApplicationBundleVersion(const std::optional<std::string>& value) {
    setStoredValue(LMConfigKeys::StoredApplicationBundleVersion, value);
}
void LMCacheManager::setStoredScreenInfo(const std::optional<std::string>& value) {
    setStoredValue(LMConfigKeys::StoredScreenInfo, value);
}

// Any one difference is enough: with "en" stored and "fr" current, the caches go. A second
// eraseAll in the same call finds no root and returns. The stored values are not renewed here;
// primeCacheForKey does that after deploying.
void LMCacheManager::eraseWhenBuiltForOtherValues() {
    const LMConfig& config = LMConfig::instance();
    if (storedLanguage() != config.language()) eraseAll();
    if (storedApplicationBundleVersion() != config.applicationBundleVersion().value_or("")) eraseAll();
    if (storedScreenInfo() != LMScreenInfo::lm_screenString()) eraseAll();
}

std::shared_ptr<LMCache> LMCacheManager::primeCacheForKey(const std::optional<std::string>& page) {
    if (!page) return nullptr;
    std::lock_guard lock(m_primeCacheLock);
    // Has to run before the isEmpty test below, so that a folder just wiped is seen as empty and
    // filled again.
    eraseWhenBuiltForOtherValues();
    if (auto known = m_primeCaches.find(*page); known != m_primeCaches.end()) return known->second;

    // Zero means no prime cache was recorded yet. The new cache then gets ID 1, while a stored 7
    // opens folder "7" again. The raw storedID is kept because the steps below must tell the two
    // cases apart.
    const int64_t storedID =
        LMConfig::instance().objectForKey(LMConfigKeys::PrimeCacheIDPrefix + *page).asInteger().value_or(0);
    auto cache = std::make_shared<LMCache>(*page, storedID == 0 ? 1 : storedID);
    // With storedID 0 this clears even a leftover folder "1", so a half-filled one from an
    // interrupted run is not mixed with the new content. Constructing the cache above touched no
    // disk, so nothing of it is lost.
    cleanTempCachesForKey(*page, storedID);
    // A recorded ID is not enough, since the system may purge the caches folder between runs; an
    // empty cache is filled from the bundle again under the same ID.
    if (storedID != 0 && !cache->isEmpty()) {
        m_primeCaches[*page] = cache;
        return cache;
    }
    deployBakedContentForPage(*page, *cache);
    // Recorded only after the deployment: if a first run stops halfway, the stored ID is still 0
    // and the next run starts over. The call locks m_primeCacheLock again, which works because the
    // mutex is recursive.
    setPrimeCache(cache, page);
    const LMConfig& config = LMConfig::instance();
    setStoredLanguage(config.language());
    setStoredApplicationBundleVersion(config.applicationBundleVersion());
    setStoredScreenInfo(LMScreenInfo::lm_screenString());
    return cache;
}

void LMCacheManager::setPrimeCache(const std::shared_ptr<LMCache>& cache,
                                   const std::optional<std::string>& page) {
    if (!page) return;
    std::lock_guard lock(m_primeCacheLock);
    auto known = m_primeCaches.find(*page);
    // A null cache never replaces a known one, and setting the same object again skips the file
    // write. The comparison is by pointer, not by isSameCache.
    if (!cache || (known != m_primeCaches.end() && known->second == cache)) return;
    LMConfig& config = LMConfig::instance();
    config.setObject(kit::Value(cache->cacheID()), LMConfigKeys::PrimeCacheIDPrefix + *page);
    config.synchronize();
    // The replaced cache's folder is not deleted here, so whoever still holds its shared_ptr can
    // go on reading it.
    m_primeCaches[*page] = cache;
}

void LMCacheManager::cleanTempCachesForKey(const std::string& page, int64_t primeID) {
    const std::string folder = kit::Sandbox::join(rootCachesDirectory(), page);
    auto entries = kit::FileManager::contentsOfDirectory(folder);
    if (!entries) return;
    for (const std::string& entry : *entries) {
        // Names are compared as text: with primeID 7 the entry "7" stays and "8" goes. With
        // primeID 0 no entry is kept.
        if (primeID != 0 && entry == std::to_string(primeID)) continue;
        if (auto removed = kit::FileManager::removeItem(kit::Sandbox::join(folder, entry)); !removed)
            kit::log("The wall's old cache cannot be removed: " + removed.error().toString());
    }
}

// Baked files are named as cache items already; the page document (never encrypted) gives the page's
// items. Only a JSON object is a page document: anything else leaves the cache with the files alone.
void LMCacheManager::deployBakedContentForPage(const std::string& page, LMCache& cache) {
    const LMConfig& config = LMConfig::instance();
    auto bakedName = config.bakedContentDirectory();
    if (!bakedName) return;
    auto bakedRoot = kit::Bundle::main()->pathForResource(*bakedName);
    if (!bakedRoot) return;
    // The family is lower-cased for the path, so a page "main" on an iPad is looked up in
    // "ipad/main" under the baked root.
    const std::string folder =
        kit::Sandbox::join(kit::Sandbox::join(*bakedRoot, lmLowercase(config.deviceFamily())), page);
    const auto date = config.bakedContentDate();
    const std::string target = cache.cacheDirectory();
    if (auto items = kit::FileManager::subpathsOfDirectory(folder)) {
        for (const std::string& item : *items) {
            // JSON files are page documents, read further down, not cache items.
            if (hasJSONExtension(item)) continue;
            const std::string from = kit::Sandbox::join(folder, item);
            const std::string to = kit::Sandbox::join(target, item);
            bool isDirectory = false;
            kit::FileManager::fileExists(from, isDirectory);
            // A directory is made rather than copied, so each file listed inside it still passes
            // the checks of this loop on its own.
            if (isDirectory) {
                kit::FileManager::createDirectory(to, true);
                continue;
            }
            // An item already in the cache is kept, with its date.
            if (kit::FileManager::fileExists(to)) continue;
            if (auto copied = kit::FileManager::copyItem(from, to); !copied) {
                kit::log("A baked file of the wall cannot be copied: " + copied.error().toString());
                continue;
            }
            // This is the date cacheDateForResourceWithURL will report for the copied item.
            if (date) kit::FileManager::setModificationDate(to, *date);
        }
    }

    const LMPageExpert& expert = LMPageExpert::instance();
    // The page's own document is tried first, and the default one when that file does not exist.
    // If neither can be read, the files copied above still serve.
    std::string document = kit::Sandbox::join(folder, expert.bakedJSONForPage(page).value_or(""));
    if (!kit::FileManager::fileExists(document))
        document = kit::Sandbox::join(folder, expert.defaultBakedJSONForPage(page).value_or(""));
    auto bytes = kit::FileManager::readFile(document);
    if (!bytes) return;
    auto parsed = LMJSONReader::lm_JSONObjectWithMutableData(*bytes);
    if (!parsed || !*parsed || (*parsed)->type() != kit::Value::Type::Map) {
        kit::log("The baked page document of " + page + " is not a JSON object; only its files are used");
        return;
    }
    const kit::Value& root = **parsed;
    // An HTML page is kept as its raw text under the page's internal "html" address; it has no
    // banners or info to archive, so the work ends here.
    if (const std::string* html = root["html"].string()) {
        if (auto url = expert.internalURLForPage(page, "html"))
            cache.addResourceToCachedContentWithURL(*url, kit::Data(html->begin(), html->end()),
                                                    std::nullopt);
        return;
    }
    auto info = LMLumoraInfo::infoIn(LMLumoraInfo::lumoraInfoFromSource(root));
    if (!info || !info->pageNumber()) return;
    kit::Array chosen;
    // One banner per group is archived, the last one. back() requires that prepareBanners()
    // returns no empty group.
    for (const LMBannerGroup& group : info->prepareBanners())
        chosen.push_back(LMDataObject::plainValue(kit::Value(group.back())));
    if (auto url = expert.internalURLForPage(page, "banners"))
        cache.addArchivedValue(*url, kit::Value(chosen));
    if (auto url = expert.internalURLForPage(page, "lumoraInfo"))
        cache.addArchivedValue(*url, LMDataObject::plainValue(kit::Value(info)));
}

void LMCacheManager::dropUnreadableItem(LMCache& cache, const kit::Url& url) {
    std::lock_guard lock(m_primeCacheLock);
    kit::logf("Lumora framework: the cached %s of page %s cannot be read; it is dropped with the page's date",
              url.absoluteString().c_str(), cache.cacheKey().c_str());
    cache.removeCachedResourceForURL(url);
    // The page's document is found by the cache key, which is the page's name. Without an address
    // for it, only the item itself is dropped.
    if (auto document = LMPageExpert::instance().externalURLForPage(cache.cacheKey()))
        cache.removeCachedResourceForURL(*document);
}

}  // namespace tunavo
