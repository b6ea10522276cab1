// Checking and repairing UTF-8 text read from outside. No shared state: any thread.
#pragma once

#include <cstdint>
#include <string>

namespace kit {

// True when the text is well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool isValidUtf8(const std::string& text);
// The text with every byte that is not part of a well-formed UTF-8 sequence replaced by U+FFFD.
std::string repairedUtf8(const std::string& text);
// Appends one code point in UTF-8; a lone surrogate (U+D800-U+DFFF) is appended as U+FFFD.
void appendUtf8(std::string& out, uint32_t code);

}  // namespace kit
