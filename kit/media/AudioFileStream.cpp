#include "kit/media/AudioFileStream.h"

#include <algorithm>
#include <cstring>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include "kit/media/FFmpegSupport.h"

namespace kit {

namespace {

constexpr int kIOBufferSize = 4096;
constexpr uint32_t kAACMaxPacketPerChannel = 768;  // 6,144 bits per channel per frame
constexpr uint32_t kMP3MaxPacket = 1441;           // layer III, 320 kbit/s at 32 kHz, padded
constexpr int kAdtsSampleRates[16] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
                                      16000, 12000, 11025, 8000,  7350,  0,     0,     0};

enum class Kind { ADTS, MP3, WAVE };

bool adtsHeaderAt(const uint8_t* p, size_t available, uint32_t* frameLength) {
    if (available < 7 || p[0] != 0xFF || (p[1] & 0xF6) != 0xF0) return false;
    const uint32_t length = (uint32_t(p[3] & 0x03) << 11) | (uint32_t(p[4]) << 3) | (p[5] >> 5);
    if (length < 7 || kAdtsSampleRates[(p[2] >> 2) & 0x0F] == 0) return false;
    if (frameLength) *frameLength = length;
    return true;
}

struct Mp3Header {
    int sampleRate = 0;
    int channels = 0;
    uint32_t framesPerPacket = 0;
    uint32_t frameLength = 0;  // bytes, header included; 0 for a free-format frame, whose length is not given
};

bool mp3HeaderAt(const uint8_t* p, size_t available, Mp3Header* header) {
    if (available < 4 || p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return false;
    const int version = (p[1] >> 3) & 3;  // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
    const int layer = (p[1] >> 1) & 3;    // 1: layer III
    const int rateIndex = (p[2] >> 2) & 3;
    if (version == 1 || layer != 1 || rateIndex == 3 || ((p[2] >> 4) & 0x0F) == 0x0F) return false;
    static const int rates[3] = {44100, 48000, 32000};
    const int divisor = version == 3 ? 1 : (version == 2 ? 2 : 4);
    if (header) {
        // Layer III bit rates in kbit/s by index, MPEG-1 and MPEG-2/2.5; index 0 is free format.
        static const int kbits[2][15] = {{0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
                                         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}};
        header->sampleRate = rates[rateIndex] / divisor;
        header->channels = ((p[3] >> 6) & 3) == 3 ? 1 : 2;
        header->framesPerPacket = version == 3 ? 1152 : 576;
        const int rate = kbits[version == 3 ? 0 : 1][(p[2] >> 4) & 0x0F];
        const int padding = (p[2] >> 1) & 1;
        header->frameLength =
            uint32_t(int(header->framesPerPacket) / 8 * rate * 1000 / header->sampleRate + padding);
    }
    return true;
}

// The RIFF "data" chunk: its offset and size, when the header holds it.
bool waveDataChunk(const std::vector<uint8_t>& bytes, int64_t* offset, uint32_t* size) {
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(&bytes[8], "WAVE", 4) != 0)
        return false;
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const uint32_t length = uint32_t(bytes[at + 4]) | (uint32_t(bytes[at + 5]) << 8) |
                                (uint32_t(bytes[at + 6]) << 16) | (uint32_t(bytes[at + 7]) << 24);
        if (std::memcmp(&bytes[at], "data", 4) == 0) {
            *offset = int64_t(at + 8);
            *size = length;
            return true;
        }
        at += 8 + size_t(length) + (length & 1);
    }
    return false;
}

}  // namespace

struct AudioFileStream {
    void* clientData = nullptr;
    AudioFileStream_PropertyListenerProc propertyListener = nullptr;
    AudioFileStream_PacketsProc packetsProc = nullptr;
    Kind kind = Kind::ADTS;

