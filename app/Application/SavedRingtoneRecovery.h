// Finds the saved ringtones that Documents holds and the "Saved" list lost: a ringtone finished just before
// the application was killed (its row never reached the archive), or every ringtone when the store's
// archive could not be read. Files a theme save wrote are left alone: they stay when their theme goes, and
// the themes' own rules decide about them. Used once per launch by the application delegate, after the
// store is open and older lists are converted; main thread.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tunavo {

class ListsBase;
class SoundSaver;

class SavedRingtoneRecovery {
public:
    using FileTime = std::filesystem::file_time_type;

    // The archive's time of writing before anything writes it this run; none without an archive file.
    static std::optional<FileTime> archiveTime();
    // The ".m4r" files directly in Documents, by name, that no sound of "Saved" has as its file and that
    // no theme save wrote; with a time, only those written after it (what an earlier archive never held).
    static std::vector<std::string> lostRingtones(const ListsBase& base,
                                                  std::optional<FileTime> writtenAfter);
    // Lists each lost ringtone in "Saved" as a new made sound titled by its file name; the number listed.
    // A catalogue sound's copy (the record gives the file to it and its bytes prove it) is listed as that
    // sound, or, while the store does not hold the sound, left for listCatalogueCopies: never as the user's.
    static size_t listAgain(const std::shared_ptr<ListsBase>& base, std::optional<FileTime> writtenAfter,
                            SoundSaver& saver);
    // Once the catalogue is read: lists each lost catalogue sound's copy as that sound; the number listed.
    static size_t listCatalogueCopies(const std::shared_ptr<ListsBase>& base,
                                      std::optional<FileTime> writtenAfter);
};

}  // namespace tunavo
