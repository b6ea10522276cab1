#include "app/Themes/ThemeSaver.h"
#include "app/Catalogue/SoundFiles.h"

#include <algorithm>
#include <utility>

#include "app/Browsing/DownloadRestart.h"
#include "app/Catalogue/FileNameStem.h"
#include "app/Catalogue/ListsBase.h"
#include "app/Catalogue/StoreArchiver.h"
#include "app/SoundProcessingUtils/SafeFileName.h"
#include "app/Themes/ThemeFolder.h"
#include "kit/base/Exception.h"
#include "kit/base/Log.h"
#include "kit/base/Thread.h"
#include "kit/foundation/data/UserDefaults.h"
#include "kit/foundation/loop/BackgroundForeground.h"
#include "kit/foundation/loop/Queues.h"
#include "kit/foundation/system/FileManager.h"
#include "kit/foundation/system/Sandbox.h"

namespace tunavo {

namespace {

constexpr const char* NameJoiner = " ";
constexpr const char* RingtoneSuffix = ".m4r";
constexpr const char* UntitledThemeReason = "the theme has no title";
constexpr const char* NotWrittenReason = "the copy ended without writing %s";
// The names of every file a theme save has written into Documents, in the standard user defaults.
constexpr const char* ThemeFileNamesKey = "themeFileNames";
constexpr const char* NotFetchedReason = "the sound %s could not be fetched";
constexpr const char* ThemeSaverErrorDomain = ThemeSaver::ErrorDomain;

// "%@ %@" applied twice: the first two joined by a blank, then that and the third. Joined as strings, so
// a NUL inside a remote title stays in the name (and is repaired there) instead of ending it.
std::string joinThree(const std::string& first, const std::string& second, const std::string& third) {
    return first + NameJoiner + second + NameJoiner + third;
}

bool isOneFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && isUsableFileStem(name, MaxFileNameBytes);
}

}  // namespace

// One start of a save: what it saves, whom it tells, and how far it got. Main thread only.
struct ThemeSaver::Run {
    std::shared_ptr<ThemeFolder> folder;
    std::string themeTitle;
    Completion completion;
    bool isArchive = false;
    std::map<int32_t, std::string> soundToCollection;
    // A save is wanted: cleared by the background, set again by each (re)start.
    bool isSaveInProgress = false;
    // Counts the starts of this run; a step of an earlier start ends silently.
    uint64_t chain = 0;
    bool fetching = false;
    std::vector<std::shared_ptr<Sound>> soundsToDownload;
    bool importInFlight = false;
    // The foreground came while an import ran: the save starts over once that import has ended.
    bool restartPending = false;
    bool saved = false;
    bool reported = false;
    // The catalogue's archive on disk holds the theme (the write asked for at the start has ended well).
    bool themeOnDisk = false;
    // The sounds whose copy waits for that write, with the start of the run that got them.
    std::optional<std::pair<uint64_t, std::vector<std::shared_ptr<Sound>>>> copyWaiting;
};

KIT_DEFINE_CLASS(ThemeSaver, "ThemeSaver")

std::shared_ptr<ThemeSaver> ThemeSaver::currentInstance() {
    static const std::shared_ptr<ThemeSaver> instance = ThemeSaver::create();
    return instance;
}

void ThemeSaver::didCreate() {
    makeSoundDownloader();
}

void ThemeSaver::makeSoundDownloader() {
    m_soundDownloader = SoundDownloader::create();
    m_soundDownloader->setDelegate(std::static_pointer_cast<ThemeSaver>(shared_from_this()));
    // The saver decides what the background and the return to the foreground mean for its transfers.
    m_soundDownloader->unsignForApplicationNotifications();
}

void ThemeSaver::saveTheme(const std::shared_ptr<ThemeFolder>& folder, Completion complitionCallback) {
    currentInstance()->start(folder, std::move(complitionCallback), false);
}

void ThemeSaver::archiveTheme(const std::shared_ptr<ThemeFolder>& folder, Completion complitionCallback) {
    currentInstance()->start(folder, std::move(complitionCallback), true);
}

std::string ThemeSaver::soundFileNameForFilename(const std::string& fileName,
                                                 const std::string& collectionTitle,
                                                 const std::string& themeTitle) {
    std::string name = joinThree(themeTitle, collectionTitle, fileName);
    if (isOneFileName(name)) return name;
    std::string soundTitle = fileName;
    if (soundTitle.size() >= 4 && soundTitle.compare(soundTitle.size() - 4, 4, RingtoneSuffix) == 0)
        soundTitle.resize(soundTitle.size() - 4);
    return safeFileNameFromTitle(joinThree(themeTitle, collectionTitle, soundTitle), RingtoneExtension);
}

