// The audio file decoder over a file on disk, through both of its roads: the whole-file load into the
// engine's format (the sink road: the editor's file player, the recorder's check) and the pull road in
// pieces (the media player, the asset reader, the peak analysis, the downloader's check). Byte 0 picks
// the file's extension (bits 0-2: m4a, mp3, wav, caf, aiff, aac, m4r, none), a second client format for
// the pull road (bits 3-4) and where that road seeks first (bits 5-7: nowhere, or an eighth of the
// declared length and more); the rest is the file.
//
// Properties: a load's buffers hold exactly its frames; the pull road in the engine's format gives the
// frames of the load, sample for sample, and fails where the load fails; a read gives at most the frames
// asked for, and once it gives none it keeps giving none.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "kit/base/Log.h"
#include "kit/foundation/system/Sandbox.h"
#include "kit/media/AudioFileDecoder.h"

namespace {

using tunavo::fuzz::require;

constexpr const char* kExtensions[8] = {".m4a", ".mp3", ".wav", ".caf", ".aiff", ".aac", ".m4r", ""};

struct ClientFormat {
    double rate;        // 0: the file's own
    uint32_t channels;  // 0: the file's own
    kit::SampleLayout layout;
};
// The peak analysis's (the file's own rate and channels, interleaved), the time-pitch unit's, and two
// conversions the other way.
constexpr ClientFormat kFormats[4] = {{0, 0, kit::SampleLayout::Int16Interleaved},
                                      {44100, 2, kit::SampleLayout::FloatPlanar},
                                      {8000, 1, kit::SampleLayout::Int16Planar},
                                      {96000, 6, kit::SampleLayout::Int16Interleaved}};
constexpr uint32_t kPieces[4] = {1, 333, 4096, 65536};
// The pull road reads at most this many frames: a few bytes can legitimately decode to minutes.
constexpr uint64_t kMostPulledFrames = uint64_t(1) << 24;

std::string writeInput(const uint8_t* data, size_t size, const char* extension) {
    const std::string path = kit::Sandbox::home() + "/input" + extension;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    out.close();
    require(bool(out), "the input is written");
    return path;
}

// The pull road in the engine's format gives the load's frames, or fails where the load failed.
void pullLikeTheLoad(const std::string& path, const kit::ErrorOr<kit::LoadedAudio>& loaded, uint32_t piece) {
    auto decoder = kit::AudioFileDecoder::open(path);
    if (!decoder) {
        require(!loaded, "a file that loads opens");
        return;
    }
    const kit::AudioStreamBasicDescription engine = kit::engineStreamFormat();
    if (!(*decoder)->setClientFormat(engine.mSampleRate, engine.mChannelsPerFrame,
                                     kit::SampleLayout::Int16Planar)) {
        require(!loaded, "a file that loads converts to the engine's format");
        return;
    }
    std::vector<int16_t> left(piece), right(piece);
    void* planes[2] = {left.data(), right.data()};
    uint64_t pulled = 0;
    for (;;) {
        auto got = (*decoder)->read(piece, planes);
        if (!got) {
            require(!loaded, "a file that loads reads to its end");
            return;
        }
        require(*got <= piece, "a read gives at most the frames asked for");
        if (*got == 0) break;
        if (loaded) {
            require(pulled + *got <= loaded->frames, "the pull road gives no more frames than the load");
            require(std::memcmp(left.data(), loaded->buffers.samples(0) + pulled, *got * 2) == 0 &&
                        std::memcmp(right.data(), loaded->buffers.samples(1) + pulled, *got * 2) == 0,
                    "the pull road gives the load's samples");
        }
        pulled += *got;
        if (!loaded && pulled >= kMostPulledFrames) return;
    }
    require(!loaded || pulled == loaded->frames, "the pull road gives as many frames as the load");
    auto after = (*decoder)->read(piece, planes);
    require(after && *after == 0, "after the end a read gives nothing");
}

// The pull road in another client format, from a seek: whatever it gives, it gives safely.
void pullElsewhere(const std::string& path, const ClientFormat& format, uint32_t piece, int eighths) {
    auto decoder = kit::AudioFileDecoder::open(path);
    if (!decoder) return;
    auto& file = **decoder;
    const double rate = format.rate > 0 ? format.rate : file.fileSampleRate();
    const uint32_t channels = format.channels > 0 ? format.channels : file.fileChannels();
    if (!file.setClientFormat(rate, channels, format.layout)) return;
    require(file.clientChannels() == channels && file.clientSampleRate() == rate,
            "the client format is kept");
    if (eighths > 0) {
        auto length = file.fileLengthFrames();
        if (!length) return;
        require(*length >= 0, "a length is never negative");
        auto converted = file.clientFramesFor(*length);
        require(!converted || *converted >= 0, "a converted length is never negative");
        if (!file.seek(*length / 8 * eighths)) return;
    }
    const bool interleaved = format.layout == kit::SampleLayout::Int16Interleaved;
    const size_t sampleBytes =
        format.layout == kit::SampleLayout::FloatPlanar ? sizeof(float) : sizeof(int16_t);
    const uint32_t planeCount = interleaved ? 1 : channels;
    const size_t planeBytes = size_t(piece) * sampleBytes * (interleaved ? channels : 1);
    std::vector<std::vector<uint8_t>> buffers(planeCount, std::vector<uint8_t>(planeBytes));
    std::vector<void*> planes;
    for (auto& buffer : buffers) planes.push_back(buffer.data());
    uint64_t pulled = 0;
    while (pulled < kMostPulledFrames) {
        auto got = file.read(piece, planes.data());
        if (!got) return;
        require(*got <= piece, "a read gives at most the frames asked for");
        if (*got == 0) {
            auto after = file.read(piece, planes.data());
            require(after && *after == 0, "after the end a read gives nothing");
            return;
        }
        pulled += *got;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tunavo::fuzz::setUp();
    if (size < 1) return 0;
    kit::LogCapture quiet;
    const uint8_t choice = data[0];
    const std::string path = writeInput(data + 1, size - 1, kExtensions[choice & 7]);
    const ClientFormat& other = kFormats[(choice >> 3) & 3];
    const int eighths = (choice >> 5) & 7;
    const uint32_t piece = kPieces[(choice >> 3) & 3];

    const auto loaded = kit::AudioFileDecoder::loadWhole(path, kit::engineStreamFormat());
    if (loaded) {
        const kit::AudioBufferList& list = loaded->buffers.list();
        require(list.mNumberBuffers == 2, "a load has one buffer per engine channel");
        for (uint32_t c = 0; c < 2; ++c)
            require(list.mBuffers[c].mDataByteSize == loaded->frames * 2 &&
                        (loaded->frames == 0 || list.mBuffers[c].mData != nullptr),
                    "a load's buffers hold exactly its frames");
        // The last sample of each buffer is read, so a buffer shorter than it says shows.
        if (loaded->frames > 0) {
            volatile int16_t last = loaded->buffers.samples(1)[loaded->frames - 1];
            (void)last;
        }
    } else {
        require(loaded.error().domain == kit::AudioFileErrorDomain && loaded.error().code != 0,
                "a load refuses with an audio file error");
    }
    pullLikeTheLoad(path, loaded, piece);
    pullElsewhere(path, other, kPieces[3 - ((choice >> 3) & 3)], eighths);
    return 0;
}
