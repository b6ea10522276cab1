/*
 * Decides whether a signed URL may be served. The target is split at its expiry parameter into the
 * resource and the signature parameters; these must all be present, name the expected key pair and
 * not have expired before the costlier signature check runs over the rebuilt policy. The first
 * check that fails ends the work with a 403 that names the reason.
 */
#include "tools/content-server/SignedQuery.h"

#include <charconv>
#include <map>

#include "kit/base/Log.h"
#include "kit/crypto/Base64.h"

namespace tunavo::content {

namespace {

constexpr const char* SignedQueryErrorDomain = "ContentServer.SignedQuery";
constexpr const char* ExpiresName = "Expires";
constexpr const char* SignatureName = "Signature";
constexpr const char* KeyPairIdName = "Key-Pair-Id";
// The signature covers this text byte for byte, so its spacing and field order must not change.
constexpr const char* PolicyFormat =
    R"({"Statement":[{"Resource":"%s","Condition":{"DateLessThan":{"AWS:EpochTime":%s}}}]})";

kit::ErrorOr<void> refuse(const std::string& why) {
    return kit::fail(SignedQueryErrorDomain, 403, why);
}

}  // namespace

// For example, "ab-c~d__" becomes "ab+c/d==".
std::string unshieldedBase64(std::string text) {
    for (char& c : text) {
        if (c == '-')
            c = '+';
        else if (c == '_')
            c = '=';
        else if (c == '~')
            c = '/';
    }
    return text;
}

kit::ErrorOr<void> checkSignedRequest(const SignedRequest& request, const kit::crypto::RsaPublicKey& key,
                                      const std::string& keyPairId, double now) {
    // The signature parameters are the last ones: everything before "?Expires=" (or "&Expires=") is
    // the URL as it was signed.
    const std::string marker = std::string(ExpiresName) + "=";
    // The last match is taken, so a resource whose own query holds an "Expires=" keeps it.
    size_t start = request.target.rfind(marker);
    if (start == std::string::npos || start == 0 ||
        (request.target[start - 1] != '?' && request.target[start - 1] != '&')) {
        return refuse("no signature parameters");
    }
    // Stops before the '?' or '&': "/a.m4r?v=2&Expires=9" leaves "/a.m4r?v=2".
    std::string resource = request.scheme + "://" + request.host + request.target.substr(0, start - 1);

    std::map<std::string, std::string> parameters;
    std::string tail = request.target.substr(start);
    for (size_t at = 0; at <= tail.size();) {
        size_t end = tail.find('&', at);
        if (end == std::string::npos) end = tail.size();
        std::string item = tail.substr(at, end - at);
        size_t equals = item.find('=');
        // Split at the first '=', so a value may hold more of them; of a repeated name the last
        // value counts.
        if (equals != std::string::npos) parameters[item.substr(0, equals)] = item.substr(equals + 1);
        at = end + 1;
    }
    for (const char* name : {ExpiresName, SignatureName, KeyPairIdName}) {
        if (!parameters.contains(name) || parameters[name].empty()) {
            return refuse(std::string("missing ") + name);
        }
    }
    if (parameters[KeyPairIdName] != keyPairId) {
        return refuse("unknown key pair " + parameters[KeyPairIdName]);
    }
    const std::string& expiresText = parameters[ExpiresName];
    long long expires = 0;
    auto [end, error] = std::from_chars(expiresText.data(), expiresText.data() + expiresText.size(), expires);
    // The whole text must be a number that fits: "12x" stops early and is refused, as is an
    // overflow.
    if (error != std::errc() || end != expiresText.data() + expiresText.size()) {
        return refuse("unreadable expiry " + expiresText);
    }
    // The expiry second itself is already too late: 1000 passes at 999.5 but not at 1000.
    if (static_cast<double>(expires) <= now) {
        return refuse("expired");
    }
    auto signature = kit::crypto::Base64::decode(unshieldedBase64(parameters[SignatureName]));
    if (!signature) {
        return refuse("unreadable signature");
    }
    // The expiry goes in as the text sent, not as the parsed number, since a leading zero would
    // change the signed bytes.
    std::string policy = kit::format(PolicyFormat, resource.c_str(), expiresText.c_str());
    if (!key.verifySha1(policy, *signature)) {
        return refuse("signature does not match " + resource);
    }
    return {};
}

}  // namespace tunavo::content
