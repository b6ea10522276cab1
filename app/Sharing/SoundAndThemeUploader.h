// Uploads a sound (as Base64 text) or a theme (as JSON) to the content server, so that it gets a public
// link: it first makes sure the item's data are on the device (a catalogue sound not on disk is fetched,
// its network failures sent again by the list screens' rule; a theme without an archive file is saved by
// the theme saver), writes the upload text into a fixed file in Caches and has its TNVUploader send it.
// The server's answer, the public link, goes to the delegate (the share screen) unchanged; a failure
// before the upload keeps its reason for the share screen to say. One per share screen; main thread.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/Browsing/SoundDownloader.h"
#include "app/Catalogue/Sound.h"
#include "app/Sharing/TNVUploader.h"
#include "kit/base/Error.h"
#include "kit/base/Weak.h"
#include "kit/foundation/system/Url.h"
#include "kit/runtime/Object.h"

namespace tunavo {

class ThemeFolder;

class SoundAndThemeUploaderProtocol {
public:
    virtual ~SoundAndThemeUploaderProtocol() = default;
    virtual bool continueToUploadWithDownloadedSound(const std::shared_ptr<Sound>& sound) = 0;
    virtual bool continueToUploadWithArchivedTheme(const std::shared_ptr<ThemeFolder>& folder) = 0;
    virtual void itemUploadedWithResponseString(const std::string& text) = 0;
    virtual void failedToUploadItem() = 0;
};

class SoundAndThemeUploader : public kit::Object, public TNVUploaderProtocol, public SoundDownloaderProtocol {
    KIT_OBJECT(SoundAndThemeUploader, kit::Object)
public:
    static constexpr const char* SoundTempFileName = "TempSound.base64";
    static constexpr const char* ThemeTempFileName = "TempTheme.JSON";
    static constexpr const char* SoundUploadPath = "/share";
    static constexpr const char* ThemeUploadPath = "/shareTheme";
    static constexpr const char* SoundUploadFormat = "%@?title=%@";
    static constexpr const char* FailedToSaveBase64Line = "Failed to save base64 of sound";
    static constexpr const char* FailedToWriteJsonLine = "Failed to write json theme";

    // Does nothing: an upload in flight ends only when the uploader is released.
    void cancelUpload() {}

    // TNVUploaderProtocol.
    void itemUploadedWithString(const std::string& text) override;
    void failedToUploadItem(const std::optional<kit::Error>& error) override;

    void uploadSound(const std::shared_ptr<Sound>& sound);
    // Writes the file's bytes as Base64 lines; the read's or the write's error (logged) when it cannot.
    kit::ErrorOr<void> base64FromFile(const std::string& from, const std::string& to);
    static std::string soundJSONTempPath();
    static std::optional<kit::Url> uploadURLForSound(const Sound& sound);
    static std::optional<std::string> soundPathOnHD(const Sound& sound);

    // SoundDownloaderProtocol.
    void startSoundDownload(const std::shared_ptr<Sound>& sound) override;
    void soundDownloaded(const std::shared_ptr<Sound>& sound) override;
    void failedToDownloadSound(const std::shared_ptr<Sound>& sound) override;

    void uploadTheme(const std::shared_ptr<ThemeFolder>& folder);
    static std::string themeJSONTempPath();
    // The theme's upload text; absent for a folder without title or theme.
    static std::optional<std::string> themeJSON(const ThemeFolder& folder);
    // Writes themeJSON; the error (logged) when there is nothing to write or the write fails.
    kit::ErrorOr<void> jsonFromTheme(const ThemeFolder& folder, const std::string& path);
    static std::optional<kit::Url> uploadURLForTheme(const ThemeFolder& folder);
    static std::optional<std::string> themePathOnHD(const ThemeFolder& folder);

    void setDelegate(kit::Weak<SoundAndThemeUploaderProtocol> delegate) { m_delegate = std::move(delegate); }
    const std::shared_ptr<TNVUploader>& uploader() const { return m_uploader; }
    const std::shared_ptr<SoundDownloader>& downloader() const { return m_downloader; }
    // Why the last upload failed before anything was sent, for the share screen to say: the sound's file
    // is not on the device and cannot be fetched, its download failed (the download's own error, after
    // the restarts the network allows), its upload text could not be written (a full disk), or its theme
    // could not be saved. Empty for a failure of the upload itself at the network or the server.
    const std::optional<kit::Error>& lastFailureReason() const { return m_failureReason; }

protected:
    SoundAndThemeUploader() = default;
    void didCreate();

private:
    void uploadArchivedTheme(const std::shared_ptr<ThemeFolder>& folder);
    void tellFailure(std::optional<kit::Error> reason = std::nullopt);

    kit::Weak<SoundAndThemeUploaderProtocol> m_delegate;
    std::optional<kit::Error> m_failureReason;
    std::shared_ptr<TNVUploader> m_uploader;
    std::shared_ptr<SoundDownloader> m_downloader;
};

}  // namespace tunavo
