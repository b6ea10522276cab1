// The content server's sharing routes and the URL-shortening service beside them:
//   POST /share?title=<file name>  form field "content" (form-encoded, or one part of a multipart form): a
//                                  sound as Base64 lines; stored under a name the server makes; answers
//                                  "<server>/shared/<id>.m4r" (400 for bad input, a broken multipart form
//                                  included; 413 for a sound past MaxSharedSoundBytes)
//   POST /shareTheme               form field "content": a theme as {"<title>":[{"<slot>":<sound id>},...]};
//                                  answers "<server>/themes/<id>" (400 for anything else)
//   GET  /shared/<id>.m4r, /themes/<id>  what was shared, only to a valid signed query (else 403); the store
//                                  keeps the latest shares within its bounds and forgets the oldest (404)
//   GET  /v3/shorten?login=&apikey=&longUrl=&format=txt  "<server>/s/<code>" and a line break, or a
//                                  status word: INVALID_LOGIN, INVALID_APIKEY, MISSING_ARG_URI,
//                                  INVALID_URI (anything but an http or https link), ALREADY_A_BITLY_LINK
//                                  (a link of its own), RATE_LIMIT_EXCEEDED (when set)
//   GET  /s/<code>                 redirects to the long address; the product's own short link exists
//                                  from the start
//   GET  /tunavo_facebook_page.html?track=<link>  the product's page, linking the track when it is an http
//                                  or https link; /images/tunavo/paid_facebook_image.png its picture
// Each share, theme share and shortening is journaled under "contentServer". Any thread.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace tunavo::content {

class ContentServer;

inline constexpr const char* ShareJournalService = "contentServer";
inline constexpr const char* SharePath = "/share";

// The largest sound a share takes: six times a 40-second ringtone as the editor makes it (AAC at 128 kbit/s,
// 0.65 MB), and more than 40 seconds of 16-bit mono PCM at 44.1 kHz.
inline constexpr uint64_t MaxSharedSoundBytes = 4 * 1024 * 1024;
// Its upload: Base64 takes 4 characters for 3 bytes, each line of 64 ends in CR LF, and the form's encoding
// makes "+", "/", "=", CR and LF three characters each; even a file whose every character needs escaping
// stays below 4.2 bytes of body for each of its own.
inline constexpr uint64_t ShareBodyLimit = 5 * MaxSharedSoundBytes;

// Whether a text is an absolute http or https link free of blanks and control characters whose host is a
// host name (letters, digits and hyphens in dot-separated labels; an IPv4 address too) or an IPv6 address
// in brackets, with nothing or a port number after it: the only links the shortener takes and the product
// page links.
bool isWebLink(const std::string& text);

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

    // What the store keeps at most; past a bound the oldest entries of that kind go first.
    static constexpr uint64_t MaxStoredSoundBytes = 64 * 1024 * 1024;
    static constexpr size_t MaxStoredThemes = 1000;
    // A theme's JSON is a few kilobytes (a title and a sound for each slot); its request may hold 256 KB.
    static constexpr uint64_t MaxStoredThemeBytes = 16 * 1024 * 1024;
    static constexpr size_t MaxShortLinks = 10000;

    // What was stored under an id (the sound's bytes, the theme's JSON), shared with the answers that send
    // it.
    std::shared_ptr<const std::string> sharedSound(const std::string& id) const;
    std::shared_ptr<const std::string> sharedTheme(const std::string& id) const;
    // The long address of a short code.
    std::optional<std::string> longUrl(const std::string& code) const;

    std::string addSound(std::string bytes);
    std::string addTheme(std::string json);
    // The code of the long address, made once per address.
    std::string shorten(const std::string& longUrl);
    void addShortLink(const std::string& code, const std::string& longUrl);

    // What is kept now.
    uint64_t storedSoundBytes() const;
    size_t storedThemes() const;
    uint64_t storedThemeBytes() const;
    size_t shortLinks() const;

private:
    using Entries = std::map<std::string, std::shared_ptr<const std::string>>;
    std::string add(Entries& entries, std::deque<std::string>& order, const char* prefix, std::string bytes);
    void forgetOldest(Entries& entries, std::deque<std::string>& order);

    mutable std::mutex m_mutex;
    bool m_rateLimited = false;
    int m_nextId = 1;
    Entries m_sounds;
    std::deque<std::string> m_soundOrder;  // ids, oldest first
    uint64_t m_soundBytes = 0;
    Entries m_themes;
    std::deque<std::string> m_themeOrder;
    uint64_t m_themeBytes = 0;
    std::map<std::string, std::string> m_codes;   // code -> long address
    std::map<std::string, std::string> m_codeOf;  // long address -> code
    std::deque<std::string> m_codeOrder;          // codes made by shortening, oldest first
};

// Installs the routes on the server; the store lives as long as the routes.
std::shared_ptr<ShareStore> installShareRoutes(ContentServer& server);

}  // namespace tunavo::content
