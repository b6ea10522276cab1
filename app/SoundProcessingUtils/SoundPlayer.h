// The processing chain as the editor's preview uses it: choosing the playable chunk, seeking in it, the
// position as a fraction, play and stop. Main thread.
#pragma once

#include <memory>
#include <string>

#include "app/SoundProcessingUtils/SoundProcessor.h"

namespace tunavo {

class SoundPlayer : public SoundProcessor {
    KIT_OBJECT(SoundPlayer, SoundProcessor)

public:
    static std::shared_ptr<SoundPlayer> initWithSoundURL(const std::string& url);
    // A chain for offline renders alone (never played): it renders exactly what the editor's chain renders,
    // and its pitch unit spends less on getting ready. Its player holds what `loader` gives, when one is
    // given (called before this returns, not kept), instead of the whole file.
    static std::shared_ptr<SoundPlayer> initForRenderWithSoundURL(
        const std::string& url, const kit::AudioEngine::FileLoader& loader = {});

    bool playing() const;
    void selectPlayableChunkFrom(float from, float to);
    void seekToPercentInSelectedChunk(float fraction);
    float currentPercent() const;
    void play();
    void stop();

protected:
    SoundPlayer() = default;
};

}  // namespace tunavo
