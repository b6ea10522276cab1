/*
 * Stores items as files and finds them again by URL. The methods that take a URL turn it into a
 * path through cachePathForURL, which asks cacheDirectory for the folder, so even a query makes a
 * missing folder. Raw bytes pass through addResourceToCachedContentWithURL and
 * cachedResourceDataForURL, and the archived values are layered on that pair. A failed write is
 * logged, not reported to the caller.
 */
#include "app/Lumora/LMCache.h"

#include "app/Lumora/LMCacheManager.h"
#include "kit/base/Log.h"
#include "kit/crypto/Sha256.h"
#include "kit/foundation/data/KeyedArchiver.h"
#include "kit/foundation/data/KeyedUnarchiver.h"
#include "kit/foundation/system/FileManager.h"
#include "kit/foundation/system/Sandbox.h"

namespace tunavo {

namespace {

// `what` completes the sentence "cannot ...", so it must be a bare verb phrase such as "write an
// item".
void logFailure(const char* what, const kit::ErrorOr<void>& result) {
    if (!result) kit::log(std::string("The wall's cache cannot ") + what + ": " + result.error().toString());
}

}  // namespace

LMCache::LMCache(std::string cacheKey, int64_t cacheID)
    : m_cacheKey(std::move(cacheKey)),
      m_cacheID(cacheID),
      m_cacheDirectory(kit::Sandbox::join(
          kit::Sandbox::join(LMCacheManager::rootCachesDirectory(), m_cacheKey), std::to_string(m_cacheID))) {
}

const std::string& LMCache::cacheDirectory() const {
    bool isDirectory = false;
    if (!kit::FileManager::fileExists(m_cacheDirectory, isDirectory) || !isDirectory) {
        // A plain file in the folder's place has to go first, since a directory cannot be made
        // under a name already taken.
        if (kit::FileManager::fileExists(m_cacheDirectory)) kit::FileManager::removeItem(m_cacheDirectory);
        logFailure("make its folder", kit::FileManager::createDirectory(m_cacheDirectory, true));
    }
    return m_cacheDirectory;
}

bool LMCache::isEmpty() const {
    // A folder that cannot be listed counts as empty, which makes the manager deploy the baked
    // content again.
    auto entries = kit::FileManager::contentsOfDirectory(cacheDirectory());
    return !entries || entries->empty();
}

std::string LMCache::sha256HashFromString(const std::string& text) {
    // The digest is 64 hex characters whatever the URL's length, so slashes and queries in a URL
    // cannot disturb the path.
    return kit::crypto::Sha256::hexDigest(text);
}

std::string LMCache::cachePathForURL(const kit::Url& url) const {
    return kit::Sandbox::join(cacheDirectory(), sha256HashFromString(url.absoluteString()));
}

bool LMCache::isCachedResourcePresentForURL(const kit::Url& url) const {
    return kit::FileManager::fileExists(cachePathForURL(url));
}

std::optional<kit::Date> LMCache::cacheDateForResourceWithURL(const kit::Url& url) const {
    auto attributes = kit::FileManager::attributesOfItem(cachePathForURL(url));
    if (!attributes) return std::nullopt;
    return attributes->modificationDate;
}

std::optional<kit::Data> LMCache::cachedResourceDataForURL(const kit::Url& url) const {
    auto bytes = kit::FileManager::readFile(cachePathForURL(url));
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

void LMCache::addResourceToCachedContentWithURL(const kit::Url& url, const kit::Data& data,
                                                const std::optional<kit::Date>& date) {
    const std::string path = cachePathForURL(url);
    auto written = kit::FileManager::writeAtomically(path, data);
    logFailure("write an item", written);
    // The date follows the write because the write puts a new file in place. Dated earlier, the
    // old file would change, and with it any cache linked to it; after a failed write the old file
    // keeps its date.
    if (written && date) logFailure("date an item", kit::FileManager::setModificationDate(path, *date));
}

void LMCache::removeCachedResourceForURL(const kit::Url& url) {
    const std::string path = cachePathForURL(url);
    // Only this cache's name for the file goes; a hard link in another cache still holds the
    // content.
    if (kit::FileManager::fileExists(path)) logFailure("remove an item", kit::FileManager::removeItem(path));
}

void LMCache::shareCachedResourceWithURL(const kit::Url& url, const LMCache& other) const {
    const std::string from = cachePathForURL(url);
    const std::string to = other.cachePathForURL(url);
    // The file has the same name in both folders, as the name depends on the URL alone. An item
    // the other cache already has wins over this one.
    if (!kit::FileManager::fileExists(from) || kit::FileManager::fileExists(to)) return;
    logFailure("share an item", kit::FileManager::linkItem(from, to));
}

void LMCache::erase() {
    // Uses the member, not cacheDirectory(), which would make the folder only to delete it. The
    // object stays usable: the next access makes the folder anew.
    if (kit::FileManager::fileExists(m_cacheDirectory))
        logFailure("be erased", kit::FileManager::removeItem(m_cacheDirectory));
}

void LMCache::addArchivedValue(const kit::Url& url, const kit::Value& value) {
    auto bytes = kit::KeyedArchiver::archivedData(value);
    // Returning before the write leaves an earlier item under this URL as it was.
    if (!bytes) {
        kit::log("The wall's cache cannot archive an item: " + bytes.error().toString());
        return;
    }
    addResourceToCachedContentWithURL(url, *bytes, std::nullopt);
}

kit::Value LMCache::archivedValueForURL(const kit::Url& url, bool* unreadable) const {
    // Cleared first, so a true left from the caller's previous call cannot survive an absent item.
    if (unreadable) *unreadable = false;
    auto bytes = cachedResourceDataForURL(url);
    if (!bytes) return {};
    auto value = kit::KeyedUnarchiver::unarchive(*bytes);
    if (!value) {
        kit::log("The wall's cache holds an unreadable item: " + value.error().toString());
        if (unreadable) *unreadable = true;
        return {};
    }
    return *value;
}

}  // namespace tunavo