    // The bytes fed since the start or the last discontinuity; bytes[0] stands at file position `base`.
    std::vector<uint8_t> bytes;
    int64_t base = 0;
    int64_t ioPos = 0;      // where the I/O context reads next
    bool starved = false;   // a read asked for bytes not fed yet
    int64_t committed = 0;  // end of the last packet reported
    // ADTS and MP3, once packets come: the demuxer sees whole frames only, up to `framesEnd`, and there is
    // told to try again later, which keeps its place. Meeting the end of the bytes inside a frame instead
    // costs a flush and a second parse of the cut frame, and the MP3 demuxer, which reads in runs of its
    // own, would never hand over the last frames of a stream: no more bytes come to complete its run.
    // -1 while not known; `framesOff` once bytes after a packet do not read as frames (the demuxer then
    // finds its own way, up to the end of the bytes). An MP3 file's closing tag ("TAG") ends the frames.
    int64_t framesEnd = -1;
    bool framesOff = false;
    bool atFramesEnd = false;  // a read of this parse stopped at framesEnd

    AVFormatContext* format = nullptr;
    AVIOContext* io = nullptr;
    AVPacket* packet = nullptr;

    // Properties.
    bool ready = false;
    bool formatKnown = false;
    AudioStreamBasicDescription asbd;
    std::vector<uint8_t> cookie;
    int64_t dataOffset = 0;
    bool byteCountKnown = false;
    uint64_t audioDataByteCount = 0;
    uint32_t upperBound = 0;
    uint32_t maximumPacket = 0;

    // Seek bookkeeping: the offset of every packet parsed in order from the start (data offset based).
    std::vector<int64_t> packetOffsets;
    bool inOrder = true;
    uint64_t packetBytes = 0;
    uint64_t packetCount = 0;
    int64_t pendingSegmentStart = -1;  // set by a seek: where the next discontinuous bytes stand

    // One parse call's packets, reported together.
    std::vector<uint8_t> outBytes;
    std::vector<AudioStreamPacketDescription> outDescs;

    ~AudioFileStream() { closeDemuxer(); }

    void notify(AudioFileStreamPropertyID id) {
        uint32_t flags = 0;
        if (propertyListener) propertyListener(clientData, this, id, &flags);
    }

    static int readPacket(void* opaque, uint8_t* out, int size) {
        auto* self = static_cast<AudioFileStream*>(opaque);
        int64_t end = self->base + int64_t(self->bytes.size());
        if (self->framesEnd >= 0 && self->ioPos <= self->framesEnd) end = self->framesEnd;
        if (self->framesEnd >= 0 && self->ioPos == self->framesEnd) {
            self->atFramesEnd = true;
            return AVERROR(EAGAIN);
        }
        if (self->ioPos < self->base || self->ioPos >= end) {
            self->starved = true;
            return AVERROR_EOF;
        }
        const int count = int(std::min<int64_t>(size, end - self->ioPos));
        std::memcpy(out, &self->bytes[size_t(self->ioPos - self->base)], size_t(count));
        self->ioPos += count;
        return count;
    }

    static int64_t seekIO(void* opaque, int64_t offset, int whence) {
        auto* self = static_cast<AudioFileStream*>(opaque);
        if (whence & AVSEEK_SIZE) return -1;
        whence &= ~AVSEEK_FORCE;
        int64_t target = offset;
        if (whence == SEEK_CUR)
            target = self->ioPos + offset;
        else if (whence != SEEK_SET)
            return -1;
        if (target < self->base) return -1;
        self->ioPos = target;
        return target;
    }

    void closeDemuxer() {
        if (format) avformat_close_input(&format);
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
        if (packet) av_packet_free(&packet);
    }

