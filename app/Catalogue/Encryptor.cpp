/*
 * Builds time-limited URLs: it writes an expiry policy for a URL, signs it with an RSA key from
 * the app bundle, and appends the expiry, signature and key ID as query parameters. The
 * class-level calls for the server date, the expiries and the signing work on one shared instance.
 * Short and long expiries count from the server's time as last set from an HTTP date header, or
 * from the device's clock when none is stored, so the header has to be taken in before an expiry
 * that should follow the server.
 */
#include "app/Catalogue/Encryptor.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "kit/base/Log.h"
#include "kit/crypto/Base64.h"
#include "kit/foundation/loop/Clock.h"
#include "kit/foundation/system/Bundle.h"
#include "kit/foundation/system/DateFormatter.h"
#include "kit/foundation/system/FileManager.h"
#include "kit/runtime/Class.h"

namespace tunavo {

namespace {

constexpr const char* KeyPairID = "KQZV7RM2XH4TDN9WBJ3P";
constexpr const char* KeyResourcePrefix = "pk-";
constexpr const char* KeyResourceType = "pem";
constexpr const char* SignedURLFormat = "%s?Expires=%s&Signature=%s&Key-Pair-Id=%s";
// The signature covers this text byte for byte, so spacing and field order matter. The time is a
// bare JSON number, hence no quotes around the second placeholder.
constexpr const char* PolicyFormat =
    R"({"Statement":[{"Resource":"%s","Condition":{"DateLessThan":{"AWS:EpochTime":%s}}}]})";
constexpr const char* HeaderDateLocale = "en_US";
constexpr const char* HeaderDateTimeZone = "GMT";
constexpr const char* NoKeyLine = "BIO_new_mem_buf() failed!";
constexpr const char* BadKeyLine = "PEM_read_bio_PrivateKey() failed!";
constexpr const char* SignFailedLine = "URL sign fail.";

// Seconds since 1970 cut toward zero to 32 bits. Expiries past 2038-01-19 03:14:07 UTC do not fit: they
// become the largest 32-bit value, the latest expiry the network can be told.
int32_t expiresNumber(kit::Date date) {
    const double seconds = std::trunc(date.sinceEpoch);
    // This comes before the range checks because comparisons with NaN are false, and it would fall
    // through to the cast, which is undefined for NaN.
    if (std::isnan(seconds)) return 0;
    // Clamping precedes the cast, since converting an out-of-range double to an integer is
    // undefined. In range, 1.9 gives 1 and -1.9 gives -1.
    if (seconds >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (seconds <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(seconds);
}

// Both the policy and the Expires parameter take their number from here, so the two agree: a
// signature made for one expiry does not verify against another.
std::string expiresText(kit::Date date) {
    return kit::format("%i", expiresNumber(date));
}

std::mutex& sharedMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<Encryptor>& sharedSlot() {
    static std::shared_ptr<Encryptor> shared;
    return shared;
}

}  // namespace

KIT_DEFINE_CLASS(Encryptor, "Encryptor")

std::shared_ptr<Encryptor> Encryptor::sharedEncryptor() {
    // The lock spans the check and the creation, so two threads arriving together get the same
    // instance.
    std::lock_guard lock(sharedMutex());
    auto& shared = sharedSlot();
    if (!shared) shared = Encryptor::create();
    return shared;
}

void Encryptor::resetSharedEncryptor() {
    std::lock_guard lock(sharedMutex());
    // Callers already holding the old instance keep it alive; the next request creates a new one,
    // with no server date and the key still to be read.
    sharedSlot().reset();
}

// ---- the server's clock

void Encryptor::setDateFromHTMLHeader(const std::string& header) {
    kit::DateFormatter formatter(kit::HttpDateFormat);
    formatter.setLocaleIdentifier(HeaderDateLocale);
    formatter.setTimeZone(HeaderDateTimeZone);
    // When no date comes out of the header, any stored one is replaced by none, and expiries go
    // back to the device's clock.
    sharedEncryptor()->setCustomDate(formatter.dateFromString(header));
}

std::optional<kit::Date> Encryptor::customDate() const {
    std::lock_guard lock(m_mutex);
    return m_customDate;
}

void Encryptor::setCustomDate(std::optional<kit::Date> date) {
    std::lock_guard lock(m_mutex);
    m_customDate = date;
    // Stored under the same lock as the date, because the two only make sense as a pair.
    m_customDateReceivedAt = kit::Clock::monotonicNow();
}

kit::Date Encryptor::currentServerDate() const {
    std::lock_guard lock(m_mutex);
    if (!m_customDate) return kit::Date::now();
    // The stored date advances by the monotonic time passed since it was set: 12:00:00 received at
    // 50 s and read at 80 s gives 12:00:30. Changing the device's wall clock in between does not
    // shift it.
    return m_customDate->adding(kit::Clock::monotonicNow() - m_customDateReceivedAt);
}

kit::Date Encryptor::shortTimeSign() {
    return sharedEncryptor()->currentServerDate().adding(ShortValidity);
}

kit::Date Encryptor::longTimeSign() {
    return sharedEncryptor()->currentServerDate().adding(LongValidity);
}

// ---- signing

kit::Url Encryptor::signURL(const kit::Url& url, kit::Date expiry) {
    auto encryptor = sharedEncryptor();
    {
        std::lock_guard lock(encryptor->m_mutex);
        // The arguments are kept for the instance's getters. The signing below uses the parameters
        // instead, so a concurrent call that overwrites these fields cannot mix its URL or expiry
        // into this result.
        encryptor->m_urlToSign = url;
        encryptor->m_dateToStand = expiry;
    }
    return encryptor->signedURLFor(url, expiry);
}

std::optional<kit::Url> Encryptor::signedURL() const {
    auto url = urlToSign();
    if (!url) return std::nullopt;
    return signedURLFor(*url, dateToStand().value_or(kit::Date{}));
}

kit::Url Encryptor::signedURLFor(const kit::Url& url, kit::Date expiry) const {
    // Without a usable key the Signature parameter is left empty, and the URL still carries its
    // expiry and key ID.
    const std::string signature = signatureFor(policyFor(url.absoluteString(), expiry)).value_or("");
    const std::string text = kit::format(SignedURLFormat, url.absoluteString().c_str(),
                                         expiresText(expiry).c_str(), signature.c_str(), KeyPairID);
    auto signedUrl = kit::Url::parse(text);
    if (!signedUrl) {
        kit::logf("The signed URL does not read as a URL; the URL goes unsigned: %s", text.c_str());
        return url;
    }
    return *signedUrl;
}

std::string Encryptor::policyFor(const std::string& resource, kit::Date expiry) {
    return kit::format(PolicyFormat, resource.c_str(), expiresText(expiry).c_str());
}

std::string Encryptor::getSignatureText() const {
    auto url = urlToSign();
    return policyFor(url ? url->absoluteString() : std::string(), dateToStand().value_or(kit::Date{}));
}

std::optional<std::string> Encryptor::getSignature() const {
    return signatureFor(getSignatureText());
}

std::string Encryptor::getExpiresDate() const {
    return expiresText(dateToStand().value_or(kit::Date{}));
}

std::string Encryptor::getKeyPairID() {
    return KeyPairID;
}

// Plus, equals and slash have meanings of their own in a URL, so they are swapped one for one and
// the length stays the same: "a+b/c=" becomes "a-b~c_".
std::string Encryptor::shieldBase64(std::string text) {
    for (char& c : text) {
        if (c == '+')
            c = '-';
        else if (c == '=')
            c = '_';
        else if (c == '/')
            c = '~';
    }
    return text;
}

// Gives nothing when there is no usable key, and an empty string when the key is there but signing
// fails. On success the raw signature bytes are Base64-encoded and then made fit for a query.
std::optional<std::string> Encryptor::signatureFor(const std::string& policy) const {
    const KeyState& key = privateKey();
    if (std::holds_alternative<NoKey>(key)) {
        kit::log(NoKeyLine);
        return std::nullopt;
    }
    if (std::holds_alternative<BadKey>(key)) {
        kit::log(BadKeyLine);
        return std::nullopt;
    }
    auto signature = std::get<kit::crypto::RsaPrivateKey>(key).signSha1(policy);
    if (!signature) {
        kit::log(SignFailedLine);
        kit::log(signature.error().toString());
        return std::string();  // nothing was signed: the URL carries an empty signature
    }
    return shieldBase64(kit::crypto::Base64::encode(*signature));
}

// ---- the key

std::optional<std::string> Encryptor::getPrivateKey() const {
    // The key file's name is built from the key pair ID, so a new ID needs a bundled file named to
    // match.
    auto path = kit::Bundle::main()->pathForResource(KeyResourcePrefix + getKeyPairID(), KeyResourceType);
    if (!path) return std::nullopt;
    auto bytes = kit::FileManager::readFile(*path);
    if (!bytes) {
        kit::logf("The signing key could not be read: %s", bytes.error().toString().c_str());
        return std::nullopt;
    }
    return std::string(bytes->begin(), bytes->end());
}

// Parsing a key costs as much as a signature, so it happens once, at the first signing.
const Encryptor::KeyState& Encryptor::privateKey() const {
    std::call_once(m_keyOnce, [this] {
        auto pem = getPrivateKey();
        // A missing or unreadable file reaches the parser as empty text, and the error code then
        // decides between the two failure states. A failure is remembered like a key: later
        // signings log it again without rereading the file.
        auto key = kit::crypto::RsaPrivateKey::fromPem(pem.value_or(""));
        if (key) {
            m_key.emplace(std::move(*key));
        } else if (key.error().code == kit::crypto::RsaPrivateKey::NoKeyBytes) {
            m_key.emplace(NoKey{});
        } else {
            kit::logf("The signing key is unusable: %s", key.error().toString().c_str());
            m_key.emplace(BadKey{});
        }
    });
    return *m_key;
}

// ---- the last signing's arguments

std::optional<kit::Url> Encryptor::urlToSign() const {
    std::lock_guard lock(m_mutex);
    return m_urlToSign;
}

void Encryptor::setUrlToSign(std::optional<kit::Url> url) {
    std::lock_guard lock(m_mutex);
    m_urlToSign = std::move(url);
}

std::optional<kit::Date> Encryptor::dateToStand() const {
    std::lock_guard lock(m_mutex);
    return m_dateToStand;
}

void Encryptor::setDateToStand(std::optional<kit::Date> date) {
    std::lock_guard lock(m_mutex);
    m_dateToStand = date;
}

}  // namespace tunavo
