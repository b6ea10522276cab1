/*
 * Runs the cipher into a separate result that replaces the caller's bytes only on success, so a
 * refused key or a failed cipher leaves them untouched.
 */
#include "app/Lumora/LMAES128.h"

#include "kit/crypto/Aes128.h"

namespace tunavo {

bool lmAES128Encrypt(kit::Data& bytes, const std::string& key) {
    auto aesKey = kit::crypto::Aes128::keyFromText(key);
    if (!aesKey) return false;
    // ECB takes only whole 16-byte blocks: 20 bytes are padded to 32.
    auto encrypted = kit::crypto::Aes128::encryptEcb(*aesKey, kit::crypto::Aes128::zeroPadded(bytes));
    if (!encrypted) return false;
    bytes = std::move(*encrypted);
    return true;
}

bool lmAES128Decrypt(kit::Data& bytes, const std::string& key) {
    auto aesKey = kit::crypto::Aes128::keyFromText(key);
    if (!aesKey) return false;
    auto decrypted = kit::crypto::Aes128::decryptEcb(*aesKey, bytes);
    if (!decrypted) return false;
    bytes = std::move(*decrypted);
    return true;
}

}  // namespace tunavo