    // False while more bytes are needed; an error status when the file cannot be read.
    OSStatus openDemuxer(bool* opened) {
        *opened = false;
        const char* name = kind == Kind::ADTS ? "aac" : (kind == Kind::MP3 ? "mp3" : "wav");
        const AVInputFormat* input = av_find_input_format(name);
        if (!input) return kAudioFileStreamError_UnsupportedFileType;
        auto* buffer = static_cast<uint8_t*>(av_malloc(kIOBufferSize));
        if (!buffer) return kAudioFileStreamError_InvalidFile;
        io = avio_alloc_context(buffer, kIOBufferSize, 0, this, &readPacket, nullptr, &seekIO);
        if (!io) {
            av_free(buffer);
            return kAudioFileStreamError_InvalidFile;
        }
        io->seekable = 0;
        format = avformat_alloc_context();
        packet = av_packet_alloc();
        if (!format || !packet) {
            closeDemuxer();
            return kAudioFileStreamError_InvalidFile;
        }
        format->pb = io;
        format->flags |= AVFMT_FLAG_CUSTOM_IO;
        ioPos = base;
        starved = false;
        const int result = avformat_open_input(&format, nullptr, input, nullptr);
        // A header cut short by the bytes fed so far is read again once more have come. The WAVE demuxer
        // also looks far past a complete header (for compressed data in PCM clothing); that read may run
        // out without harm, since linear PCM is taken from the data chunk directly.
        int64_t chunkOffset = 0;
        uint32_t chunkSize = 0;
        const bool waveHeaderComplete =
            kind == Kind::WAVE && result >= 0 && waveDataChunk(bytes, &chunkOffset, &chunkSize);
        if (result < 0 || (starved && !waveHeaderComplete) || format->nb_streams < 1) {
            const bool wait = starved || result == AVERROR_EOF;
            closeDemuxer();
            return wait ? 0 : kAudioFileStreamError_InvalidFile;
        }
        *opened = true;
        committed = avio_tell(io);
        return 0;
    }

    void announce(int64_t firstPacketOffset) {
        dataOffset = firstPacketOffset;
        formatKnown = true;
        notify(kAudioFileStreamProperty_DataFormat);
        notify(kAudioFileStreamProperty_FormatList);
        if (!cookie.empty()) notify(kAudioFileStreamProperty_MagicCookieData);
        if (byteCountKnown) notify(kAudioFileStreamProperty_AudioDataByteCount);
        notify(kAudioFileStreamProperty_DataOffset);
        ready = true;
        notify(kAudioFileStreamProperty_ReadyToProducePackets);
    }

    bool describeFirstPacket(const uint8_t* p, size_t size) {
        if (kind == Kind::ADTS) {
            if (!adtsHeaderAt(p, size, nullptr)) return false;
            const int profile = p[2] >> 6;
            const int rateIndex = (p[2] >> 2) & 0x0F;
            const int channels = ((p[2] & 1) << 2) | (p[3] >> 6);
            asbd = AudioStreamBasicDescription{};
            asbd.mSampleRate = kAdtsSampleRates[rateIndex];
            asbd.mFormatID = kAudioFormatMPEG4AAC;
            asbd.mFormatFlags = uint32_t(profile + 1);
            asbd.mFramesPerPacket = 1024;
            asbd.mChannelsPerFrame = uint32_t(channels);
            const int objectType = profile + 1;
            cookie = {uint8_t((objectType << 3) | (rateIndex >> 1)),
                      uint8_t(((rateIndex & 1) << 7) | (channels << 3))};
            upperBound = kAACMaxPacketPerChannel * uint32_t(std::max(channels, 1)) + 9;
            return true;
        }
        Mp3Header header;
        if (!mp3HeaderAt(p, size, &header)) return false;
        asbd = AudioStreamBasicDescription{};
        asbd.mSampleRate = header.sampleRate;
        asbd.mFormatID = kAudioFormatMPEGLayer3;
        asbd.mFramesPerPacket = header.framesPerPacket;
        asbd.mChannelsPerFrame = uint32_t(header.channels);
        upperBound = kMP3MaxPacket;
        return true;
    }

