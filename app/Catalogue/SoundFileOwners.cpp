/*
 * Keeps the record of which sound holds each sound file's name, in memory and in a text file in
 * Library, and checks a file's content against what was noted for its sound. load reads the record
 * at launch and adopts files it does not know; the other calls read it themselves if the current
 * Library's record is not yet in memory. Later changes go through writeChanged, which writes the
 * disk first and memory second. One lock guards the record and another the remembered digests.
 * load takes the second while holding the first, so code holding the digests' lock must not ask
 * for the record's.
 */
#include "app/Catalogue/SoundFileOwners.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <mutex>
#include <shared_mutex>

#include "app/Catalogue/Sound.h"
#include "app/Catalogue/SoundFileOwnersFile.h"
#include "kit/base/Log.h"
#include "kit/crypto/Sha256.h"
#include "kit/foundation/system/FileManager.h"
#include "kit/foundation/system/Sandbox.h"

namespace tunavo {

namespace {

// Stands in the owner field of a name that is taken but belongs to no sound; it cannot be mistaken
// for an ID, which needs at least one digit.
constexpr const char* NoSound = "-";
// A SHA-256 digest has 256 bits, and each hexadecimal digit holds four: 256 / 4 = 64.
constexpr size_t DigestDigits = 64;

// The mutex guards both fields together: `owners` means something only for the Library named in
// `folder`.
struct Shared {
    std::shared_mutex mutex;
    std::string folder;  // the Library folder whose record is held; empty before the first use
    SoundFileOwners::Record owners;
};

Shared& shared() {
    static Shared record;
    return record;
}

std::string recordPath(const std::string& folder) {
    return kit::Sandbox::join(folder, SoundFileOwners::FileName);
}

std::unexpected<kit::Error> damaged(const std::string& why) {
    return kit::fail(SoundFileOwners::ErrorDomain, SoundFileOwners::DamagedError, why);
}

// The owner a line's first field gives, into `owner`: an ID in its shortest decimal form within int32, or
// "-" for no sound. False: the field is neither.
bool readOwnerField(std::string_view field, std::optional<int32_t>& owner) {
    // The owner is left empty both for "-" and for a bad field, so only the returned bool tells
    // the two apart.
    owner.reset();
    if (field == NoSound) return true;
    int32_t id = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), id);
    // The parse must use up the whole field: "12x" gives 12 but stops before the x, and is
    // refused.
    if (error != std::errc() || end != field.data() + field.size()) return false;
    // Writing the number back leaves one spelling for each ID: "007" reads as 7 and "-0" as 0, and
    // neither matches its field.
    if (std::to_string(id) != field) return false;
    owner = id;
    return true;
}

std::string ownerText(const std::optional<int32_t>& owner) {
    return owner ? std::to_string(*owner) : std::string(NoSound);
}

