// The audio file stream parser fed in pieces, the output queue's buffer hand-back and time, the session's
// interruption listeners, and the real FFT's buffers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <numbers>
#include <thread>
#include <vector>

#include "kit/foundation/loop/ManualClockScope.h"
#include "kit/foundation/loop/RunLoop.h"
#include "kit/media/AudioFileEncoder.h"
#include "kit/media/AudioFileStream.h"
#include "kit/media/AudioQueue.h"
#include "kit/media/AudioSessionCalls.h"
#include "kit/media/RealFFT.h"

namespace kit {
namespace {

std::string encodedTone(const std::string& muxer, const std::string& codec, double seconds) {
    const auto path =
        std::filesystem::temp_directory_path() / ("parser-" + std::to_string(::getpid()) + "." + muxer);
    AudioEncoderSettings settings{muxer, codec, 44100, 2, codec == "aac" ? kAACBitRate : 0, ""};
    auto encoder = AudioFileEncoder::create(path.string(), settings);
    EXPECT_TRUE(encoder.has_value());
    const uint32_t frames = uint32_t(seconds * 44100);
    std::vector<int16_t> tone(frames);
    for (uint32_t i = 0; i < frames; ++i)
        tone[i] = int16_t(6000 * std::sin(2 * std::numbers::pi * 440 * i / 44100));
    const int16_t* planes[2] = {tone.data(), tone.data()};
    EXPECT_TRUE((*encoder)->write(planes, frames).has_value());
    EXPECT_TRUE((*encoder)->finish().has_value());
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::filesystem::remove(path);
    return bytes;
}

// What a parse reports: the properties in order, and the packets.
struct Parsed {
    std::vector<AudioFileStreamPropertyID> properties;
    std::vector<uint32_t> packetSizes;
    uint64_t bytes = 0;
    int callsWithoutDescriptions = 0;
    AudioFileStreamID stream = nullptr;

