// The audio file stream parser over what a server sends the stream player. Byte 0 picks the type hint
// (bits 0-1: ADTS AAC, MP3, WAVE, a hint the parser does not take), the size of the pieces the rest is fed
// in (bits 2-4) and the packet to seek to afterwards (bits 5-7); the rest is the file. The pieces go in
// with the discontinuity flag on the first, as the player sends them. Every property notified is read, all
// the parser offers, with sizes that agree between the size query and the read; each packet description
// lies inside the bytes handed over, and the packets of one run never hold more bytes than were fed. After
// the seek, the file from the offset it gives is fed again as a discontinuity. Nothing read here is ever
// written back (the parser has no writer), so there is no round trip to check.
#include <algorithm>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "kit/base/Log.h"
#include "kit/media/AudioFileStream.h"

namespace {

using tunavo::fuzz::require;

constexpr kit::AudioFileTypeID kHints[4] = {kit::kAudioFileAAC_ADTSType, kit::kAudioFileMP3Type,
                                            kit::kAudioFileWAVEType, kit::kAudioFileCAFType};
constexpr size_t kPieces[8] = {1, 7, 100, 417, 1024, 4096, 65536, size_t(-1)};

constexpr kit::AudioFileStreamPropertyID kProperties[] = {kit::kAudioFileStreamProperty_ReadyToProducePackets,
                                                          kit::kAudioFileStreamProperty_FileFormat,
                                                          kit::kAudioFileStreamProperty_DataFormat,
                                                          kit::kAudioFileStreamProperty_FormatList,
                                                          kit::kAudioFileStreamProperty_MagicCookieData,
                                                          kit::kAudioFileStreamProperty_AudioDataByteCount,
                                                          kit::kAudioFileStreamProperty_DataOffset,
                                                          kit::kAudioFileStreamProperty_MaximumPacketSize,
                                                          kit::kAudioFileStreamProperty_PacketSizeUpperBound};

struct Run {
    kit::AudioFileStreamID stream = nullptr;
    uint64_t fed = 0;          // bytes handed over since the start or the last discontinuity
    uint64_t fedInFile = 0;    // bytes handed over in all
    uint64_t packetBytes = 0;  // bytes in packets since the start or the last discontinuity
    uint64_t packets = 0;
    bool ready = false;
    kit::AudioStreamBasicDescription format;

    // Reads a property the way a client does: its size first, then into a buffer of that size. A value
    // not known yet is unknown to both calls; a known one does not fit in one byte less.
    bool read(kit::AudioFileStreamPropertyID id, std::vector<uint8_t>* value) {
        uint32_t size = 0;
        bool writable = true;
        const kit::OSStatus info = AudioFileStreamGetPropertyInfo(stream, id, &size, &writable);
        value->assign(std::max<uint32_t>(size, 1) + 8, 0);
        uint32_t room = uint32_t(value->size());
        const kit::OSStatus status = AudioFileStreamGetProperty(stream, id, &room, value->data());
        require(info == status, "the size query and the read of a property agree on its status");
        if (info != 0) {
            require(info == kit::kAudioFileStreamError_ValueUnknown,
                    "a property is known or unknown, never wrong");
            return false;
        }
        require(!writable, "no stream property is writable");
        require(room == size, "a property's read size is the size the query gave");
        if (size > 0) {
            uint32_t small = size - 1;
            require(AudioFileStreamGetProperty(stream, id, &small, value->data()) ==
                        kit::kAudioFileStreamError_BadPropertySize,
                    "a property refuses a buffer one byte short");
        }
        value->resize(size);
        return true;
    }

    template <typename T>
    bool readValue(kit::AudioFileStreamPropertyID id, T* out) {
        std::vector<uint8_t> value;
        if (!read(id, &value)) return false;
        require(value.size() == sizeof(T), "a fixed-size property has its size");
        std::copy(value.begin(), value.end(), reinterpret_cast<uint8_t*>(out));
        return true;
    }

    void readAll(kit::AudioFileStreamPropertyID notified) {
        std::vector<uint8_t> value;
        for (kit::AudioFileStreamPropertyID id : kProperties) read(id, &value);
        uint32_t readyValue = 2;
        require(
            readValue(kit::kAudioFileStreamProperty_ReadyToProducePackets, &readyValue) && readyValue <= 1,
            "ready to produce packets is always known, 0 or 1");
        kit::AudioStreamBasicDescription asbd;
        const bool formatKnown = readValue(kit::kAudioFileStreamProperty_DataFormat, &asbd);
        if (notified != kit::kAudioFileStreamProperty_ReadyToProducePackets) {
            require(read(notified, &value), "a property notified is known");
            return;
        }
        require(readyValue == 1 && formatKnown, "the data format is known once packets come");
        ready = true;
        format = asbd;
        int64_t dataOffset = -1;
        require(readValue(kit::kAudioFileStreamProperty_DataOffset, &dataOffset) && dataOffset >= 0 &&
                    uint64_t(dataOffset) <= fedInFile,
                "the data offset lies inside the bytes handed over");
        require(asbd.mSampleRate > 0 && asbd.mFramesPerPacket > 0, "the data format has a rate and packets");
        if (asbd.mFormatID == kit::kAudioFormatLinearPCM)
            require(asbd.mChannelsPerFrame > 0 && asbd.mBytesPerPacket > 0 &&
                        asbd.mBytesPerFrame == asbd.mChannelsPerFrame * asbd.mBitsPerChannel / 8 &&
                        asbd.mBytesPerPacket == asbd.mBytesPerFrame * asbd.mFramesPerPacket,
                    "a linear PCM frame holds one sample of each channel");
    }

