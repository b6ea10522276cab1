// The ringtone editor screen. The source screen hands it the peaks and the track description of a prepared
// sound and pushes it; the screen previews the sound through the processing chain (trim, pitch in whole
// semitones from -6 to +6, fades, reverse) while the user trims on the scrolling waveform with the two
// pins, the ribbon and the jog wheel, and shows the trim, the elapsed time and the pitch in its labels.
//
// The code is split by concern: set-up and teardown (SoundProcessingController.cpp), the audio session
// (SoundProcessingAudioSession.cpp), the trim and the preview (SoundProcessingPreview.cpp), the label texts
// (SoundProcessingLabels.h) and the analytics events (SoundProcessingAnalytics.h). Fractions coming from the
// strip are kept within 0..1 and NaN-free before they reach the chain, the cut seconds or a label (an
// empty waveform has no width).
// Timers and animations hold the screen weakly; a late tick finds nothing to do.
// Registered as "SoundProcessingController"; owned by the navigation stack; main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Editor/SwitchView.h"
#include "app/Shell/TNVBaseViewController.h"
#include "app/SoundProcessingUtils/MediaTrack.h"
#include "app/SoundProcessingUtils/SoundPlayer.h"
#include "app/SoundProcessingUtils/SoundSaver.h"
#include "app/Views/SoundProcessingViews/RangeTunerView.h"
#include "app/Views/SoundProcessingViews/WaveformDraggerView.h"
#include "kit/foundation/loop/RunLoop.h"
#include "kit/runtime/Hookable.h"
#include "kit/ui/Action.h"
#include "kit/ui/Button.h"
#include "kit/ui/Label.h"

