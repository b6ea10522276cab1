// The repeat mode of a player screen: at the end of a sound either go on to the next row (mode 0, and every
// value but 1) or play the same sound again, at most 999 plays in a row. Owned by its screen for the
// screen's life and handed to every player the screen makes; main thread (the player delivers the end of a
// sound there).
#pragma once

#include <cstdint>
#include <memory>

#include "kit/base/Weak.h"
#include "kit/runtime/Object.h"

namespace tunavo {

class TNVAudioPlayer;
class TNVRepeatModeRelay;

class TNVRepeatModeRelayDelegate {
public:
    virtual ~TNVRepeatModeRelayDelegate() = default;
    // Mode 0: a sound ended and its player has been stopped.
    virtual void playNextTrack() = 0;
    // The mode changed.
    virtual void switchedRepeatMode(TNVRepeatModeRelay& relay) = 0;
};

class TNVRepeatModeRelay : public kit::Object {
    KIT_OBJECT(TNVRepeatModeRelay, kit::Object)
public:
    static constexpr int32_t RepeatNext = 0;
    static constexpr int32_t RepeatOne = 1;
    // The plays of one sound in a row in mode 1, the first included.
    static constexpr int32_t MaxPlaysInARow = 999;

    // Stores a different mode and tells the delegate; the same mode does nothing. The counter stays.
    void setRepeatMode(int32_t mode);
    int32_t repeatMode() const { return m_repeatMode; }
    int32_t repeatCounter() const { return m_repeatCounter; }
    // The player's sound reached its end: seek it back, or stop it (and ask for the next sound in mode 0).
    void soundPlayed(TNVAudioPlayer& player);
    void tuneForNewPlayer() { m_repeatCounter = 0; }

    kit::Weak<TNVRepeatModeRelayDelegate> delegate() const { return m_delegate; }
    void setDelegate(kit::Weak<TNVRepeatModeRelayDelegate> delegate) { m_delegate = std::move(delegate); }

protected:
    TNVRepeatModeRelay() = default;

private:
    kit::Weak<TNVRepeatModeRelayDelegate> m_delegate;
    int32_t m_repeatMode = RepeatNext;
    int32_t m_repeatCounter = 0;
};

}  // namespace tunavo
