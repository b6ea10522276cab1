/*
 * Answers lookups by scanning the fields in their stored order; expectedContentLength goes through
 * headerField, so a repeated length counts by its first value.
 */
#include "kit/net/HttpResponse.h"

#include <strings.h>

#include <charconv>

#include "kit/runtime/Class.h"

namespace kit {

KIT_DEFINE_CLASS(HttpResponse, "NSHTTPURLResponse")

std::optional<std::string> HttpResponse::headerField(const std::string& name) const {
    for (const auto& [fieldName, value] : m_fields) {
        if (::strcasecmp(fieldName.c_str(), name.c_str()) == 0) {
            return value;
        }
    }
    return std::nullopt;
}

Dictionary HttpResponse::headerDictionary() const {
    Dictionary dictionary;
    for (const auto& [name, value] : m_fields) {
        dictionary.emplace(name, Value(value));
    }
    return dictionary;
}

std::optional<int64_t> HttpResponse::expectedContentLength() const {
    auto text = headerField("Content-Length");
    if (!text) {
        return std::nullopt;
    }
    int64_t length = 0;
    auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), length);
    // The whole text must be the number: "12 kB" parses as 12 but leaves end short of the text's
    // end, so it gives no length, as do "-5" and a value too large for int64_t.
    if (error != std::errc() || end != text->data() + text->size() || length < 0) {
        return std::nullopt;
    }
    return length;
}

}  // namespace kit
