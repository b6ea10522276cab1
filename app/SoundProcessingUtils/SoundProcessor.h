// The processing chain over one sound file: a file player in its own channel group of the shared engine,
// followed by the time-pitch unit while a pitch shift is set, with the selection, direction and fades the
// editor chooses; it also renders that chain offline into an AAC ringtone (rifleSoundToPath). Owned by the
// editor screen; lives on the main thread (the offline render borrows it on a high-priority queue), and its
// teardown always runs on the main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/SoundProcessingUtils/SoundRiflerDelegate.h"
#include "app/SoundProcessingUtils/TNVAudioFilePlayer.h"
#include "kit/base/Weak.h"
#include "kit/media/AudioEngine.h"
#include "kit/media/AudioFileWriter.h"
#include "kit/media/AudioUnitFilter.h"
#include "kit/runtime/Object.h"

namespace tunavo {

class SoundProcessor : public kit::Object {
    KIT_OBJECT(SoundProcessor, kit::Object)

public:
    static std::shared_ptr<SoundProcessor> initWithSoundURL(const std::string& url);
    ~SoundProcessor() override;

    // The offline render into a ".m4r" file at url; returns at once, notices go to the delegate. Only an
    // absent target or a regular file is replaced, once the ringtone is complete; a failed render leaves
    // the target as it was.
    void rifleSoundToPath(const std::string& url);

    void setPitchMutation(float semitones);
    void setIsReverse(bool reverse);
    void setFadeIn(bool on);
    void setFadeOut(bool on);
    void setFadeDistanceRange(float fraction);
    void setLeftBoarderPercent(float fraction);
    void setRightBoarderPercent(float fraction);

    bool isReverse() const { return m_isReverse; }
    bool fadeIn() const { return m_fadeIn; }
    bool fadeOut() const { return m_fadeOut; }
    float leftBoarderPercent() const { return m_leftBoarderPercent; }
    float rightBoarderPercent() const { return m_rightBoarderPercent; }
    float pitchMutation() const { return m_pitchMutation; }
    float fadeDistanceRange() const { return m_fadeDistanceRange; }
    const std::shared_ptr<TNVAudioFilePlayer>& player() const { return m_player; }
    const std::string& sourceInputPath() const { return m_sourceInputPath; }
    const std::optional<std::string>& sourceOutputPath() const { return m_sourceOutputPath; }
    const std::shared_ptr<kit::AudioUnitFilter>& pitchFilter() const { return m_pitchFilter; }
    kit::Weak<SoundRiflerDelegate> delegate() const { return m_delegate; }
    void setDelegate(kit::Weak<SoundRiflerDelegate> delegate) { m_delegate = std::move(delegate); }
    uint32_t totalProcessed() const { return m_totalProcessed; }
    // Why the last render failed, set on the main thread just before its rifleFailed notice; empty after a
    // render that wrote its file.
    const std::optional<kit::Error>& rifleError() const { return m_rifleError; }
    kit::AudioChannelGroup samplerCroup() const { return m_samplerCroup; }

protected:
    // What creation does after construction: stores the source and builds the chain; `renderOnly` for a
    // chain that is never played live (its pitch unit is made for offline renders alone); `loader`, when
    // given, loads the player's sound instead of the whole-file loader.
    void initializeWithURL(const std::string& url, bool renderOnly = false,
                           const kit::AudioEngine::FileLoader& loader = {});
    void setup(const kit::AudioEngine::FileLoader& loader = {});
    // The pitch unit starts from a fresh state at the next play (after a new selection) or render.
    void resetPitchOnNextPlay() { m_resetPitchOnPlay = true; }
    void resetPitchIfAsked();
    // The chunk selection stores both borders itself, having checked them as a pair.
    void setLeftBoarderPercentUnchecked(float fraction) { m_leftBoarderPercent = fraction; }
    void setRightBoarderPercentUnchecked(float fraction) { m_rightBoarderPercent = fraction; }

    SoundProcessor() = default;

private:
    void rifleTask(const std::string& url);
    kit::ErrorOr<void> rifleInto(const std::string& url, const std::shared_ptr<kit::AudioEngine>& engine);
    void loadPlayer(const std::shared_ptr<kit::AudioEngine>& engine,
                    const kit::AudioEngine::FileLoader& loader);
    void createPitchFilter(const std::shared_ptr<kit::AudioEngine>& engine);
    bool renderBlocks(kit::AudioEngine& engine, kit::AudioFileWriter& writer);
    void endRender(kit::AudioEngine& engine);
    void postToDelegate(
        std::function<void(SoundRiflerDelegate&, const std::shared_ptr<SoundProcessor>&)> send);
    // Tells the delegate of the failure, with its error kept for rifleError.
    void postFailure(kit::Error error);

    bool m_isReverse = false;
    bool m_fadeIn = true;
    bool m_fadeOut = true;
    float m_leftBoarderPercent = 0;
    float m_rightBoarderPercent = 1;
    float m_pitchMutation = 0;
    float m_fadeDistanceRange = 0;
    std::shared_ptr<TNVAudioFilePlayer> m_player;
    std::string m_sourceInputPath;
    std::optional<std::string> m_sourceOutputPath;
    std::shared_ptr<kit::AudioUnitFilter> m_pitchFilter;
    kit::Weak<SoundRiflerDelegate> m_delegate;
    uint32_t m_totalProcessed = 0;
    kit::AudioChannelGroup m_samplerCroup = 0;
    std::shared_ptr<kit::AudioEngine> m_engine;  // the engine the group lives in
    bool m_resetPitchOnPlay = false;
    bool m_renderOnly = false;
    std::optional<kit::Error> m_rifleError;  // main thread
};

}  // namespace tunavo
