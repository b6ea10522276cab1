/*
 * Checks and splits URL text by hand, leaving just the user, password, host and port to libcurl,
 * and converts between raw and percent-escaped text. Url::parse refuses bad characters first, then
 * cuts off scheme, fragment and query and records the path as two offsets into the kept text. path
 * decodes the slice between those offsets, and lastPathComponent and pathExtension build on path.
 * fileUrl and appendingPathComponent assemble new text and send it through parse, so that offsets
 * and text stay in step.
 */
#include "kit/foundation/system/Url.h"

#include <curl/curl.h>
#include <unicode/ustring.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <memory>

#include "kit/foundation/system/CharacterSet.h"
#include "kit/foundation/system/FileManager.h"

namespace kit {

namespace {

constexpr std::string_view FileScheme = "file";
constexpr std::string_view FileUrlPrefix = "file://";
constexpr const char* HexDigits = "0123456789ABCDEF";

bool isAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Printable ASCII without the characters a URL may never hold literally; escapes well formed; one "#".
bool hasOnlyUrlCharacters(std::string_view text) {
    bool sawFragment = false;
    for (size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        // A NUL is caught by the first test, before strchr, which would otherwise match it against
        // the string's own terminator.
        if (c <= 0x20 || c >= 0x7F || std::strchr("\"<>\\^`{|}", c) != nullptr) {
            return false;
        }
        // Both digits must lie inside the text: for "%4" at the end, i + 2 equals the size and the
        // URL is refused before text[i + 2] is read.
        if (c == '%' &&
            (i + 2 >= text.size() || hexDigitValue(text[i + 1]) < 0 || hexDigitValue(text[i + 2]) < 0)) {
            return false;
        }
        if (c == '#') {
            if (sawFragment) return false;
            sawFragment = true;
        }
    }
    return true;
}

// The length of a leading scheme (letter, then letters, digits, "+", "-", "."), followed by ":"; npos
// when the text has none.
size_t schemeLength(std::string_view text) {
    if (text.empty() || !isAsciiLetter(text[0])) return std::string_view::npos;
    for (size_t i = 1; i < text.size(); ++i) {
        char c = text[i];
        if (c == ':') return i;
        // A character outside this set before the colon means there is no scheme: "a/b:c" stops at
        // the slash and is a relative reference.
        if (!isAsciiLetter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') break;
    }
    return std::string_view::npos;
}

struct CurlUrlDeleter {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};

struct CurlTextDeleter {
    void operator()(char* text) const { curl_free(text); }
};

std::optional<std::string> curlPart(CURLU* handle, CURLUPart part, unsigned int flags = 0) {
    char* raw = nullptr;
    if (curl_url_get(handle, part, &raw, flags) != CURLUE_OK || raw == nullptr) {
        return std::nullopt;
    }
    // libcurl allocates the text and leaves freeing it to the caller; the owner frees it once the
    // copy is made.
    std::unique_ptr<char, CurlTextDeleter> owned(raw);
    return std::string(raw);
}

bool isDecodableUtf8(std::string_view text) {
    if (text.empty()) return true;
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    u_strFromUTF8(nullptr, 0, &length, text.data(), static_cast<int32_t>(text.size()), &status);
    // Only the length is asked for, with no buffer, so well-formed text ends in a buffer-overflow
    // status. That is expected, and just the two bad-character codes count as failure.
    return status != U_INVALID_CHAR_FOUND && status != U_ILLEGAL_CHAR_FOUND;
}

// A well-formed escape need not give UTF-8: "%FF" passes parse but cannot be decoded, so callers
// get the raw text instead of nothing.
std::string decodedOrRaw(std::string_view text) {
    return removingPercentEncoding(text).value_or(std::string(text));
}

}  // namespace

std::optional<Url> Url::parse(std::string_view text) {
    if (text.empty() || !hasOnlyUrlCharacters(text)) {
        return std::nullopt;
    }
    Url url;
    url.m_text = std::string(text);
    size_t rest = 0;
    if (size_t length = schemeLength(text); length != std::string_view::npos) {
        url.m_scheme = std::string(text.substr(0, length));
        rest = length + 1;
    }
    size_t end = text.size();
    // The fragment is cut first, so a "?" after the "#" stays part of the fragment and starts no
    // query.
    if (size_t hash = text.find('#', rest); hash != std::string_view::npos) {
        url.m_fragment = std::string(text.substr(hash + 1));
        end = hash;
    }
    size_t pathRegionEnd = end;
    if (size_t question = text.substr(0, end).find('?', rest); question != std::string_view::npos) {
        url.m_query = std::string(text.substr(question + 1, end - question - 1));
        pathRegionEnd = question;
    }
    url.m_pathEnd = pathRegionEnd;
    url.m_pathStart = rest;
    if (url.m_scheme && text.substr(rest).starts_with("//")) {
        size_t slash = text.find('/', rest + 2);
        url.m_pathStart = slash == std::string_view::npos ? pathRegionEnd : std::min(slash, pathRegionEnd);
        if (!url.readAuthority()) {
            return std::nullopt;
        }
    } else if (url.m_scheme) {
        url.m_hasPath = rest < pathRegionEnd && text[rest] == '/';  // "mailto:x" has no path
    }
    return url;
}

// Needs m_text and m_pathEnd to be set already, which is why parse fixes the offsets before
// calling it.
bool Url::readAuthority() {
    std::unique_ptr<CURLU, CurlUrlDeleter> handle(curl_url());
    if (!handle) {
        return false;
    }
    // The query and fragment are ours to read; handing libcurl only what comes before them keeps its
    // checks to the scheme, the authority and the path.
    std::string head = m_text.substr(0, m_pathEnd);
    // The flags admit schemes libcurl does not know, such as "ringtones", and stop it from folding
    // "/../" in the path.
    if (curl_url_set(handle.get(), CURLUPART_URL, head.c_str(),
                     CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS) != CURLUE_OK) {
        return false;
    }
    m_user = curlPart(handle.get(), CURLUPART_USER, CURLU_URLDECODE);
    m_password = curlPart(handle.get(), CURLUPART_PASSWORD, CURLU_URLDECODE);
    m_host = curlPart(handle.get(), CURLUPART_HOST);
    if (m_host && m_host->size() >= 2 && m_host->front() == '[' && m_host->back() == ']') {
        m_host = m_host->substr(1, m_host->size() - 2);
    }
    // Without a flag asking for the default, libcurl gives a port only when the text writes one.
    // It has checked the number by then, so stoi gets plain digits in range.
    if (auto port = curlPart(handle.get(), CURLUPART_PORT)) {
        m_port = std::stoi(*port);
    }
    return true;
}

Url Url::fileUrl(const std::string& path) {
    std::string absolute = path;
    if (absolute.empty() || absolute.front() != '/') {
        char folder[PATH_MAX];
        // When the working folder cannot be read, the relative path is counted from "/".
        absolute = std::string(::getcwd(folder, sizeof folder) ? folder : "") + "/" + absolute;
    }
    bool isDirectory = false;
    if (FileManager::fileExists(absolute, isDirectory) && isDirectory && absolute.back() != '/') {
        absolute += '/';
    }
    auto url = parse(std::string(FileUrlPrefix) + addingPercentEscapes(absolute, URLPathAllowedCharacterSet));
    if (!url) {
        // Escaping leaves only URL characters, so this is a fault of ours rather than of the path.
        Url plain;
        plain.m_text = std::string(FileUrlPrefix) + absolute;
        plain.m_scheme = std::string(FileScheme);
        plain.m_pathStart = FileUrlPrefix.size();
        plain.m_pathEnd = plain.m_text.size();
        return plain;
    }
    return *url;
}

std::optional<std::string> Url::path() const {
    if (!m_hasPath) {
        return std::nullopt;
    }
    std::string decoded = decodedOrRaw(rawPath());
    // One trailing slash is dropped after decoding: "/a/" gives "/a", while "/" has size 1 and
    // stays.
    if (decoded.size() > 1 && decoded.back() == '/') {
        decoded.pop_back();
    }
    return decoded;
}

bool Url::isFileUrl() const {
    if (!m_scheme || m_scheme->size() != FileScheme.size()) {
        return false;
    }
    for (size_t i = 0; i < FileScheme.size(); ++i) {
        // parse keeps the scheme's letters as written, so "FILE" has to match too. Only the URL's
        // side is lowered, which requires FileScheme to be lower case.
        if (std::tolower(static_cast<unsigned char>((*m_scheme)[i])) != FileScheme[i]) return false;
    }
    return true;
}

std::string Url::lastPathComponent() const {
    std::string full = path().value_or("");
    if (full.size() <= 1) {
        return full;
    }
    // Without a slash, find_last_of gives npos and adding 1 wraps to 0, so a relative "song.mp3"
    // comes back whole.
    return full.substr(full.find_last_of('/') + 1);
}

std::string Url::pathExtension() const {
    std::string last = lastPathComponent();
    size_t dot = last.find_last_of('.');
    // A dot in first place marks a hidden file, not an extension: ".profile" gives nothing,
    // "a.tar.gz" gives "gz".
    if (dot == std::string::npos || dot == 0) {
        return {};
    }
    return last.substr(dot + 1);
}

std::optional<Url> Url::appendingPathComponent(const std::string& component) const {
    if (!m_hasPath) {
        return std::nullopt;
    }
    std::string newPath = rawPath();
    bool hasAuthority = m_scheme && m_text.compare(m_scheme->size() + 1, 2, "//") == 0;
    if ((newPath.empty() && hasAuthority) || (!newPath.empty() && newPath.back() != '/')) {
        newPath += '/';
    }
    size_t start = component.find_first_not_of('/');
    if (start != std::string::npos) {
        newPath +=
            addingPercentEscapes(std::string_view(component).substr(start), URLPathAllowedCharacterSet);
    }
    return parse(m_text.substr(0, m_pathStart) + newPath + m_text.substr(m_pathEnd));
}

std::vector<QueryItem> Url::queryItems() const {
    std::vector<QueryItem> items;
    if (!m_query || m_query->empty()) {
        return items;
    }
    std::string_view query = *m_query;
    // The bound is <= so that an empty item after a final "&" still counts: "a=1&" gives "a" with
    // "1", then an empty name without a value.
    for (size_t start = 0; start <= query.size();) {
        size_t amp = query.find('&', start);
        std::string_view item =
            query.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
        size_t equals = item.find('=');
        if (equals == std::string_view::npos) {
            items.push_back({decodedOrRaw(item), std::nullopt});
        } else {
            items.push_back({decodedOrRaw(item.substr(0, equals)), decodedOrRaw(item.substr(equals + 1))});
        }
        if (amp == std::string_view::npos) break;
        start = amp + 1;
    }
    return items;
}

std::string addingPercentEscapes(std::string_view text, const CharacterSet& allowed) {
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        if (allowed.contains(c)) {
            escaped += c;
        } else {
            // Unsigned, so that the shift gives an index from 0 to 15 for bytes above 0x7F too:
            // 0xC3 becomes "%C3".
            auto byte = static_cast<unsigned char>(c);
            escaped += '%';
            escaped += HexDigits[byte >> 4];
            escaped += HexDigits[byte & 0x0F];
        }
    }
    return escaped;
}

std::optional<std::string> removingPercentEncoding(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded += text[i];
            continue;
        }
        if (i + 2 >= text.size() || hexDigitValue(text[i + 1]) < 0 || hexDigitValue(text[i + 2]) < 0) {
            return std::nullopt;
        }
        decoded += static_cast<char>(hexDigitValue(text[i + 1]) * 16 + hexDigitValue(text[i + 2]));
        i += 2;
    }
    // The check waits for the whole result because one character may span several escapes, as
    // "%C3%A9" does.
    if (!isDecodableUtf8(decoded)) {
        return std::nullopt;
    }
    return decoded;
}

std::optional<std::string> removingPercentEncodingToText(std::string_view text) {
    auto decoded = removingPercentEncoding(text);
    if (!decoded) return std::nullopt;
    for (char c : *decoded) {
        // Without the cast, the bytes of non-ASCII characters could be negative and be refused as
        // control characters.
        if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
    }
    return decoded;
}

}  // namespace kit