namespace tunavo {

class SoundProcessingSaving;

class SoundProcessingController : public TNVBaseViewController,
                                  public WaveformDraggerViewDelegate,
                                  public RangeTunerViewDelegate {
    KIT_OBJECT(SoundProcessingController, TNVBaseViewController)
public:
    static constexpr const char* ClassName = "SoundProcessingController";
    static constexpr int MinPitchShift = -6;
    static constexpr int MaxPitchShift = 6;
    static constexpr double PreviewInterval = 1.0 / 60;
    static constexpr double FadeInDelay = 0.3;
    static constexpr double FadeInDuration = 0.3;
    static constexpr float FadeDistance = 0.05f;
    // Below this many seconds the whole waveform fits between the pins.
    static constexpr int64_t WholeWaveformBelowSeconds = 41;
    static constexpr float WidestTrimSeconds = 40;
    static constexpr float NarrowestTrimSeconds = 0.2f;
    // Jog-wheel turns below this many degrees are ignored.
    static constexpr double SmallestWheelTurn = 0.3;

    // The screen's actions, hookable by selector.
    using PlaySound = kit::ui::ActionOp<"playSound:">;
    using PauseSound = kit::ui::ActionOp<"pauseSound:">;
    using IncPitchShifting = kit::ui::ActionOp<"incPitchShifting:">;
    using DecPitchShifting = kit::ui::ActionOp<"decPitchShifting:">;
    using PopController = kit::ui::ActionOp<"popController:">;
    using Save = kit::ui::ActionOp<"save:">;
    using PickMediaItem = kit::ui::ActionOp<"pickMediaItem">;

    ~SoundProcessingController() override;

    // Inputs, set by the source screen before the push.
    const std::shared_ptr<std::vector<float>>& peaksArray() const { return m_peaksArray; }
    void setPeaksArray(std::shared_ptr<std::vector<float>> peaks) { m_peaksArray = std::move(peaks); }
    const std::shared_ptr<MediaTrack>& mediaTrack() const { return m_mediaTrack; }
    void setMediaTrack(std::shared_ptr<MediaTrack> track) { m_mediaTrack = std::move(track); }
    const std::optional<std::string>& trackTitle() const { return m_trackTitle; }
    void setTrackTitle(std::optional<std::string> title) { m_trackTitle = std::move(title); }
    const std::optional<std::string>& artistTitle() const { return m_artistTitle; }
    void setArtistTitle(std::optional<std::string> artist) { m_artistTitle = std::move(artist); }
    int64_t trackDuration() const { return m_trackDuration; }
    void setTrackDuration(int64_t seconds) { m_trackDuration = seconds; }

    // Screen lifecycle.
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    // Actions (through the class table, so hooks see them).
    void playSound(kit::Object* sender = nullptr);
    void pauseSound(kit::Object* sender = nullptr);
    void incPitchShifting(kit::Object* sender = nullptr);
    void decPitchShifting(kit::Object* sender = nullptr);
    void popController(kit::Object* sender = nullptr);

    // WaveformDraggerViewDelegate.
    void soundOffsetsChanged() override;
    void indicatorPointedAtPercent(float percent) override;
    // RangeTunerViewDelegate: velocity in degrees of turn; direction 0 is clockwise.
    void tunedToDirection(int direction, double velocity) override;

    // Set-up.
    void setupAudioSession();
    void initPlayer();
    void setupHeaderLabelsFont() {}
    void initWaveformView();
    void initSwitches();

    // Trim and preview.
    void setupSoundRange();
    void stop();
    void hidePlayPanel(bool hidden);
    void hideStopPanel(bool hidden);
    void firePlaybackTimer();
    void invalidatePlaybackTimer();
    void stopPlaybackVisualizing();
    void updatePlaybackIndicators();
    void updatePlayTimeLabel(float fraction);
    void tearDownPlaybackLabelProgress();
    void updatePitchLabel();
    void updateTrackTitleLabels();
    void setPitchShift(int shift);
    void toggleFadeIn();
    void toggleFadeOut();
    void reversePlayer();

    // The strip's trim as fractions of the whole source, each within 0..1 (NaN counts as 0).
    void trimFractions(float& left, float& right) const;

    // Outlets.
    std::shared_ptr<WaveformDraggerView> waveformView() const { return m_waveformView; }
    void setWaveformView(std::shared_ptr<WaveformDraggerView> view) { m_waveformView = std::move(view); }
    std::shared_ptr<RangeTunerView> tunerView() const { return m_tunerView; }
    void setTunerView(std::shared_ptr<RangeTunerView> view) { m_tunerView = std::move(view); }
    std::shared_ptr<SwitchView> fadeInSwitch() const { return m_fadeInSwitch; }
    void setFadeInSwitch(std::shared_ptr<SwitchView> view) { m_fadeInSwitch = std::move(view); }
    std::shared_ptr<SwitchView> fadeOutSwitch() const { return m_fadeOutSwitch; }
    void setFadeOutSwitch(std::shared_ptr<SwitchView> view) { m_fadeOutSwitch = std::move(view); }
    std::shared_ptr<SwitchView> reverseSwitch() const { return m_reverseSwitch; }
    void setReverseSwitch(std::shared_ptr<SwitchView> view) { m_reverseSwitch = std::move(view); }
    std::shared_ptr<kit::ui::Label> artistLabel() const { return m_artistLabel; }
    void setArtistLabel(std::shared_ptr<kit::ui::Label> label) { m_artistLabel = std::move(label); }
    std::shared_ptr<kit::ui::Label> trackLabel() const { return m_trackLabel; }
    void setTrackLabel(std::shared_ptr<kit::ui::Label> label) { m_trackLabel = std::move(label); }
    std::shared_ptr<kit::ui::Label> pitchValueLabel() const { return m_pitchValueLabel; }
    void setPitchValueLabel(std::shared_ptr<kit::ui::Label> label) { m_pitchValueLabel = std::move(label); }
    std::shared_ptr<kit::ui::Label> leftCropBoarderLabel() const { return m_leftCropBoarderLabel; }
    void setLeftCropBoarderLabel(std::shared_ptr<kit::ui::Label> l) { m_leftCropBoarderLabel = std::move(l); }
    std::shared_ptr<kit::ui::Label> rightCropBoarderLabel() const { return m_rightCropBoarderLabel; }
    void setRightCropBoarderLabel(std::shared_ptr<kit::ui::Label> l) {
        m_rightCropBoarderLabel = std::move(l);
    }
    std::shared_ptr<kit::ui::Label> playbackTimerLabel() const { return m_playbackTimerLabel; }
    void setPlaybackTimerLabel(std::shared_ptr<kit::ui::Label> l) { m_playbackTimerLabel = std::move(l); }
    std::shared_ptr<kit::ui::Button> playButton() const { return m_playButton; }
    void setPlayButton(std::shared_ptr<kit::ui::Button> button) { m_playButton = std::move(button); }
    std::shared_ptr<kit::ui::Button> pauseButton() const { return m_pauseButton; }
    void setPauseButton(std::shared_ptr<kit::ui::Button> button) { m_pauseButton = std::move(button); }
    std::shared_ptr<kit::ui::Button> saveButton() const { return m_saveButton.lock(); }
    void setSaveButton(kit::Weak<kit::ui::Button> button) { m_saveButton = std::move(button); }
    std::shared_ptr<kit::ui::View> headerView() const { return m_headerView; }
    void setHeaderView(std::shared_ptr<kit::ui::View> view) { m_headerView = std::move(view); }

    // Own state.
    const std::shared_ptr<SoundPlayer>& audioPlayer() const { return m_audioPlayer; }
    const std::shared_ptr<kit::Timer>& playerTimer() const { return m_playerTimer; }
    int currentShift() const { return m_currentShift; }
    float pixelsPerOneHundredthPartOfSec() const { return m_pixelsPerOneHundredthPartOfSec; }
    const std::shared_ptr<SoundSaver>& soundSaver() const { return m_soundSaver; }

    // Naming, rendering, saving and sharing (SoundProcessingControllerSaving.cpp and
    // SoundProcessingControllerSharing.cpp): a companion made on first use answers the name dialog, the
    // render, the saved-item dialog and the share screen for the editor.
    void save(kit::Object* sender = nullptr);
    SoundProcessingSaving& saving();

protected:
    SoundProcessingController() = default;

private:
    static void registerMethods(const kit::runtime::Class& cls);
    // The bodies of the actions, which the class table holds.
    void playSoundBody();
    void pauseSoundBody();
    void popControllerBody();
    std::shared_ptr<RibbonView> ribbon() const;
    std::shared_ptr<SoundProcessingController> sharedSelf();
    kit::Weak<SoundProcessingController> weakSelf();
    // The source's length in whole seconds, as the track description gives it (0 without one).
    int64_t totalDuration() const;

    std::shared_ptr<std::vector<float>> m_peaksArray;
    std::shared_ptr<MediaTrack> m_mediaTrack;
    std::optional<std::string> m_trackTitle;
    std::optional<std::string> m_artistTitle;
    int64_t m_trackDuration = 0;

    std::shared_ptr<WaveformDraggerView> m_waveformView;
    std::shared_ptr<RangeTunerView> m_tunerView;
    std::shared_ptr<SwitchView> m_fadeInSwitch;
    std::shared_ptr<SwitchView> m_fadeOutSwitch;
    std::shared_ptr<SwitchView> m_reverseSwitch;
    std::shared_ptr<kit::ui::Label> m_artistLabel;
    std::shared_ptr<kit::ui::Label> m_trackLabel;
    std::shared_ptr<kit::ui::Label> m_pitchValueLabel;
    std::shared_ptr<kit::ui::Label> m_leftCropBoarderLabel;
    std::shared_ptr<kit::ui::Label> m_rightCropBoarderLabel;
    std::shared_ptr<kit::ui::Label> m_playbackTimerLabel;
    std::shared_ptr<kit::ui::Button> m_playButton;
    std::shared_ptr<kit::ui::Button> m_pauseButton;
    kit::Weak<kit::ui::Button> m_saveButton;
    std::shared_ptr<kit::ui::View> m_headerView;

    std::shared_ptr<SoundPlayer> m_audioPlayer;
    std::shared_ptr<kit::Timer> m_playerTimer;
    int m_currentShift = 0;
    float m_pixelsPerOneHundredthPartOfSec = 0;
    std::shared_ptr<SoundSaver> m_soundSaver;
    // The trim-length text shown while stopped, as the last trim change wrote it.
    std::string m_trimLengthText;
    // The naming, saving and sharing companion (SoundProcessingControllerSaving.cpp).
    std::shared_ptr<SoundProcessingSaving> m_saving;
};

}  // namespace tunavo
