// One cache folder of one page: root / page name / cache ID, each item a file named by the SHA-256 of its
// URL. Every write is atomic (a new file, then a rename), because items are hard links shared with the
// page's other caches: writing in place would change the prime cache's copy too. The folder is fixed at
// construction. No lock: a temporary cache is written only by its update, a prime cache only read.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "kit/foundation/data/Date.h"
#include "kit/foundation/data/Value.h"
#include "kit/foundation/system/Url.h"

namespace tunavo {

class LMCache {
public:
    LMCache(std::string cacheKey, int64_t cacheID);

    // The folder, made (with its parents) when missing.
    const std::string& cacheDirectory() const;
    bool isEmpty() const;
    std::string cachePathForURL(const kit::Url& url) const;
    bool isCachedResourcePresentForURL(const kit::Url& url) const;
    std::optional<kit::Date> cacheDateForResourceWithURL(const kit::Url& url) const;
    std::optional<kit::Data> cachedResourceDataForURL(const kit::Url& url) const;
    // Writes atomically; with a date, the file's modification date becomes it.
    void addResourceToCachedContentWithURL(const kit::Url& url, const kit::Data& data,
                                           const std::optional<kit::Date>& date);
    void removeCachedResourceForURL(const kit::Url& url);
    // A hard link in the other cache to this cache's file; nothing when this cache lacks the file or the
    // other already has one.
    void shareCachedResourceWithURL(const kit::Url& url, const LMCache& other) const;
    void erase();

    // Keyed archives of items ("files", "banners", "badges", "lumoraInfo"). Null when the item is absent or
    // cannot be read; `unreadable` (when given) tells the second from the first.
    void addArchivedValue(const kit::Url& url, const kit::Value& value);
    kit::Value archivedValueForURL(const kit::Url& url, bool* unreadable = nullptr) const;

    static std::string sha256HashFromString(const std::string& text);

    const std::string& cacheKey() const { return m_cacheKey; }
    int64_t cacheID() const { return m_cacheID; }
    bool isSameCache(const LMCache& other) const {
        return m_cacheKey == other.m_cacheKey && m_cacheID == other.m_cacheID;
    }

private:
    std::string m_cacheKey;
    int64_t m_cacheID;
    std::string m_cacheDirectory;
};

}  // namespace tunavo