    static void property(void* self, AudioFileStreamID, AudioFileStreamPropertyID id, uint32_t*) {
        static_cast<Parsed*>(self)->properties.push_back(id);
    }
    static void packets(void* client, uint32_t numberBytes, uint32_t numberPackets, const void*,
                        AudioStreamPacketDescription* descriptions) {
        auto* self = static_cast<Parsed*>(client);
        self->bytes += numberBytes;
        if (!descriptions) {
            ++self->callsWithoutDescriptions;
            return;
        }
        for (uint32_t i = 0; i < numberPackets; ++i)
            self->packetSizes.push_back(descriptions[i].mDataByteSize);
    }
};

Parsed parseInPieces(const std::string& file, AudioFileTypeID hint, size_t piece) {
    Parsed parsed;
    EXPECT_EQ(AudioFileStreamOpen(&parsed, &Parsed::property, &Parsed::packets, hint, &parsed.stream), 0);
    for (size_t at = 0; at < file.size(); at += piece) {
        const size_t count = std::min(piece, file.size() - at);
        EXPECT_EQ(AudioFileStreamParseBytes(parsed.stream, uint32_t(count), file.data() + at, 0), 0) << at;
    }
    return parsed;
}

TEST(AudioFileStreamParser, PiecesGiveTheSamePacketsAsTheWhole) {
    const std::string adts = encodedTone("adts", "aac", 1.0);
    Parsed whole = parseInPieces(adts, kAudioFileAAC_ADTSType, adts.size());
    for (size_t piece : {size_t(2048), size_t(7), size_t(333)}) {
        Parsed pieces = parseInPieces(adts, kAudioFileAAC_ADTSType, piece);
        EXPECT_EQ(pieces.packetSizes, whole.packetSizes) << piece;
        EXPECT_EQ(pieces.bytes, adts.size()) << piece;  // every byte is in a packet, headers included
        AudioFileStreamClose(pieces.stream);
    }
    // Pieces that end exactly where frames end: the parse stops at each end and goes on from there.
    Parsed frames;
    ASSERT_EQ(AudioFileStreamOpen(&frames, &Parsed::property, &Parsed::packets, kAudioFileAAC_ADTSType,
                                  &frames.stream),
              0);
    size_t at = 0;
    for (uint32_t size : whole.packetSizes) {
        EXPECT_EQ(AudioFileStreamParseBytes(frames.stream, size, adts.data() + at, 0), 0) << at;
        at += size;
    }
    EXPECT_EQ(frames.packetSizes, whole.packetSizes);
    AudioFileStreamClose(frames.stream);
    EXPECT_GT(whole.packetSizes.size(), 40u);
    EXPECT_EQ(whole.properties.back(), kAudioFileStreamProperty_ReadyToProducePackets);
    AudioStreamBasicDescription asbd;
    uint32_t size = sizeof asbd;
    ASSERT_EQ(AudioFileStreamGetProperty(whole.stream, kAudioFileStreamProperty_DataFormat, &size, &asbd), 0);
    EXPECT_EQ(asbd.mFormatID, kAudioFormatMPEG4AAC);
    EXPECT_EQ(asbd.mSampleRate, 44100);
    EXPECT_EQ(asbd.mFramesPerPacket, 1024u);
    uint8_t cookie[8] = {};
    size = sizeof cookie;
    ASSERT_EQ(
        AudioFileStreamGetProperty(whole.stream, kAudioFileStreamProperty_MagicCookieData, &size, cookie), 0);
    EXPECT_EQ(size, 2u);
    EXPECT_EQ(cookie[0], 0x12);  // AAC-LC, 44,100 Hz
    EXPECT_EQ(cookie[1], 0x10);  // stereo
    // A packet already parsed is found exactly; one beyond is estimated.
    int64_t offset = -1;
    uint32_t flags = 0;
    ASSERT_EQ(AudioFileStreamSeek(whole.stream, 3, &offset, &flags), 0);
    EXPECT_EQ(flags, 0u);
    EXPECT_EQ(offset, int64_t(whole.packetSizes[0] + whole.packetSizes[1] + whole.packetSizes[2]));
    ASSERT_EQ(AudioFileStreamSeek(whole.stream, 100000, &offset, &flags), 0);
    EXPECT_EQ(flags, kAudioFileStreamSeekFlag_OffsetIsEstimated);
    EXPECT_EQ(AudioFileStreamClose(whole.stream), 0);
}

// Fed in pieces, as a stream arrives, the compressed formats give every frame after the data offset as a
// packet as soon as it is whole: the last one too, with no more bytes to come after it. An MP3 file starts
// with a tag and an information frame before its data offset; one may end with a 128-byte tag ("TAG").
TEST(AudioFileStreamParser, EveryWholeFrameIsAPacketTheLastOneToo) {
    struct Case {
        const char* name;
        AudioFileTypeID hint;
        std::string file;
        size_t tail;
    };
    const std::string mp3 = encodedTone("mp3", "libmp3lame", 1.0);
    const Case cases[] = {
        {"ADTS", kAudioFileAAC_ADTSType, encodedTone("adts", "aac", 1.0), 0},
        {"MP3", kAudioFileMP3Type, mp3, 0},
        {"MP3 ending in a tag", kAudioFileMP3Type, mp3 + "TAG" + std::string(125, ' '), 128},
    };
    for (const auto& c : cases) {
        for (size_t piece : {size_t(2048), size_t(333)}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            Parsed parsed = parseInPieces(c.file, c.hint, piece);
            int64_t dataOffset = -1;
            uint32_t size = sizeof dataOffset;
            ASSERT_EQ(AudioFileStreamGetProperty(parsed.stream, kAudioFileStreamProperty_DataOffset, &size,
                                                 &dataOffset),
                      0);
            EXPECT_GT(parsed.packetSizes.size(), 30u);
            EXPECT_EQ(parsed.bytes, c.file.size() - size_t(dataOffset) - c.tail);
            AudioFileStreamClose(parsed.stream);
        }
    }
}

TEST(AudioFileStreamParser, LinearPcmComesWithoutDescriptionsAndKnowsItsLength) {
    const std::string wav = encodedTone("wav", "pcm_s16le", 0.5);
    Parsed parsed = parseInPieces(wav, kAudioFileWAVEType, 2048);
    EXPECT_TRUE(parsed.packetSizes.empty());
    EXPECT_GT(parsed.callsWithoutDescriptions, 0);
    int64_t dataOffset = 0;
    uint64_t byteCount = 0;
    uint32_t size = sizeof dataOffset;
    ASSERT_EQ(
        AudioFileStreamGetProperty(parsed.stream, kAudioFileStreamProperty_DataOffset, &size, &dataOffset),
        0);
    size = sizeof byteCount;
    ASSERT_EQ(AudioFileStreamGetProperty(parsed.stream, kAudioFileStreamProperty_AudioDataByteCount, &size,
                                         &byteCount),
              0);
    EXPECT_EQ(uint64_t(dataOffset) + byteCount, wav.size());
    EXPECT_EQ(parsed.bytes, byteCount);
    uint32_t upperBound = 0;
    size = sizeof upperBound;
    ASSERT_EQ(AudioFileStreamGetProperty(parsed.stream, kAudioFileStreamProperty_PacketSizeUpperBound, &size,
                                         &upperBound),
              0);
    EXPECT_EQ(upperBound, 4u);  // one frame: the player must not take it as its buffer size
    AudioFileStreamClose(parsed.stream);
}

TEST(AudioFileStreamParser, BadInputIsRefusedWithStatuses) {
    Parsed parsed;
    EXPECT_EQ(
        AudioFileStreamOpen(&parsed, &Parsed::property, &Parsed::packets, kAudioFileCAFType, &parsed.stream),
        kAudioFileStreamError_UnsupportedFileType);
    ASSERT_EQ(AudioFileStreamOpen(&parsed, &Parsed::property, &Parsed::packets, kAudioFileAAC_ADTSType,
                                  &parsed.stream),
              0);
    uint32_t size = 0;
    bool writable = true;
    EXPECT_EQ(
        AudioFileStreamGetPropertyInfo(parsed.stream, kAudioFileStreamProperty_DataFormat, &size, &writable),
        kAudioFileStreamError_ValueUnknown);
    int64_t offset = 0;
    uint32_t flags = 0;
    EXPECT_EQ(AudioFileStreamSeek(parsed.stream, 0, &offset, &flags),
              kAudioFileStreamError_InvalidPacketOffset);
    AudioFileStreamClose(parsed.stream);
}

// Seeks to `packet` and feeds the file from the offset the seek gave, the first piece with the
// discontinuity flag: the sizes of the packets that come then.
std::vector<uint32_t> packetsAfterSeek(Parsed& parsed, const std::string& file, size_t packet, size_t piece) {
    int64_t offset = -1;
    uint32_t flags = 0;
    EXPECT_EQ(AudioFileStreamSeek(parsed.stream, int64_t(packet), &offset, &flags), 0);
    EXPECT_EQ(flags, 0u);
    int64_t dataOffset = -1;
    uint32_t size = sizeof dataOffset;
    EXPECT_EQ(
        AudioFileStreamGetProperty(parsed.stream, kAudioFileStreamProperty_DataOffset, &size, &dataOffset),
        0);
    parsed.packetSizes.clear();
    const size_t from = size_t(dataOffset + offset);
    for (size_t at = from; at < file.size(); at += piece) {
        const size_t count = std::min(piece, file.size() - at);
        EXPECT_EQ(AudioFileStreamParseBytes(parsed.stream, uint32_t(count), file.data() + at,
                                            at == from ? kAudioFileStreamParseFlag_Discontinuity : 0),
                  0)
            << at;
    }
    return parsed.packetSizes;
}

TEST(AudioFileStreamParser, AfterASeekTheBytesFromItsOffsetGiveThePacketsFromThere) {
    const std::string adts = encodedTone("adts", "aac", 1.0);
    // Back to a packet long read (its bytes come from the new feed alone) and to ones whose bytes the
    // parser still holds from the first read: either way the packets are the file's from there, once each.
    for (size_t fromEnd : {size_t(40), size_t(6), size_t(1)}) {
        for (size_t piece : {size_t(500), adts.size()}) {
            Parsed parsed = parseInPieces(adts, kAudioFileAAC_ADTSType, adts.size());
            const std::vector<uint32_t> whole = parsed.packetSizes;
            ASSERT_GT(whole.size(), fromEnd);
            const size_t packet = whole.size() - fromEnd;
            EXPECT_EQ(packetsAfterSeek(parsed, adts, packet, piece),
                      std::vector<uint32_t>(whole.begin() + long(packet), whole.end()))
                << "packet " << packet << ", pieces of " << piece;
            AudioFileStreamClose(parsed.stream);
        }
    }
}

// A RIFF WAVE header: the format chunk as given, then a data chunk of `dataSize` bytes of silence.
std::string waveFile(uint16_t formatTag, uint16_t channels, uint32_t rate, uint16_t blockAlign, uint16_t bits,
                     uint32_t dataSize) {
    std::string out;
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) out += char((v >> (8 * i)) & 0xFF);
    };
    auto u16 = [&](uint16_t v) {
        out += char(v & 0xFF);
        out += char(v >> 8);
    };
    out += "RIFF";
    u32(36 + dataSize);
    out += "WAVEfmt ";
    u32(16);
    u16(formatTag);
    u16(channels);
    u32(rate);
    u32(rate * blockAlign);
    u16(blockAlign);
    u16(bits);
    out += "data";
    u32(dataSize);
    return out + std::string(dataSize, '\0');
}

