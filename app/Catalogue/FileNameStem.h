// Turning a title (remote feed text, a user's name, a library tag) into the part of a file name before its
// extension. A title that can name a file as it stands is kept byte for byte, so the files it named before
// keep their names; any other title is repaired: the characters a file name cannot hold or should not show
// ("/", NUL and the other control characters, U+0080 to U+009F included, the bidirectional format
// characters U+202A to U+202E and U+2066 to U+2069, which show a name's characters out of order, and the
// direction marks U+061C, U+200E and U+200F, which move the characters beside them) become "_", a title too
// long for the file system is cut on a UTF-8 character boundary, a leading "." (which would hide the file)
// becomes "_", and a stem that would be blank (empty, or white space only) gets a "_" for each of its
// characters, or "_" alone when empty. The rules of earlier versions stay available to find the files they
// named. Pure and any thread, but for the user's next free ringtone name, which reads a folder and the
// record of file owners.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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
// ("-%d", freeRingtoneFileName).
std::string stemWithMark(std::string_view stem, std::string_view mark, size_t maxStemBytes);

// The user's next free ringtone name in `folder` (Documents) for the sound `id`, the one rule of every
// ringtone the user files (the editor's saves, the extension's sounds): the title's stem (fileNameStem, cut
// to the longest stem a sound file has), then stemWithMark(title, "-1"), "-2", ..., each with the sound
// file extension; the first that nothing in the folder has (a file, a folder, a link, broken or not), that
// the record of file owners gives to no other catalogue sound nor to no sound (a name a ringtone held whose
// file went is free: noting the ringtone takes it over), that does not end like a catalogue sound's
// repaired name (" ~<ID>") and whose stem `alsoTaken` (when given) does not refuse. Reads the folder and
// the record in memory; the main thread, which notes the name it gives before its file is put there.
std::string freeRingtoneFileName(const std::string& folder, std::string_view title, int32_t id,
                                 const std::function<bool(const std::string& stem)>& alsoTaken = {});

}  // namespace tunavo
