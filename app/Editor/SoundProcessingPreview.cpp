// The editor's trim and preview: the strip's fractions (kept within 0..1) to the chain, the cut seconds and
// the labels; play, pause and stop; the 1/60-second preview timer, which holds the screen weakly; pointing
// into the ribbon; the jog wheel; pitch, fades and reverse.
#include <algorithm>
#include <cmath>

#include "app/Editor/SoundProcessingAnalytics.h"
#include "app/Editor/SoundProcessingController.h"
#include "app/Editor/SoundProcessingLabels.h"

namespace tunavo {

namespace labels = editor_labels;

void SoundProcessingController::trimFractions(float& left, float& right) const {
    left = 0;
    right = 0;
    if (m_waveformView) m_waveformView->leftPinOffset(left, right);
    // The strip keeps its pins on the waveform, so its fractions lie within 0..1; an empty waveform has no
    // width. Whatever the strip reports, nothing outside 0..1 reaches the chain, the cut seconds or a label.
    left = labels::clampFraction(left);
    right = labels::clampFraction(right);
}

// MARK: trim

void SoundProcessingController::setupSoundRange() {
    float left = 0, right = 0;
    trimFractions(left, right);
    if (m_audioPlayer) m_audioPlayer->selectPlayableChunkFrom(left, right);
    if (!m_mediaTrack) return;
    const float seconds = float(totalDuration());
    m_mediaTrack->cutFrom(int32_t(left * seconds));
    m_mediaTrack->cutTo(int32_t(right * seconds));
}

void SoundProcessingController::soundOffsetsChanged() {
    stop();
    float left = 0, right = 0;
    trimFractions(left, right);
    const int64_t seconds = totalDuration();
    if (m_leftCropBoarderLabel) m_leftCropBoarderLabel->setText(labels::borderText(left, seconds));
    if (m_rightCropBoarderLabel) m_rightCropBoarderLabel->setText(labels::borderText(right, seconds));
    m_trimLengthText = labels::trimLengthText(left, right, seconds);
    if (m_playbackTimerLabel) m_playbackTimerLabel->setText(m_trimLengthText);
    setupSoundRange();
}

// MARK: play, pause, stop

void SoundProcessingController::playSoundBody() {
    editor_analytics::logPlay();
    if (!m_audioPlayer) return;
    auto line = ribbon();
    if (line && line->isStreamIndicatorHidden()) {
        // No position chosen since the last stop: play the trim from its start (its end when reversed).
        setupSoundRange();
        line->hideStreamIndicator(false);
        if (m_audioPlayer->isReverse()) line->setStreamPercent(1);
    }
    m_audioPlayer->play();
    hidePlayPanel(true);
    hideStopPanel(false);
    firePlaybackTimer();
}

void SoundProcessingController::pauseSoundBody() {
    editor_analytics::logPause();
    invalidatePlaybackTimer();
    if (m_audioPlayer) m_audioPlayer->stop();
    hidePlayPanel(false);
    hideStopPanel(true);
    if (auto line = ribbon()) line->hideStreamIndicator(true);
    tearDownPlaybackLabelProgress();
}

void SoundProcessingController::stop() {
    if (m_audioPlayer && m_audioPlayer->playing()) m_audioPlayer->stop();
    stopPlaybackVisualizing();
}

void SoundProcessingController::stopPlaybackVisualizing() {
    hidePlayPanel(false);
    hideStopPanel(true);
    if (auto line = ribbon()) line->hideStreamIndicator(true);
    invalidatePlaybackTimer();
    tearDownPlaybackLabelProgress();
}

void SoundProcessingController::hidePlayPanel(bool hidden) {
    if (m_playButton) m_playButton->setHidden(hidden);
}

void SoundProcessingController::hideStopPanel(bool hidden) {
    if (m_pauseButton) m_pauseButton->setHidden(hidden);
}

// MARK: the preview timer

void SoundProcessingController::firePlaybackTimer() {
    invalidatePlaybackTimer();
    kit::Weak<SoundProcessingController> weak = weakSelf();
    m_playerTimer = kit::Timer::scheduled(PreviewInterval, true, [weak](kit::Timer& timer) {
        auto screen = weak.lock();
        if (!screen || screen->m_playerTimer.get() != &timer) {
            timer.invalidate();  // a late tick of a gone screen
            return;
        }
        screen->updatePlaybackIndicators();
    });
}

void SoundProcessingController::invalidatePlaybackTimer() {
    if (!m_playerTimer) return;
    m_playerTimer->invalidate();
    m_playerTimer.reset();
}

void SoundProcessingController::updatePlaybackIndicators() {
    if (!m_audioPlayer) return;
    const float percent = labels::clampFraction(m_audioPlayer->currentPercent());
    if (auto line = ribbon()) line->setStreamPercent(percent);
    updatePlayTimeLabel(percent);
    if (!m_audioPlayer->playing()) stopPlaybackVisualizing();
}

// MARK: labels

void SoundProcessingController::updatePlayTimeLabel(float fraction) {
    if (!m_mediaTrack) return;
    const int32_t elapsed =
        labels::elapsedSeconds(m_mediaTrack->croppedTime(), labels::clampFraction(fraction));
    if (m_playbackTimerLabel) m_playbackTimerLabel->setText(labels::elapsedText(elapsed));
    if (m_trackLabel)
        m_trackLabel->setText(labels::positionText(m_mediaTrack->cutFromSec(), elapsed, m_trackDuration));
}

void SoundProcessingController::tearDownPlaybackLabelProgress() {
    if (m_trackLabel) m_trackLabel->setText(labels::stoppedPositionText(m_trackDuration));
    if (m_playbackTimerLabel && !m_trimLengthText.empty()) m_playbackTimerLabel->setText(m_trimLengthText);
}

void SoundProcessingController::updatePitchLabel() {
    if (m_pitchValueLabel) m_pitchValueLabel->setText(labels::pitchText(m_currentShift));
}

void SoundProcessingController::updateTrackTitleLabels() {
    if (!m_artistLabel) return;
    if (auto text = labels::titleText(m_artistTitle, m_trackTitle)) m_artistLabel->setText(*text);
}

// MARK: pointing, the wheel, pitch, fades and reverse

void SoundProcessingController::indicatorPointedAtPercent(float percent) {
    if (!m_audioPlayer) return;
    const float at = labels::clampFraction(percent);
    const bool wasPlaying = m_audioPlayer->playing();
    if (!wasPlaying) setupSoundRange();
    m_audioPlayer->seekToPercentInSelectedChunk(at);
    if (auto line = ribbon()) {
        line->hideStreamIndicator(false);
        line->setStreamPercent(at);
    }
    if (wasPlaying) m_audioPlayer->play();
    updatePlayTimeLabel(at);
}

void SoundProcessingController::tunedToDirection(int direction, double velocity) {
    if (!(velocity >= SmallestWheelTurn) || !std::isfinite(velocity) || !m_waveformView) return;
    // One degree of turn moves a pin by a hundredth of a second of sound.
    const double distance = double(m_pixelsPerOneHundredthPartOfSec) * velocity;
    if (!std::isfinite(distance)) return;
    if (direction == 0)
        m_waveformView->dragToLeft(distance);
    else
        m_waveformView->dragToRight(distance);
}

void SoundProcessingController::setPitchShift(int shift) {
    if (shift < MinPitchShift || shift > MaxPitchShift) return;
    if (m_audioPlayer) m_audioPlayer->setPitchMutation(float(shift));
    m_currentShift = shift;
    updatePitchLabel();
}

void SoundProcessingController::toggleFadeIn() {
    editor_analytics::logToggleFadeIn();
    if (m_audioPlayer && m_fadeInSwitch) m_audioPlayer->setFadeIn(m_fadeInSwitch->isOn());
}

void SoundProcessingController::toggleFadeOut() {
    editor_analytics::logToggleFadeOut();
    if (m_audioPlayer && m_fadeOutSwitch) m_audioPlayer->setFadeOut(m_fadeOutSwitch->isOn());
}

void SoundProcessingController::reversePlayer() {
    if (m_audioPlayer && m_reverseSwitch) m_audioPlayer->setIsReverse(m_reverseSwitch->isOn());
}

}  // namespace tunavo
