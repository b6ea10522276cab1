// The description of the sound file the ringtone editor works on: where it is, its sample rate, its length
// in whole seconds, its title and artist, and the trim the user chose in whole seconds. Made by the source
// screen and handed to the editor and the sound saver. Main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/foundation/system/Url.h"
#include "kit/media/library/AssetExportSession.h"
#include "kit/media/library/MediaItem.h"
#include "kit/runtime/Object.h"

namespace tunavo {

class MediaTrack : public kit::Object {
    KIT_OBJECT(MediaTrack, kit::Object)
public:
    // Reads sample rate and length of the item's asset; no title or artist.
    static std::shared_ptr<MediaTrack> initWithMediaItem(std::shared_ptr<kit::MediaItem> item);
    // Reads the file's description: sample rate (44,100 when it cannot be read), length, and title and
    // artist from its metadata, the title falling back to the file name.
    static std::shared_ptr<MediaTrack> initWithAudioURL(const kit::Url& url);
    // The URL's last path component, extension included, made readable by urlDecode.
    static std::string trackNameFromUrl(const kit::Url& url);

    const std::optional<kit::Url>& fileURL() const { return m_processItemURL; }
    void cutFrom(int32_t seconds) { m_cutFromSec = seconds; }
    void cutTo(int32_t seconds) { m_cutToSec = seconds; }
    void fadeIn(int32_t seconds) { m_fadeInToSec = seconds; }
    void fadeOut(int32_t seconds) { m_fadeOutFromSec = seconds; }
    int32_t croppedTime() const { return m_cutToSec - m_cutFromSec; }

    // Exports the trim with its volume ramps into Caches as "<title>.m4r" ("outputFile.m4r" without a
    // title), replacing a file of that name; mediaProcessComplited follows on the export's thread.
    void process();
    void mediaProcessComplited(const std::string& path);
    std::shared_ptr<std::vector<float>> convertAudio(const kit::Url& source, const kit::Url& destination);
    // Exports the whole first audio track as AAC to the path; false when it cannot start.
    bool exportAsset(const kit::Url& url, const std::string& path);

    const std::optional<kit::Url>& processItemURL() const { return m_processItemURL; }
    void setProcessItemURL(std::optional<kit::Url> url) { m_processItemURL = std::move(url); }
    int32_t cutToSec() const { return m_cutToSec; }
    int32_t cutFromSec() const { return m_cutFromSec; }
    int32_t fadeInToSec() const { return m_fadeInToSec; }
    int32_t fadeOutFromSec() const { return m_fadeOutFromSec; }
    const std::shared_ptr<kit::MediaItem>& processedItem() const { return m_processedItem; }
    const std::optional<std::string>& artistTitle() const { return m_artistTitle; }
    void setArtistTitle(std::optional<std::string> artist) { m_artistTitle = std::move(artist); }
    const std::optional<std::string>& trackTitle() const { return m_trackTitle; }
    void setTrackTitle(std::optional<std::string> title) { m_trackTitle = std::move(title); }
    const std::shared_ptr<kit::AssetExportSession>& assetExport() const { return m_assetExport; }
    float rSampleRate() const { return m_rSampleRate; }
    int64_t totalDuration() const { return m_totalDuration; }

protected:
    MediaTrack() = default;

private:
    void readAudioURL(const kit::Url& url);
    // Sample rate and length from the asset's first audio track; false when it has none to read.
    bool readTrack(const kit::URLAsset& asset);
    void readInformationDictionary(const kit::Url& url);

    std::optional<kit::Url> m_processItemURL;
    int32_t m_cutToSec = 0;
    int32_t m_cutFromSec = 0;
    std::shared_ptr<kit::MediaItem> m_processedItem;
    int32_t m_fadeInToSec = 0;
    int32_t m_fadeOutFromSec = 0;
    std::optional<std::string> m_artistTitle;
    std::optional<std::string> m_trackTitle;
    std::shared_ptr<kit::AssetExportSession> m_assetExport;
    float m_rSampleRate = 44100.0f;
    int64_t m_totalDuration = 0;
};

}  // namespace tunavo
