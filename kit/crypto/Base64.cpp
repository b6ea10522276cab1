#include "kit/crypto/Base64.h"

#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace kit::crypto {

namespace {

constexpr const char* Base64ErrorDomain = "kit.crypto.Base64";

bool isAlphabet(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Each character's six bits, 0x80 for a character outside the alphabet.
constexpr std::array<uint8_t, 256> DecodeTable = [] {
    std::array<uint8_t, 256> table{};
    table.fill(0x80);
    constexpr std::string_view Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (size_t i = 0; i < Alphabet.size(); ++i) table[static_cast<unsigned char>(Alphabet[i])] = uint8_t(i);
    return table;
}();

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
    if (text.size() % 4 != 0) return fail(Base64ErrorDomain, 1, "not standard Base64 text");
    if (text.empty()) return Data{};
    // Every quantum but the last holds four characters of the alphabet: decoded here, a table look-up each,
    // as the check of each character (a sound's text is megabytes: one pass, not a check and a decode).
    const size_t body = text.size() - 4;
    Data out(text.size() / 4 * 3);
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    unsigned char* into = out.data();
    for (size_t i = 0; i < body; i += 4, into += 3) {
        const uint32_t a = DecodeTable[in[i]], b = DecodeTable[in[i + 1]], c = DecodeTable[in[i + 2]],
                       d = DecodeTable[in[i + 3]];
        if ((a | b | c | d) & 0x80) return fail(Base64ErrorDomain, 1, "not standard Base64 text");
        const uint32_t bits = a << 18 | b << 12 | c << 6 | d;
        into[0] = static_cast<unsigned char>(bits >> 16);
        into[1] = static_cast<unsigned char>(bits >> 8);
        into[2] = static_cast<unsigned char>(bits);
    }
    // The last may end in fill.
    const std::string_view last = text.substr(body);
    if (!isStrictBase64(last)) return fail(Base64ErrorDomain, 1, "not standard Base64 text");
    const int written = EVP_DecodeBlock(into, in + body, 4);
    if (written < 0) return fail(Base64ErrorDomain, 2, "OpenSSL could not decode the Base64 text");
    // The block decoder counts the fill characters as zero bytes; drop them.
    size_t fill = 0;
    while (fill < 2 && last[3 - fill] == '=') ++fill;
    out.resize(body / 4 * 3 + static_cast<size_t>(written) - fill);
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
