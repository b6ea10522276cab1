// Turning a title (remote feed text, a user's name, a library tag) into the part of a file name before its
// extension. A title that can name a file as it stands is kept byte for byte, so the files it named before
// keep their names; any other title is repaired: the characters a file name cannot hold or should not show
// ("/", NUL and the other control characters, U+0080 to U+009F included, the bidirectional format
// characters U+202A to U+202E and U+2066 to U+2069, which show a name's characters out of order, and the
// direction marks U+061C, U+200E and U+200F, which move the characters beside them) become "_", a title too
// long for the file system is cut on a UTF-8 character boundary, a leading "." (which would hide the file)
// becomes "_", and a stem that would be blank (empty, or white space only) gets a "_" for each of its
// characters, or "_" alone when empty. The rules of earlier versions stay available to find the files they
// named. Pure; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tunavo {

// The longest file name the file systems take, in bytes.
inline constexpr size_t MaxFileNameBytes = 255;

// The characters replaced, as the rules grew; each set holds the one before it.
enum class StemRules {
    ControlCharacters,  // "/" and the control characters (the names made before the two below joined)
    DirectionFormats,   // and the bidirectional format characters (the names made before the marks joined)
    Current,            // and the direction marks
};

// Whether the title can stand as a stem of at most maxStemBytes: none of the characters the rules replace,
// short enough, not starting with "." and not blank.
bool isUsableFileStem(std::string_view title, size_t maxStemBytes, StemRules rules = StemRules::Current);

// The title itself when it is usable, otherwise the repaired title (at most maxStemBytes, which must be at
// least 1; never a split character: a cut that falls inside a character drops the whole character).
std::string fileNameStem(std::string_view title, size_t maxStemBytes, StemRules rules = StemRules::Current);

// A numbered or marked name: the stem, repaired and cut to leave room, followed by the mark, at most
// maxStemBytes in all (which must exceed the mark's length). The one way every numbered file name is made;
// the marks differ where the numbers mean different things: a sound's ID (" ~%d", Sound.h), a transfer's
// turn beside another's temporary file ("~%d", the downloader), the user's next free ringtone name
// ("-%d", the editor).
std::string stemWithMark(std::string_view stem, std::string_view mark, size_t maxStemBytes);

}  // namespace tunavo