bool isLowerHex(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The bytes a line's size and seal fields give, or none: a size in its shortest decimal form within
// MaxFileBytes, a seal of 64 lower-case hexadecimal digits.
std::optional<SoundFileOwners::Bytes> readBytesFields(std::string_view size, std::string_view seal) {
    // The same round trip as for an owner: "4096" is taken, "04096" is not. Without a result here
    // parse rejects the whole record, not just the line.
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(size.data(), size.data() + size.size(), value);
    if (size.empty() || error != std::errc() || end != size.data() + size.size() ||
        std::to_string(value) != size || value > SoundFileOwners::MaxFileBytes)
        return std::nullopt;
    if (seal.size() != DigestDigits || !isLowerHex(seal)) return std::nullopt;
    return SoundFileOwners::Bytes{value, std::string(seal)};
}

// The record on disk in the folder, or none. Whatever stands at the record's place and is no record (a
// folder, a pipe, a link, a file its owner may not read or over MaxBytes, a damaged record) is moved aside
// under a name of its own, kept for whoever looks, so the next write puts a fresh record there and
// overwrites nothing; `problem` tells why (logged).
SoundFileOwners::Record readRecord(const std::string& folder, std::optional<kit::Error>& problem) {
    const std::string path = recordPath(folder);
    auto text = SoundFileOwnersFile::read(path, SoundFileOwners::MaxBytes);
    // No error and no text means there is no record yet. That is an ordinary start, so `problem`
    // stays empty and nothing is moved.
    if (text && !*text) return {};
    // A failed read and a failed parse are handled alike from here on: both set `problem` and give
    // an empty record.
    auto record = text ? SoundFileOwners::parse(**text) : std::unexpected(text.error());
    if (record) return std::move(*record);
    problem = record.error();
    if (auto aside = SoundFileOwnersFile::setAside(path); aside) {
        kit::logf("SoundFileOwners: the record is set aside as %s: %s", aside->c_str(),
                  problem->toString().c_str());
    } else {
        kit::logf("SoundFileOwners: the record cannot be read (%s) nor moved aside: %s",
                  problem->toString().c_str(), aside.error().toString().c_str());
    }
    return {};
}

// Under the exclusive lock: the current Library's record in memory, read when another folder's was.
SoundFileOwners::Record& currentRecord(Shared& record) {
    // The path is asked for on every call and compared with the one held, so a changed Library
    // folder replaces the record in memory.
    const std::string folder = kit::Sandbox::libraryPath();
    if (record.folder != folder) {
        // readRecord has already logged the trouble, and this caller has nobody to report it to.
        std::optional<kit::Error> ignored;
        record.owners = readRecord(folder, ignored);
        record.folder = folder;
    }
    return record.owners;
}

kit::ErrorOr<void> writeRecord(const std::string& folder, const SoundFileOwners::Record& owners) {
    if (auto made = kit::FileManager::createDirectory(folder); !made) return made;
    auto written = SoundFileOwnersFile::write(recordPath(folder), SoundFileOwners::format(owners));
    if (!written)
        kit::logf("SoundFileOwners: cannot write the record: %s", written.error().toString().c_str());
    return written;
}

// For ID 103, a name noted for 103 is Own, one noted for -5 is Ringtone, and one noted for 7 or
// for no sound is Other. Only a name without a note is Free, so a file that belongs to no sound
// still keeps its name from being given out.
SoundFileOwners::Hold holdIn(const SoundFileOwners::Record& owners, const std::string& name, int32_t id) {
    using Hold = SoundFileOwners::Hold;
    const auto found = owners.find(name);
    if (found == owners.end()) return Hold::Free;
    const auto& owner = found->second.owner;
    if (owner == id) return Hold::Own;
    return owner && *owner < 0 ? Hold::Ringtone : Hold::Other;
}

// Under the exclusive lock: the record with one name's note changed, written, then kept in memory; a
// failed write changes nothing.
kit::ErrorOr<void> writeChanged(Shared& record, const std::string& name,
                                const std::optional<SoundFileOwners::Note>& note) {
    // Comes first because it also sets record.folder, which the write below uses. Passing no note
    // erases the name and makes it Free; passing an empty Note keeps the name, held by no sound.
    auto& owners = currentRecord(record);
    // The change is made in a copy, since a failed write returns before the assignment and must
    // leave memory agreeing with the disk.
    SoundFileOwners::Record changed = owners;
    if (note)
        changed[name] = *note;
    else
        changed.erase(name);
    KIT_TRY_VOID(writeRecord(record.folder, changed));
    owners = std::move(changed);
    return {};
}

// A version of a file as the digests' memory tells it: a change of content changes one of these.
struct FileVersion {
    // Device and inode tell a file put in place of another at the same path, even one of equal
    // size. The change time also moves when a program sets the modification time back.
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    int64_t modified = 0;  // nanoseconds
    int64_t changed = 0;
    bool operator==(const FileVersion&) const = default;
};

// A lock apart from the record's, held only to look up or store a digest and not while a file is
// read.
struct Digests {
    std::mutex mutex;
    std::map<std::string, std::pair<FileVersion, std::string>> known;  // by path
};

Digests& digests() {
    static Digests memory;
    return memory;
}

std::optional<FileVersion> versionOf(const std::string& path) {
    struct stat info {};
    // stat follows links, so the version is that of the file a link leads to; anything but a
    // regular file has none.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    const auto nanoseconds = [](const timespec& time) {
        return int64_t(time.tv_sec) * 1000000000 + time.tv_nsec;
    };
    return FileVersion{info.st_dev, info.st_ino, info.st_size, nanoseconds(info.st_mtim),
                       nanoseconds(info.st_ctim)};
}

