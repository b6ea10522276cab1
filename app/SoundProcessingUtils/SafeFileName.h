// File names made from titles the user does not control (library tags, track titles): the title as it
// stands when it is a safe single name, otherwise a repaired one, so the file always lands in the folder
// it is meant for. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace tunavo {

// The longest title kept: the name leaves room for an extension and for the "-<number>" a taken name gets.
inline constexpr size_t MaxSafeTitleBytes = 200;

// "<title>.<extension>": a missing, empty, "." or ".." title becomes "Untitled"; any other follows the rules
// of app/Catalogue/FileNameStem.h, which the catalogue's sounds follow too ("/" and control characters
// become "_", a title over MaxSafeTitleBytes is cut on a character boundary, a hidden or blank name gets a
// visible one).
std::string safeFileNameFromTitle(const std::optional<std::string>& title, const std::string& extension);

}  // namespace tunavo