TEST(AudioFileStreamParser, BytesThatAreNoSoundGiveAStatusOrWaitButNoPackets) {
    std::string noise(4096, '\0');
    uint32_t state = 12345;
    for (char& c : noise) {
        state = state * 1103515245u + 12345u;
        c = char(state >> 24);
    }
    const std::string adtsHeader = "\xFF\xF1\x50\x80\x10\x1F\xFC";  // a 128-byte frame at 44.1 kHz, stereo
    const std::string page = "<html><body><h1>404 Not Found</h1></body></html>\n";
    auto hintName = [](AudioFileTypeID hint) {
        return hint == kAudioFileAAC_ADTSType ? "ADTS" : hint == kAudioFileMP3Type ? "MP3" : "WAVE";
    };
    constexpr OSStatus kWaits = 0;
    constexpr OSStatus kInvalid = kAudioFileStreamError_InvalidFile;
    // A compressed stream may start anywhere, so bytes that hold no frame are passed over while the
    // parser waits for one (noise may also read as a header the demuxer refuses); a WAVE header that is
    // not 16-bit linear PCM, one sample of each channel per frame, is refused.
    struct Case {
        const char* what;
        AudioFileTypeID hint;
        std::string bytes;
        OSStatus status;  // of the last parse
    };
    const Case cases[] = {
        {"nothing", kAudioFileAAC_ADTSType, "", kWaits},
        {"nothing", kAudioFileMP3Type, "", kWaits},
        {"nothing", kAudioFileWAVEType, "", kWaits},
        {"noise", kAudioFileAAC_ADTSType, noise, kInvalid},
        {"noise", kAudioFileMP3Type, noise, kWaits},
        {"noise", kAudioFileWAVEType, noise, kInvalid},
        {"an error page", kAudioFileAAC_ADTSType, page, kWaits},
        {"an error page", kAudioFileMP3Type, page, kWaits},
        {"an error page", kAudioFileWAVEType, page, kInvalid},
        {"an ADTS header cut short", kAudioFileAAC_ADTSType, adtsHeader.substr(0, 5), kWaits},
        {"an ADTS frame cut short", kAudioFileAAC_ADTSType, adtsHeader + std::string(40, '\0'), kWaits},
        {"an ADTS header of a reserved rate", kAudioFileAAC_ADTSType,
         "\xFF\xF1\x7C\x80\x10\x1F\xFC" + std::string(121, '\0') + "\xFF\xF1\x7C\x80\x10\x1F\xFC", kWaits},
        {"a RIFF file of another kind", kAudioFileWAVEType,
         "RIFF\x24\x00\x00\x00"
         "AVI " +
             std::string(64, '\0'),
         kInvalid},
        {"a WAVE header without its data chunk", kAudioFileWAVEType,
         waveFile(1, 2, 44100, 4, 16, 0).substr(0, 36), kWaits},
        {"8-bit samples", kAudioFileWAVEType, waveFile(1, 1, 8000, 1, 8, 64), kInvalid},
        {"no channels", kAudioFileWAVEType, waveFile(1, 0, 44100, 4, 16, 64), kInvalid},
        {"no sample rate", kAudioFileWAVEType, waveFile(1, 2, 0, 4, 16, 64), kInvalid},
        {"frames of no bytes", kAudioFileWAVEType, waveFile(1, 2, 44100, 0, 16, 64), kInvalid},
        {"frames smaller than their samples", kAudioFileWAVEType, waveFile(1, 2, 44100, 3, 16, 64), kInvalid},
        {"an unknown format tag", kAudioFileWAVEType, waveFile(0x7777, 2, 44100, 4, 16, 64), kInvalid},
    };
    for (const Case& c : cases) {
        for (size_t piece : {size_t(1), size_t(100), c.bytes.size()}) {
            Parsed parsed;
            ASSERT_EQ(
                AudioFileStreamOpen(&parsed, &Parsed::property, &Parsed::packets, c.hint, &parsed.stream), 0);
            OSStatus status = 0;
            size_t at = 0;
            do {
                const size_t count = std::min(std::max<size_t>(piece, 1), c.bytes.size() - at);
                status = AudioFileStreamParseBytes(parsed.stream, uint32_t(count), c.bytes.data() + at, 0);
                at += count;
            } while (status == 0 && at < c.bytes.size());
            const std::string label =
                std::string(c.what) + " as " + hintName(c.hint) + " in pieces of " + std::to_string(piece);
            EXPECT_EQ(status, c.status) << label;
            EXPECT_EQ(parsed.bytes, 0u) << label;
            uint32_t ready = 1;
            uint32_t size = sizeof ready;
            EXPECT_EQ(AudioFileStreamGetProperty(
                          parsed.stream, kAudioFileStreamProperty_ReadyToProducePackets, &size, &ready),
                      0);
            EXPECT_EQ(ready, 0u) << label;
            AudioFileStreamClose(parsed.stream);
        }
    }
}