std::string ThemeSaver::soundMetadataTitle(const std::string& soundTitle, const std::string& collectionTitle,
                                           const std::string& themeTitle) {
    return joinThree(themeTitle, collectionTitle, soundTitle);
}

bool ThemeSaver::isSoundDownloaded(const std::shared_ptr<Sound>& sound) {
    return SoundDownloader::isSoundOnDevice(sound);
}

bool ThemeSaver::isSaveInProgress() const {
    return m_run && !m_run->reported;
}

bool ThemeSaver::isArchiveInProgress() const {
    return m_run && m_run->isArchive && !m_run->reported;
}

void ThemeSaver::resetForTesting() {
    KIT_ASSERT_MAIN_THREAD();
    m_run.reset();
    m_lifecycleSubscription.reset();
    m_soundDownloader->stopAndClearSound();
    // A downloader keeps its files in the caches of the device home it was made under; each test has a
    // home of its own, so the next one gets a downloader of its own.
    makeSoundDownloader();
}

// MARK: starting

void ThemeSaver::start(const std::shared_ptr<ThemeFolder>& folder, Completion completion, bool archive) {
    KIT_ASSERT_MAIN_THREAD();
    auto title = folder ? folder->title() : std::nullopt;
    auto theme = folder ? folder->theme() : nullptr;
    if (!title || title->empty() || !theme) {
        // Files without a theme title would not belong to any theme the store holds.
        kit::log(ThemeFailedToSaveLine);
        if (archive) kit::log(ThemeFailedToArchiveLine);
        kit::logf(FailedToSaveThemeFormat, UntitledThemeReason);
        m_lastFailure = kit::Error{ThemeSaverErrorDomain, 0, UntitledThemeReason};
        if (completion) completion(false);
        return;
    }
    m_lastFailure.reset();
    m_themeUnarchived = false;
    // The theme as committed (a stored theme's new slots change no list of the store, so nothing else asks)
    // goes into the catalogue's archive while its sounds are fetched.
    auto archiver = StoreArchiver::current();
    if (archiver) archiver->requestArchive();
    auto run = std::make_shared<Run>();
    run->folder = folder;
    run->themeTitle = *title;
    run->completion = std::move(completion);
    run->isArchive = archive;
    for (const auto& [collection, soundID] : theme->collectionToSound().value_or(CollectionToSound{}))
        run->soundToCollection[soundID] = collection;
    // The replaced run's caller is not told; its transfer is given up (its failure reaches no run).
    m_run = run;
    m_soundDownloader->stopAndClearSound();

    std::weak_ptr<ThemeSaver> weak = std::static_pointer_cast<ThemeSaver>(shared_from_this());
    m_lifecycleSubscription = kit::observeBackgroundAndForeground(weak);
    // The wait starts with the run, so the write's failure is the save's to tell, whatever step it meets.
    if (archiver) {
        archiver->whenWrittenAskingIfTold([weak, run](const StoreArchiver::WriteOutcome& failure) {
            auto self = weak.lock();
            return self && self->callerToldOfThemeWrite(run, failure);
        });
    } else {
        run->themeOnDisk = true;
    }
    kit::MainQueue::async([weak, run] {
        auto self = weak.lock();
        if (self && self->m_run == run) self->saveTheme(run);
    });
}

void ThemeSaver::saveTheme(const std::shared_ptr<Run>& run) {
    run->isSaveInProgress = true;
    run->restartPending = false;
    run->fetching = false;
    ++run->chain;
    SoundIDList ids;
    for (const auto& [collection, soundID] :
         run->folder->theme()->collectionToSound().value_or(CollectionToSound{}))
        ids.push_back(soundID);
    auto base = run->folder->base();
    startSaving(run, base ? base->soundsForIDS(ids) : std::vector<std::shared_ptr<Sound>>{});
}

bool ThemeSaver::isLive(const std::shared_ptr<Run>& run, uint64_t chain) const {
    return m_run == run && run->chain == chain && run->isSaveInProgress && !run->reported;
}

void ThemeSaver::startSaving(const std::shared_ptr<Run>& run, std::vector<std::shared_ptr<Sound>> sounds) {
    if (!isLive(run, run->chain)) return;
    run->soundsToDownload.clear();
    for (const auto& sound : sounds)
        if (!isSoundDownloaded(sound)) run->soundsToDownload.push_back(sound);
    if (!run->soundsToDownload.empty()) {
        run->fetching = true;
        recursiveSoundDownload(run);
        return;
    }
    copyWhenThemeIsArchived(run, std::move(sounds));
}

// The theme was committed (and its archive asked for) when the run started.
void ThemeSaver::copyWhenThemeIsArchived(const std::shared_ptr<Run>& run,
                                         std::vector<std::shared_ptr<Sound>> sounds) {
    if (run->themeOnDisk) {
        copyStep(run, run->chain, std::move(sounds), TSLibraryImport::create());
        return;
    }
    run->copyWaiting.emplace(run->chain, std::move(sounds));
}

