// The delegate's feed source, background fetch and the filing of sounds the application's extension left.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <vector>

#include "app/Application/SavedRingtoneRecovery.h"
#include "app/Application/TNVAppDelegate.h"
#include "app/Application/TNVAppDelegateKeys.h"
#include "app/Catalogue/CatalogueLock.h"
#include "app/Catalogue/Feed/FeedTextCheck.h"
#include "app/Catalogue/Feed/ListsParser.h"
#include "app/Catalogue/FileNameStem.h"
#include "app/Catalogue/Lists/FolderDispatcher.h"
#include "app/Catalogue/ListsBase.h"
#include "app/Catalogue/Sound.h"
#include "app/Catalogue/SoundFileOwners.h"
#include "app/Promotion/ORNDeviceAdditions.h"
#include "app/Shell/TNVAlertDialogMaker.h"
#include "app/Shell/TNVNavigatorCirclip.h"
#include "app/Shell/TNVSpotlightManager.h"
#include "app/Shell/TNVViewController.h"
#include "app/SoundProcessingUtils/SoundSaver.h"
#include "kit/base/Log.h"
#include "kit/foundation/data/KeyedUnarchiver.h"
#include "kit/foundation/data/PlistTree.h"
#include "kit/foundation/data/UserDefaults.h"
#include "kit/foundation/loop/Queues.h"
#include "kit/foundation/system/Bundle.h"
#include "kit/foundation/system/FileManager.h"
#include "kit/foundation/system/InputStream.h"
#include "kit/foundation/system/Sandbox.h"
#include "kit/foundation/system/Url.h"
#include "kit/net/HttpReadStream.h"
#include "kit/net/UrlSession.h"
#include "kit/ui/AlertView.h"

