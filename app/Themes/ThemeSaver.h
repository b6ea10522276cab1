// Puts a theme's sounds into Documents as ringtone files named "<theme> <slot> <sound>.m4r": fetches the
// sounds not yet on the device one after the other, then copies each (titled, not re-encoded) into
// Documents, and reports once, on the main thread. The files are written only once the catalogue's archive
// on disk holds the theme, so an application killed meanwhile never leaves the files of a theme it lost; a
// write of that archive that fails ends the save with NO at once, its files unwritten. One
// saver for the run (currentInstance); main thread. Each start is a run of its own (folder, completion,
// archive flag): a newer start replaces the run, whose caller is then never told; a step of a replaced or
// stopped run ends without a word.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Browsing/SoundDownloader.h"
#include "app/Catalogue/Sound.h"
#include "app/SoundProcessingUtils/TSLibraryImport.h"
#include "kit/base/Error.h"
#include "kit/foundation/loop/Subscription.h"
#include "kit/runtime/Object.h"

namespace tunavo {

class ThemeFolder;

class ThemeSaver : public kit::Object, public SoundDownloaderProtocol {
    KIT_OBJECT(ThemeSaver, kit::Object)
public:
    // Called once, on the main thread: YES when every sound of the theme is in Documents.
    using Completion = std::function<void(bool)>;

    static constexpr const char* DownloadingTrackFormat = "Downloading track %s";
    static constexpr const char* ThemeSavedLine = "Theme Saved";
    static constexpr const char* ThemeFailedToSaveLine = "Theme failed to save";
    static constexpr const char* StopThemeSavingLine = "Stop theme saving";
    static constexpr const char* ThemeArchivedLine = "Theme Archived";
    static constexpr const char* ThemeFailedToArchiveLine = "Theme failed to archived";
    static constexpr const char* FailedToSaveThemeFormat = "Failed to save theme : %s";
    static constexpr const char* RingtoneExtension = "m4r";

    // The single saver, made on first use (safe against concurrent first calls).
    static std::shared_ptr<ThemeSaver> currentInstance();

    // Starts saving the theme (the call returns at once). A folder without a theme title is refused: NO
    // at once, logged, and a running save goes on untouched.
    static void saveTheme(const std::shared_ptr<ThemeFolder>& folder, Completion complitionCallback);
    // Saves the theme, then reports once; no archive file is written. Refused like saveTheme.
    static void archiveTheme(const std::shared_ptr<ThemeFolder>& folder, Completion complitionCallback);

    // "<theme title> <collection title> <file name>"; a name that could not be one file in Documents
    // ("/" or NUL in a title, longer than a file name may be) is repaired: "/" and NUL become "_" and the
    // name is cut on a character boundary before ".m4r".
    static std::string soundFileNameForFilename(const std::string& fileName,
                                                const std::string& collectionTitle,
                                                const std::string& themeTitle);
    // "<theme title> <collection title> <sound title>": the title the copy carries in its metadata.
    static std::string soundMetadataTitle(const std::string& soundTitle, const std::string& collectionTitle,
                                          const std::string& themeTitle);

    // Notification handlers, heard only while a run exists.
    void applicationDidEnterBackground();
    void applicationWillEnterForeground();

    // SoundDownloaderProtocol.
    void startSoundDownload(const std::shared_ptr<Sound>& sound) override;
    void soundDownloaded(const std::shared_ptr<Sound>& sound) override;
    void failedToDownloadSound(const std::shared_ptr<Sound>& sound) override;

    // Whether a theme save has ever written a file of that name into Documents. Theme files stay when their
    // theme goes, so a file there that no saved row holds is a theme's, not a lost saved ringtone, when
    // this says so. Main thread.
    static bool isThemeFileName(const std::string& name);

    // Whether a run is under way (started and not yet reported).
    bool isSaveInProgress() const;
    // The domain of the saver's own refusals (a theme without a title, a sound it could not fetch).
    static constexpr const char* ErrorDomain = "ThemeSaverErrorDomain";
    // Why the last run that reported NO failed; cleared when a run starts.
    const std::optional<kit::Error>& lastFailure() const { return m_lastFailure; }
    // Whether the last run that reported NO ended because the catalogue's archive that was to hold its
    // theme could not be written (lastFailure says why): none of its files was written and the theme as
    // committed is not on disk. Cleared when a run starts.
    bool lastFailureLeftThemeUnarchived() const { return m_themeUnarchived; }
    bool isArchiveInProgress() const;
    std::shared_ptr<SoundDownloader> soundDownloader() const { return m_soundDownloader; }
    // A file at the sound's Library or Documents path.
    static bool isSoundDownloaded(const std::shared_ptr<Sound>& sound);

    // Tests: drops the current run without a report, and makes a new downloader for the device home set
    // now.
    void resetForTesting();

protected:
    ThemeSaver() = default;
    void didCreate();

private:
    struct Run;
    void makeSoundDownloader();
    void start(const std::shared_ptr<ThemeFolder>& folder, Completion completion, bool archive);
    void saveTheme(const std::shared_ptr<Run>& run);
    void startSaving(const std::shared_ptr<Run>& run, std::vector<std::shared_ptr<Sound>> sounds);
    // Starts the copy once the catalogue's archive on disk holds the theme.
    void copyWhenThemeIsArchived(const std::shared_ptr<Run>& run, std::vector<std::shared_ptr<Sound>> sounds);
    // The write of the archive asked for at the start ended: on disk, or failed (which ends the run).
    // Answers whether the run's caller was told of a failed write (or of the run's end before it).
    bool callerToldOfThemeWrite(const std::shared_ptr<Run>& run, const std::optional<kit::Error>& failure);
    static void noteThemeFileName(const std::string& name);
    void recursiveSoundDownload(const std::shared_ptr<Run>& run);
    void copyStep(const std::shared_ptr<Run>& run, uint64_t chain, std::vector<std::shared_ptr<Sound>> sounds,
                  std::shared_ptr<TSLibraryImport> importer);
    void importFinished(const std::shared_ptr<Run>& run, uint64_t chain,
                        std::vector<std::shared_ptr<Sound>> sounds,
                        const std::shared_ptr<TSLibraryImport>& importer, const std::shared_ptr<Sound>& sound,
                        const std::string& destination);
    bool isLive(const std::shared_ptr<Run>& run, uint64_t chain) const;
    void stopSaving();
    void themeSaved(const std::shared_ptr<Run>& run);
    void themeFailedToSave(const std::shared_ptr<Run>& run, kit::Error why);
    void themeArchived(const std::shared_ptr<Run>& run);
    void report(const std::shared_ptr<Run>& run, bool result);
    void clearUp();

    std::shared_ptr<Run> m_run;
    std::shared_ptr<SoundDownloader> m_soundDownloader;
    kit::Subscription m_lifecycleSubscription;  // the background and the foreground, while a run exists
    std::optional<kit::Error> m_lastFailure;
    bool m_themeUnarchived = false;
};

}  // namespace tunavo
