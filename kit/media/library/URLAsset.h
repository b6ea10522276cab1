// A sound file seen as a media asset: its audio tracks with their format descriptions, its duration in the
// container's own time base, and its common metadata (title, artist). Made over a file URL or a music
// library URL; everything is read once, when the asset is made. Immutable afterwards; any thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/base/Error.h"
#include "kit/foundation/system/Url.h"
#include "kit/media/AudioTypes.h"

namespace kit {

inline constexpr const char* AVMediaTypeAudio = "soun";
inline constexpr const char* AVMetadataKeySpaceCommon = "comn";
inline constexpr const char* AVMetadataCommonKeyTitle = "title";
inline constexpr const char* AVMetadataCommonKeyArtist = "artist";

// The keys of a sound file's information dictionary.
inline constexpr const char* kAFInfoDictionary_ApproximateDurationInSeconds =
    "approximate duration in seconds";
inline constexpr const char* kAFInfoDictionary_Artist = "artist";
inline constexpr const char* kAFInfoDictionary_Title = "title";

// A count of time units (value / timescale seconds).
struct CMTime {
    int64_t value = 0;
    int32_t timescale = 0;
    double seconds() const { return timescale > 0 ? double(value) / timescale : 0.0; }
};

struct CMTimeRange {
    CMTime start;
    CMTime duration;
};

// A format description; the stream description is absent for one that does not describe audio samples.
struct FormatDescription {
    std::optional<AudioStreamBasicDescription> streamDescription;
};

struct AssetTrack {
    int trackID = 0;  // the container's stream index
    std::string mediaType;
    std::vector<FormatDescription> formatDescriptions;
    CMTimeRange timeRange;
};

struct MetadataItem {
    std::string keySpace = AVMetadataKeySpaceCommon;
    std::string commonKey;
    std::optional<std::string> stringValue;  // absent for a value that is not text
};

class URLAsset {
public:
    // None for a URL that names no file: a library URL of no song, or a scheme other than file and library.
    // A file that cannot be read gives an asset without tracks.
    static std::shared_ptr<URLAsset> create(const Url& url);

    const Url& URL() const { return m_url; }
    const std::string& path() const { return m_path; }
    std::vector<AssetTrack> tracksWithMediaType(const std::string& mediaType) const;
    // In the time base of the first audio stream (for mp3, 14,112,000 units a second).
    CMTime duration() const { return m_duration; }
    const std::vector<MetadataItem>& commonMetadata() const { return m_commonMetadata; }
    // From the marks the music library keeps per song; a file URL's asset is plain.
    bool hasProtectedContent() const { return m_protectedContent; }
    bool isExportable() const { return !m_protectedContent && !m_inCloud; }
    bool isReadable() const { return !m_inCloud; }

    URLAsset(Url url, std::string path);

private:
    void load();

    Url m_url;
    std::string m_path;
    std::vector<AssetTrack> m_tracks;
    CMTime m_duration;
    std::vector<MetadataItem> m_commonMetadata;
    bool m_protectedContent = false;
    bool m_inCloud = false;
};

struct AudioTags {
    std::optional<std::string> title;
    std::optional<std::string> artist;
};
// The title and artist tags of a sound file; none when the file holds no audio stream.
std::optional<AudioTags> readAudioTags(const std::string& path);

// The sound file's information dictionary: approximate duration in seconds (as text, "10.000"), and the
// artist and title where tagged. Fails for a file that is not a readable sound file.
ErrorOr<std::map<std::string, std::string>> audioFileInfoDictionary(const std::string& path);

}  // namespace kit
