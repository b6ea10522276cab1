// Which cache is each page's prime cache (the one screens read): made on a page's first use from the
// content baked into the bundle, promoted from a finished update, and all wiped when the language, the
// application's version or the screen differs from what the caches were built for. One instance per
// process; any thread: one recursive lock makes the lookup, the erase check, the baked deployment and the
// promotion atomic.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/Lumora/LMCache.h"

namespace tunavo {

class LMCacheManager {
public:
    static LMCacheManager& instance();
    // Tests: forgets this run's prime caches.
    static void resetForTesting();

    std::shared_ptr<LMCache> primeCacheForKey(const std::optional<std::string>& page);
    void setPrimeCache(const std::shared_ptr<LMCache>& cache, const std::optional<std::string>& page);
    void eraseAll();
    static std::string rootCachesDirectory();

    std::string storedLanguage();
    std::string storedApplicationBundleVersion();
    std::string storedScreenInfo();
    void setStoredLanguage(const std::optional<std::string>& value);
    void setStoredApplicationBundleVersion(const std::optional<std::string>& value);
    void setStoredScreenInfo(const std::optional<std::string>& value);

    // An item of a page's cache that a screen cannot read (a garbled archive, a picture that does not
    // decode or is gone) is removed together with the page's document, whose date the next update would
    // send: that update then gets the page anew instead of "not modified" and fetches every file the cache
    // lacks, so the damage lasts until the next update, not until the caches are erased.
    void dropUnreadableItem(LMCache& cache, const kit::Url& url);

    void cleanTempCachesForKey(const std::string& page, int64_t primeID);
    void deployBakedContentForPage(const std::string& page, LMCache& cache);

private:
    LMCacheManager() = default;
    std::string storedValue(const char* key, const std::optional<std::string>& current);
    void setStoredValue(const char* key, const std::optional<std::string>& value);
    void eraseWhenBuiltForOtherValues();

    std::recursive_mutex m_primeCacheLock;
    std::map<std::string, std::shared_ptr<LMCache>> m_primeCaches;
};

}  // namespace tunavo
