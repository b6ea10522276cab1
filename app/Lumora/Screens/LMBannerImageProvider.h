// Banner pictures for the carousel, from the page's prime cache only (the content update downloaded them):
// the file is read on the provider's own queue, one file at a time, and decoded once on the main queue;
// requests for a file still loading share that load. Results reach the caller on the main queue; a
// provider that is gone delivers nothing. A picture that is gone or does not decode is dropped from the
// cache with the page's date, so that the next update fetches it again. Requests on the main thread.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kit/foundation/loop/OperationQueue.h"
#include "kit/foundation/system/Url.h"
#include "kit/ui/Image.h"

namespace tunavo {

class LMCache;

class LMBannerImageProvider : public std::enable_shared_from_this<LMBannerImageProvider> {
public:
    using Delivery = std::function<void(std::shared_ptr<kit::ui::Image>)>;
    explicit LMBannerImageProvider(std::shared_ptr<LMCache> contentCache);

    void provideImageWithURL(const std::string& address, Delivery block);
    // Tests: how many files were decoded.
    int decodingCount() const { return m_decodingCount; }

private:
    void deliver(const std::string& path, const kit::Url& url);

    std::shared_ptr<LMCache> m_contentCache;
    kit::OperationQueue m_loadingQueue{"LMBannerImageProvider.loading"};
    std::mutex m_loadingLock;
    // File path to the deliveries waiting for it.
    std::map<std::string, std::vector<Delivery>> m_loadingOpsRegistry;
    int m_decodingCount = 0;
};

}  // namespace tunavo
