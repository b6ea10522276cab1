// The check of a signed content URL as the content-delivery network makes it: the canned policy rebuilt
// from the URL as it was signed (scheme, host, path and any query before the signature parameters), the
// signature's Base64 substitutions undone, RSA-SHA1 verified with the public key, the key-pair id and the
// expiry checked against the server's clock. A plain function of its inputs; any thread.
#pragma once

#include <string>

#include "kit/base/Error.h"
#include "kit/crypto/RsaPublicKey.h"

namespace tunavo::content {

struct SignedRequest {
    std::string scheme;  // "http"
    std::string host;    // the Host header: "127.0.0.1:8080"
    std::string
        target;  // the request target as sent: "/sounds/a.m4r?Expires=...&Signature=...&Key-Pair-Id=..."
};

// The signature's Base64 as the signer wrote it, with its three URL-safe characters ("-", "_", "~") turned
// back into "+", "=" and "/".
std::string unshieldedBase64(std::string text);

// Nothing when the request may have the file; otherwise why not (for the log and the 403 body).
kit::ErrorOr<void> checkSignedRequest(const SignedRequest& request, const kit::crypto::RsaPublicKey& key,
                                      const std::string& keyPairId, double now);

}  // namespace tunavo::content
