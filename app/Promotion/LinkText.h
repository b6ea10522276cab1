// Small text helpers shared by the link components: splitting, removing, the query of a URL's text as
// name/value pairs. Stateless; any thread.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tunavo::linktext {

std::vector<std::string> split(const std::string& text, char separator);
// The text with every occurrence of what removed.
std::string removingAll(std::string text, const std::string& what);
// The text after the last "?", or the whole text when it has none.
std::string afterLastQuestionMark(const std::string& text);

// The query parameters of a URL's text: none for a file URL; empty without "?". Everything up to the first
// "?" is passed over, then each run up to the next "&" (leading "&" and "?" skipped) is a pair, split at
// "=": the first part is the name, the second the value (later parts dropped), both percent-unescaped as
// UTF-8 ("+" stays "+"). A later pair of the same name replaces an earlier one; a pair without "=" is
// ignored; a pair whose name cannot be unescaped is skipped; a value that cannot be unescaped removes
// the name.
std::optional<std::map<std::string, std::string>> parametersFromURL(const std::optional<std::string>& url);

}  // namespace tunavo::linktext
