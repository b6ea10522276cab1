// Fetches one URL into an update's temporary cache, taking the file from the page's prime cache instead
// when it is there (as a hard link): without asking the server, or after the server answered 304 to the
// prime copy's date when checkLastModifiedDate is on. Runs on the agent's queue and the wall's network
// thread like every operation of the wall.
#pragma once

#include <memory>

#include "app/Lumora/LMCache.h"
#include "app/Lumora/LMLumoraOperation.h"

namespace tunavo {

class LMResourceCachingOperation : public LMLumoraOperation {
public:
    static std::shared_ptr<LMResourceCachingOperation> create(kit::Url url, std::shared_ptr<LMCache> cache,
                                                              std::shared_ptr<LMCache> primeCache) {
        return makeOperation<LMResourceCachingOperation>(std::move(url), std::move(cache),
                                                         std::move(primeCache));
    }

    void start() override;
    std::optional<kit::Url> constructURL() override { return m_url; }
    std::optional<kit::HttpRequest> makeURLRequest() override;
    void connectionDidReceiveResponse(kit::UrlConnection& connection,
                                      const kit::HttpResponse& response) override;
    // Stores the body under the URL with the response's "Last-Modified" date, then finishes.
    void processData(const kit::Data& data) override;

    const kit::Url& url() const { return m_url; }
    const std::shared_ptr<LMCache>& cache() const { return m_cache; }
    const std::shared_ptr<LMCache>& primeCache() const { return m_primeCache; }
    virtual bool checkLastModifiedDate() const { return m_checkLastModifiedDate; }
    virtual void setCheckLastModifiedDate(bool check) { m_checkLastModifiedDate = check; }
    bool wasUsedCached() const { return m_wasUsedCached; }

protected:
    friend class LMLumoraOperation;
    LMResourceCachingOperation(kit::Url url, std::shared_ptr<LMCache> cache,
                               std::shared_ptr<LMCache> primeCache);

    void storeBodyAndFinish(const kit::Data& data);
    // Whether the response callback may go on: the operation still runs and did not end on the prime copy.
    bool useCachedCopyOn304(const kit::HttpResponse& response);

    std::atomic<bool> m_wasUsedCached{false};

private:
    kit::Url m_url;
    std::shared_ptr<LMCache> m_cache;
    std::shared_ptr<LMCache> m_primeCache;
    bool m_checkLastModifiedDate = false;
};

}  // namespace tunavo
