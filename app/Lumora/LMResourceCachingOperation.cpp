/*
 * Takes a resource from a local cache or has it downloaded, and puts the result in m_cache. The
 * start method either ends at once on a local copy or hands over to the base class. On the
 * download path makeURLRequest adds the prime copy's date, a 304 answer links that copy, and a
 * received body goes to storeBodyAndFinish. m_wasUsedCached is set before finishing, so it can be
 * read once the result arrives.
 */
#include "app/Lumora/LMResourceCachingOperation.h"

namespace tunavo {

LMResourceCachingOperation::LMResourceCachingOperation(kit::Url url, std::shared_ptr<LMCache> cache,
                                                       std::shared_ptr<LMCache> primeCache)
    : m_url(std::move(url)), m_cache(std::move(cache)), m_primeCache(std::move(primeCache)) {}

void LMResourceCachingOperation::start() {
    std::lock_guard guard(lock());
    // An operation already cancelled, running or finished must not touch the caches; the base
    // class deals with such a start.
    if (isCancelled() || isExecuting() || isFinished()) {
        startBase();
        return;
    }
    const bool inCache = m_cache->isCachedResourcePresentForURL(m_url);
    const bool inPrime = m_primeCache && m_primeCache->isCachedResourcePresentForURL(m_url);
    if ((!inCache && !inPrime) || checkLastModifiedDate()) {
        // Drops a copy left in the target cache, so that a download that fails does not leave the
        // old file there as if it were new.
        m_cache->removeCachedResourceForURL(m_url);
        startBase();
        return;
    }
    m_wasUsedCached = true;
    if (!inCache) m_primeCache->shareCachedResourceWithURL(m_url, *m_cache);
    finishOperationWithResult({});
}

std::optional<kit::HttpRequest> LMResourceCachingOperation::makeURLRequest() {
    auto request = LMLumoraOperation::makeURLRequest();
    // The date goes out only while a prime copy exists, since a 304 brings no body and needs that
    // copy to stand in.
    if (request && m_primeCache && m_primeCache->isCachedResourcePresentForURL(m_url)) {
        if (auto date = m_primeCache->cacheDateForResourceWithURL(m_url))
            request->setHeaderField("If-Modified-Since", lmHTTPDateString(*date));
    }
    return request;
}

// Returns true when the operation has ended on the prime copy. The base handler runs before this,
// and the isExecuting test keeps an operation that is no longer running from being finished again.
bool LMResourceCachingOperation::useCachedCopyOn304(const kit::HttpResponse& response) {
    if (!isExecuting() || response.statusCode() != 304) return false;
    if (!m_primeCache || !m_primeCache->isCachedResourcePresentForURL(m_url)) return false;
    m_wasUsedCached = true;
    m_primeCache->shareCachedResourceWithURL(m_url, *m_cache);
    finishOperationWithResult({});
    return true;
}

void LMResourceCachingOperation::connectionDidReceiveResponse(kit::UrlConnection& connection,
                                                              const kit::HttpResponse& response) {
    std::lock_guard guard(lock());
    if (!isCurrentConnection(connection)) return;
    LMLumoraOperation::connectionDidReceiveResponse(connection, response);
    useCachedCopyOn304(response);
}

void LMResourceCachingOperation::processData(const kit::Data& data) {
    storeBodyAndFinish(data);
}

void LMResourceCachingOperation::storeBodyAndFinish(const kit::Data& data) {
    auto response = urlResponse();
    m_cache->addResourceToCachedContentWithURL(m_url, data,
                                               response ? lmLastModifiedDate(*response) : std::nullopt);
    completeDataProcessWithResult({}, std::nullopt);
}

}  // namespace tunavo
