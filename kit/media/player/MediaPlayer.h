// The media player for URLs: plays one item as its own stream on an audio engine output of its own (the
// clocked null output unless sound is wanted). A decoding worker thread reads the file through FFmpeg into
// a preallocated ring; the output's render side takes frames from it without locks and moves the play
// position, one atomic that a seek overwrites. At the item's end the worker posts
// AVPlayerItemDidPlayToEndTimeNotification with the item as sender, on the worker thread; an item that cannot
// be opened or decoded never plays: the worker posts AVPlayerItemFailedToPlayToEndTimeNotification (same
// sender, same thread) and the status turns Failed.
// Made, driven and released on the main thread; rate observers run on the thread that changed the rate.
// On the manual clock play time follows the clock: each advance first lets the worker fill what the advance
// will play, and the end notice due in an advance is posted before the advance returns.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "kit/base/Error.h"
#include "kit/foundation/loop/RunLoop.h"
#include "kit/media/player/MediaPlayerItem.h"
#include "kit/runtime/Object.h"

namespace kit {

class AudioEngine;

inline constexpr const char* AVPlayerItemFailedToPlayToEndTimeNotification =
    "AVPlayerItemFailedToPlayToEndTimeNotification";

class MediaPlayer final : public Object {
    KIT_OBJECT(MediaPlayer, Object)
public:
    enum class ActionAtItemEnd { Pause = 1, None = 2 };
    enum class Status { Unknown = 0, ReadyToPlay = 1, Failed = 2 };

    ~MediaPlayer() override;

    std::shared_ptr<MediaPlayerItem> currentItem() const;

    // Whether the item could be opened for playing. Waits (briefly) until the worker has tried; Unknown
    // when it has not yet.
    Status status() const;

    void play() { setRate(1.0f); }
    void pause() { setRate(0.0f); }
    // 0 or 1 (other values count as 1); observers hear a change synchronously on this thread.
    void setRate(float rate);
    float rate() const;

    // Seconds of the item played so far.
    double currentTime() const;
    // Seconds of the item; absent until the worker has opened it (or when it cannot be read).
    std::optional<double> duration() const;
    // Moves the play position; playing goes on from there. Waits (briefly) until the worker has the new
    // position's first frames, so the next render does not fall silent.
    void seekToTime(double seconds);

    ActionAtItemEnd actionAtItemEnd() const;
    void setActionAtItemEnd(ActionAtItemEnd action);

    // Called with the old and new rate; ends with the returned handle.
    using RateObserver = std::function<void(float oldRate, float newRate)>;
    [[nodiscard]] std::shared_ptr<void> addRateObserver(RateObserver observer);

    // The block runs on the main queue once per `interval` seconds of play time, with the current time,
    // until the handle is given to removeTimeObserver or the player is released.
    using TimeBlock = std::function<void(double time)>;
    std::shared_ptr<void> addPeriodicTimeObserver(double interval, TimeBlock block);
    void removeTimeObserver(const std::shared_ptr<void>& token);

    // Whether the decoding worker still runs (tests: a released player stops it).
    static int liveWorkers();

    struct State;

protected:
    explicit MediaPlayer(std::shared_ptr<MediaPlayerItem> item);  // on the main thread

private:
    struct TimeObserver;
    void scheduleTick(const std::shared_ptr<TimeObserver>& observer);
    void rescheduleTicks();
    void notifyRate(float oldRate, float newRate);

    std::shared_ptr<MediaPlayerItem> m_item;
    std::shared_ptr<State> m_state;
    std::shared_ptr<AudioEngine> m_engine;
    std::shared_ptr<void> m_channel;
    std::shared_ptr<void> m_advanceObserver;
    std::vector<std::shared_ptr<TimeObserver>> m_timeObservers;
};

}  // namespace kit
