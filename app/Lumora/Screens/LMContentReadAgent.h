// The wall's pages are shown from the caches only: the agent loads a page's cached HTML into a web view
// under the page's address with its scheme prefixed by "lmcontentread-", and answers every request the web
// view then makes for that page (its document, relative or absolute resources) from the page's prime
// cache. Only pages of the configured page list are answered; any other content-read request gets the
// empty answer and touches no file. Any thread for the answers; loadPage works on the main queue.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Lumora/LMBanner.h"
#include "app/Lumora/LMLumoraInfo.h"
#include "kit/foundation/data/Value.h"
#include "kit/ui/WebView.h"

namespace tunavo {

class LMCache;

inline constexpr const char* LMContentReadSchemePrefix = "lmcontentread-";

// An answer to a content-read request: always 200, with the two no-cache fields and the cached bytes
// (empty when the cache lacks the resource).
struct LMContentReadResponse {
    int statusCode = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    kit::Data body;
};

class LMContentReadAgent {
public:
    static LMContentReadAgent& instance();

    static bool isContentReadURL(const std::string& url);
    static std::string contentReadURLFromURL(const std::string& url);
    static std::string urlFromContentReadURL(const std::string& url);
    // True when the main document or the URL itself is a content-read URL.
    static bool isContentReadRequest(const std::string& url,
                                     const std::optional<std::string>& mainDocumentURL);

    // The configured page whose document the main document URL names; empty for any other name.
    std::optional<std::string> pageForRequest(const std::string& url,
                                              const std::optional<std::string>& mainDocumentURL) const;
    std::shared_ptr<LMCache> primeCacheForRequest(const std::string& url,
                                                  const std::optional<std::string>& mainDocumentURL) const;
    std::optional<kit::Data> proxyResourceDataForRequest(
        const std::string& url, const std::optional<std::string>& mainDocumentURL) const;
    LMContentReadResponse responseForRequest(const std::string& url,
                                             const std::optional<std::string>& mainDocumentURL) const;

    // Loads the page's cached document (an empty one when the cache has none) into the web view, which
    // then asks the agent for its resources.
    void loadPage(const std::string& page, const std::shared_ptr<kit::ui::WebView>& webView);
    std::vector<std::shared_ptr<LMBanner>> bannersForPage(const std::string& page) const;
    std::shared_ptr<LMLumoraInfo> lumoraInfoForPage(const std::string& page) const;

private:
    LMContentReadAgent() = default;
};

}  // namespace tunavo
