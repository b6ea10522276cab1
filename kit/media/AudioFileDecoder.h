// Reads a sound file through FFmpeg (libavformat, libavcodec, libswresample) as 16-bit or float samples at
// a chosen rate and channel count: the stand-in for the platform's extended audio file reading and the
// engine's whole-file loader. Only local files in the containers the platform reads (AAC, AC-3, AIFF, AMR,
// AU, CAF, FLAC, MP3, MPEG-4, WAVE) at 1-768 kHz are opened. A file is never trusted for sizes: what a
// header declares sizes no memory, and frames that decode with another layout, format or rate than the
// stream's are converted as they come. Nor are its times: a file whose index of packet times cannot hold
// its packets' frames is read without them, every packet decoded in order. One owner, one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kit/base/Error.h"
#include "kit/media/AudioTypes.h"

namespace kit {

inline constexpr const char* AudioFileErrorDomain = "AudioFileErrorDomain";
// Statuses as the platform's audio file services spell them.
inline constexpr OSStatus kAudioFileUnspecifiedError = fourCharCode("wht?");
inline constexpr OSStatus kAudioFileUnsupportedFileTypeError = fourCharCode("typ?");
inline constexpr OSStatus kAudioFileUnsupportedDataFormatError = fourCharCode("fmt?");
inline constexpr OSStatus kAudioFilePermissionsError = fourCharCode("prm?");
inline constexpr OSStatus kAudioFileNotOpenError = -38;
inline constexpr OSStatus kAudioFileInvalidFileError = fourCharCode("dta?");
// The system's "disk full" status, which a write that finds no space left returns.
inline constexpr OSStatus kAudioFileDiskFullError = -34;

enum class SampleLayout {
    Int16Interleaved,  // one buffer, channels interleaved
    Int16Planar,       // one buffer per channel
    FloatPlanar,       // one buffer per channel, 32-bit float in -1..1
};

// A whole file decoded into the engine's layout (one 16-bit buffer per channel).
struct LoadedAudio {
    AudioBufferStorage buffers;
    uint32_t frames = 0;
};

class AudioFileDecoder {
public:
    // How many of a file's first bytes startRefusal judges: room for FFmpeg's probe to find MPEG audio
    // frames behind a tag or other leading bytes, as it does when the file is opened.
    static constexpr size_t StartCheckBytes = 64 * 1024;
    // Why a file opening with these bytes (its first StartCheckBytes, or the whole of a shorter file) would
    // not be opened: the open's own judgement, FFmpeg's probe over the same containers, made on the bytes
    // alone. Nothing when it would be. Any thread.
    static std::optional<std::string> startRefusal(std::string_view firstBytes);

    static ErrorOr<std::unique_ptr<AudioFileDecoder>> open(const std::string& path);
    // The whole file at the format's rate and channel count, 16-bit non-interleaved, held once: the buffers
    // grow as frames are decoded. A sound too long to hold (2^32 frames, or more than memory) is refused.
    static ErrorOr<LoadedAudio> loadWhole(const std::string& path, const AudioStreamBasicDescription& format);
    ~AudioFileDecoder();

    double fileSampleRate() const;
    uint32_t fileChannels() const;
    // Length in the file's own frames: the frames a decode from start to end gives, the encoder's delay and
    // padding left out. Read from the packets' timestamps (only the last ones where the container states
    // its duration), on a reader of its own; counted by a full decode when they have none or cannot be
    // trusted (more frames than the file's bytes can hold, packets whose times do not add up).
    ErrorOr<int64_t> fileLengthFrames();
    struct FileLength {
        int64_t frames = 0;
        // Counted by decoding: the timestamps were no measure, so a seek, which goes by them, cannot be
        // relied on either; only a decode from the start gives this file's frames.
        bool decoded = false;
    };
    ErrorOr<FileLength> measureLength();
    // Frames the decoder delivers ahead of the first sound frame. FFmpeg drops an encoder's priming
    // itself, so this is 0: frame 0 is the first frame of sound.
    int64_t leadingPrimingFrames() const { return 0; }

    // The client frames a decode of `fileFrames` file frames gives, its converter's last frames included:
    // the length of the whole file at the client rate, for fileLengthFrames(). Counted on silence, a short
    // stretch of it: the converter's count repeats with every period of the two rates' ratio.
    ErrorOr<int64_t> clientFramesFor(int64_t fileFrames);

    ErrorOr<void> setClientFormat(double sampleRate, uint32_t channels, SampleLayout layout);
    double clientSampleRate() const;
    uint32_t clientChannels() const;

    // Moves to a frame counted in the file's own frames; the next read starts there.
    ErrorOr<void> seek(int64_t fileFrame);
    // Up to `frames` client frames into the planes (one for interleaved, one per channel otherwise);
    // fewer only at the end of the file.
    ErrorOr<uint32_t> read(uint32_t frames, void* const* planes);

    struct Impl;

private:
    explicit AudioFileDecoder(std::unique_ptr<Impl> impl);
    // wholeFile: read in large packets, for a decode from start to end.
    static ErrorOr<std::unique_ptr<AudioFileDecoder>> openFile(const std::string& path, bool wholeFile);
    std::unique_ptr<Impl> m_impl;
};

}  // namespace kit
