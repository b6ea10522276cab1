// Which catalogue sound a file name made from a title as it stands belongs to: the first sound of that title
// whose file was asked for under it. A later sound of the same title then names its files with its ID, so
// two sounds of one title never share a file. Kept as lines of "<ID>\t<name>" in a hidden file in Library
// (a name made from a title holds no tab and no line break), read once for each Library folder and added to
// as sounds are noted. Owned by the sound's file names (Sound); any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tunavo {

class SoundFileOwners {
public:
    // The ledger's file name in Library.
    static constexpr const char* FileName = ".sound-file-owners";
    // The most of the ledger read: some 50 bytes a sound, for far more sounds than a catalogue holds. A
    // line the limit cuts is passed over as one cut short.
    static constexpr uint64_t MaxBytes = 16 * 1024 * 1024;

    // The sound noted for the name, if any.
    static std::optional<int32_t> ownerOf(const std::string& name);
    // Notes the sound for the name unless another is noted; true when the name is the sound's now. A note
    // that cannot be written stays for this run (and is logged).
    static bool noteOwner(const std::string& name, int32_t id);

    // The notes a ledger's text holds, by name: each whole line "<ID>\t<name>" as noteOwner writes it (the
    // ID in its shortest decimal form, within int32, and a name neither empty nor holding a tab). Any other
    // line is passed over, as is a last line without its end (a write cut short, its name maybe cut too).
    // The first note of a name stands.
    static std::unordered_map<std::string, int32_t> parse(std::string_view text);
};

}  // namespace tunavo