// The ID is digested along with the content, so the same bytes give a different seal for each
// sound, and a seal noted for one does not fit another. The line break keeps the ID's digits apart
// from the digest's.
std::string sealOf(int32_t id, const std::string& digest) {
    return kit::crypto::Sha256::hexDigest(std::to_string(id) + "\n" + digest);
}

// The sound files directly in a folder: regular files whose names end in ".m4r".
std::vector<std::string> soundFilesIn(const std::string& folder) {
    std::vector<std::string> names;
    auto listed = kit::FileManager::contentsOfDirectory(folder);
    // A folder that cannot be listed counts as empty, so load adopts nothing from it.
    if (!listed) return names;
    for (const auto& name : *listed) {
        // A file named just ".m4r" has no stem and is passed over.
        if (!name.ends_with(Sound::FileExtension) || name.size() == std::strlen(Sound::FileExtension))
            continue;
        struct stat info {};
        const std::string path = kit::Sandbox::join(folder, name);
        // lstat looks at the entry itself, so a link to a sound file is not taken for one.
        if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) names.push_back(name);
    }
    return names;
}

}  // namespace

// Tabs and line breaks separate the record's fields and lines, so a name holding one could not be
// read back. The length 4 is given because the set contains NUL, at which a plain C string would
// end.
bool SoundFileOwners::isRecordableName(std::string_view name) {
    return !name.empty() && name.find_first_of(std::string_view("\t\n/\0", 4)) == std::string_view::npos;
}

// All or nothing: the first deviation from what format writes rejects the whole record, and no
// part of it is returned. A heading followed by an empty body is valid and gives an empty record.
kit::ErrorOr<SoundFileOwners::Record> SoundFileOwners::parse(std::string_view text) {
    if (text.size() > MaxBytes) return damaged("the record is larger than its limit");
    const size_t headingEnd = text.find('\n');
    if (headingEnd == std::string_view::npos) return damaged("the record has no heading");
    const std::string_view heading = text.substr(0, headingEnd);
    // The heading is the fixed text, one space and 64 digits. With the length checked first, the
    // index and the substr below stay within it.
    if (heading.size() != Heading.size() + 1 + DigestDigits || !heading.starts_with(Heading) ||
        heading[Heading.size()] != ' ')
        return damaged("the record's heading is not this version's");
    const std::string_view body = text.substr(headingEnd + 1);
    // The digest covers everything after the heading's line break, so a cut or edited body is
    // found before its lines are read.
    if (kit::crypto::Sha256::hexDigest(body) != heading.substr(Heading.size() + 1))
        return damaged("the record's lines are not those it was written with");
    Record record;
    // A view into `text`, not into the map, so it stays valid as the record grows.
    std::string_view last;
    for (size_t start = 0; start < body.size();) {
        const size_t end = body.find('\n', start);
        if (end == std::string_view::npos) return damaged("the record's last line has no end");
        std::string_view line = body.substr(start, end - start);
        start = end + 1;
        const size_t tab = line.find('\t');
        if (tab == std::string_view::npos) return damaged("a line of the record has no tab");
        Note note;
        const bool ownerRead = readOwnerField(line.substr(0, tab), note.owner);
        line.remove_prefix(tab + 1);
        // A line is "owner, name" or "owner, size, seal, name", with tabs between. Names hold no
        // tabs, so a further tab means the long form. In "4096", tab, 64 digits, tab, "Song.m4r"
        // the tabs stand at 4 and 69, and the seal is the 69 - 4 - 1 = 64 characters from 5.
        if (const size_t sizeEnd = line.find('\t'); sizeEnd != std::string_view::npos) {
            const size_t sealEnd = line.find('\t', sizeEnd + 1);
            if (sealEnd == std::string_view::npos)
                return damaged("a line of the record is not one it writes");
            note.bytes =
                readBytesFields(line.substr(0, sizeEnd), line.substr(sizeEnd + 1, sealEnd - sizeEnd - 1));
            if (!note.bytes) return damaged("a line of the record is not one it writes");
            line.remove_prefix(sealEnd + 1);
        }
        const std::string_view name = line;
        if (!ownerRead || !isRecordableName(name))
            return damaged("a line of the record is not one it writes");
        // Strictly rising names rule out duplicates and match the map's own order, so each
        // insertion hinted at the end is cheap.
        if (!record.empty() && name <= last) return damaged("the record's names are not in order, or twice");
        record.emplace_hint(record.end(), std::string(name), std::move(note));
        last = name;
    }
    return record;
}