// ---- The output queue ----

struct QueueClient {
    std::mutex mutex;
    std::vector<AudioQueueBufferRef> returned;
    std::vector<uint32_t> running;
    static void output(void* self, AudioQueueRef, AudioQueueBufferRef buffer) {
        auto* client = static_cast<QueueClient*>(self);
        std::lock_guard lock(client->mutex);
        client->returned.push_back(buffer);
    }
    static void isRunning(void* self, AudioQueueRef, AudioQueuePropertyID) {
        auto* client = static_cast<QueueClient*>(self);
        std::lock_guard lock(client->mutex);
        client->running.push_back(1);
    }
    size_t returnedCount() {
        std::lock_guard lock(mutex);
        return returned.size();
    }
};

AudioStreamBasicDescription pcmFormat() {
    AudioStreamBasicDescription format;
    format.mSampleRate = 44100;
    format.mFormatID = kAudioFormatLinearPCM;
    format.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
    format.mBytesPerPacket = 4;
    format.mFramesPerPacket = 1;
    format.mBytesPerFrame = 4;
    format.mChannelsPerFrame = 2;
    format.mBitsPerChannel = 16;
    return format;
}

// A PCM output queue for the client, which hears its running state.
void openListenedQueue(QueueClient& client, AudioQueueRef& queue) {
    const auto format = pcmFormat();
    ASSERT_EQ(AudioQueueNewOutput(&format, &QueueClient::output, &client, nullptr, nullptr, 0, &queue), 0);
    ASSERT_EQ(
        AudioQueueAddPropertyListener(queue, kAudioQueueProperty_IsRunning, &QueueClient::isRunning, &client),
        0);
}

