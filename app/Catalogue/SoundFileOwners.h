// Which sound holds a file name in Library and Documents: one record, kept in a hidden file in Library and
// replaced whole for each change (written to a temporary file, flushed, renamed over the record, its folder
// flushed), so a name is on disk as noted before any file of that name is written. A catalogue sound notes
// the name made from its title as it stands before its file is fetched; a ringtone the user made notes its
// file's name before the file is put into Documents; a name no sound can show is its own is held by no
// sound, so no sound takes the file that has it. A sound that cannot hold the plain name uses its repaired
// name (Sound.h), which no other sound can have and which needs no note.
//
// The application reads the record once at launch (`load`), after the store. Whatever stands at the
// record's place that is no record the application can read (a folder, a pipe, a link, a file its owner
// may not read or over MaxBytes) or that fails its check (a foreign or earlier version's file, garbage, a
// torn write, a changed line) is set aside: moved beside it under a name of its own
// (SoundFileOwnersFile.h), never removed or overwritten, and a fresh record is written in its place. Then
// every file in Library and Documents that the record does not name is adopted by one rule (`ruleOwner`):
// a user's ringtone of that name holds it; else the one catalogue sound that could have named it so; else
// no sound. Sound files are never moved, renamed or removed here. A program that never loads (a tool, a
// test) has the record read, without adoption, at its first use, and what is set aside then is replaced
// at the first note. Any thread reads; the notes are written on the main thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/base/Error.h"

namespace tunavo {

class SoundFileOwners {
public:
    // The record's file name in Library.
    static constexpr const char* FileName = ".sound-file-owners";
    // The record's first line starts so, then a blank and the SHA-256 of the lines after it (64 lower-case
    // hexadecimal digits).
    static constexpr std::string_view Heading = "tunavo sound file owners 2";
    // The most of a record read: some 50 bytes a name, for far more sounds than a catalogue holds. A record
    // over it is refused as a whole.
    static constexpr uint64_t MaxBytes = 16 * 1024 * 1024;
    static constexpr const char* ErrorDomain = "SoundFileOwnersErrorDomain";
    static constexpr int64_t DamagedError = 1;   // the record's bytes are no record
    static constexpr int64_t NameHeldError = 2;  // another holds the name
    static constexpr int64_t BadNameError = 3;   // a name a record line cannot hold

    // Who holds each name: a sound's ID (negative for a ringtone the user made), or no sound.
    using Record = std::map<std::string, std::optional<int32_t>>;

    // A sound as the adoption sees it: its ID and the names it could have given its file (Sound.h).
    struct Claimant {
        int32_t id = 0;
        std::vector<std::string> names;
    };

    // What the record says of a name for one sound: no holder, the sound itself, another ringtone the user
    // made (a negative ID), another catalogue sound or no sound.
    enum class Hold { Free, Own, Ringtone, Other };

    // Reads the current Library's record and adopts the files Library and Documents hold that it does not
    // name; writes the record when that changed it or when what stood in its place was set aside. What
    // was set aside (and why) and a write that failed are logged and returned; the adoptions hold for the
    // run either way, and the same rule gives them again at the next launch.
    static kit::ErrorOr<void> load(const std::vector<Claimant>& sounds);

    static Hold holdOf(const std::string& name, int32_t id);
    // Notes the sound for the name, on disk before it returns. Nothing to write when the sound holds it
    // already; NameHeldError when another (or no sound) does; a failed write notes nothing and is returned.
    static kit::ErrorOr<void> noteOwner(const std::string& name, int32_t id);
    // Notes a ringtone the user made for a name no file in Documents has: as noteOwner, but a name another
    // ringtone held (whose file went, the save taken back while the record could not be written) is
    // taken over.
    static kit::ErrorOr<void> noteRingtone(const std::string& name, int32_t id);
    // Frees a name the sound holds, on disk before it returns (a made sound whose file the user deleted).
    // Nothing for a name it does not hold; a failed write keeps the note and is returned.
    static kit::ErrorOr<void> releaseOwner(const std::string& name, int32_t id);
    // A file found under a name the record does not hold: noted for the rule's owner, which is returned (no
    // sound: nullopt). A name held already gives its holder and writes nothing. A failed write is logged
    // and the owner holds for the run.
    static std::optional<int32_t> adoptFile(const std::string& name, const std::vector<Claimant>& sounds);
    // The rule: the first ringtone the user made (negative ID) that names it; else the one catalogue sound
    // that names it; else no sound.
    static std::optional<int32_t> ruleOwner(const std::string& name, const std::vector<Claimant>& sounds);

    // The record a text is, or why it is none: the heading line with the right digest, then one line
    // "<ID>\t<name>" ("-" for no sound) for each name, in increasing byte order, each ended by a line
    // break: the ID within int32 in its shortest decimal form, a name neither empty nor holding a tab, a
    // line break, NUL or "/". A text over MaxBytes is refused.
    static kit::ErrorOr<Record> parse(std::string_view text);
    // The text of a record, which parse reads back as the same record; names it cannot hold are left out.
    static std::string format(const Record& record);
    // Whether a record line can hold the name.
    static bool isRecordableName(std::string_view name);
};

}  // namespace tunavo