    static void property(void* client, kit::AudioFileStreamID stream, kit::AudioFileStreamPropertyID id,
                         uint32_t*) {
        auto* self = static_cast<Run*>(client);
        require(stream == self->stream, "a property comes with its own stream");
        self->readAll(id);
    }

    static void packetsIn(void* client, uint32_t numberBytes, uint32_t numberPackets, const void* data,
                          kit::AudioStreamPacketDescription* descriptions) {
        auto* self = static_cast<Run*>(client);
        require(self->ready, "packets come after ready to produce packets");
        require(numberBytes > 0 && numberPackets > 0 && data != nullptr, "a packet call brings packets");
        if (descriptions) {
            for (uint32_t i = 0; i < numberPackets; ++i) {
                const kit::AudioStreamPacketDescription& d = descriptions[i];
                require(d.mStartOffset >= 0 && d.mDataByteSize > 0 &&
                            uint64_t(d.mStartOffset) + d.mDataByteSize <= numberBytes,
                        "a packet description lies inside the bytes handed over");
            }
        } else {
            const uint32_t size = self->format.mBytesPerPacket;
            require(size > 0 && numberBytes % size == 0 && numberPackets == numberBytes / size,
                    "packets without descriptions are whole packets of the constant size");
        }
        // The last byte handed over is read, so a buffer shorter than numberBytes shows.
        volatile uint8_t last = static_cast<const uint8_t*>(data)[numberBytes - 1];
        (void)last;
        self->packetBytes += numberBytes;
        self->packets += numberPackets;
        require(self->packetBytes <= self->fed, "packets hold no more bytes than were handed over");
    }

    // Feeds `bytes` in pieces, the first with the discontinuity flag; false once the parse refuses.
    bool feed(const uint8_t* bytes, size_t size, size_t piece) {
        fed = packetBytes = 0;
        size_t at = 0;
        do {
            const size_t count = std::min(piece, size - at);
            fed += count;
            fedInFile += count;
            const kit::OSStatus status =
                AudioFileStreamParseBytes(stream, uint32_t(count), bytes + at,
                                          at == 0 ? kit::kAudioFileStreamParseFlag_Discontinuity : 0);
            if (status != 0) {
                require(status == kit::kAudioFileStreamError_InvalidFile,
                        "a parse refuses bytes as an invalid file");
                return false;
            }
            at += count;
        } while (at < size);
        return true;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tunavo::fuzz::setUp();
    if (size < 1) return 0;
    kit::LogCapture quiet;
    const uint8_t choice = data[0];
    const uint8_t* file = data + 1;
    const size_t fileSize = size - 1;
    const size_t piece = kPieces[(choice >> 2) & 7];

    Run run;
    const kit::OSStatus opened =
        AudioFileStreamOpen(&run, &Run::property, &Run::packetsIn, kHints[choice & 3], &run.stream);
    if ((choice & 3) == 3) {
        require(opened == kit::kAudioFileStreamError_UnsupportedFileType && run.stream == nullptr,
                "an unsupported hint is refused");
        return 0;
    }
    require(opened == 0 && run.stream != nullptr, "a stream opens");
    const bool parsed = run.feed(file, fileSize, piece);

    // A seek to a packet already parsed (bits 5-6 pick how far in) or, with bit 7, far past them.
    const uint64_t packet = (choice & 0x80) ? run.packets + 1000 : run.packets * ((choice >> 5) & 3) / 4;
    int64_t offset = -1;
    uint32_t flags = 0;
    const kit::OSStatus sought = AudioFileStreamSeek(run.stream, int64_t(packet), &offset, &flags);
    if (!run.ready) {
        require(sought == kit::kAudioFileStreamError_InvalidPacketOffset, "no seek before packets come");
    } else if (sought == 0) {
        require(offset >= 0, "a seek gives an offset inside the audio data");
        int64_t dataOffset = 0;
        require(run.readValue(kit::kAudioFileStreamProperty_DataOffset, &dataOffset),
                "the data offset is known");
        const uint64_t from = uint64_t(dataOffset) + uint64_t(offset);
        if (parsed && from < fileSize) run.feed(file + from, fileSize - from, piece);
    } else {
        require(sought == kit::kAudioFileStreamError_InvalidPacketOffset, "a seek refuses with its status");
    }
    require(AudioFileStreamClose(run.stream) == 0, "a stream closes");
    return 0;
}
