#include "kit/crypto/Base64.h"

#include <openssl/evp.h>

#include <cstring>

namespace kit::crypto {

namespace {

constexpr const char* Base64ErrorDomain = "kit.crypto.Base64";

bool isAlphabet(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// OpenSSL's block decoder skips white space and tolerates a few oddities; the text is checked first so
// that only the strict form decodes.
bool isStrictBase64(std::string_view text) {
    if (text.size() % 4 != 0) return false;
    size_t fill = 0;
    while (fill < 2 && fill < text.size() && text[text.size() - 1 - fill] == '=') ++fill;
    for (size_t i = 0; i + fill < text.size(); ++i) {
        if (!isAlphabet(static_cast<unsigned char>(text[i]))) return false;
    }
    return true;
}

}  // namespace

std::string Base64::encode(std::string_view bytes) {
    if (bytes.empty()) return {};
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int written =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(written));
    return out;
}

std::string Base64::encode(const Data& bytes) {
    return encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

ErrorOr<Data> Base64::decode(std::string_view text) {
    if (!isStrictBase64(text)) return fail(Base64ErrorDomain, 1, "not standard Base64 text");
    if (text.empty()) return Data{};
    Data out(text.size() / 4 * 3);
    const int written = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                        static_cast<int>(text.size()));
    if (written < 0) return fail(Base64ErrorDomain, 2, "OpenSSL could not decode the Base64 text");
    // The block decoder counts the fill characters as zero bytes; drop them.
    size_t fill = 0;
    while (fill < 2 && text[text.size() - 1 - fill] == '=') ++fill;
    out.resize(static_cast<size_t>(written) - fill);
    return out;
}

std::string Base64::encodeInLines(std::string_view bytes) {
    const std::string flat = encode(bytes);
    std::string out;
    out.reserve(flat.size() + flat.size() / LineLength * 2);
    for (size_t start = 0; start < flat.size(); start += LineLength) {
        if (start > 0) out += "\r\n";
        out.append(flat, start, LineLength);
    }
    return out;
}

std::string Base64::encodeInLines(const Data& bytes) {
    return encodeInLines(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

ErrorOr<Data> Base64::decodeLines(std::string_view text) {
    if (text.ends_with("\r\n"))
        text.remove_suffix(2);
    else if (text.ends_with('\n'))
        text.remove_suffix(1);
    std::string flat;
    flat.reserve(text.size());
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        const bool last = end == std::string_view::npos;
        if (!last && line.ends_with('\r')) line.remove_suffix(1);
        if (!last && line.size() != LineLength)
            return fail(Base64ErrorDomain, 3,
                        "a Base64 line other than the last is not " + std::to_string(LineLength) +
                            " characters long");
        if (last && (line.empty() || line.size() > LineLength))
            return fail(Base64ErrorDomain, 3, "the last Base64 line is empty or too long");
        flat.append(line);
        text = last ? std::string_view() : text.substr(end + 1);
    }
    return decode(flat);
}

}  // namespace kit::crypto
