// Which sound holds a file name in Library and Documents, and the bytes that prove a file of that name its
// own: one record, kept in a hidden file in Library and replaced whole for each change (written to a
// temporary file, flushed, renamed over the record, its folder flushed), so a name is on disk as noted before
// any file of that name is written. A name tells where to look; only the bytes tell whose a file is. When the
// application writes a sound's file (a download as it lands, a render, a recording) it notes the file's size
// and its seal: the SHA-256 of the sound's ID in decimal, a line break and the SHA-256 of the file's bytes in
// hexadecimal, so a note moved to another sound proves nothing. A file counts as its holder's only when it
// has the noted size and seal (`proves`): the size at every look, the digest once per launch for each
// version of the file (its device, inode, size and change times), again when any of them changed. The
// Documents copy of a catalogue sound has its Library file's name and bytes: one note proves both.
//
// The record's text: the heading line, Heading, a blank and the SHA-256 of the lines after it (64 lower-case
// hexadecimal digits); then one line for each name, in increasing byte order, each ended by a line break:
//   "<ID>\t<name>"                 a name held, no bytes noted yet (a download's name before it lands, a
//                                   ringtone's name before its file is put into Documents)
//   "<ID>\t<size>\t<seal>\t<name>"  a name held with the bytes that prove its file
// The ID within int32 in its shortest decimal form, "-" for no sound (a name whose file no sound can prove
// its own: no other sound takes it); the size in decimal, at most MaxFileBytes, no leading zero but for 0;
// the seal 64 lower-case hexadecimal digits; a name neither empty nor holding a tab, a line break, NUL or
// "/". A record of an earlier version (its heading "tunavo sound file owners 2", names without bytes) is no
// record: the files it named are adopted again, and a catalogue sound's file is its own once its download
// brings the same bytes.
//
// The application reads the record once at launch (`load`), after the store. Whatever stands at the
// record's place that is no record the application can read (a folder, a pipe, a link, a file its owner
// may not read or over MaxBytes) or that fails its check (a foreign or earlier version's file, garbage, a
// torn write, a changed line) is set aside: moved beside it under a name of its own
// (SoundFileOwnersFile.h), never removed or overwritten, and a fresh record is written in its place. Then
// every file in Library and Documents that the record does not name is adopted by one rule (`ruleOwner`): a
// user's ringtone of that name holds it, its bytes as they are then; any other file is held by no sound. A
// catalogue sound takes a file it did not write only when the file has the bytes the server sends for it
// (SoundFiles.h). Sound files are never moved, renamed or removed here. A program that never loads (a tool,
// a test) has the record read, without adoption, at its first use, and what is set aside then is replaced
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
    // The record's first line starts so, then a blank and the SHA-256 of the lines after it.
    static constexpr std::string_view Heading = "tunavo sound file owners 3";
    // The largest file whose bytes are noted: a sound's file is far smaller (SoundDownloader::MaxSoundBytes).
    static constexpr uint64_t MaxFileBytes = 64 * 1024 * 1024;
    // The most of a record read: some 50 bytes a name, for far more sounds than a catalogue holds. A record
    // over it is refused as a whole.
    static constexpr uint64_t MaxBytes = 16 * 1024 * 1024;
    static constexpr const char* ErrorDomain = "SoundFileOwnersErrorDomain";
    static constexpr int64_t DamagedError = 1;   // the record's bytes are no record
    static constexpr int64_t NameHeldError = 2;  // another holds the name
    static constexpr int64_t BadNameError = 3;   // a name a record line cannot hold

    // The bytes that prove a file its holder's.
    struct Bytes {
        uint64_t size = 0;
        std::string seal;  // 64 lower-case hexadecimal digits
        bool operator==(const Bytes&) const = default;
    };
    // What the record says of one name: who holds it (a sound's ID, negative for a ringtone the user made;
    // none: no sound) and, once its file is written, the bytes that prove it.
    struct Note {
        std::optional<int32_t> owner;
        std::optional<Bytes> bytes;
        bool operator==(const Note&) const = default;
    };
    using Record = std::map<std::string, Note>;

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
    // The record's note of the name, if any.
    static std::optional<Note> noteOf(const std::string& name);
    // Whether the file at `path`, named `name`, is the sound's: the record gives the name to the sound with
    // the file's size and seal. A ringtone's name noted before its file was written (no bytes yet) takes
    // the bytes it finds there the first time (its maker chose the name free in Documents). Reads the disk.
    static bool proves(const std::string& name, int32_t id, const std::string& path);
    // The SHA-256 of the file's bytes in hexadecimal, computed once per launch for each version of the
    // file; none when it is no regular file, is larger than MaxFileBytes or cannot be read.
    static std::optional<std::string> fileDigest(const std::string& path);
    // The bytes a file at `path` proves for the sound, or none (as fileDigest).
    static std::optional<Bytes> bytesOf(const std::string& path, int32_t id);
    // Notes the bytes of the sound's file for a name it holds or no sound holds, on disk before it returns:
    // the name is the sound's from then on, proved by those bytes. NameHeldError when another sound holds
    // it; a failed write notes nothing and is returned.
    static kit::ErrorOr<void> noteBytes(const std::string& name, int32_t id, const Bytes& bytes);
    // The file of a name the sound holds is not its own (its bytes prove nothing): the name is held by no
    // sound from then on, so nobody takes that file. On disk before it returns.
    static kit::ErrorOr<void> disown(const std::string& name, int32_t id);
    // Notes the sound for the name, on disk before it returns. Nothing to write when the sound holds it
    // already; NameHeldError when another (or no sound) does; a failed write notes nothing and is returned.
    static kit::ErrorOr<void> noteOwner(const std::string& name, int32_t id);
    // Notes a ringtone the user made for a name no file in Documents has, with the bytes its file will have
    // when they are known: as noteOwner, but a name another ringtone held (whose file went, the save taken
    // back while the record could not be written) is taken over. One write.
    static kit::ErrorOr<void> noteRingtone(const std::string& name, int32_t id,
                                           const std::optional<Bytes>& bytes = std::nullopt);
    // Frees a name the sound holds, on disk before it returns (a made sound whose file the user deleted, a
    // download's name given up for the file it was found equal to). Nothing for a name it does not hold; a
    // failed write keeps the note and is returned.
    static kit::ErrorOr<void> releaseOwner(const std::string& name, int32_t id);
    // The rule: the first ringtone the user made (negative ID) that names it; else no sound. A catalogue
    // sound never takes a file by its name alone.
    static std::optional<int32_t> ruleOwner(const std::string& name, const std::vector<Claimant>& sounds);

    // The record a text is (the format above), or why it is none. A text over MaxBytes is refused.
    static kit::ErrorOr<Record> parse(std::string_view text);
    // The text of a record, which parse reads back as the same record; names it cannot hold are left out.
    static std::string format(const Record& record);
    // Whether a record line can hold the name.
    static bool isRecordableName(std::string_view name);
};

}  // namespace tunavo
