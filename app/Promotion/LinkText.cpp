/*
 * Cuts link texts into pieces by searching for separators, with no full URL parser behind it.
 * parametersFromURL isolates each pair and passes it to storePair, which splits it before
 * unescaping, so an escaped "=" or "&" inside a name or value does not act as a separator.
 */
#include "app/Promotion/LinkText.h"

#include <algorithm>
#include <cctype>

#include "kit/base/Log.h"
#include "kit/foundation/system/Url.h"

namespace tunavo::linktext {

namespace {
constexpr const char* FileScheme = "file:";
constexpr const char* SkippedCharacters = "&?";

// A text shorter than the scheme gives a shorter prefix, which cannot match. The unsigned char
// parameter matters: tolower is undefined for negative values.
bool isFileURL(const std::string& url) {
    std::string prefix = url.substr(0, std::char_traits<char>::length(FileScheme));
    std::transform(prefix.begin(), prefix.end(), prefix.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return prefix == FileScheme;
}

void storePair(const std::string& pair, std::map<std::string, std::string>& parameters) {
    auto parts = split(pair, '=');
    // "a=" has two parts and stores an empty value, while "a" has one and is dropped.
    if (parts.size() < 2) return;
    auto name = kit::removingPercentEncoding(parts[0]);
    if (!name) {
        kit::logf("parametersFromURL: skips the pair \"%s\", whose name cannot be unescaped", pair.c_str());
        return;
    }
    auto value = kit::removingPercentEncoding(parts[1]);
    if (!value) {
        parameters.erase(*name);
        return;
    }
    parameters[*name] = *value;
}
}  // namespace

// Gives one part more than there are separators: "a//b" becomes "a", "", "b", and an empty text
// gives one empty part. Callers may therefore read the first part without a check.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t found; (found = text.find(separator, start)) != std::string::npos; start = found + 1)
        parts.push_back(text.substr(start, found - start));
    parts.push_back(text.substr(start));
    return parts;
}

std::string removingAll(std::string text, const std::string& what) {
    // An empty pattern is found at position 0 each time, so without this return the loop would
    // never end.
    if (what.empty()) return text;
    // Searches from the start after each removal, so matches formed by joining go too: removing
    // "ab" from "aabb" leaves nothing.
    for (size_t found; (found = text.find(what)) != std::string::npos;) text.erase(found, what.size());
    return text;
}

std::string afterLastQuestionMark(const std::string& text) {
    size_t mark = text.rfind('?');
    return mark == std::string::npos ? text : text.substr(mark + 1);
}

std::optional<std::map<std::string, std::string>> parametersFromURL(const std::optional<std::string>& url) {
    if (!url || isFileURL(*url)) return std::nullopt;
    std::map<std::string, std::string> parameters;
    size_t position = url->find('?');
    if (position == std::string::npos) return parameters;
    while (true) {
        // For "u?a=1&&b=2" the position goes from 1 to 2, the pair "a=1" ends at 5, and the next
        // round skips both "&" to reach "b=2" at 7.
        position = url->find_first_not_of(SkippedCharacters, position);
        if (position == std::string::npos) break;
        size_t end = url->find('&', position);
        storePair(url->substr(position, end == std::string::npos ? std::string::npos : end - position),
                  parameters);
        if (end == std::string::npos) break;
        position = end;
    }
    return parameters;
}

}  // namespace tunavo::linktext
