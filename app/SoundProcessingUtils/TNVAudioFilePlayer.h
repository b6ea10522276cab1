// One channel of the audio engine that holds a whole sound file in memory and plays a selection of it
// (two fractions of the file), forwards or reversed, with linear fades in and out. Made and configured on
// the main thread by the processing chain, which owns it and shares it with the engine; its render function
// runs on the render thread (live output) or the offline render's queue, reading the atomics below. The
// selection (first frame, length, fade length) is published as one: the render thread never sees the start
// of one selection with the length of another, and it keeps what it plays inside the file.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "kit/base/Error.h"
#include "kit/media/AudioChannel.h"
#include "kit/media/AudioEngine.h"
#include "kit/media/AudioTypes.h"
#include "kit/runtime/Object.h"

namespace tunavo {

class TNVAudioFilePlayer : public kit::Object, public kit::AudioChannel {
    KIT_OBJECT(TNVAudioFilePlayer, kit::Object)

public:
    using Callback = std::function<void()>;

    // Loads the whole file in the engine's format, or what `loader` gives when one is given (called once,
    // before this returns; the player keeps no reference to it); the loader's error when it cannot be read.
    static kit::ErrorOr<std::shared_ptr<TNVAudioFilePlayer>> audioFilePlayerWithURL(
        const std::string& url, const std::shared_ptr<kit::AudioEngine>& audioController,
        const kit::AudioEngine::FileLoader& loader = {});

    double duration() const;
    double currentTime() const;
    void setCurrentTime(double seconds);
    void setStartFromPercent(float fraction);
    void setEndOnPercent(float fraction);
    void updateCroppedParameters();
    double croppedDuration() const;
    double croppedCurrentTime() const;
    void setCroppedCurrentTime(double seconds);
    void setReverse(bool reverse);
    void setFadeDistanceRange(float fraction);
    RenderCallback renderCallback() const override;

    const std::string& url() const { return m_url; }
    void setUrl(const std::string& url) { m_url = url; }
    bool loop() const { return m_loop.load(); }
    void setLoop(bool loop) { m_loop.store(loop); }
    float volume() const override { return m_volume.load(); }
    void setVolume(float volume) { m_volume.store(volume); }
    float pan() const override { return m_pan.load(); }
    void setPan(float pan) { m_pan.store(pan); }
    bool channelIsPlaying() const override { return m_channelIsPlaying.load(); }
    void setChannelIsPlaying(bool playing) { m_channelIsPlaying.store(playing); }
    bool channelIsMuted() const override { return m_channelIsMuted.load(); }
    void setChannelIsMuted(bool muted) { m_channelIsMuted.store(muted); }
    bool removeUponFinish() const { return m_removeUponFinish; }
    void setRemoveUponFinish(bool remove) { m_removeUponFinish = remove; }
    const Callback& completionBlock() const { return m_completionBlock; }
    void setCompletionBlock(Callback block) { m_completionBlock = std::move(block); }
    const Callback& startLoopBlock() const { return m_startLoopBlock; }
    void setStartLoopBlock(Callback block);
    float startFromPercent() const { return m_startFromPercent; }
    float endOnPercent() const { return m_endOnPercent; }
    bool fadeIn() const { return m_fadeIn.load(); }
    void setFadeIn(bool on) { m_fadeIn.store(on); }
    bool fadeOut() const { return m_fadeOut.load(); }
    void setFadeOut(bool on) { m_fadeOut.store(on); }
    float fadeDistanceRange() const { return m_fadeDistanceRange; }
    bool reverse() const { return m_reverse.load(); }

    // The frame arithmetic, for the chain and the offline render (main thread).
    uint32_t lengthInFrames() const { return m_lengthInFrames; }
    uint32_t croppedStartFrame() const { return m_selection.read().start; }
    uint32_t croppedLengthInFrames() const { return m_selection.read().length; }
    uint32_t fadeFrames() const { return m_selection.read().fade; }
    int32_t playhead() const { return m_playhead.load(); }
    // Puts the playhead on a frame, kept inside the selection.
    void setPlayheadInSelection(int64_t frame);
    const kit::AudioStreamBasicDescription& audioDescription() const { return m_audioDescription; }
    const kit::AudioBufferList& audio() const { return m_audio.list(); }

    // A selection in frames: its first frame, its length and each fade's length.
    struct Selection {
        uint32_t start = 0;
        uint32_t length = 0;
        uint32_t fade = 0;
    };
    // The selection between two fractions of a file of `length` frames, with the fade range at `rate`:
    // single-precision products, as the player has always made them, kept inside the file. The one rule
    // for the player and for a render that decodes only the selection.
    static Selection selectionFor(float startFraction, float endFraction, uint32_t length, float fadeRange,
                                  double rate);

    // Main-thread notices, handed to the engine's message queue by the render function.
    static void notifyPlaybackStopped(kit::AudioEngine& engine, kit::AudioChannel& channel);
    static void notifyLoopRestart(kit::AudioEngine& engine, kit::AudioChannel& channel);

protected:
    TNVAudioFilePlayer() = default;

private:
    // One writer (the main thread) publishes whole selections; a reader on any thread gets one of them,
    // never parts of two. A reader that overlaps a publish reads again (the writer never waits).
    class PublishedSelection {
    public:
        void publish(const Selection& selection);
        Selection read() const;

    private:
        std::atomic<uint32_t> m_version{0};  // odd while a publish is under way
        std::atomic<uint32_t> m_start{0};
        std::atomic<uint32_t> m_length{0};
        std::atomic<uint32_t> m_fade{0};
    };

    static kit::OSStatus render(kit::AudioChannel* channel, kit::AudioEngine* engine,
                                const kit::AudioTimeStamp* time, uint32_t frames,
                                kit::AudioBufferList* audio);
    void renderSegment(kit::AudioBufferList& audio, uint32_t cursor, uint32_t position, uint32_t frames,
                       bool reverse) const;
    void applyFades(const Selection& selection, kit::AudioBufferList& audio, uint32_t cursor,
                    uint32_t position, uint32_t frames, bool reverse) const;
    void stopFromRender(kit::AudioEngine* engine);
    void rewind();

    kit::AudioBufferStorage m_audio;
    uint32_t m_lengthInFrames = 0;
    PublishedSelection m_selection;
    kit::AudioStreamBasicDescription m_audioDescription;
    std::atomic<int32_t> m_playhead{0};
    std::atomic<bool> m_loop{false};
    std::atomic<bool> m_channelIsPlaying{true};
    std::atomic<bool> m_channelIsMuted{false};
    bool m_removeUponFinish = false;
    std::atomic<bool> m_fadeIn{true};
    std::atomic<bool> m_fadeOut{true};
    std::atomic<bool> m_reverse{false};
    std::string m_url;
    std::atomic<float> m_volume{1.0f};
    std::atomic<float> m_pan{0.0f};
    Callback m_completionBlock;
    Callback m_startLoopBlock;
    std::atomic<bool> m_hasStartLoopBlock{false};
    float m_startFromPercent = 0;
    float m_endOnPercent = 1.0f;
    float m_fadeDistanceRange = 0.05f;
};

}  // namespace tunavo
