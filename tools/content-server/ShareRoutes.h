// The content server's sharing routes and the URL-shortening service beside them:
//   POST /share?title=<file name>  form field "content": a sound as Base64 lines; stored under a name the
//                                  server makes; answers "<server>/shared/<id>.m4r" (400 for bad input)
//   POST /shareTheme               form field "content": a theme as {"<title>":[{"<slot>":<sound id>},...]};
//                                  answers "<server>/themes/<id>" (400 for anything else)
//   GET  /shared/<id>.m4r, /themes/<id>  what was shared, only to a valid signed query (else 403)
//   GET  /v3/shorten?login=&apikey=&longUrl=&format=txt  "<server>/s/<code>" and a line break, or a
//                                  status word: INVALID_LOGIN, INVALID_APIKEY, MISSING_ARG_URI,
//                                  ALREADY_A_BITLY_LINK (a link of its own), RATE_LIMIT_EXCEEDED (when set)
//   GET  /s/<code>                 redirects to the long address; the product's own short link exists
//                                  from the start
//   GET  /tunavo_facebook_page.html, /images/tunavo/paid_facebook_image.png  the product's page and picture
// Each share, theme share and shortening is journaled under "contentServer". Any thread.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace tunavo::content {

class ContentServer;

inline constexpr const char* ShareJournalService = "contentServer";

class ShareStore {
public:
    // The shortening service's account; the simulated device writes them into the bundle information.
    static constexpr const char* ShortenerLogin = "tunavo";
    static constexpr const char* ShortenerApiKey = "R_5f3c1e0a9b7d4c2e8f6a1b3d5c7e9f0a";
    static constexpr const char* ProductShortCode = "tunavo";
    static constexpr const char* ProductPagePath = "/tunavo_facebook_page.html";
    static constexpr const char* ProductImagePath = "/images/tunavo/paid_facebook_image.png";

    // Every shortening answers RATE_LIMIT_EXCEEDED while set.
    void setRateLimited(bool limited);
    bool isRateLimited() const;

    // What was stored under an id (the sound's bytes, the theme's JSON).
    std::optional<std::string> sharedSound(const std::string& id) const;
    std::optional<std::string> sharedTheme(const std::string& id) const;
    // The long address of a short code.
    std::optional<std::string> longUrl(const std::string& code) const;

    std::string addSound(std::string bytes);
    std::string addTheme(std::string json);
    // The code of the long address, made once per address.
    std::string shorten(const std::string& longUrl);
    void addShortLink(const std::string& code, const std::string& longUrl);

private:
    mutable std::mutex m_mutex;
    bool m_rateLimited = false;
    int m_nextId = 1;
    std::map<std::string, std::string> m_sounds;
    std::map<std::string, std::string> m_themes;
    std::map<std::string, std::string> m_codes;  // code -> long address
};

// Installs the routes on the server; the store lives as long as the routes.
std::shared_ptr<ShareStore> installShareRoutes(ContentServer& server);

}  // namespace tunavo::content