// The map yields the names in the rising order that parse demands. An unrecordable name is left
// out, as one such line would make the whole record unreadable.
std::string SoundFileOwners::format(const Record& record) {
    std::string body;
    for (const auto& [name, note] : record) {
        if (!isRecordableName(name)) continue;
        body += ownerText(note.owner) + "\t";
        if (note.bytes) body += std::to_string(note.bytes->size) + "\t" + note.bytes->seal + "\t";
        body += name + "\n";
    }
    return std::string(Heading) + " " + kit::crypto::Sha256::hexDigest(body) + "\n" + body;
}

// The first claimant in the list wins. IDs of 0 and above are passed over even if they claim the
// name, so a catalogue sound never gets a file by its name alone.
std::optional<int32_t> SoundFileOwners::ruleOwner(const std::string& name,
                                                  const std::vector<Claimant>& sounds) {
    for (const auto& sound : sounds) {
        if (sound.id < 0 && std::find(sound.names.begin(), sound.names.end(), name) != sound.names.end())
            return sound.id;
    }
    return std::nullopt;
}

// Reads the disk even when a record is already in memory, and replaces it. The lock is held
// through the scan and the digesting, so calls that ask about names wait until adoption is
// finished.
kit::ErrorOr<void> SoundFileOwners::load(const std::vector<Claimant>& sounds) {
    auto& record = shared();
    std::unique_lock lock(record.mutex);
    const std::string folder = kit::Sandbox::libraryPath();
    (void)kit::FileManager::removeLeftoverTemporaries(recordPath(folder));
    std::optional<kit::Error> problem;
    record.owners = readRecord(folder, problem);
    record.folder = folder;
    bool changed = false;
    // Library comes first: a name found in both folders is noted once, with the bytes of the
    // Library file, and is already known when Documents is scanned.
    for (const std::string& place : {folder, kit::Sandbox::documentsPath()}) {
        for (const auto& name : soundFilesIn(place)) {
            if (record.owners.contains(name) || !isRecordableName(name)) continue;
            // A file nobody claims is noted for no sound, which holds its name. If "Dup.m4r" is
            // such a file, sound 103 titled "Dup" moves on to "Dup ~103".
            Note note{ruleOwner(name, sounds), std::nullopt};
            // A ringtone of the user's takes its file as it is now: nothing else could prove it.
            if (note.owner) note.bytes = bytesOf(kit::Sandbox::join(place, name), *note.owner);
            kit::logf("SoundFileOwners: %s adopted for %s", name.c_str(),
                      note.owner ? ("sound " + std::to_string(*note.owner)).c_str() : "no sound");
            record.owners.emplace(name, std::move(note));
            changed = true;
        }
    }
    // What stood in the record's place was moved aside: a fresh record takes it, so the next launch reads
    // one.
    if (changed || problem) {
        // A failed write returns here, ahead of `problem`; the adopted names stay in memory for
        // this run.
        KIT_TRY_VOID(writeRecord(folder, record.owners));
    }
    // Reported even when the fresh record was written, so the caller learns that the earlier notes
    // were not read.
    if (problem) return kit::fail(*problem);
    return {};
}

