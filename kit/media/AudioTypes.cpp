/*
 * Builds the engine's stream description, sets up buffer lists over memory they own, and turns
 * status codes into text. A storage object's list holds raw pointers into its vectors, so those
 * vectors must not be resized once the pointers are taken.
 */
#include "kit/media/AudioTypes.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "kit/base/Log.h"

namespace kit {

AudioStreamBasicDescription engineStreamFormat() {
    AudioStreamBasicDescription format;
    format.mSampleRate = 44100.0;
    format.mFormatID = kAudioFormatLinearPCM;
    format.mFormatFlags =
        kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked | kAudioFormatFlagIsNonInterleaved;
    format.mBytesPerPacket = 2;
    format.mFramesPerPacket = 1;
    // Non-interleaved data has one buffer per channel, so a frame is counted in one channel: 16
    // bits are 2 bytes, not 4, although there are two channels.
    format.mBytesPerFrame = 2;
    format.mChannelsPerFrame = 2;
    format.mBitsPerChannel = 16;
    return format;
}

AudioBufferStorage::AudioBufferStorage(uint32_t buffers, uint32_t frames, uint32_t bytesPerFrame)
    : m_data(buffers), m_frames(frames) {
    m_list.mNumberBuffers = buffers;
    for (uint32_t i = 0; i < buffers && i < kMaxAudioBuffers; ++i) {
        m_data[i].assign(size_t(frames) * bytesPerFrame, 0);
        m_list.mBuffers[i].mNumberChannels = 1;
        m_list.mBuffers[i].mDataByteSize = frames * bytesPerFrame;
        m_list.mBuffers[i].mData = m_data[i].data();
    }
}

AudioBufferStorage::AudioBufferStorage(std::vector<std::vector<uint8_t>> buffers, uint32_t frames,
                                       uint32_t bytesPerFrame)
    : m_data(std::move(buffers)), m_frames(frames) {
    m_list.mNumberBuffers = uint32_t(std::min<size_t>(m_data.size(), kMaxAudioBuffers));
    for (uint32_t i = 0; i < m_list.mNumberBuffers && i < kMaxAudioBuffers; ++i) {
        // Resized before data() is taken, as growing may move the bytes. Short buffers are padded
        // with zeros and long ones cut: 512 frames of 2 bytes give 1024.
        m_data[i].resize(size_t(frames) * bytesPerFrame);
        m_list.mBuffers[i].mNumberChannels = 1;
        m_list.mBuffers[i].mDataByteSize = frames * bytesPerFrame;
        m_list.mBuffers[i].mData = m_data[i].data();
    }
}

void AudioBufferStorage::silence() {
    for (auto& buffer : m_data) std::memset(buffer.data(), 0, buffer.size());
}

// 0x21726563 gives '!rec'; -50 is 0xFFFFFFCE, whose bytes are not printable in the C locale, so it
// gives -50.
std::string statusText(OSStatus status) {
    const uint32_t bits = uint32_t(status);
    char chars[5] = {char(bits >> 24), char(bits >> 16), char(bits >> 8), char(bits), 0};
    bool printable = true;
    // isprint is undefined for negative values other than EOF, hence the cast to unsigned char.
    for (int i = 0; i < 4; ++i) printable = printable && std::isprint(static_cast<unsigned char>(chars[i]));
    if (printable) return std::string("'") + chars + "'";
    return format("%d", status);
}

}  // namespace kit
