/*
 * Walks the configured pages one at a time, bringing each page's content up to date in a temporary
 * cache that replaces the prime cache when the page changed. startContentUpdate fills the page
 * list, and startUpdatePageFromList opens an attempt on its front page with a download. Reports
 * hop to the network thread, where operationDidFinish and operationDidFail add further operations
 * or close the attempt through finishUpdatePageWithError, which starts the next attempt or page.
 * The count of outstanding operations decides when an attempt is complete, and the attempt number
 * filters late reports. The private steps expect m_lock to be held, and since they call each
 * other, the lock is recursive.
 */
#include "app/Lumora/LMContentUpdateAgent.h"

#include <algorithm>

#include "app/Lumora/LMCacheManager.h"
#include "app/Lumora/LMConfig.h"
#include "app/Lumora/LMLumora.h"
#include "app/Lumora/LMPageExpert.h"
#include "kit/base/Log.h"
#include "kit/foundation/loop/NotificationCenter.h"
#include "kit/foundation/loop/Queues.h"

namespace tunavo {

namespace {

constexpr const char* UpdateErrorFormat = "Lumora framework: an error occurred during updating. %s\n";

// Addresses are archived as strings because pageDidUseCached reads the list back and parses each
// entry into a URL again.
kit::Array urlStrings(const std::vector<kit::Url>& urls) {
    kit::Array strings;
    for (const kit::Url& url : urls) strings.emplace_back(url.absoluteString());
    return strings;
}

}  // namespace

void LMContentUpdateAgent::startContentUpdate() {
    std::lock_guard lock(m_lock);
    // The agent owns itself for the length of the update, so the caller may drop its reference.
    // finishContentUpdate or the expiration handler below releases it.
    m_selfRetain = shared_from_this();
    // The expiration handler captures a weak pointer, so that a pending background task does not
    // by itself keep the agent alive.
    std::weak_ptr<LMContentUpdateAgent> weak = m_selfRetain;
    m_backgroundTaskIdentifier =
        kit::ui::Application::sharedApplicationFromAnyThread().beginBackgroundTaskWithExpirationHandler(
            [weak] {
                if (auto agent = weak.lock()) {
                    // Waits for startContentUpdate to leave the lock, so on another thread the
                    // handler sees the task identifier already stored.
                    std::lock_guard agentLock(agent->m_lock);
                    agent->endBackgroundTask();
                    // The local agent pointer still holds a reference here, and the guard is
                    // destroyed before it, so the mutex outlives its unlocking even when this was
                    // the last other owner.
                    agent->m_selfRetain.reset();
                }
            });
    m_pageUpdateList = LMConfig::instance().lumoraPages();
    kit::MainQueue::async([agent = m_selfRetain] {
        // The delegate is called without the agent's lock, and before the first page starts, so it
        // hears of the start before any download is queued.
        if (auto delegate = agent->m_delegate.lock()) delegate->contentAgentWillStartUpdating(*agent);
        agent->startUpdatePageFromList();
    });
}

std::vector<std::string> LMContentUpdateAgent::pageUpdateList() const {
    std::lock_guard lock(m_lock);
    return m_pageUpdateList;
}

bool LMContentUpdateAgent::isRunning() const {
    std::lock_guard lock(m_lock);
    return m_selfRetain != nullptr;
}

// Builds the address under which a list belonging to the current page is archived, such as "files"
// or "banners". The current page is the front of m_pageUpdateList, so this must be called before
// finishUpdatePageWithError removes that entry; with no page left the result is empty.
std::optional<kit::Url> LMContentUpdateAgent::internalURL(const char* qualifier) const {
    if (m_pageUpdateList.empty()) return std::nullopt;
    return LMPageExpert::instance().internalURLForPage(m_pageUpdateList.front(), qualifier);
}

// The attempt, the delegate and the count are set before the operation enters the queue, since it
// may start running at once. User data must likewise be set by the caller before this call, as
// startLoadBannerFromList does.
void LMContentUpdateAgent::addOperation(const std::shared_ptr<LMBaseWebserviceOperation>& operation) {
    operation->setAttempt(m_attempt);
    operation->setDelegate(shared_from_this());
    ++m_updateOperationsCount;
    m_currentUpdateQueue->addOperation(operation);
}

// The queue is null between attempts and after the last page, so a late report is refused then
// too, even if its number still equals m_attempt.
bool LMContentUpdateAgent::belongsToCurrentAttempt(const LMBaseWebserviceOperation& operation) const {
    return m_currentUpdateQueue && operation.attempt() == m_attempt;
}

void LMContentUpdateAgent::startUpdatePageFromList() {
    std::lock_guard lock(m_lock);
    if (m_pageUpdateList.empty()) {
        finishContentUpdate();
        return;
    }
    const std::string page = m_pageUpdateList.front();
    m_primePageCache = LMCacheManager::instance().primeCacheForKey(page);
    // The temporary cache takes the number after the prime one: with prime 4 it is 5. Retries of
    // the page use the same number, because the prime cache is not replaced by a failed attempt.
    m_tempPageCache = std::make_shared<LMCache>(page, m_primePageCache->cacheID() + 1);
    m_pageChanged = false;
    // Zero means a page not tried yet, as finishUpdatePageWithError leaves the counter at 0
    // whenever it moves on. The erase clears leftovers under this number before the first attempt;
    // the two retries skip it.
    if (m_currentPageRetriesLeft == 0) {
        m_currentPageRetriesLeft = LMPageAttempts;
        m_tempPageCache->erase();
    }
    // Raised before the download is stamped in addOperation, so reports from operations of the
    // previous attempt no longer match.
    ++m_attempt;
    m_currentUpdateQueue = LMBaseWebserviceOperation::makeQueue("LMContentUpdateQueue");
    m_updateOperationsCount = 0;
    auto download = LMPageDownloadOperation::create(page, m_tempPageCache, m_primePageCache);
    if (!download) {
        finishUpdatePageWithError(
            LMError::from(lmError(LMErrorBadURL, "The page " + page + " has no address")));
        return;
    }
    addOperation(download);
}

// An operation reports under its own lock, and the agent takes that lock of the operations it makes, adds and
// cancels while it holds its own: so the agent never takes its lock inside a report. Each report is handled
// in a later turn of the network thread, in the order the reports came, with no operation's lock held.
void LMContentUpdateAgent::handleOnNetworkThread(
    LMBaseWebserviceOperation& operation,
    std::function<void(LMContentUpdateAgent&, LMBaseWebserviceOperation&)> step) {
    // The shared pointer keeps the operation alive until its report is handled, even if its queue
    // has been destroyed by then.
    auto reporter = std::static_pointer_cast<LMBaseWebserviceOperation>(operation.shared_from_this());
    LMBaseWebserviceOperation::networkConnectionThread().perform(
        [agent = shared_from_this(), reporter = std::move(reporter), step = std::move(step)] {
            step(*agent, *reporter);
        });
}

void LMContentUpdateAgent::webserviceOperationDidFinishWithResult(LMBaseWebserviceOperation& operation,
                                                                  const kit::Value& /*result*/) {
    handleOnNetworkThread(operation, [](LMContentUpdateAgent& agent, LMBaseWebserviceOperation& reporter) {
        agent.operationDidFinish(reporter);
    });
}

void LMContentUpdateAgent::webserviceOperationDidFailWithError(LMBaseWebserviceOperation& operation,
                                                               const LMError& error) {
    // The error is captured by value because the reference is valid just for the duration of the
    // report, while the step runs in a later turn.
    handleOnNetworkThread(operation,
                          [error](LMContentUpdateAgent& agent, LMBaseWebserviceOperation& reporter) {
                              agent.operationDidFail(reporter, error);
                          });
}

void LMContentUpdateAgent::pageDownloadOperationDidUseCached(LMPageDownloadOperation& operation) {
    handleOnNetworkThread(operation, [](LMContentUpdateAgent& agent, LMBaseWebserviceOperation& reporter) {
        agent.pageDidUseCached(static_cast<LMPageDownloadOperation&>(reporter));
    });
}

// The finished operation is subtracted before its successors are added, so the count reaches zero
// when nothing is outstanding. For a changed page with two files and one banner group, the
// download takes it from 1 to 0, the additions raise it to 3, and the third success brings it to 0
// and closes the attempt.
void LMContentUpdateAgent::operationDidFinish(LMBaseWebserviceOperation& operation) {
    std::lock_guard lock(m_lock);
    if (!belongsToCurrentAttempt(operation)) return;
    --m_updateOperationsCount;
    if (auto* download = dynamic_cast<LMPageDownloadOperation*>(&operation)) {
        m_pageChanged = !download->wasUsedCached();
        if (m_pageChanged) {
            for (const kit::Url& url : download->relatedDependenciesURLs())
                addOperation(
                    LMResourceCachingOperation::create(url, download->cache(), download->primeCache()));
            // Must be stored before the banners start: completeBannersLoading reads this list back
            // and appends the banner images to it, and with no banner groups that happens within
            // the startLoadBannerFromList call below.
            if (auto files = internalURL("files"))
                m_tempPageCache->addArchivedValue(
                    *files, kit::Value(urlStrings(download->relatedDependenciesURLs())));
            initBannersLoadingWithList(download->relatedBanners());
            startLoadBannerFromList();
        }
    }
    if (auto banner = std::dynamic_pointer_cast<LMBanner>(operation.userData())) {
        finishLoadBanner(banner, std::nullopt);
        // The next group is started before the count is tested; otherwise the attempt would close
        // between two banners when no file is still loading.
        startLoadBannerFromList();
    }
    if (m_updateOperationsCount == 0) finishUpdatePageWithError(std::nullopt);
}

// A failed page or file ends the whole attempt, while a failed banner does so just when its group
// has no candidate left.
void LMContentUpdateAgent::operationDidFail(LMBaseWebserviceOperation& operation, const LMError& error) {
    std::lock_guard lock(m_lock);
    if (!belongsToCurrentAttempt(operation)) return;
    --m_updateOperationsCount;
    if (auto banner = std::dynamic_pointer_cast<LMBanner>(operation.userData())) {
        if (auto groupError = finishLoadBanner(banner, error)) {
            finishUpdatePageWithError(groupError);
            return;
        }
        startLoadBannerFromList();
        if (m_updateOperationsCount == 0) finishUpdatePageWithError(std::nullopt);
        return;
    }
    finishUpdatePageWithError(error);
}

// The page did not change: its items and files move from the prime cache as hard links.
void LMContentUpdateAgent::pageDidUseCached(LMPageDownloadOperation& operation) {
    std::lock_guard lock(m_lock);
    if (!belongsToCurrentAttempt(operation)) return;
    const LMCache& prime = *operation.primeCache();
    const LMCache& temp = *operation.cache();
    for (const char* qualifier : {"files", "banners"}) {
        if (auto url = internalURL(qualifier)) prime.shareCachedResourceWithURL(*url, temp);
    }
    // The archived list names the page's files, including the banner images added by
    // completeBannersLoading. Entries that are not strings or do not parse are skipped.
    auto files = internalURL("files");
    if (!files) return;
    const kit::Value listed = prime.archivedValueForURL(*files);
    if (const kit::Array* items = listed.array()) {
        for (const kit::Value& item : *items) {
            const std::string* text = item.string();
            if (auto url = text ? kit::Url::parse(*text) : std::nullopt)
                prime.shareCachedResourceWithURL(*url, temp);
        }
    }
}

void LMContentUpdateAgent::initBannersLoadingWithList(const std::vector<LMBannerGroup>& groups) {
    m_bannersUpdateList = groups;
    m_loadedBanners.clear();
}

void LMContentUpdateAgent::startLoadBannerFromList() {
    if (m_bannersUpdateList.empty()) {
        completeBannersLoading();
        return;
    }
    // Relies on the front group having a candidate. finishLoadBanner keeps this true by removing a
    // group together with its last candidate.
    const auto banner = m_bannersUpdateList.front().front();
    const auto address = banner->actualImageURLString();
    auto url = address ? kit::Url::parse(*address) : std::nullopt;
    if (!url) {
        // A candidate without an image address cannot be loaded: the group's next candidate is tried.
        if (auto error =
                finishLoadBanner(banner, LMError::from(lmError(LMErrorBadURL, "A banner has no image")))) {
            finishUpdatePageWithError(error);
            return;
        }
        startLoadBannerFromList();
        return;
    }
    auto operation = LMResourceCachingOperation::create(*url, m_tempPageCache, m_primePageCache);
    operation->setUserData(banner);
    addOperation(operation);
}

// Settles one candidate and returns an error just when its group is exhausted. With a group of A
// and B, a failure of A leaves B and returns nothing; a failure of B removes the group and returns
// B's error. A success removes the group at once, so its remaining candidates are not loaded.
std::optional<LMError> LMContentUpdateAgent::finishLoadBanner(const std::shared_ptr<LMBanner>& banner,
                                                              const std::optional<LMError>& error) {
    if (m_bannersUpdateList.empty()) return std::nullopt;
    LMBannerGroup& group = m_bannersUpdateList.front();
    if (error) {
        std::erase(group, banner);
        if (group.empty()) {
            m_bannersUpdateList.erase(m_bannersUpdateList.begin());
            return error;
        }
        return std::nullopt;
    }
    m_loadedBanners.push_back(banner);
    m_bannersUpdateList.erase(m_bannersUpdateList.begin());
    return std::nullopt;
}

// Runs once no group is left and archives the chosen banners as plain dictionaries, in group order
// because they load one at a time. Their image addresses join the "files" list, so that sharing
// from this cache later covers the images as well.
void LMContentUpdateAgent::completeBannersLoading() {
    kit::Array banners;
    for (const auto& banner : m_loadedBanners)
        banners.push_back(LMDataObject::plainValue(kit::Value(banner)));
    if (auto url = internalURL("banners")) m_tempPageCache->addArchivedValue(*url, kit::Value(banners));
    if (auto url = internalURL("files")) {
        kit::Array files;
        const kit::Value stored = m_tempPageCache->archivedValueForURL(*url);
        if (const kit::Array* listed = stored.array()) files = *listed;
        for (const auto& banner : m_loadedBanners) {
            if (auto image = banner->actualImageURLString()) files.emplace_back(*image);
        }
        m_tempPageCache->addArchivedValue(*url, kit::Value(files));
    }
    m_bannersUpdateList.clear();
    m_loadedBanners.clear();
}

void LMContentUpdateAgent::finishUpdatePageWithError(const std::optional<LMError>& error) {
    // Copied, because the list entry is erased below while the notification still needs the name.
    const std::string page = m_pageUpdateList.empty() ? std::string() : m_pageUpdateList.front();
    if (error) kit::logf(UpdateErrorFormat, error->toString().c_str());
    if (!error && m_pageChanged) {
        // The new cache is installed before the notification is queued, so an observer that reads
        // the page then finds the new content. An unchanged page skips this and keeps its prime
        // cache.
        LMCacheManager::instance().setPrimeCache(m_tempPageCache, page);
        if (!page.empty()) {
            kit::MainQueue::async([agent = shared_from_this(), page] {
                LMLumora::lmLumoraCenter().post(LMLumoraPageWasUpdatedNotification, agent.get(),
                                                kit::Dictionary{{LMLumoraPageKey, kit::Value(page)}});
            });
        }
    }
    m_tempPageCache.reset();
    m_primePageCache.reset();
    if (m_currentUpdateQueue) {
        m_currentUpdateQueue->cancelAllOperations();
        m_currentUpdateQueue.reset();
    }
    m_bannersUpdateList.clear();
    m_loadedBanners.clear();
    if (error) {
        // A page starts at 3, so failures take it to 2, then 1, then 0, at which point the page is
        // dropped from the list and the update goes on with the next one.
        if (--m_currentPageRetriesLeft <= 0) {
            m_currentPageRetriesLeft = 0;
            if (!m_pageUpdateList.empty()) m_pageUpdateList.erase(m_pageUpdateList.begin());
        }
    } else {
        if (!m_pageUpdateList.empty()) m_pageUpdateList.erase(m_pageUpdateList.begin());
        m_currentPageRetriesLeft = 0;
    }
    // With the page still at the front this is a retry; otherwise it starts the next page, or ends
    // the update when the list is empty.
    startUpdatePageFromList();
}

void LMContentUpdateAgent::finishContentUpdate() {
    m_pageUpdateList.clear();
    // The block holds its own reference, so the agent survives the release of m_selfRetain below
    // until the delegate has been told.
    kit::MainQueue::async([agent = shared_from_this()] {
        if (auto delegate = agent->m_delegate.lock()) delegate->contentAgentDidFinishUpdating(*agent);
    });
    endBackgroundTask();
    m_selfRetain.reset();
}

// Both the normal end and the expiration handler come here. Resetting the identifier makes a
// second call do nothing, so a task is ended once.
void LMContentUpdateAgent::endBackgroundTask() {
    if (m_backgroundTaskIdentifier == kit::ui::BackgroundTaskInvalid) return;
    kit::ui::Application::sharedApplicationFromAnyThread().endBackgroundTask(m_backgroundTaskIdentifier);
    m_backgroundTaskIdentifier = kit::ui::BackgroundTaskInvalid;
}

}  // namespace tunavo
