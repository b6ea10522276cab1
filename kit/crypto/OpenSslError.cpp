#include "kit/crypto/OpenSslError.h"

#include <openssl/err.h>

namespace kit::crypto {

std::string takeOpenSslError() {
    const unsigned long code = ERR_peek_last_error();
    std::string reason = "no reason given";
    if (code != 0) {
        char text[256];
        ERR_error_string_n(code, text, sizeof text);
        reason = text;
    }
    ERR_clear_error();
    return reason;
}

}  // namespace kit::crypto
