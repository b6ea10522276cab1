/*
 * Converts text to and from percent-encoded form. Decoding rests on decodeEscapes, which gathers
 * neighbouring escapes into bytes and lets utf8SequenceLength decide which of them form
 * characters; the query functions turn "+" into a blank before that. urlDecode then runs a table
 * of plain text replacements over the result, and urlEncode runs another table in the opposite
 * direction. Both tables are applied from top to bottom, so the order of their entries is part of
 * the behaviour.
 */
#include "app/SoundProcessingUtils/URLEncoding.h"

#include <array>
#include <cctype>
#include <cstdint>
#include <utility>
#include <vector>

namespace tunavo {
namespace {

using Replacement = std::pair<std::string_view, std::string_view>;

// Escapes written twice (the first decoding leaves their single form), then "+" and "_" as blanks.
constexpr std::array<Replacement, 22> kDecodeSteps = {{
    {"%3B", ";"}, {"%2F", "/"}, {"%3F", "?"},   {"%3A", ":"}, {"%40", "@"}, {"%26", "&"},
    {"%3D", "="}, {"%2B", "+"}, {"%24", "$"},   {"%2C", ","}, {"%5B", "["}, {"%5D", "]"},
    {"%23", "#"}, {"%21", "!"}, {"%27", "'"},   {"%28", "("}, {"%29", ")"}, {"%2A", "*"},
    {"+", " "},   {"_", " "},   {"%2527", "'"}, {"%25", "'"},
}};

// Each step works on the result of the one before. "+" has to be escaped before blanks become "+",
// or the new plus signs would turn into "%2B" too: "a b+c" becomes "a b%2Bc" and then "a+b%2Bc".
constexpr std::array<Replacement, 19> kEncodeSteps = {{
    {";", "%3B"}, {"/", "%2F"}, {"?", "%3F"}, {":", "%3A"}, {"@", "%40"}, {"&", "%26"}, {"=", "%3D"},
    {"+", "%2B"}, {"$", "%24"}, {",", "%2C"}, {"[", "%5B"}, {"]", "%5D"}, {"#", "%23"}, {"!", "%21"},
    {"'", "%27"}, {"(", "%28"}, {")", "%29"}, {"*", "%2A"}, {" ", "+"},
}};

constexpr std::string_view kEscapedAlways = "!*'();:@&=+$,/?%#[]";
constexpr std::string_view kUnreserved = "-._~";

// Copies the stretches between matches and continues after each match, so inserted text is not
// searched again. The search text must not be empty, because from would then stop moving forward.
std::string replaceAll(std::string text, std::string_view search, std::string_view replacement) {
    std::string result;
    size_t from = 0;
    for (size_t at; (at = text.find(search, from)) != std::string::npos; from = at + search.size()) {
        result.append(text, from, at - from);
        result.append(replacement);
    }
    result.append(text, from);
    return result;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Two hex digits must follow the sign, so "%zz", or "%4" at the end of the text, counts as
// ordinary characters.
bool isEscapeAt(std::string_view text, size_t at) {
    return at + 2 < text.size() && text[at] == '%' && hexValue(text[at + 1]) >= 0 &&
           hexValue(text[at + 2]) >= 0;
}

// The length of the UTF-8 sequence that starts at bytes[at], or 0 when none starts there.
size_t utf8SequenceLength(const std::string& bytes, size_t at) {
    const auto lead = static_cast<unsigned char>(bytes[at]);
    size_t length = 0;
    uint32_t code = 0;
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0)
        length = 2, code = lead & 0x1F;
    else if ((lead & 0xF0) == 0xE0)
        length = 3, code = lead & 0x0F;
    else if ((lead & 0xF8) == 0xF0)
        length = 4, code = lead & 0x07;
    else
        return 0;
    if (at + length > bytes.size()) return 0;
    for (size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(bytes[at + i]);
        if ((next & 0xC0) != 0x80) return 0;
        code = (code << 6) | (next & 0x3F);
    }
    // Smallest code allowed for each length, which rules out overlong forms. E2 82 AC gives 0x20AC
    // and passes for length 3, while C0 80 gives 0 and fails against 0x80.
    static constexpr uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

// Decodes each run of consecutive escapes as UTF-8. Within a run, every whole character is decoded; the
// escapes of bytes that form no character are kept as written.
std::string decodeEscapes(std::string_view text) {
    std::string result;
    for (size_t i = 0; i < text.size();) {
        if (!isEscapeAt(text, i)) {
            result.push_back(text[i++]);
            continue;
        }
        std::string bytes;
        std::vector<size_t> starts;
        while (isEscapeAt(text, i)) {
            starts.push_back(i);
            bytes.push_back(char(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 3;
        }
        // For "%C3%A9%FF" the bytes are C3 A9 FF: the first two are appended as one character,
        // while FF starts none, so its escape is copied from starts[2].
        for (size_t b = 0; b < bytes.size();) {
            if (const size_t length = utf8SequenceLength(bytes, b)) {
                result.append(bytes, b, length);
                b += length;
            } else {
                result.append(text.substr(starts[b], 3));
                ++b;
            }
        }
    }
    return result;
}

}  // namespace

std::string stringByUnescapingFromURLQuery(std::string_view text) {
    // Plus signs go first so that an escaped one survives: "a+b%2Bc" gives "a b+c".
    return decodeEscapes(replaceAll(std::string(text), "+", " "));
}

std::map<std::string, std::string> queryDictionaryUsingEncoding(std::string_view text) {
    std::map<std::string, std::string> result;
    size_t at = 0;
    while (at < text.size()) {
        at = text.find_first_not_of("&;", at);
        if (at == std::string_view::npos) break;
        size_t end = text.find_first_of("&;", at);
        if (end == std::string_view::npos) end = text.size();
        // Pieces are cut before decoding, so an escaped "&" or "=" stays inside its key or value.
        // "a=1&&b=2;a=3" gives a as 3 and b as 2, while "a=b=c" is skipped.
        const std::string_view piece = text.substr(at, end - at);
        const size_t equals = piece.find('=');
        if (equals != std::string_view::npos && piece.find('=', equals + 1) == std::string_view::npos)
            result[stringByUnescapingFromURLQuery(piece.substr(0, equals))] =
                stringByUnescapingFromURLQuery(piece.substr(equals + 1));
        at = end;
    }
    return result;
}

std::string urlEncode(std::string_view text) {
    std::string result(text);
    for (const auto& [search, replacement] : kEncodeSteps)
        result = replaceAll(std::move(result), search, replacement);
    return result;
}

std::string urlDecode(std::string_view text) {
    // "My_Song%2521" becomes "My_Song%21" here; the table then makes it "My_Song!" and finally "My
    // Song!".
    std::string result = stringByUnescapingFromURLQuery(text);
    for (const auto& [search, replacement] : kDecodeSteps)
        result = replaceAll(std::move(result), search, replacement);
    return result;
}

std::string URLEncodedString(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string result;
    for (char c : text) {
        // Bytes are escaped one by one, so "é" (C3 A9) becomes "%C3%A9". The unsigned value keeps
        // the shift below within the 16 hex digits.
        const auto byte = static_cast<unsigned char>(c);
        const bool plain =
            (byte < 0x80 && std::isalnum(byte)) || kUnreserved.find(c) != std::string_view::npos;
        if (plain && kEscapedAlways.find(c) == std::string_view::npos) {
            result.push_back(c);
        } else {
            result.push_back('%');
            result.push_back(kHex[byte >> 4]);
            result.push_back(kHex[byte & 0xF]);
        }
    }
    return result;
}

std::string URLDecodedString(std::string_view text) {
    return decodeEscapes(text);
}

}  // namespace tunavo