    // ADTS packets keep their headers: the decoder reads them, and packet sizes then add up to the file.
    void addPacket(const uint8_t* data, size_t size, int64_t filePos) {
        const int64_t offset = filePos - dataOffset;
        if (inOrder && offset >= 0 && (packetOffsets.empty() || offset > packetOffsets.back()))
            packetOffsets.push_back(offset);
        packetBytes += size;
        ++packetCount;
        maximumPacket = std::max<uint32_t>(maximumPacket, uint32_t(size));
        AudioStreamPacketDescription desc;
        desc.mStartOffset = int64_t(outBytes.size());
        desc.mDataByteSize = uint32_t(size);
        outBytes.insert(outBytes.end(), data, data + size);
        outDescs.push_back(desc);
    }

    // Moves framesEnd over the whole frames fed after the last packet.
    void extendFrames() {
        if (kind == Kind::WAVE || !ready || framesOff) return;
        if (framesEnd < committed) framesEnd = committed;
        const int64_t end = base + int64_t(bytes.size());
        while (end - framesEnd >= 7) {
            const uint8_t* at = &bytes[size_t(framesEnd - base)];
            const size_t available = size_t(end - framesEnd);
            uint32_t length = 0;
            bool frame = false;
            if (kind == Kind::ADTS) {
                frame = adtsHeaderAt(at, available, &length);
            } else {
                Mp3Header header;
                frame = mp3HeaderAt(at, available, &header) && header.frameLength > 4;
                length = header.frameLength;
                if (!frame && std::memcmp(at, "TAG", 3) == 0) return;  // the closing tag: no frames follow
            }
            if (!frame) {
                framesOff = true;
                framesEnd = -1;
                return;
            }
            if (length > end - framesEnd) return;
            framesEnd += length;
        }
    }

    // Packets of the demuxed formats, up to the first read that needs bytes not fed yet.
    OSStatus demuxPackets() {
        extendFrames();
        // Once a read has stopped at framesEnd, the I/O context keeps that "try again" until it is cleared:
        // the packets the demuxer already holds come first (the MP3 demuxer parses its runs into several).
        atFramesEnd = false;
        while (true) {
            starved = false;
            const int result = av_read_frame(format, packet);
            if (atFramesEnd && !starved && result == AVERROR(EAGAIN)) {
                // Stopped where a frame begins: the demuxer waits there for more bytes.
                io->eof_reached = 0;
                io->error = 0;
                return 0;
            }
            if (starved) {
                if (result >= 0) av_packet_unref(packet);
                avformat_flush(format);
                if (avio_seek(io, committed, SEEK_SET) < 0) return kAudioFileStreamError_InvalidFile;
                return 0;
            }
            if (result == AVERROR_EOF) return 0;
            if (result < 0) return kAudioFileStreamError_InvalidFile;
            const int64_t pos = packet->pos >= 0 ? packet->pos : committed;
            if (!ready) {
                if (!describeFirstPacket(packet->data, size_t(packet->size))) {
                    av_packet_unref(packet);
                    return kAudioFileStreamError_InvalidFile;
                }
                announce(pos);
            }
            addPacket(packet->data, size_t(packet->size), pos);
            committed = pos + packet->size;
            av_packet_unref(packet);
            if (framesEnd < 0) extendFrames();
        }
    }

