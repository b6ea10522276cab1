// The editor screen's registration, set-up and teardown: outlets and actions of its interface file, the
// loading order, the waveform's limits in points, the switches, the chain, the fade-in of the strip and
// what release stops.
#include "app/Editor/SoundProcessingController.h"
#include "app/Editor/SoundProcessingControllerSaving.h"

#include <cmath>

#include "app/Shell/LocalizedText.h"
#include "app/Shell/SwipeConstraints.h"
#include "app/Views/SoundProcessingViews/WaveformGraphConfig.h"
#include "kit/base/Log.h"
#include "kit/runtime/Class.h"
#include "kit/ui/Animator.h"
#include "kit/ui/InterfaceLoader.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/Screen.h"

namespace tunavo {

namespace {

using kit::ui::InterfaceLoader;

constexpr const char* PixelsPerHundredthLine = "pixelsPerOneHundredthPartOfSec = %f";
// Turns whole seconds into hundredths for the scale worked out in viewDidLoad: a sound of 30 s has
// 3000 of them.
constexpr float HundredthsPerSecond = 100;

// A quotient that is 0 where the divisor is (an empty waveform, a sound of no length).
float quotient(float dividend, float divisor) {
    // Without the test, 0 / 0 would give NaN and any other dividend infinity, and both would
    // spread into the stretch limits of the strip.
    return divisor == 0 ? 0 : dividend / divisor;
}

}  // namespace

// Fills the class table with outlet setters keyed by name and action bodies keyed by selector. The
// strings have to match those in the interface file, so renaming a C++ method is harmless but
// changing a string breaks the wiring.
void SoundProcessingController::registerMethods(const kit::runtime::Class& cls) {
    using Self = SoundProcessingController;
    InterfaceLoader::setterOutlet<WaveformDraggerView>(cls, "waveformView", &Self::setWaveformView);
    InterfaceLoader::setterOutlet<RangeTunerView>(cls, "tunerView", &Self::setTunerView);
    InterfaceLoader::setterOutlet<SwitchView>(cls, "fadeInSwitch", &Self::setFadeInSwitch);
    InterfaceLoader::setterOutlet<SwitchView>(cls, "fadeOutSwitch", &Self::setFadeOutSwitch);
    InterfaceLoader::setterOutlet<SwitchView>(cls, "reverseSwitch", &Self::setReverseSwitch);
    InterfaceLoader::setterOutlet<kit::ui::Label>(cls, "artistLabel", &Self::setArtistLabel);
    InterfaceLoader::setterOutlet<kit::ui::Label>(cls, "trackLabel", &Self::setTrackLabel);
    InterfaceLoader::setterOutlet<kit::ui::Label>(cls, "pitchValueLabel", &Self::setPitchValueLabel);
    InterfaceLoader::setterOutlet<kit::ui::Label>(cls, "leftCropBoarderLabel",
                                                  &Self::setLeftCropBoarderLabel);
    InterfaceLoader::setterOutlet<kit::ui::Label>(cls, "rightCropBoarderLabel",
                                                  &Self::setRightCropBoarderLabel);
    InterfaceLoader::setterOutlet<kit::ui::Label>(cls, "playbackTimerLabel", &Self::setPlaybackTimerLabel);
    InterfaceLoader::setterOutlet<kit::ui::Button>(cls, "playButton", &Self::setPlayButton);
    InterfaceLoader::setterOutlet<kit::ui::Button>(cls, "pauseButton", &Self::setPauseButton);
    InterfaceLoader::setterOutlet<kit::ui::View>(cls, "headerView", &Self::setHeaderView);
    // The save button is held weakly: its superview keeps it.
    InterfaceLoader::outlet<Self, kit::ui::Button>(
        cls, "saveButton",
        [](Self& screen, const std::shared_ptr<kit::ui::Button>& button) { screen.setSaveButton(button); });

    // Adapts a member function without parameters to a table entry, so these bodies never see the
    // sender.
    auto body = [](void (Self::*run)()) { return kit::ui::bodyOf<Self>(run); };
    kit::runtime::addMethod<PlaySound>(cls, body(&Self::playSoundBody));
    kit::runtime::addMethod<PauseSound>(cls, body(&Self::pauseSoundBody));
    // No limit is applied here: at a shift of 6 this passes 7, so keeping to MinPitchShift and
    // MaxPitchShift is left to setPitchShift.
    kit::runtime::addMethod<IncPitchShifting>(
        cls, kit::ui::bodyOf<Self>([](Self& screen) { screen.setPitchShift(screen.currentShift() + 1); }));
    kit::runtime::addMethod<DecPitchShifting>(
        cls, kit::ui::bodyOf<Self>([](Self& screen) { screen.setPitchShift(screen.currentShift() - 1); }));
    kit::runtime::addMethod<PopController>(cls, body(&Self::popControllerBody));
    // Naming, rendering and saving: SoundProcessingControllerSaving.cpp.
    kit::runtime::addMethod<Save>(cls,
                                  kit::ui::bodyOf<Self>([](Self& screen) { screen.saving().saveBody(); }));
    // Wired in the interface file, but the editor offers no way to replace its source.
    kit::runtime::addMethod<PickMediaItem>(cls, [](kit::Object&, kit::Object*) {});
}

KIT_DEFINE_CLASS_WITH_METHODS(SoundProcessingController, "SoundProcessingController", &registerMethods)

SoundProcessingController::~SoundProcessingController() {
    // Works on the members directly. By now the last owner is gone and shared_from_this() would
    // throw, so nothing called from here may go through sharedSelf() or weakSelf(). Members are
    // checked because they stay null if the screen was never loaded.
    invalidatePlaybackTimer();
    if (m_audioPlayer && m_audioPlayer->playing()) m_audioPlayer->stop();
    // The views are shared and can outlive the screen, so their ways back to it are cut here.
    if (m_waveformView) m_waveformView->setDelegate({});
    if (m_tunerView) m_tunerView->setDelegate({});
    for (const auto& toggle : {m_fadeInSwitch, m_fadeOutSwitch, m_reverseSwitch})
        if (toggle) toggle->setActionBlock({});
}

// Works only while a shared_ptr owns the screen, so not from the constructor or the destructor.
std::shared_ptr<SoundProcessingController> SoundProcessingController::sharedSelf() {
    return std::static_pointer_cast<SoundProcessingController>(shared_from_this());
}

kit::Weak<SoundProcessingController> SoundProcessingController::weakSelf() {
    return sharedSelf();
}

// The 0 is a usable answer: quotient() turns it into a scale of 0, and initWaveformView treats it
// as a short sound.
int64_t SoundProcessingController::totalDuration() const {
    return m_mediaTrack ? m_mediaTrack->totalDuration() : 0;
}

std::shared_ptr<RibbonView> SoundProcessingController::ribbon() const {
    return m_waveformView ? m_waveformView->ribbonView() : nullptr;
}

// MARK: actions through the class table

void SoundProcessingController::playSound(kit::Object* sender) {
    // Takes the table entry instead of calling playSoundBody directly, so a call from code passes
    // the same hooks as a tap. The other actions below do likewise.
    kit::runtime::invoke<PlaySound>(*this, sender);
}

void SoundProcessingController::pauseSound(kit::Object* sender) {
    kit::runtime::invoke<PauseSound>(*this, sender);
}

void SoundProcessingController::incPitchShifting(kit::Object* sender) {
    kit::runtime::invoke<IncPitchShifting>(*this, sender);
}

void SoundProcessingController::decPitchShifting(kit::Object* sender) {
    kit::runtime::invoke<DecPitchShifting>(*this, sender);
}

void SoundProcessingController::popController(kit::Object* sender) {
    kit::runtime::invoke<PopController>(*this, sender);
}

void SoundProcessingController::popControllerBody() {
    // Stops the preview while the screen is still on the stack. The pop comes last because the
    // stack owns the screen, so no member should be touched after it.
    stop();
    if (auto* navigation = navigationController()) navigation->popViewControllerAnimated(true);
}

// MARK: loading

void SoundProcessingController::viewDidLoad() {
    TNVBaseViewController::viewDidLoad();
    if (interfaceLanguageIsRightToLeft() && m_headerView) swipeLeadingAndTralling(*m_headerView);
    // The strip needs its final size before it is set up.
    view()->setFrame(kit::ui::Screen::mainScreen().bounds());
    view()->layoutIfNeeded();

    initWaveformView();
    initSwitches();
    setupHeaderLabelsFont();
    initPlayer();
    updatePitchLabel();
    updateTrackTitleLabels();
    // Called by hand because the strip got its delegate only after its set-up; this handles the
    // initial trim before the user has moved anything.
    soundOffsetsChanged();

    // Read after initWaveformView, which lays out the peaks. A content width of 6000 points for 60
    // s gives 6000 / (60 * 100) = 1 point per hundredth of a second.
    float contentWidth = m_waveformView ? m_waveformView->contentWidth() : 0;
    m_pixelsPerOneHundredthPartOfSec = quotient(contentWidth, float(totalDuration()) * HundredthsPerSecond);
    kit::logf(PixelsPerHundredthLine, double(m_pixelsPerOneHundredthPartOfSec));

    if (m_tunerView) m_tunerView->setDelegate(std::static_pointer_cast<RangeTunerViewDelegate>(sharedSelf()));
    setupAudioSession();
    // Needed before a render ends: without a saver, fileRifled in the saving companion drops the
    // result.
    m_soundSaver = SoundSaver::create();
    // Also serves as the mark that the fade-in is still due, which viewWillAppear looks for.
    if (m_waveformView) m_waveformView->setAlpha(0);
}

void SoundProcessingController::viewWillAppear(bool animated) {
    TNVBaseViewController::viewWillAppear(animated);
    // Comparing with exactly 0 works because viewDidLoad sets that value. Once the strip has been
    // shown, coming back to the screen skips the animation.
    if (!m_waveformView || m_waveformView->alpha() != 0) return;
    kit::Weak<WaveformDraggerView> strip = m_waveformView;
    kit::ui::Animator::animate(FadeInDuration, FadeInDelay, kit::ui::AnimationOptionNone, [strip] {
        if (auto shown = strip.lock()) shown->setAlpha(1);
    });
}

void SoundProcessingController::initWaveformView() {
    if (!m_waveformView) return;
    const size_t peaks = m_peaksArray ? m_peaksArray->size() : 0;
    const int64_t seconds = totalDuration();
    // If peakOffset() were 2 points, 3000 peaks over 60 s would give 6000 / 60 = 100 points per
    // second, hence a widest trim of 4000 points and a narrowest of 20.
    const float pointsPerSecond =
        quotient(std::ceil(float(peaks) * WaveformGraphConfig::peakOffset()), float(seconds));
    // The comparison is strict: a sound of 40 s gets the full-screen stretch, one of 41 s is
    // limited to 40 s.
    m_waveformView->setRibbonMaxStretch(seconds < WholeWaveformBelowSeconds
                                            ? WaveformGraphConfig::fullScreenRibbonStretch()
                                            : WidestTrimSeconds * pointsPerSecond);
    m_waveformView->setRibbonMinStretch(NarrowestTrimSeconds * pointsPerSecond);
    m_waveformView->setupWaveformWithPeaks(m_peaksArray ? *m_peaksArray : std::vector<float>{});
    // Attached after the set-up, so changes made by it are not reported to the screen, whose
    // player does not exist until initPlayer runs.
    m_waveformView->setDelegate(std::static_pointer_cast<WaveformDraggerViewDelegate>(sharedSelf()));
    if (auto line = ribbon()) line->hideStreamIndicator(true);
}

void SoundProcessingController::initSwitches() {
    // Done before the action block is installed, so this reset cannot run reversePlayer while
    // there is no player.
    if (m_reverseSwitch) m_reverseSwitch->toggleOnState(false);
    kit::Weak<SoundProcessingController> weak = weakSelf();
    auto install = [&weak](const std::shared_ptr<SwitchView>& toggle,
                           void (SoundProcessingController::*run)()) {
        if (!toggle) return;
        // The screen owns the switch and the switch owns this block, so a strong capture would
        // form a cycle and the destructor would never run. The locked pointer keeps the screen
        // alive during the call.
        toggle->setActionBlock([weak, run] {
            if (auto screen = weak.lock()) ((*screen).*run)();
        });
    };
    install(m_reverseSwitch, &SoundProcessingController::reversePlayer);
    install(m_fadeInSwitch, &SoundProcessingController::toggleFadeIn);
    install(m_fadeOutSwitch, &SoundProcessingController::toggleFadeOut);
}

void SoundProcessingController::initPlayer() {
    std::string path;
    // The path stays empty if the track, its URL or the path is absent; a player is still created.
    if (m_mediaTrack && m_mediaTrack->fileURL()) path = m_mediaTrack->fileURL()->path().value_or("");
    m_audioPlayer = SoundPlayer::initWithSoundURL(path);
    // Both fades start on. initSwitches leaves the two fade switches as they were loaded, so their
    // initial state has to agree with these lines.
    m_audioPlayer->setFadeIn(true);
    m_audioPlayer->setFadeOut(true);
    m_audioPlayer->setFadeDistanceRange(FadeDistance);
    setupSoundRange();
}

}  // namespace tunavo
