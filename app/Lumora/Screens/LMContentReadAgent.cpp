/*
 * Maps between ordinary addresses and prefixed content-read addresses, and uses the mapping to
 * serve a page from its prime cache. loadPage gives the web view the cached HTML with a prefixed
 * base address; the requests that follow carry that address as their main document, which leads
 * back to the page, its cache and the cached bytes. Banners and page information take a shorter
 * path: they are unarchived from the same cache under internal addresses, and an item of the wrong
 * shape is dropped. The agent keeps no state of its own between calls.
 */
#include "app/Lumora/Screens/LMContentReadAgent.h"

#include <algorithm>

#include "app/Lumora/LMCache.h"
#include "app/Lumora/LMCacheManager.h"
#include "app/Lumora/LMConfig.h"
#include "app/Lumora/LMDataObject.h"
#include "app/Lumora/LMPageExpert.h"
#include "kit/foundation/loop/Queues.h"
#include "kit/foundation/system/Url.h"

namespace tunavo {

namespace {

size_t schemeEnd(const std::string& url) {
    const size_t colon = url.find(':');
    if (colon == std::string::npos) return std::string::npos;
    // A scheme is letters, digits, "+", "-" and "."; a colon after a "/" or "?" is not a scheme's end.
    const size_t stop = url.find_first_of("/?#");
    return (stop != std::string::npos && stop < colon) ? std::string::npos : colon;
}

}  // namespace

LMContentReadAgent& LMContentReadAgent::instance() {
    // Made once and never destroyed: the protocol asks it on the loaders' threads, also at exit.
    static const std::shared_ptr<LMContentReadAgent>* agent = [] {
        auto* made = new std::shared_ptr<LMContentReadAgent>(new LMContentReadAgent());
        // The partner is set before the protocol is registered, so the first request to reach the
        // protocol already finds it.
        LMReadURLProtocol::setPartner(*made);
        kit::UrlProtocol::registerClass<LMReadURLProtocol>();
        return made;
    }();
    return **agent;
}

bool LMContentReadAgent::isContentReadURL(const std::string& url) {
    const size_t end = schemeEnd(url);
    return end != std::string::npos &&
           url.compare(0, std::char_traits<char>::length(LMContentReadSchemePrefix),
                       LMContentReadSchemePrefix) == 0;
}

std::string LMContentReadAgent::contentReadURLFromURL(const std::string& url) {
    if (isContentReadURL(url) || schemeEnd(url) == std::string::npos) return url;
    return LMContentReadSchemePrefix + url;
}

std::string LMContentReadAgent::urlFromContentReadURL(const std::string& url) {
    if (!isContentReadURL(url)) return url;
    return url.substr(std::char_traits<char>::length(LMContentReadSchemePrefix));
}

bool LMContentReadAgent::isContentReadRequest(const std::string& url,
                                              const std::optional<std::string>& mainDocumentURL) {
    // The main document alone is enough: a page's resource with an absolute, unprefixed address
    // still belongs to the page and must come from its cache.
    if (mainDocumentURL && isContentReadURL(*mainDocumentURL)) return true;
    return isContentReadURL(url);
}

bool LMContentReadAgent::isContentReadRequest(const kit::HttpRequest& request) {
    std::optional<std::string> mainDocument;
    if (request.mainDocumentURL) mainDocument = request.mainDocumentURL->absoluteString();
    return isContentReadRequest(request.url.absoluteString(), mainDocument);
}

std::optional<std::string> LMContentReadAgent::pageForRequest(const kit::HttpRequest& request) const {
    // A resource's own address does not tell which page it serves, so the main document decides
    // when there is one.
    const kit::Url& named = request.mainDocumentURL ? *request.mainDocumentURL : request.url;
    auto parsed = kit::Url::parse(urlFromContentReadURL(named.absoluteString()));
    if (!parsed) return std::nullopt;
    const std::string page = LMPageExpert::pageForInternalURL(*parsed);
    // Only the configured pages have caches to read: a document of any other name ("..", ".", "Other")
    // must never name a cache folder.
    const auto pages = LMConfig::instance().lumoraPages();
    if (std::find(pages.begin(), pages.end(), page) == pages.end()) return std::nullopt;
    // The address is built again from the page name and must match in full. This refuses an
    // address that yields a configured page's name but is not that page's document.
    auto internal = LMPageExpert::instance().internalURLForPage(page, "html");
    if (!internal || internal->absoluteString() != parsed->absoluteString()) return std::nullopt;
    return page;
}

std::shared_ptr<LMCache> LMContentReadAgent::primeCacheForRequest(const kit::HttpRequest& request) const {
    auto page = pageForRequest(request);
    if (!page) return nullptr;
    return LMCacheManager::instance().primeCacheForKey(*page);
}

bool LMContentReadAgent::shouldHandleURLRequest(const kit::HttpRequest& request) const {
    return isContentReadRequest(request);
}

std::optional<kit::Data> LMContentReadAgent::proxyResourceDataForRequest(
    const kit::HttpRequest& request) const {
    auto cache = primeCacheForRequest(request);
    if (!cache) return std::nullopt;
    // Two addresses are at work: the main document chose the cache above, and the request's own
    // address, without the prefix, chooses the item in it.
    auto resource = kit::Url::parse(urlFromContentReadURL(request.url.absoluteString()));
    if (!resource) return std::nullopt;
    return cache->cachedResourceDataForURL(*resource);
}

void LMContentReadAgent::loadPage(const std::string& page, const std::shared_ptr<kit::ui::WebView>& webView) {
    std::weak_ptr<kit::ui::WebView> weakView = webView;
    kit::MainQueue::async([page, weakView] {
        // The call does not keep the web view alive; if it is released before this turn, nothing
        // is loaded.
        auto view = weakView.lock();
        if (!view) return;
        auto internal = LMPageExpert::instance().internalURLForPage(page, "html");
        std::optional<std::string> base;
        // The prefixed base makes relative links in the HTML resolve to content-read addresses,
        // which the protocol then claims.
        if (internal) base = contentReadURLFromURL(internal->absoluteString());
        std::string html;
        if (internal) {
            auto cache = LMCacheManager::instance().primeCacheForKey(page);
            if (cache)
                if (auto data = cache->cachedResourceDataForURL(*internal))
                    html.assign(data->begin(), data->end());
        }
        // Any earlier load is stopped first. The load below runs even with empty HTML, so a page
        // without a cached document replaces what the view showed before.
        view->stopLoading();
        view->loadHTMLString(html, base);
    });
}

std::vector<std::shared_ptr<LMBanner>> LMContentReadAgent::bannersForPage(const std::string& page) const {
    std::vector<std::shared_ptr<LMBanner>> banners;
    auto internal = LMPageExpert::instance().internalURLForPage(page, "banners");
    auto cache = LMCacheManager::instance().primeCacheForKey(page);
    if (!internal || !cache) return banners;
    bool unreadable = false;
    // A null value without the unreadable flag means there is nothing to show: the result is empty
    // and the item is left alone. Only damaged items are dropped.
    const kit::Value stored = cache->archivedValueForURL(*internal, &unreadable);
    // Anything but a list in the item is as damaged as bytes that do not unarchive.
    if (unreadable || (!stored.isNull() && !stored.array())) {
        LMCacheManager::instance().dropUnreadableItem(*cache, *internal);
        return banners;
    }
    auto objects =
        LMDataObject::dataObjectsWithSource(stored, std::nullopt, &LMDataObject::makerOf<LMBanner>);
    // Entries that did not become banners are skipped, so one bad entry does not cost the rest of
    // the list.
    if (const auto* list = objects.array())
        for (const auto& item : *list)
            if (auto banner = std::dynamic_pointer_cast<LMBanner>(LMDataObject::dataObjectIn(item)))
                banners.push_back(banner);
    return banners;
}

std::shared_ptr<LMLumoraInfo> LMContentReadAgent::lumoraInfoForPage(const std::string& page) const {
    auto internal = LMPageExpert::instance().internalURLForPage(page, "lumoraInfo");
    auto cache = LMCacheManager::instance().primeCacheForKey(page);
    if (!internal || !cache) return nullptr;
    bool unreadable = false;
    const kit::Value stored = cache->archivedValueForURL(*internal, &unreadable);
    // Anything but a description in the item is as damaged as bytes that do not unarchive.
    auto info = LMLumoraInfo::infoIn(LMLumoraInfo::lumoraInfoFromSource(stored));
    if (unreadable || (!stored.isNull() && !info)) {
        LMCacheManager::instance().dropUnreadableItem(*cache, *internal);
        return nullptr;
    }
    return info;
}

}  // namespace tunavo