    // Linear PCM needs no demuxer once its header is known: whole frames of the data chunk as they come.
    OSStatus pcmPackets() {
        if (!ready) {
            const AVCodecParameters* par = format->streams[0]->codecpar;
            int64_t chunkOffset = 0;
            uint32_t chunkSize = 0;
            // Only 16-bit linear PCM whose frames hold one sample of each channel is taken as packets.
            if (!waveDataChunk(bytes, &chunkOffset, &chunkSize) || par->codec_id != AV_CODEC_ID_PCM_S16LE ||
                par->bits_per_coded_sample != 16 || par->ch_layout.nb_channels < 1 || par->sample_rate <= 0 ||
                par->block_align != 2 * par->ch_layout.nb_channels)
                return kAudioFileStreamError_InvalidFile;
            asbd = AudioStreamBasicDescription{};
            asbd.mSampleRate = par->sample_rate;
            asbd.mFormatID = kAudioFormatLinearPCM;
            asbd.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
            asbd.mBytesPerPacket = uint32_t(par->block_align);
            asbd.mFramesPerPacket = 1;
            asbd.mBytesPerFrame = uint32_t(par->block_align);
            asbd.mChannelsPerFrame = uint32_t(par->ch_layout.nb_channels);
            asbd.mBitsPerChannel = 16;
            upperBound = maximumPacket = asbd.mBytesPerPacket;
            byteCountKnown = chunkSize != 0 && chunkSize != 0xFFFFFFFFu;
            audioDataByteCount = chunkSize;
            committed = chunkOffset;
            announce(chunkOffset);
        }
        const int64_t end = base + int64_t(bytes.size());
        int64_t last = end;
        if (byteCountKnown) last = std::min<int64_t>(last, dataOffset + int64_t(audioDataByteCount));
        const int64_t frame = asbd.mBytesPerPacket;
        const int64_t whole = std::max<int64_t>(0, (last - committed) / frame * frame);
        if (whole > 0) {
            const uint8_t* from = &bytes[size_t(committed - base)];
            outBytes.insert(outBytes.end(), from, from + whole);
            committed += whole;
        }
        return 0;
    }

    void flushOut() {
        if (outBytes.empty()) return;
        const uint32_t count =
            kind == Kind::WAVE ? uint32_t(outBytes.size() / asbd.mBytesPerPacket) : uint32_t(outDescs.size());
        if (packetsProc)
            packetsProc(clientData, uint32_t(outBytes.size()), count, outBytes.data(),
                        kind == Kind::WAVE ? nullptr : outDescs.data());
        outBytes.clear();
        outDescs.clear();
    }

    // After a discontinuity: the new bytes start where a seek said, or just after the last packet; the
    // compressed formats skip to the first frame header that the next frame's header confirms.
    void restartAt(const uint8_t* data, size_t size) {
        const int64_t start = pendingSegmentStart >= 0 ? pendingSegmentStart : committed;
        pendingSegmentStart = -1;
        inOrder = false;
        size_t skip = 0;
        if (kind != Kind::WAVE) {
            skip = size;
            for (size_t i = 0; i + 4 <= size; ++i) {
                uint32_t length = 0;
                if (kind == Kind::ADTS ? adtsHeaderAt(data + i, size - i, &length)
                                       : mp3HeaderAt(data + i, size - i, nullptr)) {
                    if (kind == Kind::ADTS && i + length + 7 <= size &&
                        !adtsHeaderAt(data + i + length, size - i - length, nullptr))
                        continue;
                    skip = i;
                    break;
                }
            }
        }
        bytes.assign(data + skip, data + size);
        base = start + int64_t(skip);
        committed = base;
        framesEnd = -1;
        framesOff = false;
        if (format) {
            // The I/O buffer holds bytes read before the discontinuity: a seek would be served from it, or
            // read forward through the new bytes, and either way readPacket would no longer follow the
            // I/O position. The buffer is emptied so the next read starts at `base` in the new bytes.
            avformat_flush(format);
            ioPos = base;
            io->buf_ptr = io->buf_end = io->buffer;
            io->pos = base;
            io->eof_reached = 0;
            io->error = 0;
        }
    }
};

