/*
 * Wraps a URL player that is built on creation, dropped by stop() and built again by the next
 * play(). Rate changes become playerStarted or playerStopped, the end of the item goes to the
 * repeat relay, and a failed item goes through itemFailed. The rate, end and background observers
 * hold this object weakly, so they do not keep it alive. Whether m_audioPlayer is null tells a
 * stopped player from a built one.
 */
#include "app/Browsing/TNVAudioPlayer.h"

#include "app/Browsing/TNVRepeatModeRelay.h"
#include "kit/base/Log.h"
#include "kit/base/Thread.h"
#include "kit/foundation/loop/NotificationCenter.h"
#include "kit/foundation/loop/Queues.h"

namespace tunavo {

namespace {
constexpr double TickInterval = 1.0;
}

KIT_DEFINE_CLASS(TNVAudioPlayer, "TNVAudioPlayer")

TNVAudioPlayer::TNVAudioPlayer(kit::Url soundURL, kit::Weak<TNVAudioPlayerDelegate> delegate)
    : m_soundURL(std::move(soundURL)), m_delegate(std::move(delegate)) {
    KIT_ASSERT_MAIN_THREAD();
}

// The observers need a weak pointer to this object, and shared_from_this() cannot supply one
// inside the constructor.
void TNVAudioPlayer::didCreate() {
    initPlayer();
    std::weak_ptr<TNVAudioPlayer> weak = std::static_pointer_cast<TNVAudioPlayer>(shared_from_this());
    m_backgroundSubscription = kit::NotificationCenter::defaultCenter().addObserver(
        kit::UIApplicationDidEnterBackgroundNotification, nullptr, [weak](const kit::Notification&) {
            if (auto self = weak.lock()) self->applicationDidEnterBackground();
        });
}

TNVAudioPlayer::~TNVAudioPlayer() {
    m_backgroundSubscription.reset();
    m_endSubscriptions.clear();
    stop();
}

void TNVAudioPlayer::initPlayer() {
    auto item = kit::MediaPlayerItem::create(m_soundURL);
    m_audioPlayer = kit::MediaPlayer::create(item);
    if (auto delegate = m_delegate.lock()) {
        if (auto block = delegate->periodicTimeObserverCallback()) {
            m_periodicTimeObserver = m_audioPlayer->addPeriodicTimeObserver(TickInterval, std::move(block));
        }
    }
    std::weak_ptr<TNVAudioPlayer> weak = std::static_pointer_cast<TNVAudioPlayer>(shared_from_this());
    m_rateObservation = m_audioPlayer->addRateObserver([weak](float oldRate, float newRate) {
        if (auto self = weak.lock()) self->rateChanged(oldRate, newRate);
    });
    // The URL player takes no action of its own at the end, which leaves the choice to the relay.
    m_audioPlayer->setActionAtItemEnd(kit::MediaPlayer::ActionAtItemEnd::None);
    // The URL player tells the end on its worker; the relay and the screens act on the main thread, and
    // only for the item this player still plays.
    std::weak_ptr<kit::MediaPlayerItem> weakItem = item;
    m_endSubscriptions.push_back(kit::NotificationCenter::defaultCenter().addObserver(
        kit::AVPlayerItemDidPlayToEndTimeNotification, item.get(),
        [weak, weakItem](const kit::Notification&) {
            kit::MainQueue::async([weak, weakItem] {
                auto self = weak.lock();
                auto ended = weakItem.lock();
                // Tested here on the main queue, because stop() or a release can come between the
                // notification and this block. After a rebuild the older subscriptions remain, and
                // this comparison drops what they report.
                if (!self || !ended || !self->m_audioPlayer || self->m_audioPlayer->currentItem() != ended)
                    return;
                self->playerItemDidReachEnd();
            });
        }));
    // Told when the file turns out unplayable after play() stopped waiting for it.
    m_endSubscriptions.push_back(kit::NotificationCenter::defaultCenter().addObserver(
        kit::AVPlayerItemFailedToPlayToEndTimeNotification, item.get(),
        [weak, weakItem](const kit::Notification&) {
            kit::MainQueue::async([weak, weakItem] {
                auto self = weak.lock();
                auto failed = weakItem.lock();
                if (!self || !failed || !self->m_audioPlayer || self->m_audioPlayer->currentItem() != failed)
                    return;
                self->itemFailed();
            });
        }));
}

void TNVAudioPlayer::itemFailed() {
    // The delegate may release this player from its callbacks.
    auto keepAlive = shared_from_this();
    kit::logf("TNVAudioPlayer: cannot play %s: it is not a playable sound file",
              m_soundURL.path().value_or(m_soundURL.absoluteString()).c_str());
    // Read before stop(), which drops the player and makes isPlaying() false. The delegate hears
    // playerStopped just when the sound was running.
    const bool wasPlaying = isPlaying();
    stop();
    m_paused = false;
    // Locked once, so the delegate stays alive through both calls.
    auto delegate = m_delegate.lock();
    if (!delegate) return;
    if (wasPlaying) delegate->playerStopped(*this);
    delegate->playerFailed(*this);
}

void TNVAudioPlayer::rateChanged(float oldRate, float newRate) {
    if (oldRate == newRate) return;
    auto delegate = m_delegate.lock();
    if (!delegate) return;
    // The player's present rate decides, not newRate: after a change from 0 to 1 that still holds,
    // the delegate hears playerStarted.
    if (isPlaying())
        delegate->playerStarted(*this);
    else
        delegate->playerStopped(*this);
}

void TNVAudioPlayer::applicationDidEnterBackground() {
    // pause() sets the paused flag even when no player is built.
    if (!isPaused()) pause();
}

void TNVAudioPlayer::setRepeatRelay(std::shared_ptr<TNVRepeatModeRelay> relay) {
    if (relay == m_repeatRelay) return;
    m_repeatRelay = std::move(relay);
    if (m_repeatRelay) m_repeatRelay->tuneForNewPlayer();
}

void TNVAudioPlayer::playerItemDidReachEnd() {
    performRepeatModeActionOnStop();
}

void TNVAudioPlayer::performRepeatModeActionOnStop() {
    if (m_paused || !m_repeatRelay) return;
    // The local copy keeps the relay alive if soundPlayed leads to another relay being attached.
    auto keepAlive = m_repeatRelay;
    keepAlive->soundPlayed(*this);
}

void TNVAudioPlayer::play() {
    KIT_ASSERT_MAIN_THREAD();
    if (!m_audioPlayer) initPlayer();
    // A failure already known is reported before anything starts; one found later arrives by
    // notification. Either way itemFailed drops the player, so the next play() builds a new one
    // and tries the file again.
    if (m_audioPlayer->status() == kit::MediaPlayer::Status::Failed) {
        itemFailed();
        return;
    }
    m_audioPlayer->play();
    m_paused = false;
}

void TNVAudioPlayer::pause() {
    KIT_ASSERT_MAIN_THREAD();
    // Set before the URL player pauses, so the flag is already true when the rate change reaches
    // the delegate.
    m_paused = true;
    if (m_audioPlayer) m_audioPlayer->pause();
}

// The time observer is removed while its player still exists. The rate observation ends before
// pause(), so this pause does not reach rateChanged; callers that want the delegate told do so
// themselves.
void TNVAudioPlayer::stop() {
    if (!m_audioPlayer) return;
    if (m_periodicTimeObserver) m_audioPlayer->removeTimeObserver(m_periodicTimeObserver);
    m_rateObservation.reset();
    m_periodicTimeObserver.reset();
    m_audioPlayer->pause();
    m_audioPlayer.reset();
}

bool TNVAudioPlayer::isPlaying() const {
    // Any rate other than exactly 1 counts as not playing.
    return m_audioPlayer && m_audioPlayer->rate() == 1.0f;
}

void TNVAudioPlayer::seekToTime(double seconds) {
    // While stopped the request is dropped, and a player built later does not get the position.
    if (m_audioPlayer) m_audioPlayer->seekToTime(seconds);
}

void TNVAudioPlayer::stoppedByRepeatRelay() {
    stop();
    if (auto delegate = m_delegate.lock()) delegate->playerStopped(*this);
}

}  // namespace tunavo
