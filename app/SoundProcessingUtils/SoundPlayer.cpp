#include "app/SoundProcessingUtils/SoundPlayer.h"

#include "kit/runtime/Class.h"

#include <algorithm>
#include <cmath>

namespace tunavo {

KIT_DEFINE_CLASS(SoundPlayer, "SoundPlayer")

std::shared_ptr<SoundPlayer> SoundPlayer::initWithSoundURL(const std::string& url) {
    auto chain = SoundPlayer::create();
    chain->initializeWithURL(url);
    return chain;
}

std::shared_ptr<SoundPlayer> SoundPlayer::initForRenderWithSoundURL(
    const std::string& url, const kit::AudioEngine::FileLoader& loader) {
    auto chain = SoundPlayer::create();
    chain->initializeWithURL(url, true, loader);
    return chain;
}

bool SoundPlayer::playing() const {
    return player() && player()->channelIsPlaying();
}

void SoundPlayer::selectPlayableChunkFrom(float from, float to) {
    if (!(from >= 0 && from < 1 && to > 0 && to <= 1 && from < to)) return;
    setLeftBoarderPercentUnchecked(from);
    setRightBoarderPercentUnchecked(to);
    if (!player()) return;
    // Widening the end first lets any valid start pass the player's start-below-end guard.
    player()->setEndOnPercent(1.0f);
    player()->setStartFromPercent(from);
    player()->setEndOnPercent(to);
    player()->setChannelIsPlaying(false);
    resetPitchOnNextPlay();
}

// The target is kept inside the selection: a fraction outside 0..1, or a product that rounds past the
// selection's end on a long file, cannot put the playhead where the render would read outside the sound.
void SoundPlayer::seekToPercentInSelectedChunk(float fraction) {
    const auto& p = player();
    if (!p || p->lengthInFrames() == 0 || p->duration() <= 0) return;
    const double clamped = std::clamp(double(fraction), 0.0, 1.0);
    const double time = clamped * p->croppedDuration() + p->duration() * double(p->startFromPercent());
    p->setPlayheadInSelection(int64_t(std::trunc(time / p->duration() * p->lengthInFrames())));
}

float SoundPlayer::currentPercent() const {
    const auto& p = player();
    if (!p || p->croppedDuration() <= 0) return 0;
    return float(p->croppedCurrentTime() / p->croppedDuration());
}

void SoundPlayer::play() {
    if (!player()) return;
    resetPitchIfAsked();
    player()->setChannelIsPlaying(true);
}

void SoundPlayer::stop() {
    if (player()) player()->setChannelIsPlaying(false);
}

}  // namespace tunavo
