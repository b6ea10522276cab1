// The platform's plain audio records (stream description, buffer lists, time stamps, component
// descriptions, four-character codes) and an owning buffer list. Plain values; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kit {

using OSStatus = int32_t;
using FourCharCode = uint32_t;

// 'abcd' as the platform writes it: the first character in the most significant byte.
constexpr FourCharCode fourCharCode(const char (&text)[5]) {
    return (FourCharCode(uint8_t(text[0])) << 24) | (FourCharCode(uint8_t(text[1])) << 16) |
           (FourCharCode(uint8_t(text[2])) << 8) | FourCharCode(uint8_t(text[3]));
}

inline constexpr FourCharCode kAudioFormatLinearPCM = fourCharCode("lpcm");
inline constexpr uint32_t kAudioFormatFlagIsFloat = 0x1;
inline constexpr uint32_t kAudioFormatFlagIsBigEndian = 0x2;
inline constexpr uint32_t kAudioFormatFlagIsSignedInteger = 0x4;
inline constexpr uint32_t kAudioFormatFlagIsPacked = 0x8;
inline constexpr uint32_t kAudioFormatFlagIsNonInterleaved = 0x20;

struct AudioStreamBasicDescription {
    double mSampleRate = 0;
    uint32_t mFormatID = 0;
    uint32_t mFormatFlags = 0;
    uint32_t mBytesPerPacket = 0;
    uint32_t mFramesPerPacket = 0;
    uint32_t mBytesPerFrame = 0;
    uint32_t mChannelsPerFrame = 0;
    uint32_t mBitsPerChannel = 0;
    uint32_t mReserved = 0;
};

struct AudioBuffer {
    uint32_t mNumberChannels = 0;
    uint32_t mDataByteSize = 0;
    void* mData = nullptr;
};

// The platform's list is variable-length; ours holds up to eight buffers, more than any format here uses.
inline constexpr uint32_t kMaxAudioBuffers = 8;
struct AudioBufferList {
    uint32_t mNumberBuffers = 0;
    AudioBuffer mBuffers[kMaxAudioBuffers];
};

inline constexpr uint32_t kAudioTimeStampSampleTimeValid = 1;
struct AudioTimeStamp {
    double mSampleTime = 0;
    uint64_t mHostTime = 0;
    uint32_t mFlags = 0;
};

struct AudioComponentDescription {
    FourCharCode componentType = 0;
    FourCharCode componentSubType = 0;
    FourCharCode componentManufacturer = 0;
};

// The engine's fixed stream format: 44,100 Hz, 16-bit signed, packed, non-interleaved, stereo.
AudioStreamBasicDescription engineStreamFormat();

// Buffers a list points into, owned together: one buffer per channel of `frames` frames of `bytesPerFrame`
// bytes, zero-filled. Moving keeps the list's pointers valid.
class AudioBufferStorage {
public:
    AudioBufferStorage() = default;
    AudioBufferStorage(uint32_t buffers, uint32_t frames, uint32_t bytesPerFrame = sizeof(int16_t));
    // Takes over buffers already filled, one per channel, each of `frames` frames of `bytesPerFrame` bytes.
    AudioBufferStorage(std::vector<std::vector<uint8_t>> buffers, uint32_t frames,
                       uint32_t bytesPerFrame = sizeof(int16_t));

    AudioBufferList& list() { return m_list; }
    const AudioBufferList& list() const { return m_list; }
    uint32_t frames() const { return m_frames; }
    int16_t* samples(uint32_t buffer) { return static_cast<int16_t*>(m_list.mBuffers[buffer].mData); }
    const int16_t* samples(uint32_t buffer) const {
        return static_cast<const int16_t*>(m_list.mBuffers[buffer].mData);
    }
    void silence();

private:
    std::vector<std::vector<uint8_t>> m_data;
    AudioBufferList m_list;
    uint32_t m_frames = 0;
};

// "'fmt?'" for a printable four-character status, else the signed decimal number.
std::string statusText(OSStatus status);

}  // namespace kit
