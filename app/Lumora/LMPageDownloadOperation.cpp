/*
 * Downloads one page of the wall and stores what later steps need from it: the body as received,
 * plus items derived from it under internal addresses. A fresh body goes through processData,
 * which decodes it and treats it either as an HTML page with files to fetch or as a wall info with
 * banners and badges. When the cached copy is used instead, the items derived earlier are shared
 * from the prime cache. A body that fits neither form ends in fail, which completes the operation
 * with an error and no data.
 */
#include "app/Lumora/LMPageDownloadOperation.h"

#include "app/Lumora/LMAES128.h"
#include "app/Lumora/LMBadgesInfo.h"
#include "app/Lumora/LMConfig.h"
#include "app/Lumora/LMJSONReader.h"
#include "app/Lumora/LMPageExpert.h"
#include "app/Lumora/LMPageSources.h"
#include "app/Lumora/LMZipArchive.h"
#include "kit/base/Log.h"
#include "kit/crypto/Base64.h"

namespace tunavo {

namespace {

// These names must match the ones processData stores under; an item added there but not here would
// be missing whenever a cached page is used.
constexpr const char* PageItems[] = {"html", "badges", "lumoraInfo"};

// Cuts line ends and spaces at the end only, so that a final line break in the archive entry does
// not reach the Base64 decoder.
std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

}  // namespace

std::shared_ptr<LMPageDownloadOperation> LMPageDownloadOperation::create(
    const std::string& page, std::shared_ptr<LMCache> cache, std::shared_ptr<LMCache> primeCache) {
    // A page without an external address gives no operation, so callers must be ready for null.
    auto url = LMPageExpert::instance().externalURLForPage(page);
    if (!url) return nullptr;
    return makeOperation<LMPageDownloadOperation>(std::move(*url), page, std::move(cache),
                                                  std::move(primeCache));
}

LMPageDownloadOperation::LMPageDownloadOperation(kit::Url url, std::string page,
                                                 std::shared_ptr<LMCache> cache,
                                                 std::shared_ptr<LMCache> primeCache)
    : LMResourceCachingOperation(std::move(url), std::move(cache), std::move(primeCache)),
      m_page(std::move(page)) {}

void LMPageDownloadOperation::connectionDidReceiveResponse(kit::UrlConnection& connection,
                                                           const kit::HttpResponse& response) {
    std::lock_guard guard(lock());
    if (!isCurrentConnection(connection)) return;
    // The base handles the response first, because the question of whether the cached copy was
    // used is asked only afterwards.
    LMResourceCachingOperation::connectionDidReceiveResponse(connection, response);
    if (wasUsedCached()) {
        const LMPageExpert& expert = LMPageExpert::instance();
        for (const char* item : PageItems) {
            if (auto internal = expert.internalURLForPage(m_page, item))
                primeCache()->shareCachedResourceWithURL(*internal, *cache());
        }
        // The delegate may implement only the base operation's interface; the cast then gives null
        // and nobody is told.
        if (auto listener = std::dynamic_pointer_cast<ILMPageDownloadOperationDelegate>(delegate()))
            listener->pageDownloadOperationDidUseCached(*this);
    }
    // Set for cached and fresh pages alike, since the header belongs to the response and not to
    // the body.
    LMConfig::instance().setServerDetectedCountryCode(response.headerField(LMIPCountryCodeHeader));
}

// A page without a body (an empty 200, or a 304 with no copy to keep) would leave the update an empty
// page to promote over a good one.
void LMPageDownloadOperation::processEmptyBody() {
    fail("the server sent no body");
}

void LMPageDownloadOperation::fail(const std::string& why) {
    completeDataProcessWithResult(
        {}, lmCannotDecodeContentError("The page " + m_page + " cannot be used: " + why));
}

// Undoes the packing in a fixed order: the archive's last entry, its Base64 text, the decryption,
// then the JSON. A page that is not a data page goes straight to the JSON step. The error texts
// are worded to follow the prefix that fail puts before them.
kit::ErrorOr<kit::Value> LMPageDownloadOperation::pageDocumentFromBody(
    const kit::Data& body, bool isDataPage, const std::optional<std::string>& aesKey) {
    // Works on a copy because decryption and the JSON reader change the bytes in place, while
    // processData still stores the body as received.
    kit::Data bytes = body;
    if (isDataPage) {
        KIT_TRY(kit::Data entry, LMZipArchive::lastEntryData(body));
        auto decoded = kit::crypto::Base64::decode(trimmed(std::string(entry.begin(), entry.end())));
        if (!decoded) return kit::fail(lmCannotDecodeContentError("its archive entry is not Base64 text"));
        bytes = std::move(*decoded);
        // A missing key ends the same way as a failed decryption, so the page is refused and its
        // bytes are never parsed as they are.
        if (!aesKey || !lmAES128Decrypt(bytes, *aesKey))
            return kit::fail(lmCannotDecodeContentError("it cannot be decrypted with the configured key"));
    }
    auto parsed = LMJSONReader::lm_JSONObjectWithMutableData(bytes);
    // The reader's own message quotes the text it stopped at: a decrypted document stays out of the log.
    if (!parsed) return kit::fail(lmCannotDecodeContentError("it is not JSON"));
    // Nothing to parse comes back as an empty optional without an error, and a top-level array
    // parses well; both are refused here because the page is read by its keys.
    if (!*parsed || (*parsed)->type() != kit::Value::Type::Map)
        return kit::fail(lmCannotDecodeContentError("its document is not a JSON object"));
    return **parsed;
}

std::vector<kit::Url> LMPageDownloadOperation::dependencyURLs(const kit::Value& files,
                                                              const std::string& page) {
    std::vector<kit::Url> urls;
    const kit::Array* items = files.array();
    if (!items) return urls;
    for (size_t index = 0; index < items->size(); ++index) {
        const std::string* text = (*items)[index].string();
        auto url = text ? kit::Url::parse(*text) : std::nullopt;
        // A relative entry such as "img/a.png" parses but has neither scheme nor host, and could
        // not be fetched on its own. One bad entry costs only itself, and the log names its
        // position, counted from zero.
        if (!url || !url->scheme() || !url->host()) {
            kit::log("The page " + page + " lists a file that is not an address (entry " +
                     std::to_string(index) + "); it is left out");
            continue;
        }
        urls.push_back(std::move(*url));
    }
    return urls;
}

void LMPageDownloadOperation::processData(const kit::Data& data) {
    auto request = urlRequest();
    // The extension alone tells a packed page from plain JSON; without a request the body is read
    // as plain JSON.
    const bool isDataPage = request && request->url.pathExtension() == "data";
    auto document = pageDocumentFromBody(data, isDataPage, LMConfig::instance().applicationAESKey());
    if (!document) {
        fail(document.error().description);
        return;
    }
    const LMPageExpert& expert = LMPageExpert::instance();
    auto sources = LMPageSources::create(*document);
    // Non-empty HTML decides the kind of page: such a document is not looked at as a wall info,
    // even if it has the keys of one.
    if (auto html = sources->html(); html && !html->empty()) {
        if (auto internal = expert.internalURLForPage(m_page, "html"))
            cache()->addResourceToCachedContentWithURL(*internal, kit::Data(html->begin(), html->end()),
                                                       std::nullopt);
        // Set before storeBodyAndFinish, so that the list is in place by the time the operation
        // finishes.
        m_relatedDependenciesURLs = dependencyURLs(sources->files(), m_page);
        storeBodyAndFinish(data);
        return;
    }
    auto info = LMLumoraInfo::infoIn(LMLumoraInfo::lumoraInfoFromSource(*document));
    // The page number is required as well, so an object that converts but lacks one is refused
    // below.
    if (info && info->pageNumber()) {
        // The choice and the shuffle happen once per download and are kept on the operation; the
        // wall info archived below still has its slots and banners in their original order.
        m_relatedBanners = info->prepareBanners();
        auto badges = LMBadgesInfo::create(kit::Value(info));
        if (auto internal = expert.internalURLForPage(m_page, "badges"))
            cache()->addArchivedValue(*internal, LMDataObject::plainValue(kit::Value(badges)));
        // Archived as plain values, not as the wall's own objects, so a reader has to convert it
        // again.
        if (auto internal = expert.internalURLForPage(m_page, "lumoraInfo"))
            cache()->addArchivedValue(*internal, LMDataObject::plainValue(kit::Value(info)));
        storeBodyAndFinish(data);
        return;
    }
    // Reached when there is no HTML and no wall info with a page number; the body is then not
    // stored by this method.
    fail("its document is neither an HTML page nor a wall info");
}

}  // namespace tunavo
