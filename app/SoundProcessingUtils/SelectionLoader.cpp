#include "app/SoundProcessingUtils/SelectionLoader.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>
#include <vector>

#include "app/SoundProcessingUtils/TNVAudioFilePlayer.h"
#include "kit/base/Log.h"
#include "kit/media/AudioEngine.h"
#include "kit/media/AudioFileDecoder.h"

namespace tunavo {

namespace {

// What the offline render plays of a selection at most: 40 seconds, the pitch unit's latency (at most two
// seconds; the render drops it and plays as much again past the start) and two blocks of slack.
constexpr uint32_t kSelectionPlayedFrames = 44100 * 42 + 2 * 2048;
// Decoded and dropped ahead of the first frame wanted, so that a compressed stream's decoder has its
// overlap and bit reservoir back and gives the frames the full decode gives.
constexpr uint32_t kSelectionPrerollFrames = 44100;
// Frames asked of the decoder at a time.
constexpr uint32_t kReadFrames = 16384;

// The fade range whose single-precision product with `length` truncates to `fade`; 0 when none below 0.5.
float rangeGiving(uint32_t fade, uint32_t length) {
    float range = float(double(fade) / double(length));
    for (int step = 0; step < 64 && range < 0.5f; ++step) {
        const auto got = uint32_t(range * float(length));
        if (got == fade) return range;
        range = std::nextafter(range, got < fade ? 1.0f : 0.0f);
    }
    return 0;
}

// The file ended before the frames its length promised (a damaged frame the decoder drops, times that
// lie): the part would hold silence passed off as sound. The status is the platform's end-of-file error.
constexpr int64_t kShortOfItsLength = -39;
kit::ErrorOr<void> shortOf(uint32_t from, uint32_t missing) {
    return kit::fail(
        kit::AudioFileErrorDomain, kShortOfItsLength,
        kit::format("the sound ends before its stated length: %u frames from frame %u are missing", missing,
                    from));
}

// Decodes the engine's frames [first, first + count) of the file into `planes` at `offset`, after a preroll
// that is dropped. At another rate than the file's, the decode starts on a frame where the converter's
// phase is the one the whole file's conversion has there (a whole number of periods of the two rates'
// ratio), so that past the preroll it gives the same frames. A file the reader cannot seek in (one without
// an index whose only frame holds the whole sound, say) is read by a new reader from its start, all that
// comes before the frames wanted dropped; `decoder` is then that reader.
kit::ErrorOr<void> decodeInto(std::shared_ptr<kit::AudioFileDecoder>& decoder, const std::string& path,
                              const kit::AudioStreamBasicDescription& format, uint32_t first, uint32_t count,
                              std::vector<std::vector<uint8_t>>& planes, uint32_t offset) {
    KIT_TRY_VOID(decoder->setClientFormat(format.mSampleRate, format.mChannelsPerFrame,
                                          kit::SampleLayout::Int16Planar));
    const auto fileRate = int64_t(decoder->fileSampleRate());
    const auto engineRate = int64_t(format.mSampleRate);
    const int64_t common = std::gcd(fileRate, engineRate);
    const int64_t filePeriod = fileRate / common;
    const int64_t enginePeriod = engineRate / common;
    const int64_t wanted = first > kSelectionPrerollFrames ? first - kSelectionPrerollFrames : 0;
    int64_t periods = wanted / enginePeriod;
    if (auto sought = decoder->seek(periods * filePeriod); !sought) {
        kit::logf("SelectionLoader: %s; reading %s from its start", sought.error().description.c_str(),
                  path.c_str());
        KIT_TRY(auto fresh, kit::AudioFileDecoder::open(path));
        KIT_TRY_VOID(fresh->setClientFormat(format.mSampleRate, format.mChannelsPerFrame,
                                            kit::SampleLayout::Int16Planar));
        decoder = std::move(fresh);
        periods = 0;
    }
    std::vector<int16_t> dropped(size_t(format.mChannelsPerFrame) * 4096);
    for (int64_t left = int64_t(first) - periods * enginePeriod; left > 0;) {
        void* scratch[kit::kMaxAudioBuffers] = {};
        for (uint32_t c = 0; c < format.mChannelsPerFrame; ++c) scratch[c] = &dropped[size_t(c) * 4096];
        KIT_TRY(auto got, decoder->read(uint32_t(std::min<int64_t>(left, 4096)), scratch));
        if (got == 0) return shortOf(first, count);
        left -= got;
    }
    // In pieces, so that the decoder's queue never holds more than one of them.
    for (uint32_t done = 0; done < count;) {
        void* into[kit::kMaxAudioBuffers] = {};
        for (uint32_t c = 0; c < format.mChannelsPerFrame; ++c)
            into[c] = planes[c].data() + (size_t(offset) + done) * sizeof(int16_t);
        KIT_TRY(auto got, decoder->read(std::min(count - done, kReadFrames), into));
        if (got == 0) return shortOf(first + done, count - done);
        done += got;
    }
    return {};
}

}  // namespace

kit::ErrorOr<SelectionLoader> SelectionLoader::open(const std::string& path) {
    const auto format = kit::engineStreamFormat();
    KIT_TRY(auto decoder, kit::AudioFileDecoder::open(path));
    KIT_TRY(auto fileLength, decoder->measureLength());
    KIT_TRY_VOID(decoder->setClientFormat(format.mSampleRate, format.mChannelsPerFrame,
                                          kit::SampleLayout::Int16Planar));
    KIT_TRY(auto frames, decoder->clientFramesFor(fileLength.frames));
    SelectionLoader loader;
    loader.m_path = path;
    loader.m_decoder = std::move(decoder);
    loader.m_rate = format.mSampleRate;
    // The part is found by seeking, which goes by the packets' timestamps: a length the decoder had to
    // count by decoding (timestamps that do not add up) says they are not to be trusted, and the whole
    // file is decoded instead. A good file's length comes from its timestamps, so it keeps the partial
    // decode and its speed.
    loader.m_partial = !fileLength.decoded && frames > 0 && frames <= int64_t(UINT32_MAX);
    if (loader.m_partial) {
        loader.m_length = uint32_t(frames);
    } else {
        // Nothing to rely on (an empty file, one too long for the player, timestamps that lie): the full
        // decode tells.
        KIT_TRY(auto whole, kit::AudioFileDecoder::loadWhole(path, format));
        loader.m_length = whole.frames;
    }
    return loader;
}

double SelectionLoader::duration() const {
    return m_rate > 0 ? m_length / m_rate : 0.0;
}

kit::ErrorOr<std::shared_ptr<SoundPlayer>> SelectionLoader::wholeFileChain(float from, float to, bool reverse,
                                                                           float fadeRange) const {
    std::optional<kit::Error> failed;
    auto chain = SoundPlayer::initForRenderWithSoundURL(
        m_path, [&](const std::string& path, const kit::AudioStreamBasicDescription& format) {
            auto loaded = kit::AudioEngine::loadAudioFile(path, format);
            if (!loaded) failed = loaded.error();
            return loaded;
        });
    if (!chain->player())
        return kit::fail(failed.value_or(
            kit::Error{kit::AudioFileErrorDomain, kit::kAudioFileUnspecifiedError, m_path + ": no player"}));
    chain->setIsReverse(reverse);
    chain->setFadeDistanceRange(fadeRange);
    chain->selectPlayableChunkFrom(from, to);
    *m_decoded = chain->player()->lengthInFrames();
    return chain;
}

kit::ErrorOr<std::shared_ptr<SoundPlayer>> SelectionLoader::makeChain(double from, double to, bool reverse,
                                                                      float fadeRange) {
    auto chain = partialChain(from, to, reverse, fadeRange);
    if (chain || chain.error().code != kShortOfItsLength) return chain;
    // The sound ends before the length its times gave: the decode measures it, and the whole file is
    // rendered as the editor renders it, unless the selection reaches past its real end (a render would
    // then give less sound than asked for).
    kit::logf("SelectionLoader: %s; measuring %s by decoding it", chain.error().description.c_str(),
              m_path.c_str());
    KIT_TRY(auto whole, kit::AudioFileDecoder::loadWhole(m_path, kit::engineStreamFormat()));
    m_partial = false;
    m_length = whole.frames;
    if (to > duration())
        return kit::fail(
            kit::AudioFileErrorDomain, kShortOfItsLength,
            kit::format("the sound ends at %.3f s, before the selection's end (%.3f s)", duration(), to));
    return partialChain(from, to, reverse, fadeRange);
}

kit::ErrorOr<std::shared_ptr<SoundPlayer>> SelectionLoader::partialChain(double from, double to, bool reverse,
                                                                         float fadeRange) {
    const auto fromFraction = float(from / duration());
    const auto toFraction = float(to / duration());
    if (!m_partial) return wholeFileChain(fromFraction, toFraction, reverse, fadeRange);

    // The selection as the whole-file player would have it.
    const auto selection =
        TNVAudioFilePlayer::selectionFor(fromFraction, toFraction, m_length, fadeRange, m_rate);
    const uint32_t start = selection.start;
    const uint32_t end = selection.start + selection.length;
    const uint32_t length = selection.length;
    const uint32_t fade = selection.fade;
    // The part held: the whole selection, or, for a longer one, as much as the render plays, followed by
    // its fade length (so the far fade stays outside what is played) and never less than twice the fade
    // (which a fade range below 0.5 needs). Only what is played is decoded; the rest is silence.
    uint32_t held = length;
    uint32_t played = length;
    float heldRange = fadeRange;
    if (length > kSelectionPlayedFrames) {
        const uint64_t wanted = std::max<uint64_t>(uint64_t(kSelectionPlayedFrames) + fade, 2ull * fade + 2);
        if (wanted < length) {
            held = uint32_t(wanted);
            played = kSelectionPlayedFrames;
            heldRange = rangeGiving(fade, held);
        }
    }
    if (held != length && heldRange == 0) return wholeFileChain(fromFraction, toFraction, reverse, fadeRange);
    // Forwards the render plays the held part from its start; reversed, from its end.
    const uint32_t heldFirst = reverse ? end - held : start;
    const uint32_t decodeOffset = reverse ? held - played : 0;
    // The player is given the part as its sound: the loader runs once, inside the chain's making.
    std::optional<kit::Error> failed;
    auto chain = SoundPlayer::initForRenderWithSoundURL(
        m_path,
        [&](const std::string&,
            const kit::AudioStreamBasicDescription& format) -> kit::ErrorOr<kit::LoadedAudio> {
            std::vector<std::vector<uint8_t>> planes(format.mChannelsPerFrame);
            for (auto& plane : planes) plane.resize(size_t(held) * sizeof(int16_t));
            auto filled =
                decodeInto(m_decoder, m_path, format, heldFirst + decodeOffset, played, planes, decodeOffset);
            if (!filled) {
                failed = filled.error();
                return kit::fail(filled.error());
            }
            *m_decoded = played;
            return kit::LoadedAudio{kit::AudioBufferStorage(std::move(planes), held), held};
        });
    if (!chain->player()) {
        kit::logf("SelectionLoader: cannot decode part of %s", m_path.c_str());
        return kit::fail(failed.value_or(
            kit::Error{kit::AudioFileErrorDomain, kit::kAudioFileUnspecifiedError, m_path + ": no player"}));
    }
    chain->setIsReverse(reverse);
    chain->setFadeDistanceRange(fadeRange);
    chain->selectPlayableChunkFrom(0.0f, 1.0f);
    if (heldRange != fadeRange) chain->player()->setFadeDistanceRange(heldRange);
    const auto* player = chain->player().get();
    if (player->croppedStartFrame() != 0 || player->croppedLengthInFrames() != held ||
        player->fadeFrames() != fade) {
        kit::logf("SelectionLoader: the part of %s does not match its selection; loading all of it",
                  m_path.c_str());
        chain.reset();
        return wholeFileChain(fromFraction, toFraction, reverse, fadeRange);
    }
    return chain;
}

}  // namespace tunavo
