// Plays one sound file through the URL player with a one-second tick, a paused flag that tells a pause by
// the user from a stop, and the repeat relay that decides what the end of the sound brings. A screen makes a
// new one for every sound it plays and owns it; main thread. The end of a sound is handed to the main queue
// before the relay acts, and an end that belongs to an item this player no longer plays is ignored. A file
// that cannot be played (missing, damaged, not a sound) never counts as playing: the player stops, stays
// idle and tells its delegate.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "kit/base/Weak.h"
#include "kit/foundation/loop/Subscription.h"
#include "kit/foundation/system/Url.h"
#include "kit/media/player/MediaPlayer.h"
#include "kit/runtime/Object.h"

namespace tunavo {

class TNVAudioPlayer;
class TNVRepeatModeRelay;

class TNVAudioPlayerDelegate {
public:
    virtual ~TNVAudioPlayerDelegate() = default;
    // The block run once a second of play time (with the current time) while the built player exists;
    // asked each time a player is built.
    virtual std::function<void(double time)> periodicTimeObserverCallback() = 0;
    virtual void playerStopped(TNVAudioPlayer& player) = 0;
    virtual void playerStarted(TNVAudioPlayer& player) = 0;
    // The file cannot be played: the player has stopped (a delegate that heard playerStarted has heard
    // playerStopped first) and stays idle until play() tries again. Optional.
    virtual void playerFailed(TNVAudioPlayer&) {}
};

class TNVAudioPlayer : public kit::Object {
    KIT_OBJECT(TNVAudioPlayer, kit::Object)
public:
    ~TNVAudioPlayer() override;

    // Starts the sound, unless its file turns out not to be playable (then playerFailed, nothing plays).
    void play();
    void pause();
    // Drops the built player without a callback; harmless when already stopped.
    void stop();
    bool isPlaying() const;
    bool isPaused() const { return m_paused; }
    void seekToTime(double seconds);
    // stop, then playerStopped.
    void stoppedByRepeatRelay();

    // Attaching another relay resets its counter; the same one again does nothing.
    void setRepeatRelay(std::shared_ptr<TNVRepeatModeRelay> relay);
    std::shared_ptr<TNVRepeatModeRelay> repeatRelay() const { return m_repeatRelay; }

    void applicationDidEnterBackground();
    void playerItemDidReachEnd();
    // Asks the relay unless paused.
    void performRepeatModeActionOnStop();

    const kit::Url& soundURL() const { return m_soundURL; }
    // The built URL player; null while stopped.
    std::shared_ptr<kit::MediaPlayer> audioPlayer() const { return m_audioPlayer; }
    kit::Weak<TNVAudioPlayerDelegate> delegate() const { return m_delegate; }
    void setDelegate(kit::Weak<TNVAudioPlayerDelegate> delegate) { m_delegate = std::move(delegate); }

protected:
    // initWithURL:delegate: ready and silent; start it with play(). On the main thread.
    TNVAudioPlayer(kit::Url soundURL, kit::Weak<TNVAudioPlayerDelegate> delegate);
    void didCreate();  // the player, and the background notification

private:
    void initPlayer();
    void rateChanged(float oldRate, float newRate);
    void itemFailed();

    kit::Url m_soundURL;
    kit::Weak<TNVAudioPlayerDelegate> m_delegate;
    std::shared_ptr<kit::MediaPlayer> m_audioPlayer;
    std::shared_ptr<void> m_periodicTimeObserver;
    std::shared_ptr<void> m_rateObservation;
    bool m_paused = false;
    std::shared_ptr<TNVRepeatModeRelay> m_repeatRelay;
    kit::Subscription m_backgroundSubscription;
    // One per built player; all end with this object.
    std::vector<kit::Subscription> m_endSubscriptions;
};

}  // namespace tunavo