TEST(AudioQueueOutput, PlaysOnTheClockAndHandsEveryBufferBack) {
    ManualClockScope clock;
    QueueClient client;
    AudioQueueRef queue = nullptr;
    ASSERT_NO_FATAL_FAILURE(openListenedQueue(client, queue));
    std::vector<AudioQueueBufferRef> buffers(4);
    for (auto& buffer : buffers) {
        ASSERT_EQ(AudioQueueAllocateBuffer(queue, 4410 * 4, &buffer), 0);  // 0.1 s each
        std::memset(buffer->mAudioData, 0, buffer->mAudioDataBytesCapacity);
        buffer->mAudioDataByteSize = buffer->mAudioDataBytesCapacity;
        ASSERT_EQ(AudioQueueEnqueueBuffer(queue, buffer, 0, nullptr), 0);
    }
    AudioTimeStamp time;
    EXPECT_EQ(AudioQueueGetCurrentTime(queue, nullptr, &time, nullptr), kAudioQueueStatusStopped);
    ASSERT_EQ(AudioQueueStart(queue, nullptr), 0);
    RunLoop::main().runFor(0.25);  // two buffers played
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return client.returnedCount() >= 2; }, 5));
    ASSERT_EQ(AudioQueueGetCurrentTime(queue, nullptr, &time, nullptr), 0);
    EXPECT_NEAR(time.mSampleTime, 0.25 * 44100, 600);
    EXPECT_EQ(client.returnedCount(), 2u);
    ASSERT_EQ(AudioQueueStop(queue, true), 0);
    EXPECT_EQ(client.returnedCount(), 4u);  // the rest came back before Stop returned
    EXPECT_EQ(AudioQueueGetCurrentTime(queue, nullptr, &time, nullptr), 1937010544);
    AudioQueueBuffer stranger;
    EXPECT_EQ(AudioQueueEnqueueBuffer(queue, &stranger, 0, nullptr), kAudioQueueErr_InvalidBuffer);
    // The running state is reported on the queue's notice thread, after Stop returns; Dispose drops the
    // reports still pending, so the test waits for "stopped" first.
    EXPECT_TRUE(RunLoop::main().runUntil(
        [&] {
            std::lock_guard lock(client.mutex);
            return client.running.size() == 2;  // started, stopped
        },
        5));
    ASSERT_EQ(AudioQueueDispose(queue, true), 0);
    RunLoop::main().runFor(0.05);
    std::lock_guard lock(client.mutex);
    EXPECT_EQ(client.running.size(), 2u);  // nothing after the end
}