SoundFileOwners::Hold SoundFileOwners::holdOf(const std::string& name, int32_t id) {
    auto& record = shared();
    {
        std::shared_lock lock(record.mutex);
        // The usual case needs only the shared lock, so threads can ask at the same time. It holds
        // once the current Library's record is in memory.
        if (record.folder == kit::Sandbox::libraryPath()) {
            return holdIn(record.owners, name, id);
        }
    }
    // A shared lock cannot be turned into an exclusive one, so it is let go first. Another thread
    // may read the record in between, which is why currentRecord compares the folder again.
    std::unique_lock lock(record.mutex);
    return holdIn(currentRecord(record), name, id);
}

std::optional<SoundFileOwners::Note> SoundFileOwners::noteOf(const std::string& name) {
    auto& record = shared();
    // Exclusive although this only looks something up, because currentRecord may replace the
    // record. The note is returned as a copy, which outlives the lock.
    std::unique_lock lock(record.mutex);
    const auto& owners = currentRecord(record);
    const auto found = owners.find(name);
    if (found == owners.end()) return std::nullopt;
    return found->second;
}

std::optional<std::string> SoundFileOwners::fileDigest(const std::string& path) {
    const auto version = versionOf(path);
    // The size is checked before the file is read, so one over the limit is never loaded into
    // memory.
    if (!version || uint64_t(version->size) > MaxFileBytes) return std::nullopt;
    auto& memory = digests();
    {
        // A remembered digest counts only for the very version it was made from; after any change
        // the file is read again and the entry replaced.
        std::lock_guard lock(memory.mutex);
        if (const auto found = memory.known.find(path);
            found != memory.known.end() && found->second.first == *version)
            return found->second.second;
    }
    auto bytes = kit::FileManager::readFile(path);
    if (!bytes) return std::nullopt;
    std::string digest = kit::crypto::Sha256::hexDigest(*bytes);
    // The version read is the one digested only when nothing changed it meanwhile.
    if (versionOf(path) != version) return std::nullopt;
    std::lock_guard lock(memory.mutex);
    memory.known[path] = {*version, digest};
    return digest;
}

std::optional<SoundFileOwners::Bytes> SoundFileOwners::bytesOf(const std::string& path, int32_t id) {
    // Taken before the digest, and its size goes into the result. The digest is bound to the ID
    // here, so Bytes made for one sound cannot serve another.
    const auto version = versionOf(path);
    auto digest = fileDigest(path);
    if (!version || !digest) return std::nullopt;
    return Bytes{uint64_t(version->size), sealOf(id, *digest)};
}

bool SoundFileOwners::proves(const std::string& name, int32_t id, const std::string& path) {
    const auto note = noteOf(name);
    if (!note || note->owner != id) return false;
    if (!note->bytes) {
        // A catalogue sound's name without noted bytes proves nothing about the file. For a sound
        // the user made, the file as it stands is accepted and its bytes are noted, so later calls
        // compare against them.
        if (id >= 0) return false;
        auto found = bytesOf(path, id);
        if (!found) return false;
        (void)noteBytes(name, id, *found);  // logged there; the bytes prove the file for the run either way
        return true;
    }
    const auto version = versionOf(path);
    // A different size settles the matter without reading the file.
    if (!version || uint64_t(version->size) != note->bytes->size) return false;
    const auto digest = fileDigest(path);
    return digest && sealOf(id, *digest) == note->bytes->seal;
}

