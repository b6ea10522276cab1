/*
 * Decides what follows the end of a sound: a seek back to zero while mode 1 has plays left,
 * otherwise a stop, after which the delegate is asked for the next row unless the mode is 1.
 */
#include "app/Browsing/TNVRepeatModeRelay.h"

#include "app/Browsing/TNVAudioPlayer.h"
#include "kit/base/Thread.h"

namespace tunavo {

KIT_DEFINE_CLASS(TNVRepeatModeRelay, "TNVRepeatModeRelay")

void TNVRepeatModeRelay::setRepeatMode(int32_t mode) {
    KIT_ASSERT_MAIN_THREAD();
    if (mode == m_repeatMode) return;
    m_repeatMode = mode;
    if (auto delegate = m_delegate.lock()) delegate->switchedRepeatMode(*this);
}

void TNVRepeatModeRelay::soundPlayed(TNVAudioPlayer& player) {
    KIT_ASSERT_MAIN_THREAD();
    if (m_repeatMode == RepeatOne) {
        // Counts finished plays: the 998th end still seeks back, the 999th resets the counter and
        // stops.
        m_repeatCounter += 1;
        if (m_repeatCounter < MaxPlaysInARow) {
            player.seekToTime(0);
            return;
        }
        m_repeatCounter = 0;
        player.stoppedByRepeatRelay();
        return;
    }
    player.stoppedByRepeatRelay();
    if (auto delegate = m_delegate.lock()) delegate->playNextTrack();
}

}  // namespace tunavo
