// The wall's pages are shown from the caches only: the agent loads a page's cached HTML into a web view
// under the page's address with its scheme prefixed by "lmcontentread-", and answers, as the partner of
// LMReadURLProtocol, every request the web view then makes for that page (its document, relative or
// absolute resources) from the page's prime cache. Only pages of the configured page list are answered; any
// other content-read request gets the empty answer and touches no file. Making the one agent registers the
// protocol with the URL protocols. Any thread for the answers; loadPage works on the main queue.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Lumora/LMBanner.h"
#include "app/Lumora/LMLumoraInfo.h"
#include "app/Lumora/Screens/LMReadURLProtocol.h"
#include "kit/foundation/data/Value.h"
#include "kit/ui/WebView.h"

namespace tunavo {

class LMCache;

inline constexpr const char* LMContentReadSchemePrefix = "lmcontentread-";

class LMContentReadAgent final : public ILMReadURLProtocolPartner {
public:
    static LMContentReadAgent& instance();

    static bool isContentReadURL(const std::string& url);
    static std::string contentReadURLFromURL(const std::string& url);
    static std::string urlFromContentReadURL(const std::string& url);
    // True when the main document or the URL itself is a content-read URL.
    static bool isContentReadRequest(const std::string& url,
                                     const std::optional<std::string>& mainDocumentURL);
    static bool isContentReadRequest(const kit::HttpRequest& request);

    // The configured page whose document the request's main document URL names (its URL without one);
    // empty for any other name.
    std::optional<std::string> pageForRequest(const kit::HttpRequest& request) const;
    std::shared_ptr<LMCache> primeCacheForRequest(const kit::HttpRequest& request) const;
    bool shouldHandleURLRequest(const kit::HttpRequest& request) const override;
    // The page's cached bytes for the request's URL without its prefix; empty when the cache has none.
    std::optional<kit::Data> proxyResourceDataForRequest(const kit::HttpRequest& request) const override;

    // Loads the page's cached document (an empty one when the cache has none) into the web view, whose
    // requests for its resources then reach the agent through the protocol.
    void loadPage(const std::string& page, const std::shared_ptr<kit::ui::WebView>& webView);
    std::vector<std::shared_ptr<LMBanner>> bannersForPage(const std::string& page) const;
    std::shared_ptr<LMLumoraInfo> lumoraInfoForPage(const std::string& page) const;

    LMContentReadAgent(const LMContentReadAgent&) = delete;
    LMContentReadAgent& operator=(const LMContentReadAgent&) = delete;

private:
    LMContentReadAgent() = default;
};

}  // namespace tunavo