OSStatus AudioFileStreamOpen(void* clientData, AudioFileStream_PropertyListenerProc propertyListener,
                             AudioFileStream_PacketsProc packets, AudioFileTypeID fileTypeHint,
                             AudioFileStreamID* outStream) {
    if (!outStream) return kAudioFileStreamError_IllegalOperation;
    *outStream = nullptr;
    Kind kind;
    if (fileTypeHint == kAudioFileAAC_ADTSType)
        kind = Kind::ADTS;
    else if (fileTypeHint == kAudioFileMP3Type)
        kind = Kind::MP3;
    else if (fileTypeHint == kAudioFileWAVEType)
        kind = Kind::WAVE;
    else
        return kAudioFileStreamError_UnsupportedFileType;
    ffmpeg::quietLog();
    auto* stream = new AudioFileStream;
    stream->clientData = clientData;
    stream->propertyListener = propertyListener;
    stream->packetsProc = packets;
    stream->kind = kind;
    *outStream = stream;
    return 0;
}

OSStatus AudioFileStreamParseBytes(AudioFileStreamID stream, uint32_t dataByteSize, const void* data,
                                   uint32_t flags) {
    if (!stream || (dataByteSize > 0 && !data)) return kAudioFileStreamError_IllegalOperation;
    const auto* bytes = static_cast<const uint8_t*>(data);
    if ((flags & kAudioFileStreamParseFlag_Discontinuity) && stream->ready) {
        stream->restartAt(bytes, dataByteSize);
    } else {
        // Bytes the demuxer has passed are no longer needed (it never reads behind the last packet). They
        // go once 64 KiB have passed: what is moved down is only the short run not parsed yet, and the
        // bytes stay in the same few pages instead of walking through fresh memory.
        const int64_t keepFrom = std::min(stream->committed, stream->ioPos);
        if (stream->format && keepFrom - stream->base > 64 << 10) {
            stream->bytes.erase(stream->bytes.begin(), stream->bytes.begin() + (keepFrom - stream->base));
            stream->base = keepFrom;
        }
        stream->bytes.insert(stream->bytes.end(), bytes, bytes + dataByteSize);
    }
    if (!stream->format) {
        bool opened = false;
        if (OSStatus status = stream->openDemuxer(&opened); status != 0 || !opened) return status;
    }
    const OSStatus status = stream->kind == Kind::WAVE ? stream->pcmPackets() : stream->demuxPackets();
    stream->flushOut();
    return status;
}

namespace {

OSStatus propertySize(AudioFileStreamID stream, AudioFileStreamPropertyID id, uint32_t* size) {
    switch (id) {
        case kAudioFileStreamProperty_ReadyToProducePackets:
        case kAudioFileStreamProperty_FileFormat:
        case kAudioFileStreamProperty_MaximumPacketSize:
        case kAudioFileStreamProperty_PacketSizeUpperBound:
            *size = sizeof(uint32_t);
            return 0;
        case kAudioFileStreamProperty_DataOffset:
        case kAudioFileStreamProperty_AudioDataByteCount:
            if (id == kAudioFileStreamProperty_AudioDataByteCount && !stream->byteCountKnown)
                return kAudioFileStreamError_ValueUnknown;
            *size = sizeof(int64_t);
            return 0;
        case kAudioFileStreamProperty_DataFormat:
            if (!stream->formatKnown) return kAudioFileStreamError_ValueUnknown;
            *size = sizeof(AudioStreamBasicDescription);
            return 0;
        case kAudioFileStreamProperty_FormatList:
            if (!stream->formatKnown) return kAudioFileStreamError_ValueUnknown;
            *size = sizeof(AudioFormatListItem);
            return 0;
        case kAudioFileStreamProperty_MagicCookieData:
            if (stream->cookie.empty()) return kAudioFileStreamError_ValueUnknown;
            *size = uint32_t(stream->cookie.size());
            return 0;
        default:
            return kAudioFileStreamError_UnsupportedProperty;
    }
}

}  // namespace

