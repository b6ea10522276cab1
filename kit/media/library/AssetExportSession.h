// Exports an asset into a new file, asynchronously. The passthrough preset remuxes the first audio track
// with stream copy, never re-encoding (M4A through the "ipod" muxer, WAVE, AIFF, QuickTime movie), with the
// given metadata; the M4A preset decodes a time range, applies volume ramps and encodes AAC. Configure and
// start on one thread; status, error and progress may be read from any thread while it runs. The
// completion runs on the export's own thread, a global-queue task. Each move of the progress calls the
// hookable operation ExportProgressDidChange (below) on that thread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kit/base/Error.h"
#include "kit/foundation/system/Url.h"
#include "kit/media/library/URLAsset.h"
#include "kit/runtime/Hookable.h"
#include "kit/runtime/Object.h"

namespace kit {

enum AVAssetExportSessionStatus : int {
    AVAssetExportSessionStatusUnknown = 0,
    AVAssetExportSessionStatusWaiting = 1,
    AVAssetExportSessionStatusExporting = 2,
    AVAssetExportSessionStatusCompleted = 3,
    AVAssetExportSessionStatusFailed = 4,
    AVAssetExportSessionStatusCancelled = 5,
};

inline constexpr const char* AVAssetExportPresetPassthrough = "AVAssetExportPresetPassthrough";
inline constexpr const char* AVAssetExportPresetAppleM4A = "AVAssetExportPresetAppleM4A";

inline constexpr const char* AVFileTypeAppleM4A = "com.apple.m4a-audio";
inline constexpr const char* AVFileTypeWAVE = "com.microsoft.waveform-audio";
inline constexpr const char* AVFileTypeAIFF = "public.aiff-audio";
inline constexpr const char* AVFileTypeQuickTimeMovie = "com.apple.quicktime-movie";

inline constexpr const char* AVFoundationErrorDomain = "AVFoundationErrorDomain";
// The export's code for an output the disk had no room for.
inline constexpr int64_t AVErrorDiskFull = -11807;

// A linear volume change over a time range of the output.
struct VolumeRamp {
    float startVolume = 1.0f;
    float endVolume = 1.0f;
    CMTimeRange timeRange;
};
// The audio mix of one track: its volume ramps.
struct AudioMix {
    std::vector<VolumeRamp> volumeRamps;
};

class AssetExportSession : public Object {
    KIT_OBJECT(AssetExportSession, Object)
    struct CheckedPreset {};  // only create(asset, preset) below makes a session

public:
    // None for a missing asset or a preset other than the two above.
    static std::shared_ptr<AssetExportSession> create(std::shared_ptr<URLAsset> asset,
                                                      const std::string& preset);

    void setOutputURL(std::optional<Url> url) { m_outputURL = std::move(url); }
    const std::optional<Url>& outputURL() const { return m_outputURL; }
    void setOutputFileType(std::string type) { m_outputFileType = std::move(type); }
    const std::string& outputFileType() const { return m_outputFileType; }
    void setMetadata(std::vector<MetadataItem> items) { m_metadata = std::move(items); }
    // M4A preset only: the part of the asset exported (whole when absent) and its volume ramps.
    void setTimeRange(std::optional<CMTimeRange> range) { m_timeRange = range; }
    void setAudioMix(std::optional<AudioMix> mix) { m_audioMix = std::move(mix); }

    // Starts the export; the handler runs once, on the export's thread, when it has ended in any way.
    void exportAsynchronouslyWithCompletionHandler(std::function<void()> handler);
    void cancelExport();  // any thread

    // Any thread.
    int status() const { return m_status.load(); }
    std::optional<Error> error() const;
    float progress() const { return m_progress.load(); }

protected:
    AssetExportSession(CheckedPreset, std::shared_ptr<URLAsset> asset, std::string preset);

private:
    void exportProgressDidChange();  // through the class's table
    void run();
    ErrorOr<void> passthrough(const std::string& outputPath);
    ErrorOr<void> encodeM4A(const std::string& outputPath);
    void reportProgress(float progress);
    bool cancelled() const { return m_cancelled.load(); }

    std::shared_ptr<URLAsset> m_asset;
    std::string m_preset;
    std::optional<Url> m_outputURL;
    std::string m_outputFileType;
    std::vector<MetadataItem> m_metadata;
    std::optional<CMTimeRange> m_timeRange;
    std::optional<AudioMix> m_audioMix;
    std::function<void()> m_handler;

    std::atomic<int> m_status{AVAssetExportSessionStatusUnknown};
    std::atomic<float> m_progress{0.0f};
    std::atomic<bool> m_cancelled{false};
    mutable std::mutex m_mutex;
    std::optional<Error> m_error;  // guarded by m_mutex
};

// Called on the export's thread each time the progress moves, while the status reads exporting. Does
// nothing; tests replace it to look at, or hold, an export under way.
using ExportProgressDidChange = runtime::Op<AssetExportSession, "exportProgressDidChange", void()>;

}  // namespace kit
