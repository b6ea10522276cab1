// Downloads one page of the wall into an update's temporary cache: always asks the server whether the page
// changed since the prime cache's copy, opens a ".data" page (zip, Base64, AES-128-ECB), and turns the
// document into the cached items the screens read ("html" for an HTML page; "badges" and "lumoraInfo"
// for the banner page), with the resources and banner groups left for the agent. Only a JSON object of
// one of the two kinds, with a body, is a page: anything else fails with -1017 and stores nothing.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/Lumora/LMLumoraInfo.h"
#include "app/Lumora/LMResourceCachingOperation.h"

namespace tunavo {

class LMPageDownloadOperation;

// Hears, on the network thread and before the operation's result, that the page has not changed.
class ILMPageDownloadOperationDelegate {
public:
    virtual ~ILMPageDownloadOperationDelegate() = default;
    virtual void pageDownloadOperationDidUseCached(LMPageDownloadOperation& operation) = 0;
};

inline constexpr const char* LMIPCountryCodeHeader = "LMIPCOUNTRYCODE";

class LMPageDownloadOperation final : public LMResourceCachingOperation {
public:
    // Null when the page has no address (an unknown page, no content address configured).
    static std::shared_ptr<LMPageDownloadOperation> create(const std::string& page,
                                                           std::shared_ptr<LMCache> cache,
                                                           std::shared_ptr<LMCache> primeCache);

    bool checkLastModifiedDate() const override { return true; }
    void setCheckLastModifiedDate(bool) override {}
    void connectionDidReceiveResponse(kit::UrlConnection& connection,
                                      const kit::HttpResponse& response) override;
    void processData(const kit::Data& data) override;
    void processEmptyBody() override;

    const std::string& page() const { return m_page; }
    const std::vector<kit::Url>& relatedDependenciesURLs() const { return m_relatedDependenciesURLs; }
    const std::vector<LMBannerGroup>& relatedBanners() const { return m_relatedBanners; }

    // The page document of a body: the JSON of a plain page, or of the last zip entry of a ".data" page,
    // decoded from Base64 and decrypted. Fails (-1017) for anything that is not a JSON object.
    static kit::ErrorOr<kit::Value> pageDocumentFromBody(const kit::Data& body, bool isDataPage,
                                                         const std::optional<std::string>& aesKey);
    // The "files" entries that are absolute URL strings, in order; the others are left out and logged.
    static std::vector<kit::Url> dependencyURLs(const kit::Value& files, const std::string& page);

private:
    friend class LMLumoraOperation;
    LMPageDownloadOperation(kit::Url url, std::string page, std::shared_ptr<LMCache> cache,
                            std::shared_ptr<LMCache> primeCache);
    void fail(const std::string& why);

    std::string m_page;
    std::vector<kit::Url> m_relatedDependenciesURLs;
    std::vector<LMBannerGroup> m_relatedBanners;
};

}  // namespace tunavo