// A failed write ends the run whatever it was doing (fetching, waiting to copy, or stopped by the
// background): no file is written for a theme the disk does not hold. A transfer under way is given up
// first, so its cancellation is not taken for the reason.
// A run that has ended told its caller already; a run a newer save replaced tells nobody, so its failed
// write is left to the catalogue's own alert.
bool ThemeSaver::callerToldOfThemeWrite(const std::shared_ptr<Run>& run,
                                        const std::optional<kit::Error>& failure) {
    if (run->reported) return true;
    if (m_run != run) return false;
    if (failure) {
        kit::logf("ThemeSaver: the theme is not on disk: %s", failure->toString().c_str());
        run->fetching = false;
        run->copyWaiting.reset();
        m_soundDownloader->stopAndClearSound();
        if (run->reported) return true;
        if (m_run != run) return false;
        m_themeUnarchived = true;
        themeFailedToSave(run, *failure);
        return true;
    }
    run->themeOnDisk = true;
    if (!run->copyWaiting) return true;
    auto [chain, sounds] = std::move(*run->copyWaiting);
    run->copyWaiting.reset();
    copyStep(run, chain, std::move(sounds), TSLibraryImport::create());
    return true;
}

bool ThemeSaver::isThemeFileName(const std::string& name) {
    const auto names = kit::UserDefaults::standardUserDefaults().arrayForKey(ThemeFileNamesKey);
    return names && std::any_of(names->begin(), names->end(),
                                [&](const kit::Value& value) { return value.asString() == name; });
}

// Noted before the file is written, so that a file never stands in Documents unknown as a theme's.
void ThemeSaver::noteThemeFileName(const std::string& name) {
    if (isThemeFileName(name)) return;
    auto defaults = kit::UserDefaults::standardUserDefaults();
    auto names = defaults.arrayForKey(ThemeFileNamesKey).value_or(kit::Array{});
    names.emplace_back(name);
    if (auto stored = defaults.setObject(kit::Value(std::move(names)), ThemeFileNamesKey); !stored)
        kit::logf("ThemeSaver: the theme file %s was not noted: %s", name.c_str(),
                  stored.error().toString().c_str());
}

// MARK: fetching

void ThemeSaver::recursiveSoundDownload(const std::shared_ptr<Run>& run) {
    if (!isLive(run, run->chain)) return;
    if (run->soundsToDownload.empty()) {
        saveTheme(run);
        return;
    }
    auto sound = run->soundsToDownload.back();
    kit::logf(DownloadingTrackFormat, sound->title().value_or("").c_str());
    m_soundDownloader->downloadSound(sound);
}

void ThemeSaver::startSoundDownload(const std::shared_ptr<Sound>&) {}

void ThemeSaver::soundDownloaded(const std::shared_ptr<Sound>& sound) {
    auto run = m_run;
    if (!run || !run->fetching || !isLive(run, run->chain)) return;
    if (run->soundsToDownload.empty() || run->soundsToDownload.back() != sound) return;
    run->soundsToDownload.pop_back();
    recursiveSoundDownload(run);
}

// The network's failures are sent again as the list screens do (DownloadRestart.h); the save ends with NO
// once the downloader gives up, the transfer the background cancelled included (the sound is no longer the
// downloader's then, so it is not sent again).
void ThemeSaver::failedToDownloadSound(const std::shared_ptr<Sound>& sound) {
    auto run = m_run;
    if (!run || !run->fetching || run->reported) return;
    if (run->soundsToDownload.empty() || run->soundsToDownload.back() != sound) return;
    if (run->isSaveInProgress && restartAfterDownloadFailure(*m_soundDownloader)) return;
    themeFailedToSave(run, m_soundDownloader->lastFailure().value_or(kit::Error{
                               ThemeSaverErrorDomain, 0,
                               kit::format(NotFetchedReason, sound->title().value_or("").c_str())}));
}

// MARK: copying

