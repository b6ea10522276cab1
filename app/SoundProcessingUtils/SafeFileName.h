// File names made from titles the user does not control (library tags, track titles): the title as it
// stands when it is a safe single name, otherwise a repaired one, so the file always lands in the folder
// it is meant for. Pure functions; any thread.
#pragma once

#include <optional>
#include <string>

namespace tunavo {

// "<title>.<extension>": "/" and NUL become "_", an over-long title is cut on a character boundary, and a
// missing, empty, "." or ".." title becomes "Untitled".
std::string safeFileNameFromTitle(const std::optional<std::string>& title, const std::string& extension);

}  // namespace tunavo