kit::ErrorOr<void> SoundFileOwners::noteBytes(const std::string& name, int32_t id, const Bytes& bytes) {
    if (!isRecordableName(name))
        return kit::fail(ErrorDomain, BadNameError, "the name cannot be noted: " + name);
    auto& record = shared();
    std::unique_lock lock(record.mutex);
    const auto& owners = currentRecord(record);
    const Note wanted{id, bytes};
    if (const auto found = owners.find(name); found != owners.end()) {
        // An equal note is already on disk, so the write is spared.
        if (found->second == wanted) return {};
        // A name held by no sound passes this test and goes to `id`, now that there are bytes to
        // note for it. Only a name with another owner is refused.
        if (found->second.owner && found->second.owner != id)
            return kit::fail(ErrorDomain, NameHeldError,
                             name + " is held by " + ownerText(found->second.owner));
    }
    return writeChanged(record, name, wanted);
}

// The name stays in the record, held by no sound, so holdOf answers Other from now on, even for
// the sound that gave it up. releaseOwner instead makes the name Free.
kit::ErrorOr<void> SoundFileOwners::disown(const std::string& name, int32_t id) {
    auto& record = shared();
    std::unique_lock lock(record.mutex);
    const auto& owners = currentRecord(record);
    const auto found = owners.find(name);
    if (found == owners.end() || found->second.owner != id) return {};
    kit::logf("SoundFileOwners: the file named %s is not sound %i's; no sound holds the name now",
              name.c_str(), int(id));
    return writeChanged(record, name, Note{});
}

kit::ErrorOr<void> SoundFileOwners::noteRingtone(const std::string& name, int32_t id,
                                                 const std::optional<Bytes>& bytes) {
    // noteOwner refuses such a name before taking the lock, and both logs and returns the error.
    if (!isRecordableName(name)) return noteOwner(name, id);
    auto& record = shared();
    std::unique_lock lock(record.mutex);
    const auto& owners = currentRecord(record);
    const Note wanted{id, bytes};
    if (const auto found = owners.find(name); found != owners.end()) {
        if (found->second == wanted) return {};
        // Another ringtone's name, whose file went, is taken over; a catalogue sound's or no sound's is not.
        const auto& owner = found->second.owner;
        // For sound -8, a name noted for -8 is updated and one noted for -3 is taken over; one
        // noted for 103 or for no sound is refused.
        if (owner != id && !(owner && *owner < 0))
            return kit::fail(ErrorDomain, NameHeldError, name + " is held by " + ownerText(owner));
    }
    return writeChanged(record, name, wanted);
}

kit::ErrorOr<void> SoundFileOwners::noteOwner(const std::string& name, int32_t id) {
    if (!isRecordableName(name)) {
        kit::logf("SoundFileOwners: a name holding a tab, a line break, NUL or \"/\" is not noted");
        return kit::fail(ErrorDomain, BadNameError, "the name cannot be noted: " + name);
    }
    auto& record = shared();
    std::unique_lock lock(record.mutex);
    const auto& owners = currentRecord(record);
    if (const auto found = owners.find(name); found != owners.end()) {
        // The existing note is kept with its bytes, so repeating the call loses nothing.
        if (found->second.owner == id) return {};
        // Unlike noteBytes, this also refuses a name held by no sound, since the caller brings no
        // bytes for the file.
        return kit::fail(ErrorDomain, NameHeldError, name + " is held by " + ownerText(found->second.owner));
    }
    return writeChanged(record, name, Note{id, std::nullopt});
}

// Erases the note, so any sound may be given the name next. If `id` does not hold the name nothing
// changes and the call succeeds, so it can be repeated.
kit::ErrorOr<void> SoundFileOwners::releaseOwner(const std::string& name, int32_t id) {
    auto& record = shared();
    std::unique_lock lock(record.mutex);
    const auto& owners = currentRecord(record);
    const auto found = owners.find(name);
    if (found == owners.end() || found->second.owner != id) return {};
    return writeChanged(record, name, std::nullopt);
}

}  // namespace tunavo
