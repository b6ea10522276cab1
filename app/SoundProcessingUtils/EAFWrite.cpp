/*
 * Writes 16-bit samples to a sound file through kit::AudioFileEncoder. Opening fills
 * m_streamFormat for the type, picks the encoder settings and creates the encoder; closing
 * finishes the file and drops it. The three sample-taking methods each arrange their input as one
 * plane per channel and end in write(). They depend on m_audioChannels, set on opening, for how
 * many channels to take from the caller's arrays. Encoder failures are printed to standard error,
 * and those from opening and writing are also returned as a status.
 */
#include "app/SoundProcessingUtils/EAFWrite.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/SoundProcessingUtils/AudioBufferListAllocation.h"
#include "kit/media/AudioFileDecoder.h"
#include "kit/runtime/Class.h"

namespace tunavo {

KIT_DEFINE_CLASS(EAFWrite, "EAFWrite")

namespace {

constexpr int32_t kMissingInput = -1;
constexpr float kFloatCeiling = 0.999f;
constexpr float kFloatFloor = -1.0f;
const kit::FourCharCode kAIFF = kit::fourCharCode("AIFF");
const kit::FourCharCode kNeXT = kit::fourCharCode("NeXT");
const kit::FourCharCode kSd2f = kit::fourCharCode("Sd2f");
const kit::FourCharCode kCAF = kit::fourCharCode("caff");
const kit::FourCharCode kWAVE = kit::fourCharCode("WAVE");
const kit::FourCharCode kAIFC = kit::fourCharCode("AIFC");
const kit::FourCharCode kM4A = kit::fourCharCode("m4af");
const kit::FourCharCode kIMA4 = kit::fourCharCode("ima4");
const kit::FourCharCode kAAC = kit::fourCharCode("aac ");
constexpr uint32_t kAACLowComplexity = 2;

// Shows the status both as a number and as its four bytes, highest first, since many audio codes
// are packed text: 0x666D743F prints as "fmt?". The format must take an integer and then a string.
void printFailure(const char* format, int32_t status) {
    const auto bits = uint32_t(status);
    const char chars[5] = {char(bits >> 24), char(bits >> 16), char(bits >> 8), char(bits), 0};
    std::fprintf(stderr, format, status, chars);
}

// The FFmpeg muxer and encoder that write a type code's files; empty for a type FFmpeg cannot write.
kit::AudioEncoderSettings settingsFor(kit::FourCharCode type, uint32_t wordLength) {
    // Any word length other than 8, 24 or 32 falls through to the 16-bit codec.
    const bool wide = wordLength == 24, word32 = wordLength == 32, narrow = wordLength == 8;
    const std::string bigEndian = narrow ? "pcm_s8" : wide ? "pcm_s24be" : word32 ? "pcm_s32be" : "pcm_s16be";
    if (type == kAIFF) return {"aiff", bigEndian};
    if (type == kCAF) return {"caf", bigEndian};
    if (type == kNeXT) return {"au", bigEndian};
    // WAV samples are little-endian, and its 8-bit samples are unsigned, unlike those of the
    // big-endian types above.
    if (type == kWAVE)
        return {"wav", narrow ? "pcm_u8" : wide ? "pcm_s24le" : word32 ? "pcm_s32le" : "pcm_s16le"};
    if (type == kAIFC) return {"aiff", "adpcm_ima_qt"};
    if (type == kM4A) return {"ipod", "aac", 44100, 2, kit::kAACBitRate, "M4A "};
    return {};
}

}  // namespace

std::shared_ptr<EAFWrite> EAFWrite::init() {
    return EAFWrite::create();
}

EAFWrite::~EAFWrite() {
    closeFile();
}

void EAFWrite::SetupStreamAndFileFormatForType(kit::FourCharCode type, float sampleRate, uint32_t channels,
                                               uint32_t wordLength) {
    // Cleared first, so an unknown type leaves mFormatID and the channel count at 0 and m_type at
    // its old value. openFileForWrite uses that to refuse it.
    m_streamFormat = kit::AudioStreamBasicDescription{};
    // 24-bit stereo gives 3 * 2 = 6 bytes a frame. The division drops odd bits, so a word length
    // of 20 counts as 16.
    const uint32_t bytes = (wordLength / 8) * channels;
    const uint32_t bits = (wordLength / 8) * 8;
    auto& f = m_streamFormat;
    if (type == kAIFF || type == kNeXT || type == kSd2f || type == kCAF || type == kWAVE) {
        f.mFormatID = kit::kAudioFormatLinearPCM;
        f.mFormatFlags = kit::kAudioFormatFlagIsSignedInteger | kit::kAudioFormatFlagIsPacked |
                         (type == kWAVE ? 0 : kit::kAudioFormatFlagIsBigEndian);
        f.mBitsPerChannel = bits;
        f.mBytesPerFrame = f.mBytesPerPacket = bytes;
        f.mFramesPerPacket = 1;
    } else if (type == kAIFC) {
        f.mFormatID = kIMA4;
        f.mFramesPerPacket = 1;
    } else if (type == kM4A) {
        f.mFormatID = kAAC;
        f.mFormatFlags = kAACLowComplexity;
        // An AAC packet holds 1024 frames, while PCM has one frame per packet.
        f.mFramesPerPacket = 1024;
    } else {
        return;
    }
    f.mSampleRate = sampleRate;
    f.mChannelsPerFrame = channels;
    m_type = type;
}

int32_t EAFWrite::openFileForWrite(const std::string& url, double sampleRate, uint32_t channels,
                                   uint32_t wordLength, kit::FourCharCode type) {
    SetupStreamAndFileFormatForType(type, float(sampleRate), channels, wordLength);
    m_audioChannels = m_streamFormat.mChannelsPerFrame;
    m_outputFormat =
        kit::AudioStreamBasicDescription{sampleRate,
                                         kit::kAudioFormatLinearPCM,
                                         kit::kAudioFormatFlagIsSignedInteger | kit::kAudioFormatFlagIsPacked,
                                         2,
                                         1,
                                         2,
                                         m_audioChannels,
                                         16,
                                         0};
    auto settings = settingsFor(m_streamFormat.mFormatID ? m_type : 0, wordLength);
    // Refuses types the setup did not recognise and those without encoder settings; kSd2f passes
    // the setup but is stopped here.
    if (settings.muxer.empty() || m_type != type) {
        printFailure("AudioFileCreate FAILED! %d '%-4.4s'\n", kit::kAudioFileUnsupportedFileTypeError);
        return kit::kAudioFileUnsupportedFileTypeError;
    }
    // The rate and channel count come from the caller for every type, replacing those in the M4A
    // entry. The rate loses its fraction.
    settings.sampleRate = int(float(sampleRate));
    settings.channels = int(m_audioChannels);
    auto created = kit::AudioFileEncoder::create(url, settings);
    if (!created) {
        printFailure("AudioFileCreate FAILED! %d '%-4.4s'\n", int32_t(created.error().code));
        return int32_t(created.error().code);
    }
    m_outputAudioFile = std::move(*created);
    return 0;
}

// Safe to call repeatedly, as the destructor does after an explicit close: with no encoder it
// returns at once. A failure to finish is only printed, and the encoder is dropped anyway.
void EAFWrite::closeFile() {
    if (!m_outputAudioFile) return;
    if (auto finished = m_outputAudioFile->finish(); !finished)
        printFailure("ExtAudioFileDispose FAILED! %d '%-4.4s'\n", int32_t(finished.error().code));
    m_outputAudioFile.reset();
}

// Expects one plane of at least the given number of frames for each channel.
int32_t EAFWrite::write(uint32_t frames, const int16_t* const* channels) {
    if (!m_outputAudioFile) return kit::kAudioFileNotOpenError;
    auto written = m_outputAudioFile->write(channels, frames);
    if (!written) {
        printFailure("ExtAudioFileWrite FAILED! %d '%-4.4s'\n", int32_t(written.error().code));
        return int32_t(written.error().code);
    }
    return 0;
}

int32_t EAFWrite::writeShorts(uint32_t frames, const int16_t* const* arrays) {
    if (!arrays || frames == 0) return kMissingInput;
    // More channels than a list can hold give null here, before the loop fills the fixed-size
    // pointer array.
    auto list = AllocateAudioBufferList(m_audioChannels, frames * sizeof(int16_t));
    if (!list) return kMissingInput;
    const int16_t* channels[kit::kMaxAudioBuffers] = {};
    for (uint32_t c = 0; c < m_audioChannels; ++c) {
        auto* buffer = static_cast<int16_t*>(list->mBuffers[c].mData);
        // A null channel is written as silence, because the buffer starts zero-filled.
        if (arrays[c]) std::copy_n(arrays[c], frames, buffer);
        channels[c] = buffer;
    }
    return write(frames, channels);
}

int32_t EAFWrite::quickWriteShorts(uint32_t frames, const int16_t* array) {
    if (!array || frames == 0) return kMissingInput;
    // The address of the single pointer serves as a one-entry channel table, so mono samples need
    // no copy.
    if (m_audioChannels <= 1) return write(frames, &array);
    // More than one channel: the array holds interleaved frames.
    std::vector<std::vector<int16_t>> planes(m_audioChannels, std::vector<int16_t>(frames));
    const int16_t* channels[kit::kMaxAudioBuffers] = {};
    for (uint32_t c = 0; c < m_audioChannels; ++c) {
        // In stereo, frame 3 of channel 1 comes from index 3 * 2 + 1 = 7.
        for (uint32_t j = 0; j < frames; ++j) planes[c][j] = array[size_t(j) * m_audioChannels + c];
        channels[c] = planes[c].data();
    }
    return write(frames, channels);
}

// Clamps the caller's arrays in place, so they may come back changed. Null channels become
// silence, as in writeShorts.
int32_t EAFWrite::writeFloats(uint32_t frames, float* const* arrays) {
    if (!arrays || frames == 0) return kMissingInput;
    auto list = AllocateAudioBufferList(m_audioChannels, frames * sizeof(int16_t));
    if (!list) return kMissingInput;
    const int16_t* channels[kit::kMaxAudioBuffers] = {};
    for (uint32_t c = 0; c < m_audioChannels; ++c) {
        auto* buffer = static_cast<int16_t*>(list->mBuffers[c].mData);
        if (arrays[c]) {
            for (uint32_t j = 0; j < frames; ++j) {
                // Full scale 1.0 would scale to 32768, one above the 16-bit maximum. The ceiling
                // of 0.999 gives 32735, and the floor of -1.0 gives exactly -32768.
                arrays[c][j] = std::clamp(arrays[c][j], kFloatFloor, kFloatCeiling);
                buffer[j] = int16_t(arrays[c][j] * 32768.0f);
            }
        }
        channels[c] = buffer;
    }
    return write(frames, channels);
}

}  // namespace tunavo
