/*
 * Reads a sound's sample rate, length and tags, and exports a trimmed, faded copy of it. Both
 * factories store the URL and go through readTrack; the one taking an audio URL turns to the
 * file's information dictionary when that fails. process works from the stored URL, title, cuts
 * and fades, so these must be set before it is called. exportAsset stands apart: it uses its
 * arguments alone and leaves the track's fields as they were.
 */
#include "app/SoundProcessingUtils/MediaTrack.h"

#include <cmath>
#include <filesystem>

#include "app/SoundProcessingUtils/SafeFileName.h"
#include "app/SoundProcessingUtils/URLEncoding.h"
#include "kit/base/Log.h"
#include "kit/foundation/system/Sandbox.h"
#include "kit/media/library/URLAsset.h"
#include "kit/runtime/Class.h"

namespace tunavo {

KIT_DEFINE_CLASS(MediaTrack, "MediaTrack")

namespace {

constexpr float kDefaultSampleRate = 44100.0f;
constexpr const char* kProcessExtension = "m4r";
constexpr const char* kProcessFallbackName = "outputFile.m4r";
constexpr const char* kExportCompletedLog = "AVAssetExportSessionStatusCompleted";
constexpr const char* kExportSessionFailedLog = "AVAssetExportSessionStatusFailed";
constexpr const char* kExportStatusLog = "Export Session Status: %d";

// The leading whole number of a text, as the platform's integer reading of a string does ("10.000" -> 10).
int64_t leadingInteger(const std::string& text) {
    // stoll throws both for text with no leading number and for one too large for the type; either
    // way the result is 0.
    try {
        return std::stoll(text);
    } catch (const std::exception&) {
        return 0;
    }
}

kit::CMTime seconds(int32_t value) {
    // With a time scale of 1 the value counts whole seconds, so 30 becomes 30/1.
    return {int64_t(value), 1};
}

}  // namespace

// The result of readTrack is not used here: an asset without a readable audio track still gives a
// track object, with the rate at 44,100 and the length at 0.
std::shared_ptr<MediaTrack> MediaTrack::initWithMediaItem(std::shared_ptr<kit::MediaItem> item) {
    auto track = MediaTrack::create();
    track->m_processedItem = item;
    if (item) track->m_processItemURL = item->assetURL();
    if (track->m_processItemURL)
        if (auto asset = kit::URLAsset::create(*track->m_processItemURL)) track->readTrack(*asset);
    return track;
}

std::shared_ptr<MediaTrack> MediaTrack::initWithAudioURL(const kit::Url& url) {
    auto track = MediaTrack::create();
    track->readAudioURL(url);
    return track;
}

std::string MediaTrack::trackNameFromUrl(const kit::Url& url) {
    return urlDecode(url.lastPathComponent());
}

void MediaTrack::readAudioURL(const kit::Url& url) {
    m_processItemURL = url;
    auto asset = kit::URLAsset::create(url);
    // Without an asset or a readable audio track, the dictionary supplies length, artist and title
    // instead, and the metadata loop below is skipped.
    if (!asset || !readTrack(*asset)) {
        readInformationDictionary(url);
        return;
    }
    // Items without text are passed over; when a key occurs twice, the later item wins.
    for (const auto& item : asset->commonMetadata()) {
        if (!item.stringValue) continue;
        if (item.commonKey == kit::AVMetadataCommonKeyTitle) m_trackTitle = urlDecode(*item.stringValue);
        if (item.commonKey == kit::AVMetadataCommonKeyArtist) m_artistTitle = urlDecode(*item.stringValue);
    }
    if (!m_trackTitle || m_trackTitle->empty()) m_trackTitle = trackNameFromUrl(url);
}

bool MediaTrack::readTrack(const kit::URLAsset& asset) {
    // Set before the early return, so a failed read leaves the default rate and not one from an
    // earlier read.
    m_rSampleRate = kDefaultSampleRate;
    const auto tracks = asset.tracksWithMediaType(kit::AVMediaTypeAudio);
    if (tracks.empty() || tracks.front().formatDescriptions.empty()) return false;
    // The first description that carries a stream description decides the rate; if none does, the
    // default stays and the read still succeeds.
    for (const auto& description : tracks.front().formatDescriptions) {
        if (!description.streamDescription) continue;
        m_rSampleRate = float(description.streamDescription->mSampleRate);
        break;
    }
    // The length counts the duration's units in its own time scale, which need not be the sample rate.
    const kit::CMTime duration = asset.duration();
    // Fractions are dropped: 480,000 units at a scale of 44,100 are 10.88 s and give 10. A time
    // scale of zero or less gives 0, which avoids the division.
    m_totalDuration =
        duration.timescale > 0 ? int64_t(std::trunc(float(duration.value) / float(duration.timescale))) : 0;
    return true;
}

void MediaTrack::readInformationDictionary(const kit::Url& url) {
    const auto path = url.path();
    // A URL without a path is turned into an error here, so that it shares the logging and early
    // return below with a file that cannot be read.
    auto info = path ? kit::audioFileInfoDictionary(*path)
                     : kit::ErrorOr<std::map<std::string, std::string>>(
                           kit::fail("MediaTrack", 0, url.absoluteString() + " is not a file URL"));
    if (!info) {
        kit::log("MediaTrack: cannot describe " + url.absoluteString() + ": " + info.error().description);
        return;
    }
    auto entry = [&](const char* key) -> std::optional<std::string> {
        auto found = info->find(key);
        return found == info->end() ? std::nullopt : std::optional<std::string>(found->second);
    };
    // A missing duration reads as "0", while a missing artist or title leaves its field without a
    // value.
    m_totalDuration =
        leadingInteger(entry(kit::kAFInfoDictionary_ApproximateDurationInSeconds).value_or("0"));
    m_artistTitle = entry(kit::kAFInfoDictionary_Artist);
    m_trackTitle = entry(kit::kAFInfoDictionary_Title);
}

void MediaTrack::process() {
    // Only a missing title takes the fallback name; an empty one goes through
    // safeFileNameFromTitle and gives "Untitled.m4r".
    const std::string name =
        m_trackTitle ? safeFileNameFromTitle(m_trackTitle, kProcessExtension) : kProcessFallbackName;
    const std::string path = kit::Sandbox::join(kit::Sandbox::cachesPath(), name);
    std::error_code ignored;
    // The error_code overload does not throw, so a failed removal does not stop the export from
    // being tried.
    std::filesystem::remove(path, ignored);
    auto asset = m_processItemURL ? kit::URLAsset::create(*m_processItemURL) : nullptr;
    m_assetExport = kit::AssetExportSession::create(asset, kit::AVAssetExportPresetAppleM4A);
    if (!m_assetExport) {
        kit::log("MediaTrack: nothing to process");
        return;
    }
    const int32_t length = m_cutToSec - m_cutFromSec;
    kit::AudioMix mix;
    // Zero stands for no fade, in both tests. The fade-in climbs from silence to full volume
    // between 0 and m_fadeInToSec.
    if (m_fadeInToSec != 0) mix.volumeRamps.push_back({0.0f, 1.0f, {seconds(0), seconds(m_fadeInToSec)}});
    // The ramp lasts from m_fadeOutFromSec to the trim's length: cuts at 30 and 60 with a fade-out
    // from 25 give a length of 30 and a ramp of 5 seconds starting at 25.
    if (m_fadeOutFromSec != 0)
        mix.volumeRamps.push_back(
            {1.0f, 0.0f, {seconds(m_fadeOutFromSec), seconds(length - m_fadeOutFromSec)}});
    m_assetExport->setTimeRange(kit::CMTimeRange{seconds(m_cutFromSec), seconds(length)});
    m_assetExport->setAudioMix(mix);
    m_assetExport->setOutputFileType(kit::AVFileTypeAppleM4A);
    m_assetExport->setOutputURL(kit::Url::fileUrl(path));
    // The handler's shared pointer keeps this track alive until the export has ended, even if the
    // caller lets go of it.
    auto self = std::static_pointer_cast<MediaTrack>(shared_from_this());
    m_assetExport->exportAsynchronouslyWithCompletionHandler(
        [self, path] { self->mediaProcessComplited(path); });
}

void MediaTrack::mediaProcessComplited(const std::string& /*path*/) {}

std::shared_ptr<std::vector<float>> MediaTrack::convertAudio(const kit::Url& /*source*/,
                                                             const kit::Url& /*destination*/) {
    return std::make_shared<std::vector<float>>();
}

// True means that the export was started, not that it succeeded; how it ended is only logged.
bool MediaTrack::exportAsset(const kit::Url& url, const std::string& path) {
    auto asset = kit::URLAsset::create(url);
    if (!asset) return false;
    const auto tracks = asset->tracksWithMediaType(kit::AVMediaTypeAudio);
    if (tracks.empty()) return false;
    auto session = kit::AssetExportSession::create(asset, kit::AVAssetExportPresetAppleM4A);
    if (!session) return false;
    session->setOutputURL(kit::Url::fileUrl(path));
    session->setOutputFileType(kit::AVFileTypeAppleM4A);
    session->setTimeRange(tracks.front().timeRange);
    session->setAudioMix(kit::AudioMix{});
    // The handler refers to its own session weakly, because a strong pointer held there could keep
    // the session alive through itself.
    session->exportAsynchronouslyWithCompletionHandler([weak = std::weak_ptr(session)] {
        auto ended = weak.lock();
        if (!ended) return;
        switch (ended->status()) {
            case kit::AVAssetExportSessionStatusCompleted:
                kit::log(kExportCompletedLog);
                break;
            case kit::AVAssetExportSessionStatusFailed:
                kit::log(kExportSessionFailedLog);
                break;
            default:
                kit::logf(kExportStatusLog, ended->status());
                break;
        }
    });
    return true;
}

}  // namespace tunavo
