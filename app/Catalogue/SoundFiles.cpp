/*
 * Finds, names and moves a sound's files in Library and Documents, acting on a file only when the
 * owner record proves it or its digest equals that of the served bytes. A download first claims a
 * name that is free in both folders; when the transfer has arrived, its bytes are weighed against
 * the files already there and the name is settled and noted. The copy in Documents is made
 * afterwards from the proved Library file, under the same name. A name found to hold somebody
 * else's file is disowned before another is claimed, so the search cannot return it again.
 */
#include "app/Catalogue/SoundFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <vector>

#include "app/Catalogue/CataloguePaths.h"
#include "app/Catalogue/Sound.h"
#include "app/Catalogue/SoundFileOwners.h"
#include "kit/base/Log.h"
#include "kit/foundation/system/FileManager.h"
#include "kit/foundation/system/InputStream.h"
#include "kit/foundation/system/Sandbox.h"

namespace tunavo {

namespace {

using Place = SoundFiles::Place;
using Hold = SoundFileOwners::Hold;

std::string folderOf(Place place) {
    return place == Place::Library ? kit::Sandbox::libraryPath() : kit::Sandbox::documentsPath();
}

// Whether anything stands at the path, a link or a folder included.
bool standsThere(const std::string& path) {
    // lstat looks at a link itself, so a link whose target is gone still counts as holding the
    // name.
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

std::optional<std::string> pathOfName(const std::string& name, Place place) {
    return pathInsideFolder(folderOf(place), name);
}

// The catalogue sound's names in the order it takes them: the earlier versions' names it holds (all of
// them when `allEarlier`, for a landing to weigh), its plain name, its numbered names.
std::vector<std::string> downloadNames(const Sound& sound, bool allEarlier) {
    // The order matters to both callers: a claim takes the first usable name, and a landing weighs
    // only the names that come before the claimed one. The sound must have an ID.
    std::vector<std::string> names;
    const int32_t id = *sound.ID();
    for (const auto& stem : sound.earlierFileStems()) {
        if (allEarlier || SoundFileOwners::holdOf(stem + Sound::FileExtension, id) == Hold::Own)
            names.push_back(stem + Sound::FileExtension);
    }
    if (auto plain = sound.plainFileName()) names.push_back(*plain);
    for (int number = 1; number <= SoundFiles::MaxNumberedNames; ++number)
        names.push_back(sound.markedFileStem(number) + Sound::FileExtension);
    return names;
}

kit::ErrorOr<void> systemFailure(const std::string& what, const std::string& path, int error) {
    return kit::fail(kit::PosixErrorDomain, error, what + " " + path + ": " + std::strerror(error));
}

// Copies `from` to `to` whole: into a hidden temporary of a short name beside `to` (a name of the longest
// stem leaves no room for one named after it), flushed, then renamed to `to` and its folder flushed. A
// failure leaves nothing at `to` and removes the temporary.
kit::ErrorOr<void> copyWhole(const std::string& from, const std::string& to) {
    KIT_TRY(const auto bytes, kit::FileManager::readFile(from));
    const std::string folder = std::filesystem::path(to).parent_path().string();
    std::string temporary = kit::Sandbox::join(folder, ".copy.XXXXXX");
    const int file = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (file < 0) return systemFailure("cannot make a temporary file in", folder, errno);
    int error = 0;
    const std::string_view rest(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // A write may take only part of the bytes: of 100, a first write of 60 leaves done at 60 and
    // the next offers the last 40. An interrupted write adds nothing and is tried again.
    for (size_t done = 0; done < rest.size() && error == 0;) {
        const ssize_t put = ::write(file, rest.data() + done, rest.size() - done);
        if (put < 0 && errno != EINTR) error = errno;
        if (put > 0) done += size_t(put);
    }
    // mkostemp creates the file readable by its owner alone, so the mode is widened before the
    // rename makes the copy visible under its name.
    if (error == 0 && ::fchmod(file, 0644) != 0) error = errno;
    if (error == 0 && ::fsync(file) != 0) error = errno;
    // The descriptor is closed whatever failed before, and a failing close counts only when there
    // is no earlier error to report.
    if (::close(file) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(temporary.c_str(), to.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        return systemFailure("cannot copy to", to, error);
    }
    // The copy already stands at `to` here. Flushing the folder makes the rename itself last
    // through a crash; a failure from here on is returned with the file in place.
    const int directory = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0) return systemFailure("cannot flush", folder, errno);
    const bool flushed = ::fsync(directory) == 0;
    // Kept before close, which may overwrite errno.
    error = errno;
    ::close(directory);
    if (!flushed) return systemFailure("cannot flush", folder, error);
    return {};
}

kit::Error filesError(int64_t code, const std::string& why) {
    return kit::Error{SoundFiles::ErrorDomain, code, why};
}

}  // namespace

// Gives the sound's Library file another name when its present one is taken in Documents. The
// noted bytes stay valid under the new name, because the seal covers the sound's ID and the file's
// digest but not the name.
kit::ErrorOr<void> SoundFiles::moveToAFreeName(const Sound& sound, const std::string& libraryFile) {
    const int32_t id = *sound.ID();
    const std::string name = sound.fileName().value_or("");
    const auto note = SoundFileOwners::noteOf(name);
    if (!note || !note->bytes)
        return std::unexpected(filesError(NoOwnFileError, "the sound's bytes are not noted"));
    const SoundFileOwners::Bytes bytes = *note->bytes;
    // Disowned before the claim: while the sound still held the name, claimDownloadName could hand
    // the same one back.
    KIT_TRY_VOID(SoundFileOwners::disown(name, id));
    KIT_TRY(const std::string moved, claimDownloadName(sound));
    const auto target = pathOfName(moved, Place::Library);
    if (!target) return std::unexpected(filesError(NoNameError, "no Library path for " + moved));
    if (::rename(libraryFile.c_str(), target->c_str()) != 0)
        return systemFailure("cannot move " + libraryFile + " to", *target, errno);
    return SoundFileOwners::noteBytes(moved, id, bytes);
}

std::optional<std::string> SoundFiles::pathIn(const Sound& sound, Place place) {
    return pathInsideFolder(folderOf(place), sound.fileName());
}

// None when the sound lacks a name or an ID, or when the file fails its proof; a path returned
// here has passed the proof at this call.
std::optional<std::string> SoundFiles::ownFileIn(const Sound& sound, Place place) {
    const auto name = sound.fileName();
    const auto path = pathIn(sound, place);
    if (!name || !path || !sound.ID()) return std::nullopt;
    if (!SoundFileOwners::proves(*name, *sound.ID(), *path)) return std::nullopt;
    return path;
}

std::optional<std::string> SoundFiles::ownFile(const Sound& sound) {
    if (auto library = ownFileIn(sound, Place::Library)) return library;
    return ownFileIn(sound, Place::Documents);
}

// Also true for a folder or a link under the name, and for a file of the sound's own whose bytes
// no longer match the note.
bool SoundFiles::holdsOthersFile(const Sound& sound, Place place) {
    const auto path = pathIn(sound, place);
    return path && standsThere(*path) && !ownFileIn(sound, place);
}

// Returns a name the sound already holds, or notes it for the first free one, so the name is on
// disk in the record before the download is written under it.
kit::ErrorOr<std::string> SoundFiles::claimDownloadName(const Sound& sound) {
    if (!sound.ID() || *sound.ID() < 0 || !sound.title())
        return std::unexpected(filesError(NoNameError, "only a catalogue sound with a title is downloaded"));
    const int32_t id = *sound.ID();
    for (const auto& name : downloadNames(sound, false)) {
        const auto library = pathOfName(name, Place::Library);
        const auto documents = pathOfName(name, Place::Documents);
        if (!library || !documents) continue;
        const Hold hold = SoundFileOwners::holdOf(name, id);
        if (hold == Hold::Own) {
            // A Documents file the sound noted bytes for and cannot prove is somebody else's now. Without
            // bytes noted (an earlier version's record) the served bytes decide as the download lands.
            const auto note = SoundFileOwners::noteOf(name);
            if (note && note->bytes && standsThere(*documents) &&
                !SoundFileOwners::proves(name, id, *documents)) {
                KIT_TRY_VOID(SoundFileOwners::disown(name, id));
                continue;
            }
            return name;
        }
        // Both folders must be free, since the Documents copy will bear the Library file's name.
        // If only Documents has a file under the plain name, the search goes on to the first
        // numbered name.
        if (hold != Hold::Free || standsThere(*library) || standsThere(*documents)) continue;
        KIT_TRY_VOID(SoundFileOwners::noteOwner(name, id));
        return name;
    }
    return std::unexpected(filesError(NoNameError, "every name of the sound holds another's file"));
}

// Settles which name the transferred file gets and notes its bytes there; the transfer itself is
// not moved here. The result can differ from `claimed`, so the caller has to use the returned
// name.
kit::ErrorOr<std::string> SoundFiles::landingName(const Sound& sound, const std::string& transferPath,
                                                  const std::string& claimed) {
    const int32_t id = sound.ID().value_or(0);
    const auto digest = SoundFileOwners::fileDigest(transferPath);
    const auto bytes = SoundFileOwners::bytesOf(transferPath, id);
    if (!digest || !bytes)
        return std::unexpected(filesError(NoOwnFileError, "the transferred file cannot be read"));
    // Whether every file of the name has the served bytes, and there is one.
    const auto servedAs = [&](const std::string& name) {
        bool found = false;
        for (Place place : {Place::Library, Place::Documents}) {
            const auto path = pathOfName(name, place);
            if (!path || !standsThere(*path)) continue;
            // One differing file rules the name out, even if the other folder's file matches. A
            // file that cannot be digested gives none, which never equals the served digest, so it
            // rules the name out too.
            if (SoundFileOwners::fileDigest(*path) != digest) return false;
            found = true;
        }
        return found;
    };
    // A name of the sound's before the one claimed, held by no sound or not noted, whose files are what
    // the server sends: the sound's own file, kept once.
    for (const auto& name : downloadNames(sound, true)) {
        // With the first numbered name claimed, the earlier names and the plain name are weighed
        // and the later numbers are not.
        if (name == claimed) break;
        const auto note = SoundFileOwners::noteOf(name);
        if (note && (note->owner || note->bytes)) continue;
        if (!servedAs(name)) continue;
        kit::logf("SoundFiles: %s has the bytes served for sound %i: it is the sound's", name.c_str(),
                  int(id));
        // Noted before the claimed name is released, so a failed write here leaves the sound still
        // holding its claim. A failed release only leaves the spare name noted for the sound, and
        // is ignored.
        KIT_TRY_VOID(SoundFileOwners::noteBytes(name, id, *bytes));
        (void)SoundFileOwners::releaseOwner(claimed, id);
        return name;
    }
    std::string name = claimed;
    const auto documents = pathOfName(name, Place::Documents);
    // A Documents file is accepted when it has the served bytes or still proves against the
    // sound's present note, as a copy of an earlier download does. Otherwise the name is given up
    // and another claimed.
    if (documents && standsThere(*documents) && SoundFileOwners::fileDigest(*documents) != digest &&
        !SoundFileOwners::proves(name, id, *documents)) {
        KIT_TRY_VOID(SoundFileOwners::disown(name, id));
        KIT_TRY(name, claimDownloadName(sound));
    }
    KIT_TRY_VOID(SoundFileOwners::noteBytes(name, id, *bytes));
    return name;
}

// Does nothing when a proved copy is there already, so it can be called again. The sound's file
// name may change on the way.
kit::ErrorOr<void> SoundFiles::writeDocumentCopy(const Sound& sound) {
    const auto to = pathIn(sound, Place::Documents);
    if (!to) return std::unexpected(filesError(NoOwnFileError, "the sound has no usable file name"));
    if (ownFileIn(sound, Place::Documents)) return {};
    auto from = ownFileIn(sound, Place::Library);
    if (!from) return std::unexpected(filesError(NoOwnFileError, "the sound has no downloaded file"));
    // Another's file under the name is never written over: the sound takes a name of its own first.
    if (standsThere(*to)) {
        KIT_TRY_VOID(moveToAFreeName(sound, *from));
        from = ownFileIn(sound, Place::Library);
    }
    // Path and source are asked for again, as the move above may have changed the sound's name.
    const auto copy = pathIn(sound, Place::Documents);
    if (!from || !copy)
        return std::unexpected(filesError(NoOwnFileError, "the sound has no downloaded file"));
    if (!standsThere(folderOf(Place::Documents)))
        KIT_TRY_VOID(kit::FileManager::createDirectory(folderOf(Place::Documents)));
    KIT_TRY_VOID(copyWhole(*from, *copy));
    // Proves the finished copy against the note, which catches a Library file that changed between
    // its proof and the copying.
    if (!ownFileIn(sound, Place::Documents))
        return std::unexpected(filesError(NoOwnFileError, "the copy does not have the sound's bytes"));
    return {};
}

// False means nothing was removed, whether Documents has no such file or has one that is not the
// sound's. The note is kept, because it proves the Library file as well.
kit::ErrorOr<bool> SoundFiles::removeDocumentCopy(const Sound& sound) {
    const auto path = ownFileIn(sound, Place::Documents);
    if (!path) {
        if (holdsOthersFile(sound, Place::Documents))
            kit::logf("SoundFiles: the file in Documents named %s is not sound %i's; it is left",
                      sound.fileName().value_or("").c_str(), int(sound.ID().value_or(0)));
        return false;
    }
    KIT_TRY_VOID(kit::FileManager::removeItem(*path));
    return true;
}

}  // namespace tunavo