OSStatus AudioFileStreamGetPropertyInfo(AudioFileStreamID stream, AudioFileStreamPropertyID propertyID,
                                        uint32_t* outDataSize, bool* outWritable) {
    if (!stream) return kAudioFileStreamError_IllegalOperation;
    uint32_t size = 0;
    if (OSStatus status = propertySize(stream, propertyID, &size); status != 0) return status;
    if (outDataSize) *outDataSize = size;
    if (outWritable) *outWritable = false;
    return 0;
}

OSStatus AudioFileStreamGetProperty(AudioFileStreamID stream, AudioFileStreamPropertyID propertyID,
                                    uint32_t* ioDataSize, void* outData) {
    if (!stream || !ioDataSize || !outData) return kAudioFileStreamError_IllegalOperation;
    uint32_t size = 0;
    if (OSStatus status = propertySize(stream, propertyID, &size); status != 0) return status;
    if (*ioDataSize < size) return kAudioFileStreamError_BadPropertySize;
    switch (propertyID) {
        case kAudioFileStreamProperty_ReadyToProducePackets: {
            const uint32_t value = stream->ready ? 1 : 0;
            std::memcpy(outData, &value, size);
            break;
        }
        case kAudioFileStreamProperty_FileFormat: {
            const uint32_t value = stream->kind == Kind::ADTS  ? kAudioFileAAC_ADTSType
                                   : stream->kind == Kind::MP3 ? kAudioFileMP3Type
                                                               : kAudioFileWAVEType;
            std::memcpy(outData, &value, size);
            break;
        }
        case kAudioFileStreamProperty_MaximumPacketSize:
            std::memcpy(outData, &stream->maximumPacket, size);
            break;
        case kAudioFileStreamProperty_PacketSizeUpperBound:
            std::memcpy(outData, &stream->upperBound, size);
            break;
        case kAudioFileStreamProperty_DataOffset:
            std::memcpy(outData, &stream->dataOffset, size);
            break;
        case kAudioFileStreamProperty_AudioDataByteCount:
            std::memcpy(outData, &stream->audioDataByteCount, size);
            break;
        case kAudioFileStreamProperty_DataFormat:
            std::memcpy(outData, &stream->asbd, size);
            break;
        case kAudioFileStreamProperty_FormatList: {
            AudioFormatListItem item;
            item.mASBD = stream->asbd;
            item.mChannelLayoutTag = 0;
            std::memcpy(outData, &item, size);
            break;
        }
        case kAudioFileStreamProperty_MagicCookieData:
            std::memcpy(outData, stream->cookie.data(), size);
            break;
        default:
            return kAudioFileStreamError_UnsupportedProperty;
    }
    *ioDataSize = size;
    return 0;
}

OSStatus AudioFileStreamSeek(AudioFileStreamID stream, int64_t packetOffset, int64_t* outDataByteOffset,
                             uint32_t* ioFlags) {
    if (!stream || !outDataByteOffset || !ioFlags) return kAudioFileStreamError_IllegalOperation;
    if (!stream->ready || packetOffset < 0) return kAudioFileStreamError_InvalidPacketOffset;
    *ioFlags = 0;
    int64_t offset = 0;
    if (stream->asbd.mBytesPerPacket > 0) {
        offset = packetOffset * stream->asbd.mBytesPerPacket;
    } else if (size_t(packetOffset) < stream->packetOffsets.size()) {
        offset = stream->packetOffsets[size_t(packetOffset)];
    } else {
        if (stream->packetCount == 0) return kAudioFileStreamError_InvalidPacketOffset;
        offset = int64_t(double(packetOffset) * double(stream->packetBytes) / double(stream->packetCount));
        *ioFlags = kAudioFileStreamSeekFlag_OffsetIsEstimated;
    }
    *outDataByteOffset = offset;
    stream->pendingSegmentStart = stream->dataOffset + offset;
    return 0;
}

OSStatus AudioFileStreamClose(AudioFileStreamID stream) {
    if (!stream) return kAudioFileStreamError_IllegalOperation;
    delete stream;
    return 0;
}

}  // namespace kit