void ThemeSaver::copyStep(const std::shared_ptr<Run>& run, uint64_t chain,
                          std::vector<std::shared_ptr<Sound>> sounds,
                          std::shared_ptr<TSLibraryImport> importer) {
    if (!isLive(run, chain)) return;
    run->fetching = false;
    if (sounds.empty()) {
        themeSaved(run);
        return;
    }
    auto sound = sounds.back();
    const std::string soundTitle = sound->title().value_or("");
    const int32_t soundID = sound->ID().value_or(0);
    const std::string collectionTitle =
        run->soundToCollection.count(soundID) ? run->soundToCollection[soundID] : std::string();
    const std::string fileName =
        soundFileNameForFilename(sound->fileName().value_or(""), collectionTitle, run->themeTitle);
    const std::string destination = kit::Sandbox::join(kit::Sandbox::documentsPath(), fileName);
    noteThemeFileName(fileName);
    std::optional<std::string> source = SoundFiles::ownFile(*sound);

    if (auto made = kit::FileManager::createDirectory(kit::Sandbox::documentsPath()); !made)
        kit::logf("ThemeSaver: %s", made.error().toString().c_str());
    std::weak_ptr<ThemeSaver> weak = std::static_pointer_cast<ThemeSaver>(shared_from_this());
    try {
        run->importInFlight = true;
        importer->importAsset(
            source ? std::optional<kit::Url>(kit::Url::fileUrl(*source)) : std::nullopt,
            kit::Url::fileUrl(destination), soundMetadataTitle(soundTitle, collectionTitle, run->themeTitle),
            [weak, run, chain, sounds, sound, destination](const std::shared_ptr<TSLibraryImport>& finished) {
                // The next step runs on the main thread, where the run's state lives.
                kit::MainQueue::async([weak, run, chain, sounds, sound, destination, finished] {
                    if (auto self = weak.lock())
                        self->importFinished(run, chain, sounds, finished, sound, destination);
                });
            });
    } catch (const kit::Exception& exception) {
        run->importInFlight = false;
        themeFailedToSave(run, kit::Error{ThemeSaverErrorDomain, 0, exception.what()});
        kit::logf(FailedToSaveThemeFormat, exception.what());
    }
}

void ThemeSaver::importFinished(const std::shared_ptr<Run>& run, uint64_t chain,
                                std::vector<std::shared_ptr<Sound>> sounds,
                                const std::shared_ptr<TSLibraryImport>& importer,
                                const std::shared_ptr<Sound>& sound, const std::string& destination) {
    run->importInFlight = false;
    if (!isLive(run, chain)) {
        if (m_run == run && run->restartPending && !run->reported) saveTheme(run);
        return;
    }
    if (importer->status() != kit::AVAssetExportSessionStatusCompleted ||
        !kit::FileManager::fileExists(destination)) {
        auto error = importer->error();
        const std::string reason =
            error ? error->toString() : kit::format(NotWrittenReason, destination.c_str());
        themeFailedToSave(run, error.value_or(kit::Error{ThemeSaverErrorDomain, 0, reason}));
        kit::logf(FailedToSaveThemeFormat, reason.c_str());
        return;
    }
    sounds.erase(std::remove(sounds.begin(), sounds.end(), sound), sounds.end());
    copyStep(run, chain, std::move(sounds), importer);
}

// MARK: lifecycle

void ThemeSaver::applicationDidEnterBackground() {
    stopSaving();
}

// Starts the stopped save over; an import still running is waited for, so two copies never write the
// same file at once.
void ThemeSaver::applicationWillEnterForeground() {
    auto run = m_run;
    if (!run || run->reported || run->saved || run->isSaveInProgress) return;
    if (run->importInFlight) {
        run->restartPending = true;
        return;
    }
    saveTheme(run);
}

void ThemeSaver::stopSaving() {
    kit::log(StopThemeSavingLine);
    if (m_run) m_run->isSaveInProgress = false;
    m_soundDownloader->stopAndClearSound();
}

// MARK: ends

void ThemeSaver::themeSaved(const std::shared_ptr<Run>& run) {
    kit::log(ThemeSavedLine);
    if (!run->isArchive) {
        report(run, true);
        return;
    }
    run->saved = true;
    std::weak_ptr<ThemeSaver> weak = std::static_pointer_cast<ThemeSaver>(shared_from_this());
    kit::MainQueue::async([weak, run] {
        auto self = weak.lock();
        if (self && self->m_run == run && !run->reported) self->themeArchived(run);
    });
}

// The archive is the saved files themselves: nothing is written at the theme's archive path.
void ThemeSaver::themeArchived(const std::shared_ptr<Run>& run) {
    kit::log(ThemeArchivedLine);
    report(run, true);
}

void ThemeSaver::themeFailedToSave(const std::shared_ptr<Run>& run, kit::Error why) {
    if (!run->reported) m_lastFailure = std::move(why);
    kit::log(ThemeFailedToSaveLine);
    if (run->isArchive) kit::log(ThemeFailedToArchiveLine);
    report(run, false);
}

// Once per run, on the main thread; the run is dropped (and the notifications with it) before the caller
// hears, so a caller may start the next save from its completion.
void ThemeSaver::report(const std::shared_ptr<Run>& run, bool result) {
    if (run->reported) return;
    run->reported = true;
    run->isSaveInProgress = false;
    if (m_run == run) clearUp();
    auto completion = std::move(run->completion);
    run->folder.reset();
    if (completion) completion(result);
}

void ThemeSaver::clearUp() {
    m_run.reset();
    m_lifecycleSubscription.reset();
}

}  // namespace tunavo
