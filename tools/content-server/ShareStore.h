// What the content server's sharing routes hold: the shared sounds, the shared themes and the short links,
// each kind within a count and a byte bound (the oldest forgotten first), under ids drawn at random, so
// neither counting nor guessing reaches another user's share, in this start of the server or a later one.
// Owned by the routes (ShareRoutes.h); any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tunavo::content {

// The service under which the sharing routes journal each share, theme share and shortening.
inline constexpr const char* ShareJournalService = "contentServer";

class ShareStore {
public:
    // The shortening service's account; the simulated device writes them into the bundle information.
    static constexpr const char* ShortenerLogin = "tunavo";
    static constexpr const char* ShortenerApiKey = "R_5f3c1e0a9b7d4c2e8f6a1b3d5c7e9f0a";
    static constexpr const char* ProductShortCode = "tunavo";
    static constexpr const char* ProductPagePath = "/tunavo_facebook_page.html";
    static constexpr const char* ProductImagePath = "/images/tunavo/paid_facebook_image.png";

    // What the store keeps at most; past a bound the oldest entries of that kind go first (their links
    // then find nothing). The bytes counted are the sounds', the themes' JSON and the long addresses; what
    // each entry costs besides (its id, the store's own books: some hundred bytes) is bounded by the count.
    static constexpr size_t MaxStoredSounds = 10000;
    static constexpr uint64_t MaxStoredSoundBytes = 64 * 1024 * 1024;
    static constexpr size_t MaxStoredThemes = 1000;
    // A theme's JSON is a few kilobytes (a title and a sound for each slot); its request may hold 256 KB.
    static constexpr uint64_t MaxStoredThemeBytes = 16 * 1024 * 1024;
    // A long address is a signed share link of some 450 bytes, so 10,000 of them fit; a request's head may
    // hold one of up to 64 KB.
    static constexpr size_t MaxShortLinks = 10000;
    static constexpr uint64_t MaxShortLinkBytes = 16 * 1024 * 1024;

    // Every id is a kind's letter and IdRandomLength letters and digits drawn for it alone from the system's
    // random source (62^14, some 2^83 ids of each kind), so an id says nothing of any other: with every
    // kind full (10,000 entries), a client guessing a million ids a second for a year finds one with a
    // chance of 3 in 10^8. The same holds across starts: a link handed out before a restart finds
    // nothing (404), never what a later start keeps. Nothing is written to disk: a restart forgets every
    // share, as a full store forgets its oldest, and a server without a writable folder keeps the same
    // promise.
    static constexpr size_t IdRandomLength = 14;
    ShareStore();
    ShareStore(const ShareStore&) = delete;
    ShareStore& operator=(const ShareStore&) = delete;

    // Every shortening answers RATE_LIMIT_EXCEEDED while set.
    void setRateLimited(bool limited);
    bool isRateLimited() const;

    // What was stored under an id (the sound's bytes, the theme's JSON), shared with the answers that send
    // it: an answer still sending a forgotten entry keeps its own share of it until it is done.
    std::shared_ptr<const std::string> sharedSound(const std::string& id) const;
    std::shared_ptr<const std::string> sharedTheme(const std::string& id) const;
    // The long address of a short code.
    std::optional<std::string> longUrl(const std::string& code) const;

    std::string addSound(std::string bytes);
    std::string addTheme(std::string json);
    // The code of the long address, made once per address (while the store keeps it).
    std::string shorten(const std::string& longUrl);
    // Keeps a short link under a code of the caller's choice (replacing what the code led to), within the
    // same bounds as those made by shortening.
    void addShortLink(const std::string& code, const std::string& longUrl);

    // What is kept now.
    size_t storedSounds() const;
    uint64_t storedSoundBytes() const;
    size_t storedThemes() const;
    uint64_t storedThemeBytes() const;
    size_t shortLinks() const;
    uint64_t shortLinkBytes() const;

private:
    // Entries of one kind, the oldest first in their order.
    struct Kept {
        std::map<std::string, std::shared_ptr<const std::string>> entries;
        std::deque<std::string> order;
        uint64_t bytes = 0;
    };
    std::string nextId(char kind);
    std::string add(Kept& kept, char kind, std::string bytes, size_t maxEntries, uint64_t maxBytes);
    static std::shared_ptr<const std::string> find(const Kept& kept, const std::string& id);
    void keepShortLink(const std::string& code, const std::string& longUrl);
    void forgetShortLink(std::string_view code);

    mutable std::mutex m_mutex;
    bool m_rateLimited = false;
    Kept m_sounds;
    Kept m_themes;
    // Each long address is held once, in m_codes; the index and the order view the map's keys and values,
    // which stay where they are for as long as their entry is kept.
    std::map<std::string, std::string, std::less<>> m_codes;             // code -> long address
    std::map<std::string_view, std::string_view, std::less<>> m_codeOf;  // long address -> code
    std::deque<std::string_view> m_codeOrder;                            // codes, oldest first
    uint64_t m_shortLinkBytes = 0;
};

}  // namespace tunavo::content
