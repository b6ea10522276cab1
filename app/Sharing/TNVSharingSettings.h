// The deployment values of sharing, read from the bundle information that the device and the tests write:
// the maker's web site, the product's short link and Facebook page, and the URL-shortening service's
// address, login and API key. A missing value reads as empty text (and is logged once per key). Any
// thread.
#pragma once

#include <string>

namespace tunavo {

struct TNVSharingSettings {
    static constexpr const char* MakerSiteInfoKey = "TNVMakerSite";
    static constexpr const char* ProductShortLinkInfoKey = "TNVProductShortLink";
    static constexpr const char* FacebookPageInfoKey = "TNVFacebookPage";
    static constexpr const char* ShortenerInfoKey = "TNVShortener";
    static constexpr const char* ShortenerLoginInfoKey = "TNVShortenerLogin";
    static constexpr const char* ShortenerApiKeyInfoKey = "TNVShortenerApiKey";

    static std::string makerSite();
    static std::string productShortLink();
    static std::string facebookPage();
    static std::string shortener();
    static std::string shortenerLogin();
    static std::string shortenerApiKey();

    // The value of one of the keys above.
    static std::string value(const char* key);
};

}  // namespace tunavo