namespace tunavo {

namespace {

constexpr const char* FeedPathFormat = "/items?version=%s.new&locale=%s";
constexpr const char* ShortVersionKey = "CFBundleShortVersionString";
constexpr double OnceAWeekInterval = 604800;
constexpr int OkStatus = 200;
constexpr const char* ExtensionSystemVersion = "8.0";

constexpr const char* LocalContentLine = "isNewContentAvaliable YES";
constexpr const char* NetworkContentLine = "isNewContentAvaliable NO";
constexpr const char* LocalCallBackLine = "SET LOCAL CALL BACK";
constexpr const char* ExternalCallBackLine = "SET EXTERNAL CALL BACK";
constexpr const char* NoAutoredirectLine = "Failed to create autoredirect stream";
constexpr const char* FetchStartLine = "did start background fetching";
constexpr const char* FetchErrorLine = "error description = %s";
constexpr const char* FetchFailedLine = "UIBackgroundFetch ResultFailed";
constexpr const char* FetchWriteFailedLine = "UIBackgroundFetch ResultFailed - write file error";
constexpr const char* FetchNewDataLine = "UIBackgroundFetch ResultNewData";
constexpr const char* AddedSoundsLine = "addedSoundsList %s";
constexpr const char* SoundNotSavedLine = "sound not saved (%s) error %s";
constexpr const char* SoundSavedLine = "saved sound %s";
// The fetched file is checked in pieces of this size.
constexpr size_t FeedCheckPieceBytes = 256 * 1024;

std::string feedCopyPath() {
    return kit::Sandbox::join(kit::Sandbox::documentsPath(), TNVAppDelegateKeys::FeedCopyFileName);
}

std::string lowercased(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// A title the extension may give: a plain file name, so the sound's file stays in Documents.
bool isPlainFileName(std::string_view title) {
    return !title.empty() && title != "." && title != ".." && title.find('/') == std::string_view::npos &&
           title.find('\0') == std::string_view::npos;
}

// The file an extension record may hand over, or why not: a regular file (not a link) inside the app
// group's container, judged on the resolved path, so neither ".." nor a link on the way leads out of it.
// The resolved path is the one to move. A record could otherwise pull any file the application can
// reach, or a whole folder, into Documents.
kit::ErrorOr<std::string> extensionSoundFile(const std::string& path) {
    namespace fs = std::filesystem;
    auto refuse = [&path](const std::string& why) -> kit::ErrorOr<std::string> {
        return kit::fail("Extension", 2, "\"" + path + "\" " + why);
    };
    if (path.empty() || path.find('\0') != std::string::npos) return refuse("is not a file path");
    std::error_code error;
    const auto status = fs::symlink_status(path, error);
    // A missing file moves nothing: the move reports it like any other failed move.
    if (status.type() == fs::file_type::not_found) return path;
    if (error) return refuse("cannot be read: " + error.message());
    if (!fs::is_regular_file(status)) return refuse("is not a regular file");
    const fs::path resolved = fs::canonical(path, error);
    if (error) return refuse("cannot be resolved: " + error.message());
    const fs::path container =
        fs::canonical(kit::Sandbox::appGroupPath(TNVAppDelegateKeys::AppGroupSuite), error);
    if (error) return refuse("cannot be checked: the app group cannot be resolved: " + error.message());
    const auto inside =
        std::mismatch(container.begin(), container.end(), resolved.begin(), resolved.end()).first;
    if (inside != container.end()) return refuse("lies outside the app group");
    return resolved.string();
}

// The request of every feed read, foreground or background: the platform's default time-out (seconds
// without a byte) and the feed's size and time limits, so that neither a silent, a dripping nor a
// flooding server holds the read, its memory or its file.
kit::HttpRequest feedRequest(const kit::Url& url) {
    kit::HttpRequest request(url);
    request.maximumBodyLength = TNVAppDelegateKeys::FeedSizeLimit;
    request.maximumDuration = TNVAppDelegateKeys::FeedTimeLimit;
    return request;
}

// The fetched file is kept only when it can be the feed: a 200 answer with a non-empty body of UTF-8 text
// holding no NUL byte. The file is read in pieces, as it may be as large as the feed's limit, and flushed
// to the disk: it replaces the copy by a rename, so its bytes must be on the disk first.
std::optional<std::string> unusableFeedReason(const std::string& path, const kit::HttpResponse* response) {
    if (!response) return std::string("no response");
    if (response->statusCode() != OkStatus) return kit::format("status %d", response->statusCode());
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) return kit::format("no file it was written to (%s)", std::strerror(errno));
    std::vector<char> piece(FeedCheckPieceBytes);
    FeedTextCheck text;
    uint64_t total = 0;
    std::optional<std::string> reason;
    for (;;) {
        const ssize_t count = ::read(file, piece.data(), piece.size());
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            reason = kit::format("a file that cannot be read (%s)", std::strerror(errno));
            break;
        }
        if (count == 0) break;
        total += uint64_t(count);
        if (!text.add(piece.data(), size_t(count))) {
            reason = std::string("a body that is not UTF-8 text without NUL bytes");
            break;
        }
    }
    if (!reason && total == 0) reason = std::string("an empty body");
    if (!reason && !text.finish()) reason = std::string("a body that is not UTF-8 text without NUL bytes");
    if (!reason && ::fsync(file) != 0)
        reason = kit::format("a file that cannot be flushed (%s)", std::strerror(errno));
    ::close(file);
    return reason;
}

// The checked file takes the copy's place in one rename, so the copy is always whole, old or new.
kit::ErrorOr<void> replaceFeedCopy(const std::string& location) {
    const std::string copy = feedCopyPath();
    if (::rename(location.c_str(), copy.c_str()) != 0) {
        return kit::fail(kit::FileErrorDomain, kit::FileWriteUnknownError,
                         kit::format("Cannot replace %s: %s", copy.c_str(), std::strerror(errno)));
    }
    if (const int folder = ::open(kit::Sandbox::documentsPath().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        folder >= 0) {
        ::fsync(folder);  // the rename itself made durable; a failure here does not undo it
        ::close(folder);
    }
    return {};
}

}  // namespace

// --- Feed source
// ---------------------------------------------------------------------------------------------

void TNVAppDelegate::processRemoteNotification() {
    if (kit::UserDefaults::standardUserDefaults().boolForKey(TNVAppDelegateKeys::NewContentAvailable)) {
        kit::log(LocalContentLine);
        setLocalStreamCallBack();
        goToCollectionWithType(NewCollectionType);
    } else {
        setExternalStreamCallBack();
        kit::log(NetworkContentLine);
    }
}

// The creators run on the main thread when a read starts; each notes which source that read takes.
void TNVAppDelegate::setLocalStreamCallBack() {
    kit::log(LocalCallBackLine);
    listsParser->setStreamCreator([weak = kit::Weak<TNVAppDelegate>(self())] {
        if (auto delegate = weak.lock()) delegate->m_readingLocalCopy = true;
        return kit::InputStream::withFileAtPath(feedCopyPath());
    });
}

void TNVAppDelegate::setExternalStreamCallBack() {
    kit::log(ExternalCallBackLine);
    listsParser->setStreamCreator(
        [weak = kit::Weak<TNVAppDelegate>(self())]() -> std::shared_ptr<kit::InputStream> {
            auto delegate = weak.lock();
            if (!delegate) return nullptr;
            delegate->m_readingLocalCopy = false;
            auto url = kit::Url::parse(delegate->resourceURLStr());
            if (!url) {
                kit::logf("The feed's address is not a URL: %s", delegate->resourceURLStr().c_str());
                return nullptr;
            }
            auto stream = kit::HttpReadStream::create(feedRequest(*url));
            if (!stream->setProperty(kit::Value(true), kit::kCFStreamPropertyHTTPShouldAutoredirect)) {
                kit::log(NoAutoredirectLine);
            }
            return stream;
        });
}

std::string TNVAppDelegate::resourceURLStr() const {
    auto bundle = kit::Bundle::main();
    auto server = bundle->infoValue(TNVAppDelegateKeys::ContentServerInfoKey).asString().value_or("");
    auto version = bundle->infoValue(ShortVersionKey).asString().value_or("");
    auto localizations = bundle->preferredLocalizations();
    auto locale = lowercased(localizations.empty() ? std::string() : localizations.front());
    return server + kit::format(FeedPathFormat, version.c_str(), locale.c_str());
}

void TNVAppDelegate::setNewContentAvailable(bool available) {
    auto defaults = kit::UserDefaults::standardUserDefaults();
    defaults.setBool(available, TNVAppDelegateKeys::NewContentAvailable);
    defaults.synchronize();
}

// --- Reader notices
// ------------------------------------------------------------------------------------------ They arrive on
// the reading thread; their work is done on the main thread, where the stream creator, the remembered
// collection title and the interface live.

void TNVAppDelegate::startParsingDocument() {
    kit::MainQueue::async(
        [] { kit::ui::Application::sharedApplication().setNetworkActivityIndicatorVisible(true); });
}

// Implemented (the reader keeps handing progress over) though nothing is shown of it.
std::optional<std::monostate> TNVAppDelegate::updateProgress(float) {
    return std::monostate{};
}

void TNVAppDelegate::endParsingDocument() {
    kit::MainQueue::async([weak = kit::Weak<TNVAppDelegate>(self())] {
        if (auto delegate = weak.lock()) delegate->finishParsingDocument();
    });
}

void TNVAppDelegate::finishParsingDocument() {
    m_lastReadFailed = false;
    kit::ui::Application::sharedApplication().setNetworkActivityIndicatorVisible(false);
    folderDispatcher->wrapUpUpdate();
    setNewContentAvailable(false);
    // A catalogue sound saved just before a kill, the store never archived with it, is known again now.
    if (m_catalogueCopiesPending) {
        m_catalogueCopiesPending = false;
        SavedRingtoneRecovery::listCatalogueCopies(folderDispatcher->base(),
                                                   m_unreadableArchive ? std::nullopt : m_archiveTime);
    }
    if (auto category = ListsBase::listsBaseInnerEntitiesNameWithType(ListsBase::Category)) {
        // The manager keeps the model until the indexing is done; the dispatcher forgets it then.
        TNVSpotlightManager::sharedManager()->indexCategoriesTree(
            folderDispatcher->dispatchTreeFolderWithTitle(*category));
    }
    if (ringtonsCollectionForOpen) {
        auto title = std::move(ringtonsCollectionForOpen);
        ringtonsCollectionForOpen.reset();
        viewController->navigateToRingtoneCollectionWithTitle(title);
    }
    setExternalStreamCallBack();
}

void TNVAppDelegate::parseError(const kit::Error& error) {
    kit::MainQueue::async([weak = kit::Weak<TNVAppDelegate>(self()), error] {
        if (auto delegate = weak.lock()) delegate->failParsingDocument(error);
    });
}

// A local copy that cannot be read is given up: otherwise every return to the foreground would read it
// again and the network would not be read until the next background download.
void TNVAppDelegate::failParsingDocument(const kit::Error& error) {
    m_lastReadFailed = true;
    if (!m_readingLocalCopy) kit::logf("The catalogue could not be read (%s)", error.toString().c_str());
    tellFailedRead();
    kit::ui::Application::sharedApplication().setNetworkActivityIndicatorVisible(false);
    TNVNavigatorCirclip::currentClip()->catalogueReadDidFail();
    if (m_readingLocalCopy) {
        kit::logf("The feed copy could not be read (%s); the next read goes to the network",
                  error.toString().c_str());
        setNewContentAvailable(false);
        setExternalStreamCallBack();
    }
}

bool TNVAppDelegate::lastReadFailedAndIdle() const {
    return m_lastReadFailed && !(listsParser && listsParser->isParsing());
}

void TNVAppDelegate::tellFailedRead() {
    internetConnectionAlert = TNVAlertDialogMaker::internetErrorWithRetryAvailable(
        isInternetAvailable(), kit::Weak<kit::ui::AlertViewDelegate>(self()));
}

void TNVAppDelegate::willDismissWithButtonIndex(kit::ui::AlertView& alert, int64_t index) {
    if (index == alert.cancelButtonIndex()) {
        TNVNavigatorCirclip::currentClip()->unschedulePresentingTimer();
    } else {
        listsParser->parse();
    }
}

// --- Background fetch
// ----------------------------------------------------------------------------------------

void TNVAppDelegate::updateFetchSettings() {
    const bool weekly =
        kit::UserDefaults::standardUserDefaults().boolForKey(TNVAppDelegateKeys::UpdateOnceAWeek);
    kit::ui::Application::sharedApplication().setMinimumBackgroundFetchInterval(
        weekly ? OnceAWeekInterval : kit::ui::BackgroundFetchIntervalNever);
}

void TNVAppDelegate::performFetchWithCompletionHandler(kit::ui::Application&,
                                                       kit::ui::FetchCompletionHandler completion) {
    kit::log(FetchStartLine);
    downloadDataInBacgroundShouldGoToNewScreen(true, std::move(completion));
}

// The answer is handled on the session's queue: the copy and the flag are written there and the system's
// completion called; the task's field is cleared on the main thread (unless a newer task took its place).
void TNVAppDelegate::downloadDataInBacgroundShouldGoToNewScreen(bool,
                                                                kit::ui::FetchCompletionHandler completion) {
    auto url = kit::Url::parse(resourceURLStr());
    if (!url) {
        kit::logf("The feed's address is not a URL: %s", resourceURLStr().c_str());
        kit::log(FetchFailedLine);
        if (completion) completion(kit::ui::BackgroundFetchResult::Failed);
        return;
    }
    auto taskCell = std::make_shared<std::weak_ptr<kit::UrlSessionTask>>();
    auto weak = kit::Weak<TNVAppDelegate>(self());
    auto finished = [weak, taskCell](kit::ui::BackgroundFetchResult result,
                                     const kit::ui::FetchCompletionHandler& done) {
        if (done) done(result);
        kit::MainQueue::async([weak, taskCell] {
            auto delegate = weak.lock();
            if (delegate && delegate->backgroundSession && delegate->backgroundSession == taskCell->lock()) {
                delegate->backgroundSession.reset();
            }
        });
    };
    // The answer goes to a file as it arrives, never whole into memory; the file replaces the copy only
    // once it is known to be a whole feed, and the task removes it in every other case.
    auto task = kit::UrlSession::sessionWithDefaultConfiguration()->downloadTaskWithRequest(
        feedRequest(*url), [completion, finished](const std::optional<std::string>& location,
                                                  std::shared_ptr<const kit::HttpResponse> response,
                                                  std::optional<kit::Error> error) {
            if (error || !location) {
                kit::logf(FetchErrorLine, error ? error->toString().c_str() : "no file");
                kit::log(FetchFailedLine);
                finished(kit::ui::BackgroundFetchResult::Failed, completion);
                return;
            }
            if (auto reason = unusableFeedReason(*location, response.get())) {
                kit::logf("%s: the answer has %s; the feed copy is kept as it was", FetchFailedLine,
                          reason->c_str());
                finished(kit::ui::BackgroundFetchResult::Failed, completion);
                return;
            }
            auto written = replaceFeedCopy(*location);
            auto defaults = kit::UserDefaults::standardUserDefaults();
            defaults.setBool(written.has_value(), TNVAppDelegateKeys::NewContentAvailable);
            defaults.synchronize();
            if (!written) {
                kit::logf("%s (%s)", FetchWriteFailedLine, written.error().toString().c_str());
                finished(kit::ui::BackgroundFetchResult::Failed, completion);
                return;
            }
            kit::log(FetchNewDataLine);
            finished(kit::ui::BackgroundFetchResult::NewData, completion);
        });
    *taskCell = task;
    backgroundSession = task;
    task->resume();
}

// --- Extension sounds
// ----------------------------------------------------------------------------------------

// Every record is filed or skipped with a log line, and the list is removed either way, so one bad record
// cannot stop every later launch.
void TNVAppDelegate::processAddedSounds() {
    if (!ORNDeviceAdditions::orn_systemVersionGreaterThanOrEqualTo(ExtensionSystemVersion)) return;
    kit::UserDefaults group(TNVAppDelegateKeys::AppGroupSuite);
    const auto stored = group.objectForKey(TNVAppDelegateKeys::AddedSoundsList);
    kit::logf(AddedSoundsLine, stored.description().c_str());
    if (stored.isNull()) return;
    const auto* list = stored.array();
    if (!list) {
        kit::log("The extension's sound list is not a list; it is removed");
    } else if (list->empty()) {
        return;
    } else {
        auto saver = SoundSaver::create();
        for (const auto& item : *list) fileAddedSound(item, *saver);
        archiveStore();
    }
    group.removeObjectForKey(TNVAppDelegateKeys::AddedSoundsList);
    group.synchronize();
}

void TNVAppDelegate::fileAddedSound(const kit::Value& item, SoundSaver& saver) {
    const auto* data = item.data();
    auto record = data ? kit::KeyedUnarchiver::unarchive(*data)
                       : kit::ErrorOr<kit::Value>(kit::fail("Extension", 1, "not data"));
    auto sound = record ? record->objectAs<Sound>() : nullptr;
    if (!sound) {
        kit::logf("An extension record was skipped: it is not a sound (%s)",
                  record ? record->description().c_str() : record.error().toString().c_str());
        return;
    }
    if (!sound->ID() || !sound->title() || !sound->url()) {
        kit::log("An extension sound was skipped: it has no ID, title or file");
        return;
    }
    if (!isPlainFileName(*sound->title())) {
        kit::logf("An extension sound was skipped: its title \"%s\" is not a file name",
                  sound->title()->c_str());
        return;
    }
    auto source = extensionSoundFile(*sound->url());
    if (!source) {
        kit::logf("An extension sound was skipped: its file %s", source.error().toString().c_str());
        return;
    }
    auto base = folderDispatcher->base();
    {
        // The check, the free title and the move are one step against the reading thread; the lock is let
        // go before the store is changed, since the change sends notices.
        CatalogueLock::Guard guard;
        // Filing a sound the store holds already would toggle that sound out of "Saved".
        if (base->soundList().contains(*sound->ID())) {
            kit::logf("An extension sound was skipped: the catalogue holds the ID %d already", *sound->ID());
            return;
        }
        // The ringtone is filed under the user's next free ringtone name, the rule of the editor's saves,
        // free among the saved titles too, and titled by it: the name noted is the name of the file moved
        // and the name the sound gives its file, a title that cannot name a file repaired.
        const int32_t id = *sound->ID();
        const std::string documents = kit::Sandbox::documentsPath();
        const std::string fileName = freeRingtoneFileName(
            documents, *sound->title(), id,
            [&base](const std::string& stem) { return !base->isSaveTitleAvailable(stem); });
        const std::string title = fileName.substr(0, fileName.size() - std::strlen(Sound::FileExtension));
        sound->setTitle(title);
        // The name is the ringtone's on disk before its file is there, so no catalogue sound takes it.
        if (auto noted = SoundFileOwners::noteRingtone(fileName, id); !noted) {
            kit::logf(SoundNotSavedLine, title.c_str(), noted.error().toString().c_str());
            return;
        }
        // The move refuses an existing destination: a file in Documents is never overwritten.
        auto moved = kit::FileManager::moveItem(*source, kit::Sandbox::join(documents, fileName));
        if (!moved) {
            kit::logf(SoundNotSavedLine, title.c_str(), moved.error().toString().c_str());
            if (auto released = SoundFileOwners::releaseOwner(fileName, id); !released)
                kit::logf(SoundNotSavedLine, title.c_str(), released.error().toString().c_str());
            return;
        }
    }
    kit::logf(SoundSavedLine, sound->title()->c_str());
    saver.saveSound(sound);
}

}  // namespace tunavo