// Seven seconds of PCM pass the queue's ring of decoded frames (about six seconds) more than once: every
// frame reaches the output in order and unchanged, whether it was converted straight into the ring or,
// where the ring ends or is full, through the queue's own planes; in buffers of a tenth of a second, which
// the clock's advances decode as they play them, or in one buffer longer than the ring, which the queue's
// thread decodes while the advances make room.
TEST(AudioQueueOutput, EveryFramePlaysInOrderPastTheEndOfItsRing) {
    constexpr uint32_t kTotalFrames = 7 * 44100;
    const struct Case {
        const char* name;
        uint32_t buffers;
    } cases[] = {{"70 buffers", 70}, {"one buffer", 1}};
    auto leftAt = [](uint32_t frame) { return int16_t(frame % 30011); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ManualClockScope clock;
        QueueClient client;
        AudioQueueRef queue = nullptr;
        ASSERT_NO_FATAL_FAILURE(openListenedQueue(client, queue));
        const uint32_t bufferFrames = kTotalFrames / c.buffers;
        std::vector<AudioQueueBufferRef> buffers(c.buffers);
        for (uint32_t b = 0; b < c.buffers; ++b) {
            ASSERT_EQ(AudioQueueAllocateBuffer(queue, bufferFrames * 4, &buffers[b]), 0);
            auto* samples = static_cast<int16_t*>(buffers[b]->mAudioData);
            for (uint32_t f = 0; f < bufferFrames; ++f) {
                samples[2 * f] = leftAt(b * bufferFrames + f);
                samples[2 * f + 1] = int16_t(-samples[2 * f]);
            }
            buffers[b]->mAudioDataByteSize = bufferFrames * 4;
        }
        std::mutex heardMutex;
        std::vector<int16_t> left, right;
        AudioQueueSetPCMTap(queue, [&](const int16_t* l, const int16_t* r, uint32_t frames) {
            std::lock_guard lock(heardMutex);
            left.insert(left.end(), l, l + frames);
            right.insert(right.end(), r, r + frames);
        });
        for (auto* buffer : buffers) ASSERT_EQ(AudioQueueEnqueueBuffer(queue, buffer, 0, nullptr), 0);
        ASSERT_EQ(AudioQueueStart(queue, nullptr), 0);
        ASSERT_EQ(AudioQueueStop(queue, false), 0);  // once the queued buffers have played
        for (int step = 0; step < 140 && client.returnedCount() < c.buffers; ++step)
            RunLoop::main().runFor(0.1);
        // The last ones come back on the queue's thread once played.
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return client.returnedCount() == c.buffers; }, 5));
        ASSERT_EQ(AudioQueueDispose(queue, true), 0);
        std::lock_guard lock(heardMutex);
        ASSERT_GE(left.size(), size_t(kTotalFrames - 4410));
        size_t wrong = 0;
        for (size_t f = 0; f < left.size() && f < kTotalFrames; ++f)
            if (left[f] != leftAt(uint32_t(f)) || right[f] != -leftAt(uint32_t(f))) ++wrong;
        EXPECT_EQ(wrong, 0u) << "of " << left.size() << " frames heard";
    }
}

