#include "app/Lumora/Screens/LMBannerImageProvider.h"

#include "app/Lumora/LMBannerTools.h"
#include "app/Lumora/LMCache.h"
#include "app/Lumora/LMCacheManager.h"
#include "kit/foundation/loop/Queues.h"
#include "kit/foundation/system/FileManager.h"
#include "kit/foundation/system/Url.h"

namespace tunavo {

namespace {

// Reads one banner file on the provider's queue; the picture itself is made on the main queue, where
// images live.
class LMLoadingOperation : public kit::Operation {
public:
    explicit LMLoadingOperation(std::function<void()> work) : m_work(std::move(work)) {}
    void main() override { m_work(); }

private:
    std::function<void()> m_work;
};

}  // namespace

LMBannerImageProvider::LMBannerImageProvider(std::shared_ptr<LMCache> contentCache)
    : m_contentCache(std::move(contentCache)) {
    m_loadingQueue.setMaxConcurrentOperationCount(1);
}

void LMBannerImageProvider::provideImageWithURL(const std::string& address, Delivery block) {
    auto url = kit::Url::parse(address);
    if (!url || !m_contentCache) {
        kit::MainQueue::async([block = std::move(block)] { block(nullptr); });
        return;
    }
    const std::string path = m_contentCache->cachePathForURL(*url);
    {
        std::lock_guard<std::mutex> lock(m_loadingLock);
        auto& waiting = m_loadingOpsRegistry[path];
        waiting.push_back(std::move(block));
        // A load of this file is under way: this request shares it.
        if (waiting.size() > 1) return;
    }
    std::weak_ptr<LMBannerImageProvider> weakSelf = shared_from_this();
    m_loadingQueue.addOperation(std::make_shared<LMLoadingOperation>([weakSelf, path, url = *url] {
        // The file is touched once here so that the main queue's decoding finds it in the page cache.
        (void)kit::FileManager::fileExists(path);
        kit::MainQueue::async([weakSelf, path, url] {
            if (auto self = weakSelf.lock()) self->deliver(path, url);
        });
    }));
}

void LMBannerImageProvider::deliver(const std::string& path, const kit::Url& url) {
    ++m_decodingCount;
    auto image = LMBannerTools::lmCompleteBannerImageWithPath(path);
    // A picture the update stored that is gone or does not decode is fetched again by the next update.
    if (!image) LMCacheManager::instance().dropUnreadableItem(*m_contentCache, url);
    std::vector<Delivery> waiting;
    {
        std::lock_guard<std::mutex> lock(m_loadingLock);
        waiting = std::move(m_loadingOpsRegistry[path]);
        m_loadingOpsRegistry.erase(path);
    }
    for (auto& block : waiting) block(image);
}

}  // namespace tunavo
