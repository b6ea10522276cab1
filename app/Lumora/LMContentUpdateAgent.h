// One content update of every configured page, one page after another: the page document into a fresh
// temporary cache (asking the server whether it changed), then, when it changed, the page's files (at
// most 2 at a time) and one image per banner group (one at a time, the group's next candidate after a
// failure); once all arrived the temporary cache becomes the page's prime cache and the page is announced.
// A failed attempt is repeated, up to 3 per page; the old content stays meanwhile. Every operation carries
// its attempt, and reports of an attempt already given up are ignored. Started on the main thread; every
// later step runs on the wall's network thread, under the agent's lock and outside every operation's lock
// (the agent takes operations' locks under its own, never its own under an operation's). Delegate calls on
// the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/Lumora/LMCache.h"
#include "app/Lumora/LMLumoraInfo.h"
#include "app/Lumora/LMPageDownloadOperation.h"
#include "kit/base/Weak.h"
#include "kit/foundation/loop/OperationQueue.h"
#include "kit/ui/Application.h"

namespace tunavo {

class LMContentUpdateAgent;

class ILMContentUpdateAgentDelegate {
public:
    virtual ~ILMContentUpdateAgentDelegate() = default;
    virtual void contentAgentWillStartUpdating(LMContentUpdateAgent&) {}
    virtual void contentAgentDidFinishUpdating(LMContentUpdateAgent&) {}
};

inline constexpr const char* LMLumoraPageWasUpdatedNotification = "LMLumoraPageWasUpdatedNotification";
inline constexpr const char* LMLumoraPageKey = "LMLumoraPage";
inline constexpr int LMPageAttempts = 3;

class LMContentUpdateAgent final : public ILMWebserviceOperationDelegate,
                                   public ILMPageDownloadOperationDelegate,
                                   public std::enable_shared_from_this<LMContentUpdateAgent> {
public:
    static std::shared_ptr<LMContentUpdateAgent> create() {
        return std::shared_ptr<LMContentUpdateAgent>(new LMContentUpdateAgent());
    }

    void setDelegate(kit::Weak<ILMContentUpdateAgentDelegate> delegate) { m_delegate = std::move(delegate); }
    void startContentUpdate();

    // Operation reports (network thread, under the reporting operation's lock): each is handled in a later
    // turn of the network thread.
    void webserviceOperationDidFinishWithResult(LMBaseWebserviceOperation& operation,
                                                const kit::Value& result) override;
    void webserviceOperationDidFailWithError(LMBaseWebserviceOperation& operation,
                                             const LMError& error) override;
    void pageDownloadOperationDidUseCached(LMPageDownloadOperation& operation) override;

    // Tests: the pages still to update and whether the agent still keeps itself alive.
    std::vector<std::string> pageUpdateList() const;
    bool isRunning() const;

private:
    LMContentUpdateAgent() = default;

    void handleOnNetworkThread(LMBaseWebserviceOperation& operation,
                               std::function<void(LMContentUpdateAgent&, LMBaseWebserviceOperation&)> step);
    void operationDidFinish(LMBaseWebserviceOperation& operation);
    void operationDidFail(LMBaseWebserviceOperation& operation, const LMError& error);
    void pageDidUseCached(LMPageDownloadOperation& operation);
    void finishContentUpdate();
    void startUpdatePageFromList();
    void finishUpdatePageWithError(const std::optional<LMError>& error);
    void initBannersLoadingWithList(const std::vector<LMBannerGroup>& groups);
    void startLoadBannerFromList();
    std::optional<LMError> finishLoadBanner(const std::shared_ptr<LMBanner>& banner,
                                            const std::optional<LMError>& error);
    void completeBannersLoading();
    void endBackgroundTask();
    void addOperation(const std::shared_ptr<LMBaseWebserviceOperation>& operation);
    bool belongsToCurrentAttempt(const LMBaseWebserviceOperation& operation) const;
    std::optional<kit::Url> internalURL(const char* qualifier) const;

    mutable std::recursive_mutex m_lock;
    kit::Weak<ILMContentUpdateAgentDelegate> m_delegate;
    std::shared_ptr<LMContentUpdateAgent> m_selfRetain;
    std::vector<std::string> m_pageUpdateList;
    std::vector<LMBannerGroup> m_bannersUpdateList;
    std::vector<std::shared_ptr<LMBanner>> m_loadedBanners;
    std::shared_ptr<LMCache> m_tempPageCache;
    std::shared_ptr<LMCache> m_primePageCache;
    bool m_pageChanged = false;
    std::unique_ptr<kit::OperationQueue> m_currentUpdateQueue;
    kit::ui::BackgroundTaskIdentifier m_backgroundTaskIdentifier = kit::ui::BackgroundTaskInvalid;
    int m_updateOperationsCount = 0;
    int m_currentPageRetriesLeft = 0;
    uint64_t m_attempt = 0;
};

}  // namespace tunavo
