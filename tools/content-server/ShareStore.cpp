/*
 * Keeps sounds, themes and short links in memory and finds them by id. Sounds and themes go
 * through add, which draws an id, stores the bytes and drops the oldest entries past a bound.
 * Short links keep a map, a reverse index and an order in step through keepShortLink and
 * forgetShortLink. One mutex guards it all: the public methods take it and the private helpers
 * expect it held, so a helper that called a public method would deadlock.
 */
#include "tools/content-server/ShareStore.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <random>

namespace tunavo::content {

namespace {

constexpr char IdDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
// 62, as sizeof also counts the string's closing zero.
constexpr uint64_t IdBase = sizeof IdDigits - 1;

// Random bytes from the kernel's source, which no earlier id and no clock tells; the library's own device
// if the kernel cannot give them.
void fillRandom(unsigned char* bytes, size_t size) {
    size_t got = 0;
    while (got < size) {
        // The kernel may give fewer bytes than asked or be interrupted by a signal, so the loop
        // goes on from what it has; any other failure leaves the rest to the device below.
        const ssize_t more = ::getrandom(bytes + got, size - got, 0);
        if (more < 0 && errno == EINTR) continue;
        if (more <= 0) break;
        got += size_t(more);
    }
    if (got == size) return;
    std::random_device device;
    for (; got < size; ++got) bytes[got] = static_cast<unsigned char>(device());
}

}  // namespace

ShareStore::ShareStore() = default;

void ShareStore::setRateLimited(bool limited) {
    std::lock_guard lock(m_mutex);
    m_rateLimited = limited;
}

bool ShareStore::isRateLimited() const {
    std::lock_guard lock(m_mutex);
    return m_rateLimited;
}

std::shared_ptr<const std::string> ShareStore::find(const Kept& kept, const std::string& id) {
    auto it = kept.entries.find(id);
    return it == kept.entries.end() ? nullptr : it->second;
}

std::shared_ptr<const std::string> ShareStore::sharedSound(const std::string& id) const {
    std::lock_guard lock(m_mutex);
    return find(m_sounds, id);
}

std::shared_ptr<const std::string> ShareStore::sharedTheme(const std::string& id) const {
    std::lock_guard lock(m_mutex);
    return find(m_themes, id);
}

// Returns a copy made under the lock, since the map's own string may be forgotten once the lock is
// released.
std::optional<std::string> ShareStore::longUrl(const std::string& code) const {
    std::lock_guard lock(m_mutex);
    auto it = m_codes.find(code);
    return it == m_codes.end() ? std::nullopt : std::optional<std::string>(it->second);
}

std::string ShareStore::nextId(char kind) {
    // Each character from a byte below 248 (4 x 62), so every digit is as likely as the next; an id already
    // kept (a chance of some 10^-21 per id) is drawn again.
    for (;;) {
        std::string id(1, kind);
        unsigned char bytes[64];
        while (id.size() < 1 + IdRandomLength) {
            fillRandom(bytes, sizeof bytes);
            for (unsigned char byte : bytes) {
                // Byte 200 gives 200 % 62 = 14, the digit 'E'. The length test drops what is left
                // of the 64 bytes once the id is full.
                if (byte < 4 * IdBase && id.size() < 1 + IdRandomLength) id += IdDigits[byte % IdBase];
            }
        }
        // Codes given to addShortLink may have any form, so the kind's letter alone does not rule
        // out a clash.
        if (!m_sounds.entries.contains(id) && !m_themes.entries.contains(id) && !m_codes.contains(id))
            return id;
    }
}

std::string ShareStore::add(Kept& kept, char kind, std::string bytes, size_t maxEntries, uint64_t maxBytes) {
    std::string id = nextId(kind);
    // Counted before the move below, after which the string's size is unspecified.
    kept.bytes += bytes.size();
    kept.entries.emplace(id, std::make_shared<const std::string>(std::move(bytes)));
    kept.order.push_back(id);
    // The newest entry stays even when it alone exceeds maxBytes, so the id returned here is never
    // already forgotten. With 40 MB kept, 30 MB added and a bound of 64 MB, the oldest go until
    // the sum fits.
    while (kept.order.size() > 1 && (kept.order.size() > maxEntries || kept.bytes > maxBytes)) {
        auto oldest = kept.entries.find(kept.order.front());
        kept.bytes -= oldest->second->size();
        kept.entries.erase(oldest);
        kept.order.pop_front();
    }
    return id;
}

std::string ShareStore::addSound(std::string bytes) {
    std::lock_guard lock(m_mutex);
    return add(m_sounds, 's', std::move(bytes), MaxStoredSounds, MaxStoredSoundBytes);
}

std::string ShareStore::addTheme(std::string json) {
    std::lock_guard lock(m_mutex);
    return add(m_themes, 't', std::move(json), MaxStoredThemes, MaxStoredThemeBytes);
}

std::string ShareStore::shorten(const std::string& longUrl) {
    std::lock_guard lock(m_mutex);
    if (auto known = m_codeOf.find(longUrl); known != m_codeOf.end()) return std::string(known->second);
    std::string code = nextId('c');
    keepShortLink(code, longUrl);
    return code;
}

void ShareStore::addShortLink(const std::string& code, const std::string& longUrl) {
    std::lock_guard lock(m_mutex);
    // emplace would leave a kept code's address as it was, so the old link goes first; the code
    // then counts as the newest.
    forgetShortLink(code);
    keepShortLink(code, longUrl);
}

// With m_mutex held, for a code not kept.
void ShareStore::keepShortLink(const std::string& code, const std::string& longUrl) {
    const auto entry = m_codes.emplace(code, longUrl).first;
    // An address another code led to leads to this one from now on; the other code still leads to it.
    if (auto earlier = m_codeOf.find(longUrl); earlier != m_codeOf.end()) m_codeOf.erase(earlier);
    // Both views are of the map's own strings, not of the arguments, which may end with the call.
    // The earlier index entry was erased rather than assigned to, as its key views the earlier
    // code's copy of the address.
    m_codeOf.emplace(entry->second, entry->first);
    m_codeOrder.push_back(entry->first);
    m_shortLinkBytes += longUrl.size();
    while (m_codeOrder.size() > 1 &&
           (m_codeOrder.size() > MaxShortLinks || m_shortLinkBytes > MaxShortLinkBytes)) {
        forgetShortLink(m_codeOrder.front());
    }
}

// With m_mutex held. The code is taken as a copy of its view: the view in the order goes first.
void ShareStore::forgetShortLink(std::string_view code) {
    const auto entry = m_codes.find(code);
    if (entry == m_codes.end()) return;
    // When a later code has taken over the address, the index entry belongs to that code and
    // stays.
    if (auto index = m_codeOf.find(std::string_view(entry->second));
        index != m_codeOf.end() && index->second == entry->first) {
        m_codeOf.erase(index);
    }
    m_codeOrder.erase(std::find(m_codeOrder.begin(), m_codeOrder.end(), std::string_view(entry->first)));
    m_shortLinkBytes -= entry->second.size();
    // Last, because the index, the order and perhaps the argument itself view this entry's
    // strings.
    m_codes.erase(entry);
}

size_t ShareStore::storedSounds() const {
    std::lock_guard lock(m_mutex);
    return m_sounds.entries.size();
}

uint64_t ShareStore::storedSoundBytes() const {
    std::lock_guard lock(m_mutex);
    return m_sounds.bytes;
}

size_t ShareStore::storedThemes() const {
    std::lock_guard lock(m_mutex);
    return m_themes.entries.size();
}

uint64_t ShareStore::storedThemeBytes() const {
    std::lock_guard lock(m_mutex);
    return m_themes.bytes;
}

size_t ShareStore::shortLinks() const {
    std::lock_guard lock(m_mutex);
    return m_codes.size();
}

uint64_t ShareStore::shortLinkBytes() const {
    std::lock_guard lock(m_mutex);
    return m_shortLinkBytes;
}

}  // namespace tunavo::content
