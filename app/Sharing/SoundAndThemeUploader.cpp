#include "app/Sharing/SoundAndThemeUploader.h"
#include "app/Catalogue/SoundFiles.h"

#include <nlohmann/json.hpp>

#include "app/Browsing/DownloadRestart.h"
#include "app/Catalogue/Lists/FileTransferer.h"
#include "app/Catalogue/Theme.h"
#include "app/Themes/ThemeFolder.h"
#include "app/Themes/ThemeSaver.h"
#include "kit/base/Log.h"
#include "kit/crypto/Base64.h"
#include "kit/foundation/system/FileManager.h"
#include "kit/foundation/system/Sandbox.h"
#include "kit/net/UrlError.h"
#include "kit/services/sharing/SharingServices.h"

namespace tunavo {

KIT_DEFINE_CLASS(SoundAndThemeUploader, "SoundAndThemeUploader")

namespace {
constexpr const char* ItemUploadedOperation = "itemUploadedWithString:";
constexpr const char* FailedOperation = "failedToUploadItem:";

std::optional<std::string> existing(const std::optional<std::string>& path) {
    if (path && kit::FileManager::fileExists(*path)) return path;
    return std::nullopt;
}
}  // namespace

void SoundAndThemeUploader::didCreate() {
    m_uploader = TNVUploader::create();
    m_uploader->setDelegate(std::static_pointer_cast<SoundAndThemeUploader>(shared_from_this()));
    m_downloader = SoundDownloader::create();
    m_downloader->unsignForApplicationNotifications();
    m_downloader->setDelegate(std::static_pointer_cast<SoundAndThemeUploader>(shared_from_this()));
}

void SoundAndThemeUploader::itemUploadedWithString(const std::string& text) {
    kit::logf("%s with %s", ItemUploadedOperation, text.c_str());
    if (auto delegate = m_delegate.lock()) delegate->itemUploadedWithResponseString(text);
}

// The upload itself failed (the network or the server): no reason of an earlier failure stays.
void SoundAndThemeUploader::failedToUploadItem(const std::optional<kit::Error>&) {
    tellFailure();
}

void SoundAndThemeUploader::tellFailure(std::optional<kit::Error> reason) {
    m_failureReason = std::move(reason);
    kit::log(FailedOperation);
    if (auto delegate = m_delegate.lock()) delegate->failedToUploadItem();
}

// A sound with no file and no address to fetch it from (a ringtone of the user's own whose file was removed)
// is told as such at once.
void SoundAndThemeUploader::uploadSound(const std::shared_ptr<Sound>& sound) {
    if (!sound) return tellFailure();
    auto path = soundPathOnHD(*sound);
    if (!path && !sound->url()) {
        kit::log("SoundAndThemeUploader: the sound has no file and no address to fetch it from");
        return tellFailure(FileTransferer::noSoundFile());
    }
    if (!path) {
        m_downloader->downloadSound(sound);
        return;
    }
    auto url = uploadURLForSound(*sound);
    if (!url) {
        kit::log(
            "SoundAndThemeUploader: no upload address for the sound (no content server or no file name)");
        return tellFailure();
    }
    // A text that could not be written is never replaced by the text of an earlier upload.
    if (auto written = base64FromFile(*path, soundJSONTempPath()); !written)
        return tellFailure(written.error());
    m_uploader->uploadFileAtPath(soundJSONTempPath(), *url);
}

kit::ErrorOr<void> SoundAndThemeUploader::base64FromFile(const std::string& from, const std::string& to) {
    auto bytes = kit::FileManager::readFile(from);
    auto written = bytes ? kit::FileManager::writeAtomically(to, kit::crypto::Base64::encodeInLines(*bytes))
                         : kit::ErrorOr<void>(std::unexpected(bytes.error()));
    if (written) return written;
    kit::log(FailedToSaveBase64Line);
    kit::log("SoundAndThemeUploader: " + written.error().toString());
    return written;
}

std::string SoundAndThemeUploader::soundJSONTempPath() {
    return kit::Sandbox::join(kit::Sandbox::cachesPath(), SoundTempFileName);
}

std::optional<kit::Url> SoundAndThemeUploader::uploadURLForSound(const Sound& sound) {
    auto server = SoundDownloader::contentServerURL();
    auto fileName = sound.fileName();
    if (!server || !fileName) return std::nullopt;
    // The name is one query value: "&", "+", "=", "?" and "#" in a title must not read as query syntax.
    const std::string share = kit::Sandbox::join(server->absoluteString(), SoundUploadPath);
    return kit::Url::parse(kit::services::sharing::fillPlaceholders(
        SoundUploadFormat, {share, kit::services::sharing::SharingServices::urlEncode(*fileName)}));
}

std::optional<std::string> SoundAndThemeUploader::soundPathOnHD(const Sound& sound) {
    return SoundFiles::ownFile(sound);
}

void SoundAndThemeUploader::startSoundDownload(const std::shared_ptr<Sound>&) {}

void SoundAndThemeUploader::soundDownloaded(const std::shared_ptr<Sound>& sound) {
    auto delegate = m_delegate.lock();
    if (!delegate) return;
    if (delegate->continueToUploadWithDownloadedSound(sound)) uploadSound(sound);
}

// The network's failures are sent again as the list screens do; the download's own error is the reason
// when it gives up (none when no request could be made).
void SoundAndThemeUploader::failedToDownloadSound(const std::shared_ptr<Sound>& sound) {
    if (restartAfterDownloadFailure(*m_downloader)) return;
    auto reason = m_downloader->lastFailure();
    if (!reason && sound && !sound->url() && !SoundDownloader::isSoundOnDevice(sound))
        reason = FileTransferer::noSoundFile();
    tellFailure(std::move(reason));
}

void SoundAndThemeUploader::uploadTheme(const std::shared_ptr<ThemeFolder>& folder) {
    if (!folder) return tellFailure();
    if (themePathOnHD(*folder)) {
        uploadArchivedTheme(folder);
        return;
    }
    // The saving step keeps the uploader and the folder until it reports.
    auto self = std::static_pointer_cast<SoundAndThemeUploader>(shared_from_this());
    ThemeSaver::archiveTheme(folder, [self, folder](bool saved) {
        if (!saved) {
            // A file the device could not write (a full disk) or a download that failed after its restarts
            // is the failure's reason; a cancelled transfer (the background stopped the save) and the
            // saver's own refusals have no words for the user.
            auto failure = ThemeSaver::currentInstance()->lastFailure();
            if (failure &&
                (failure->domain == ThemeSaver::ErrorDomain ||
                 (failure->domain == kit::URLErrorDomain && failure->code == kit::URLErrorCancelled)))
                failure.reset();
            self->tellFailure(std::move(failure));
            return;
        }
        auto delegate = self->m_delegate.lock();
        if (delegate && delegate->continueToUploadWithArchivedTheme(folder))
            self->uploadArchivedTheme(folder);
    });
}

void SoundAndThemeUploader::uploadArchivedTheme(const std::shared_ptr<ThemeFolder>& folder) {
    auto url = uploadURLForTheme(*folder);
    if (!url) {
        kit::log("SoundAndThemeUploader: no upload address for the theme (no content server)");
        return tellFailure();
    }
    if (auto written = jsonFromTheme(*folder, themeJSONTempPath()); !written)
        return tellFailure(written.error());
    m_uploader->uploadFileAtPath(themeJSONTempPath(), *url);
}

std::string SoundAndThemeUploader::themeJSONTempPath() {
    return kit::Sandbox::join(kit::Sandbox::cachesPath(), ThemeTempFileName);
}

std::optional<std::string> SoundAndThemeUploader::themeJSON(const ThemeFolder& folder) {
    auto title = folder.title();
    auto theme = folder.theme();
    if (!title || !theme) return std::nullopt;
    nlohmann::json slots = nlohmann::json::array();
    if (const auto& map = theme->collectionToSound()) {
        for (const auto& [collection, soundID] : *map) slots.push_back(nlohmann::json{{collection, soundID}});
    }
    nlohmann::json object = nlohmann::json::object();
    object[*title] = std::move(slots);
    return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

kit::ErrorOr<void> SoundAndThemeUploader::jsonFromTheme(const ThemeFolder& folder, const std::string& path) {
    auto text = themeJSON(folder);
    auto written = text ? kit::FileManager::writeAtomically(path, *text)
                        : kit::ErrorOr<void>(kit::fail("SoundAndThemeUploader", 1, "the theme has no title"));
    if (written) return written;
    kit::log(FailedToWriteJsonLine);
    kit::log("SoundAndThemeUploader: " + written.error().toString());
    return written;
}

std::optional<kit::Url> SoundAndThemeUploader::uploadURLForTheme(const ThemeFolder&) {
    auto server = SoundDownloader::contentServerURL();
    if (!server) return std::nullopt;
    return kit::Url::parse(kit::Sandbox::join(server->absoluteString(), ThemeUploadPath));
}

std::optional<std::string> SoundAndThemeUploader::themePathOnHD(const ThemeFolder& folder) {
    return existing(folder.archivePath());
}

}  // namespace tunavo
