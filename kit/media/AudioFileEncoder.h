// Writes 16-bit planar samples into a sound file through FFmpeg: a named muxer and an encoder (PCM, IMA
// ADPCM or AAC-LC). The file is opened and its header written when the encoder is made, so an
// unwritable path fails there. One owner, one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "kit/base/Error.h"
#include "kit/media/AudioTypes.h"

namespace kit {

struct AudioEncoderSettings {
    std::string muxer;  // FFmpeg muxer name ("ipod", "wav", "aiff", "caf", "au")
    std::string codec;  // FFmpeg encoder name ("aac", "pcm_s16le", ...)
    int sampleRate = 44100;
    int channels = 2;
    int64_t bitRate = 0;  // compressed codecs only
    std::string brand;    // major brand of MP4-family containers, empty for the muxer's own
};

// The fixed bit rate of every AAC file the kit writes.
inline constexpr int64_t kAACBitRate = 128000;

class AudioFileEncoder {
public:
    static ErrorOr<std::unique_ptr<AudioFileEncoder>> create(const std::string& path,
                                                             const AudioEncoderSettings& settings);
    ~AudioFileEncoder();

    // Adds frames given as one 16-bit buffer per channel.
    ErrorOr<void> write(const int16_t* const* channels, uint32_t frames);
    // Flushes the encoder, writes the trailer and closes the file. Later calls do nothing.
    ErrorOr<void> finish();

    struct Impl;

private:
    explicit AudioFileEncoder(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

}  // namespace kit