TEST(AudioQueueOutput, AStopAfterTheQueuedBuffersLetsThemPlay) {
    ManualClockScope clock;
    QueueClient client;
    AudioQueueRef queue = nullptr;
    ASSERT_NO_FATAL_FAILURE(openListenedQueue(client, queue));
    AudioQueueBufferRef buffer = nullptr;
    ASSERT_EQ(AudioQueueAllocateBuffer(queue, 4410 * 4, &buffer), 0);
    std::memset(buffer->mAudioData, 0, buffer->mAudioDataBytesCapacity);
    buffer->mAudioDataByteSize = buffer->mAudioDataBytesCapacity;
    ASSERT_EQ(AudioQueueEnqueueBuffer(queue, buffer, 0, nullptr), 0);
    ASSERT_EQ(AudioQueueStart(queue, nullptr), 0);
    ASSERT_EQ(AudioQueueStop(queue, false), 0);
    EXPECT_EQ(client.returnedCount(), 0u);
    for (int i = 0; i < 20 && client.returnedCount() == 0; ++i) RunLoop::main().runFor(0.02);
    ASSERT_TRUE(RunLoop::main().runUntil(
        [&] {
            std::lock_guard lock(client.mutex);
            return client.running.size() == 2;
        },
        5));
    EXPECT_EQ(client.returnedCount(), 1u);
    ASSERT_EQ(AudioQueueDispose(queue, true), 0);
}

// ---- The session's interruption listeners ----

