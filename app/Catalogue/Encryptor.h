// Signs content URLs for the content-delivery network: a canned policy for the URL and its expiry, signed
// with RSA-SHA1 under the application's private key (the bundle resource "pk-<key-pair id>.pem", read and
// parsed once, at the first signing), appended to the URL with the expiry and the key-pair id. Expiries
// count from the content server's clock, kept from the feed response's "Date" header and advanced by the
// kit clock since its receipt. One shared instance for the run. Any thread: the feed thread sets the
// server date while the main thread signs, and two threads may sign at once.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "kit/crypto/RsaPrivateKey.h"
#include "kit/foundation/data/Date.h"
#include "kit/foundation/system/Url.h"
#include "kit/runtime/Object.h"

namespace tunavo {

class Encryptor : public kit::Object {
    KIT_OBJECT(Encryptor, kit::Object)
public:
    // Validity of download URLs and of shared links, in seconds.
    static constexpr double ShortValidity = 3600;
    static constexpr double LongValidity = 31536000;

    static std::shared_ptr<Encryptor> sharedEncryptor();
    // Tests: the next sharedEncryptor() is a new instance (no server date, key not read yet).
    static void resetSharedEncryptor();

    // Reads an HTTP date in the preferred form ("Sun, 06 Nov 1994 08:49:37 GMT") as the server's clock;
    // text of any other form leaves the clock unknown. Feed thread.
    static void setDateFromHTMLHeader(const std::string& header);
    // The server's current time (or the device's while it is unknown) plus the short or long validity.
    static kit::Date shortTimeSign();
    static kit::Date longTimeSign();
    // The URL with "?Expires=...&Signature=...&Key-Pair-Id=..." appended. Always gives a URL: without a
    // key or a signature the signature is empty, and the network refuses it.
    static kit::Url signURL(const kit::Url& url, kit::Date expiry);

    // The PEM text of the key resource; absent when the bundle has none.
    std::optional<std::string> getPrivateKey() const;
    // The canned policy, signature, expiry number and URL for urlToSign and dateToStand.
    std::string getSignatureText() const;
    std::optional<std::string> getSignature() const;
    std::string getExpiresDate() const;
    std::optional<kit::Url> signedURL() const;
    // Replaces "+" with "-", "=" with "_" and "/" with "~".
    static std::string shieldBase64(std::string text);
    static std::string getKeyPairID();

    // The arguments of the last signing.
    std::optional<kit::Url> urlToSign() const;
    void setUrlToSign(std::optional<kit::Url> url);
    std::optional<kit::Date> dateToStand() const;
    void setDateToStand(std::optional<kit::Date> date);
    // The server date last received; absent before the first and after a header that did not match.
    std::optional<kit::Date> customDate() const;
    void setCustomDate(std::optional<kit::Date> date);

    // The base of the expiries: the server date advanced by the kit clock's time since its receipt, or
    // the device's current time while no server date is known.
    kit::Date currentServerDate() const;

private:
    Encryptor() = default;

    struct NoKey {};
    struct BadKey {};
    using KeyState = std::variant<NoKey, BadKey, kit::crypto::RsaPrivateKey>;
    const KeyState& privateKey() const;

    static std::string policyFor(const std::string& resource, kit::Date expiry);
    std::optional<std::string> signatureFor(const std::string& policy) const;
    kit::Url signedURLFor(const kit::Url& url, kit::Date expiry) const;

    mutable std::mutex m_mutex;
    std::optional<kit::Url> m_urlToSign;
    std::optional<kit::Date> m_dateToStand;
    std::optional<kit::Date> m_customDate;
    double m_customDateReceivedAt = 0;  // kit clock's monotonic time at receipt

    mutable std::once_flag m_keyOnce;
    mutable std::optional<KeyState> m_key;
};

}  // namespace tunavo
