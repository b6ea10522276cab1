/*
 * Plays a decoded 16-bit sound from memory, cropped to a selection, in either direction, once or
 * looped, with fades at both ends. The setters keep the borders as fractions of the file, turn
 * them into frames and publish them as one selection. Each render call reads that selection once,
 * copies samples, scales them for the fades and moves the playhead. Ends and loop restarts are
 * posted back to the main thread, where the owner's blocks run. Both sides write the playhead, so
 * render stores its result only if nobody moved it meanwhile.
 */
#include "app/SoundProcessingUtils/TNVAudioFilePlayer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "kit/base/Log.h"
#include "kit/base/Thread.h"
#include "kit/runtime/Class.h"

namespace tunavo {

KIT_DEFINE_CLASS(TNVAudioFilePlayer, "TNVAudioFilePlayer")

namespace {

constexpr float kDefaultFadeDistanceRange = 0.05f;
// Being above 2, it keeps the two fades from meeting: a selection of 2100 frames allows at most
// 1000 for each.
constexpr float kFadeSelectionDivisor = 2.1f;

// Frame of a fraction of the file, as a single-precision product, kept inside the file.
uint32_t frameOfFraction(float fraction, uint32_t length) {
    const float frame = fraction * float(length);
    // Written as a negated test so that a NaN gives frame 0 too, like zero and negative products.
    if (!(frame > 0)) return 0;
    // A length of 16777219 becomes 16777220 in single precision, one frame past the end; the
    // minimum brings it back.
    return std::min(uint32_t(frame), length);
}

int16_t* samplesOf(kit::AudioBufferList& audio, uint32_t buffer) {
    return static_cast<int16_t*>(audio.mBuffers[buffer].mData);
}

}  // namespace

kit::ErrorOr<std::shared_ptr<TNVAudioFilePlayer>> TNVAudioFilePlayer::audioFilePlayerWithURL(
    const std::string& url, const std::shared_ptr<kit::AudioEngine>& audioController,
    const kit::AudioEngine::FileLoader& loader) {
    auto player = TNVAudioFilePlayer::create();
    player->m_volume.store(1.0f);
    player->m_channelIsPlaying.store(true);
    // The description has to be set before loading, since the loader is given it as the format to
    // deliver.
    if (audioController) player->m_audioDescription = audioController->audioDescription();
    player->m_url = url;
    // A failed load returns its error from here, and the half-built player is dropped.
    KIT_TRY(kit::LoadedAudio loaded, loader
                                         ? loader(url, player->m_audioDescription)
                                         : kit::AudioEngine::loadAudioFile(url, player->m_audioDescription));
    player->m_audio = std::move(loaded.buffers);
    player->m_lengthInFrames = loaded.frames;
    player->m_selection.publish({0, loaded.frames, player->m_selection.read().fade});
    player->m_startFromPercent = 0;
    player->m_endOnPercent = 1.0f;
    player->m_fadeIn.store(true);
    player->m_fadeOut.store(true);
    // Must follow the publishing of the full length, from which it takes the fade: 100000 frames
    // at 0.05 give 5000.
    player->setFadeDistanceRange(kDefaultFadeDistanceRange);
    return player;
}

double TNVAudioFilePlayer::duration() const {
    return m_audioDescription.mSampleRate > 0 ? m_lengthInFrames / m_audioDescription.mSampleRate : 0.0;
}

double TNVAudioFilePlayer::currentTime() const {
    if (m_lengthInFrames == 0) return 0;
    return (double(m_playhead.load()) / m_lengthInFrames) * duration();
}

void TNVAudioFilePlayer::setCurrentTime(double seconds) {
    // Guards both the division by the duration and the remainder by the length below.
    if (m_lengthInFrames == 0 || duration() <= 0) return;
    const auto frame = int32_t(std::trunc(seconds / duration() * m_lengthInFrames));
    // Wraps around the whole file, not the selection: 12 seconds in a sound of 10 lands on 2, and
    // exactly 10 lands on 0.
    m_playhead.store(int32_t(uint32_t(frame) % m_lengthInFrames));
}

void TNVAudioFilePlayer::setStartFromPercent(float fraction) {
    // A refused value, NaN included, leaves everything as it was. Because the start must stay
    // below the present end, moving from 0–0.3 to 0.5–0.8 needs the end set first.
    if (!(fraction >= 0 && fraction < 1 && fraction < m_endOnPercent)) return;
    m_startFromPercent = fraction;
    updateCroppedParameters();
}

void TNVAudioFilePlayer::setEndOnPercent(float fraction) {
    // The mirror case: moving down from 0.5–0.8 to 0.1–0.3 needs the start set first.
    if (!(fraction > 0 && fraction <= 1 && fraction > m_startFromPercent)) return;
    m_endOnPercent = fraction;
    updateCroppedParameters();
}

// Both borders are single-precision products, which past 2^24 frames can round beyond the file: they are
// kept inside it so that no render reads past the decoded sound.
void TNVAudioFilePlayer::updateCroppedParameters() {
    const Selection selection = selectionFor(m_startFromPercent, m_endOnPercent, m_lengthInFrames,
                                             m_fadeDistanceRange, m_audioDescription.mSampleRate);
    m_selection.publish(selection);
    // Any accepted border change sends the playhead to the edge where play begins, which is the
    // end of the selection in reverse.
    m_playhead.store(int32_t(m_reverse.load() ? selection.start + selection.length : selection.start));
}

TNVAudioFilePlayer::Selection TNVAudioFilePlayer::selectionFor(float startFraction, float endFraction,
                                                               uint32_t length, float fadeRange,
                                                               double rate) {
    const uint32_t end = frameOfFraction(endFraction, length);
    // Holding the start at or below the end keeps the unsigned subtraction from wrapping.
    const uint32_t start = std::min(frameOfFraction(startFraction, length), end);
    const uint32_t frames = end - start;
    const float framesF = float(frames);
    const double capped = double(framesF / kFadeSelectionDivisor);
    // The fade is the chosen share of the selection but at least one second, unless the cap is
    // lower. At 44100 and a range of 0.05, 441000 frames get 44100 rather than 22050, while 42000
    // frames are capped at 20000.
    const double wanted = std::max(double(framesF * fadeRange), rate);
    return {start, frames, uint32_t(std::trunc(std::min(capped, wanted)))};
}

double TNVAudioFilePlayer::croppedDuration() const {
    return m_audioDescription.mSampleRate > 0 ? m_selection.read().length / m_audioDescription.mSampleRate
                                              : 0.0;
}

double TNVAudioFilePlayer::croppedCurrentTime() const {
    if (m_lengthInFrames == 0) return 0;
    // Measured from the start border, so in reverse it counts down towards 0.
    return duration() * m_playhead.load() / m_lengthInFrames - duration() * double(m_startFromPercent);
}

void TNVAudioFilePlayer::setCroppedCurrentTime(double seconds) {
    setCurrentTime(double(m_startFromPercent) * duration() + seconds);
}

void TNVAudioFilePlayer::setReverse(bool reverse) {
    m_reverse.store(reverse);
    // During play the direction turns at the current frame; when stopped, the playhead moves to
    // the new starting edge.
    if (!m_channelIsPlaying.load()) updateCroppedParameters();
}

void TNVAudioFilePlayer::setFadeDistanceRange(float fraction) {
    // Below one half, the two fades cannot overlap.
    if (!(fraction >= 0 && fraction < 0.5f)) return;
    m_fadeDistanceRange = fraction;
    Selection selection = m_selection.read();
    // Takes the plain share, without the one-second minimum that selectionFor applies at the next
    // border change.
    selection.fade = uint32_t(fraction * float(selection.length));
    m_selection.publish(selection);
}

void TNVAudioFilePlayer::setStartLoopBlock(Callback block) {
    // Render tests this atomic flag instead of the block itself, which may be replaced at the same
    // time.
    m_hasStartLoopBlock.store(bool(block));
    m_startLoopBlock = std::move(block);
}

void TNVAudioFilePlayer::setPlayheadInSelection(int64_t frame) {
    const Selection selection = m_selection.read();
    const int64_t start = selection.start;
    const int64_t end = start + selection.length;
    // The end itself is allowed, as it is where reverse play starts.
    m_playhead.store(int32_t(std::clamp(frame, start, end)));
}

kit::AudioChannel::RenderCallback TNVAudioFilePlayer::renderCallback() const {
    return &TNVAudioFilePlayer::render;
}

// ---- The published selection ----

// Every access is sequentially consistent: a reader whose two version loads agree (and are even) read its
// fields between two publishes.
void TNVAudioFilePlayer::PublishedSelection::publish(const Selection& selection) {
    const uint32_t version = m_version.load();
    // An odd version marks a write in progress. The version is loaded and stored in separate
    // steps, so there must be only one publisher at a time.
    m_version.store(version + 1);
    m_start.store(selection.start);
    m_length.store(selection.length);
    m_fade.store(selection.fade);
    m_version.store(version + 2);
}

TNVAudioFilePlayer::Selection TNVAudioFilePlayer::PublishedSelection::read() const {
    for (;;) {
        const uint32_t before = m_version.load();
        const Selection selection{m_start.load(), m_length.load(), m_fade.load()};
        // With 4 before and after, the fields belong together; a 5, or a change from 4 to 6, means
        // another try.
        if (!(before & 1u) && m_version.load() == before) return selection;
    }
}

// ---- Main-thread notices ----

void TNVAudioFilePlayer::rewind() {
    const float fraction = m_reverse.load() ? m_endOnPercent : m_startFromPercent;
    m_playhead.store(int32_t(frameOfFraction(fraction, m_lengthInFrames)));
}

void TNVAudioFilePlayer::notifyPlaybackStopped(kit::AudioEngine& engine, kit::AudioChannel& channel) {
    KIT_ASSERT_MAIN_THREAD();
    auto* player = dynamic_cast<TNVAudioFilePlayer*>(&channel);
    if (!player) return;
    // Holds the player for the rest of the method, since removal from the engine or the completion
    // block may release other references.
    auto self = std::static_pointer_cast<TNVAudioFilePlayer>(player->shared_from_this());
    self->setChannelIsPlaying(false);
    if (self->m_removeUponFinish) engine.removeChannels({self});
    if (self->m_completionBlock) self->m_completionBlock();
    // Comes last, so the completion block still sees where play stopped; a playhead set inside
    // that block is overwritten.
    self->rewind();
}

void TNVAudioFilePlayer::notifyLoopRestart(kit::AudioEngine&, kit::AudioChannel& channel) {
    KIT_ASSERT_MAIN_THREAD();
    auto* player = dynamic_cast<TNVAudioFilePlayer*>(&channel);
    if (player && player->m_startLoopBlock) player->m_startLoopBlock();
}

// ---- Render thread ----

void TNVAudioFilePlayer::stopFromRender(kit::AudioEngine* engine) {
    if (engine) engine->postMainThreadMessage(&TNVAudioFilePlayer::notifyPlaybackStopped, this);
    // With the flag down, later render calls return at once and do not post the stop again.
    m_channelIsPlaying.store(false);
}

kit::OSStatus TNVAudioFilePlayer::render(kit::AudioChannel* channel, kit::AudioEngine* engine,
                                         const kit::AudioTimeStamp*, uint32_t frames,
                                         kit::AudioBufferList* audio) {
    auto& self = static_cast<TNVAudioFilePlayer&>(*channel);
    int32_t stored = self.m_playhead.load();
    if (!self.m_channelIsPlaying.load()) return 0;
    const bool reverse = self.m_reverse.load();
    // One selection for the whole call, kept inside the file whatever was published.
    Selection selection = self.m_selection.read();
    // Added in 64 bits so that a large start and length cannot wrap before being held to the file.
    const uint32_t end =
        uint32_t(std::min<uint64_t>(uint64_t(selection.start) + selection.length, self.m_lengthInFrames));
    const uint32_t start = std::min(selection.start, end);
    selection.start = start;
    selection.length = end - start;
    const int64_t dir = reverse ? -1 : 1;
    const uint32_t endFrame = reverse ? start : end;
    // A playhead outside the selection (never placed there by this player's own setters) ends play in its
    // direction rather than reading outside the sound.
    if (stored < 0 || uint32_t(stored) < start || uint32_t(stored) > end) {
        self.stopFromRender(engine);
        return 0;
    }
    if (!self.m_loop.load() && uint32_t(stored) == endFrame) {
        self.stopFromRender(engine);
        return 0;
    }
    uint32_t position = uint32_t(stored);
    uint32_t cursor = 0;
    uint32_t remaining = frames;
    while (remaining > 0) {
        // Takes what fits before the edge. At position 900 with the end at 1000 and 512 frames
        // wanted, the first segment has 100 and, when looping, the next takes 412 from the start.
        // A loop resumed exactly on the edge gets an empty segment and wraps.
        const uint32_t n =
            uint32_t(std::min<int64_t>(remaining, (int64_t(endFrame) - int64_t(position)) * dir));
        self.renderSegment(*audio, cursor, position, n, reverse);
        self.applyFades(selection, *audio, cursor, position, n, reverse);
        position = uint32_t(int64_t(position) + dir * n);
        cursor += n;
        remaining -= n;
        const bool reached = reverse ? position <= endFrame : position >= endFrame;
        if (!reached) continue;
        if (!self.m_loop.load()) {
            self.stopFromRender(engine);
            break;
        }
        if (end == start) break;  // an empty selection cannot loop
        position = reverse ? end : start;
        // Sent at every wrap, so a selection shorter than the buffer can post several notices in
        // one call.
        if (self.m_hasStartLoopBlock.load() && engine)
            engine->postMainThreadMessage(&TNVAudioFilePlayer::notifyLoopRestart, &self);
    }
    // Stores the new position only if the playhead still holds the value read at the top; a seek
    // made during the call therefore wins.
    self.m_playhead.compare_exchange_strong(stored, int32_t(position));
    return 0;
}

void TNVAudioFilePlayer::renderSegment(kit::AudioBufferList& audio, uint32_t cursor, uint32_t position,
                                       uint32_t frames, bool reverse) const {
    // The output and the file may differ in their number of buffers; only those present in both
    // are filled.
    const uint32_t buffers = std::min(audio.mNumberBuffers, m_audio.list().mNumberBuffers);
    const uint32_t bytesPerFrame = m_audioDescription.mBytesPerFrame;
    for (uint32_t b = 0; b < buffers; ++b) {
        const auto* file = static_cast<const uint8_t*>(m_audio.list().mBuffers[b].mData);
        auto* out = static_cast<uint8_t*>(audio.mBuffers[b].mData);
        if (!reverse) {
            std::memcpy(out + size_t(cursor) * bytesPerFrame, file + size_t(position) * bytesPerFrame,
                        size_t(frames) * bytesPerFrame);
            continue;
        }
        const auto* source = reinterpret_cast<const int16_t*>(file);
        int16_t* target = samplesOf(audio, b) + cursor;
        // In reverse the position lies just after the next frame: 1000 yields frames 999, 998,
        // 997. This path counts one 16-bit sample per frame in each buffer.
        for (uint32_t j = 0; j < frames; ++j) target[j] = source[position - 1 - j];
    }
}

void TNVAudioFilePlayer::applyFades(const Selection& selection, kit::AudioBufferList& audio, uint32_t cursor,
                                    uint32_t position, uint32_t frames, bool reverse) const {
    const uint32_t fade = selection.fade;
    // Also keeps the divisions by the fade length below from dividing by zero.
    if (fade == 0) return;
    const uint32_t start = selection.start;
    const uint32_t length = selection.length;
    const float fadeInEnd = float(start + fade);
    const float fadeOutStart = float(start + length - fade);
    const float p = float(position);
    const float step = 1.0f / float(fade);
    const uint32_t buffers = std::min(audio.mNumberBuffers, m_audio.list().mNumberBuffers);
    auto scale = [&](uint32_t j, float gain) {
        for (uint32_t b = 0; b < buffers; ++b) {
            int16_t& sample = samplesOf(audio, b)[cursor + j];
            // Scales the output in place, so the segment must have been copied first.
            sample = int16_t(gain * float(sample));
        }
    };
    if (m_fadeIn.load()) {
        // Stays negative when the segment begins outside the fade-in. For a selection of 10000
        // frames from 0 with a fade of 1000, position 250 starts at gain 0.25, and so does 9750 in
        // reverse, where the fade-in lies at the selection's end.
        float gain = -1;
        if (!reverse && p < fadeInEnd) gain = float(uint32_t(position - start)) / float(fade);
        if (reverse && p > fadeOutStart) gain = 1.0f - (p - fadeOutStart) / float(fade);
        if (gain >= 0)
            for (uint32_t j = 0; gain < 1.0f && j < frames; ++j, gain += step) scale(j, gain);
    }
    if (m_fadeOut.load()) {
        const bool applies = reverse ? p - float(frames) < fadeInEnd : p + float(frames) > fadeOutStart;
        if (applies) {
            // How far the segment's beginning lies inside the fade-out. With the fade starting at
            // 9000, position 9250 gives 250 and a gain of 0.75; position 8900 gives -100, so 100
            // samples stay untouched and scaling begins one step below full level.
            const auto distance = int64_t(std::trunc(reverse ? fadeInEnd - p : p - fadeOutStart));
            uint32_t j = distance >= 0 ? 0 : uint32_t(-distance);
            float gain = distance >= 0 ? 1.0f - float(distance) / float(fade) : 1.0f - step;
            for (; gain > 0 && j < frames; ++j, gain -= step) scale(j, gain);
        }
    }
}

}  // namespace tunavo