TEST(AudioSessionCalls, ListenersHearInterruptionsOnTheirLoopUntilRemoved) {
    static std::vector<uint32_t> heard;
    heard.clear();
    auto listener = [](void* data, uint32_t state) {
        EXPECT_EQ(data, &heard);
        heard.push_back(state);
    };
    EXPECT_EQ(AudioSessionInitialize(nullptr, nullptr, listener, &heard), 0);
    EXPECT_EQ(AudioSessionInitialize(nullptr, nullptr, listener, &heard), kAudioSessionAlreadyInitialized);
    const uint32_t ambient = kAudioSessionCategory_AmbientSound;
    EXPECT_EQ(AudioSessionSetProperty(kAudioSessionProperty_AudioCategory, sizeof ambient, &ambient), 0);
    EXPECT_EQ(AudioSessionSetProperty(kAudioSessionProperty_AudioCategory, 2, &ambient),
              kAudioSessionBadPropertySizeError);
    AudioSessionPostInterruption(kAudioSessionBeginInterruption);
    EXPECT_TRUE(heard.empty());  // on the main loop, not at once
    RunLoop::main().runUntil([] { return heard.size() == 1; }, 2);
    AudioSessionPostInterruption(kAudioSessionEndInterruption);
    AudioSessionRemoveInterruptionListener(listener, &heard);  // a queued call is dropped too
    RunLoop::main().runUntil([] { return false; }, 0.05);
    EXPECT_EQ(heard, std::vector<uint32_t>{kAudioSessionBeginInterruption});
}

// Both ways in (split pairs transformed in place, or the points in their own order) give the packed
// layout of a direct DFT at every length, the shortest ones included, where bins k and n/2 - k meet.
TEST(RealFFTSetup, PackedBinsMatchADirectDFTAtEveryLength) {
    auto fft = RealFFT::create(10);
    ASSERT_TRUE(fft);
    for (int log2n : {1, 2, 3, 4, 7, 10}) {
        ASSERT_TRUE(fft->prepare(log2n));
        const size_t n = size_t(1) << log2n, half = n / 2;
        std::vector<float> x(n);
        for (size_t t = 0; t < n; ++t) x[t] = float(std::sin(0.37 * double(t * t % 101)) + 0.25);
        std::vector<float> re(half), im(half), re2(half), im2(half);
        DSPSplitComplex split{re.data(), im.data()}, direct{re2.data(), im2.data()};
        vDSP_ctoz(x.data(), split, half);
        ASSERT_TRUE(fft->forward(split, log2n));
        ASSERT_TRUE(fft->forward(x.data(), direct, log2n));
        EXPECT_EQ(re, re2) << n;
        EXPECT_EQ(im, im2) << n;
        const double tolerance = 1e-5 * double(n);
        for (size_t k = 0; k <= half; ++k) {
            double dre = 0, dim = 0;
            for (size_t t = 0; t < n; ++t) {
                const double phase = 2 * std::numbers::pi * double(k * t % n) / double(n);
                dre += x[t] * std::cos(phase);
                dim -= x[t] * std::sin(phase);
            }
            if (k == 0) {
                EXPECT_NEAR(re[0], 2 * dre, tolerance) << n;
            } else if (k == half) {
                EXPECT_NEAR(im[0], 2 * dre, tolerance) << n;
            } else {
                EXPECT_NEAR(re[k], 2 * dre, tolerance) << n << " bin " << k;
                EXPECT_NEAR(im[k], 2 * dim, tolerance) << n << " bin " << k;
            }
        }
    }
}

TEST(RealFFTSetup, RefusesLengthsItWasNotMadeFor) {
    auto fft = RealFFT::create(4);
    ASSERT_TRUE(fft);
    std::vector<float> re(16, 1.0f), im(16, 1.0f);
    DSPSplitComplex split{re.data(), im.data()};
    EXPECT_FALSE(fft->forward(split, 3));  // not prepared
    EXPECT_TRUE(fft->prepare(3));
    EXPECT_TRUE(fft->forward(split, 3));
    EXPECT_FALSE(fft->prepare(5));
    EXPECT_FALSE(fft->forward(split, 5));
    EXPECT_FALSE(fft->forward(split, 0));
    EXPECT_FALSE(RealFFT::create(0));
    EXPECT_FALSE(RealFFT::create(21));
}

}  // namespace
}  // namespace kit
