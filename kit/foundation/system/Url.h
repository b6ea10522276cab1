// A URL: the text as given (never re-normalised) and its parts. Parsing of the authority (user, password,
// host, port) goes through libcurl's URL API; any scheme is accepted ("ringtones://saved"), as are
// scheme-only forms ("mailto:someone@example.com") and relative references. A plain value, equal when the
// texts are equal; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/foundation/system/CharacterSet.h"

namespace kit {

struct QueryItem {
    std::string name;
    std::optional<std::string> value;  // absent for an item without "="
    bool operator==(const QueryItem&) const = default;
};

class Url {
public:
    // Absent for text the platform refuses as a URL: empty text, spaces, control or non-ASCII characters,
    // the characters " < > \ ^ ` { | }, a "%" not followed by two hexadecimal digits, a second "#", or an
    // authority libcurl cannot read.
    static std::optional<Url> parse(std::string_view text);
    // A "file://" URL for a path (relative paths count from the working folder); a folder's URL ends in "/".
    static Url fileUrl(const std::string& path);

    const std::string& absoluteString() const { return m_text; }

    // Absent when the text has no such part; empty when the part is there but empty ("http://a.com/?").
    std::optional<std::string> scheme() const { return m_scheme; }
    std::optional<std::string> user() const { return m_user; }          // percent-decoded
    std::optional<std::string> password() const { return m_password; }  // percent-decoded
    std::optional<std::string> host() const { return m_host; }          // IPv6 without its brackets
    std::optional<int> port() const { return m_port; }
    std::optional<std::string> query() const { return m_query; }        // as written
    std::optional<std::string> fragment() const { return m_fragment; }  // as written
    // The path, percent-decoded, without a trailing "/" (except the path "/" itself); empty for
    // "http://a.com"; absent for a scheme-only form such as "mailto:".
    std::optional<std::string> path() const;
    std::string rawPath() const { return m_text.substr(m_pathStart, m_pathEnd - m_pathStart); }

    bool isFileUrl() const;
    std::string lastPathComponent() const;
    std::string pathExtension() const;
    // The path with one more component (escaped for a path), keeping the query and fragment.
    std::optional<Url> appendingPathComponent(const std::string& component) const;
    // The query's "&"-separated items, split at the first "=", names and values percent-decoded.
    std::vector<QueryItem> queryItems() const;

    bool operator==(const Url& other) const { return m_text == other.m_text; }

private:
    Url() = default;
    bool readAuthority();  // user, password, host and port through libcurl; false when it refuses them

    std::string m_text;
    std::optional<std::string> m_scheme;
    std::optional<std::string> m_user;
    std::optional<std::string> m_password;
    std::optional<std::string> m_host;
    std::optional<int> m_port;
    std::optional<std::string> m_query;
    std::optional<std::string> m_fragment;
    bool m_hasPath = true;
    size_t m_pathStart = 0;
    size_t m_pathEnd = 0;
};

// Escapes every byte of text that `allowed` does not hold as "%XX" (upper-case hexadecimal); characters
// outside ASCII are escaped byte by byte of their UTF-8 form.
std::string addingPercentEscapes(std::string_view text, const CharacterSet& allowed);
// Undoes "%XX" escapes; absent when an escape is malformed or the result is not valid UTF-8. "+" stays "+".
std::optional<std::string> removingPercentEncoding(std::string_view text);
// As removingPercentEncoding, and absent too when the result holds a control character below U+0020 (a NUL
// in particular): for text that is stored, archived and shown, such as the fields of a feed.
std::optional<std::string> removingPercentEncodingToText(std::string_view text);

}  // namespace kit
