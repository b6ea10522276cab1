// The source screen's registration, the library source, the import and analysis with their progress
// captions, the checks, the hand-over to the editor and the teardown.
#include "app/Editor/SelectSoundSourceViewController.h"

#include <utility>

#include "app/Editor/SoundProcessingController.h"
#include "app/Shell/LocalizedText.h"
#include "app/Shell/SwipeConstraints.h"
#include "app/Shell/TNVAlertDialogMaker.h"
#include "app/Shell/TNVProgressBar.h"
#include "app/Statistics/StatisticActions.h"
#include "app/Statistics/StatisticCenter.h"
#include "app/Statistics/StatisticEvents.h"
#include "app/Statistics/StatisticScreens.h"
#include "kit/base/Log.h"
#include "kit/foundation/loop/Queues.h"
#include "kit/media/library/URLAsset.h"
#include "kit/runtime/Class.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/Application.h"
#include "kit/ui/InterfaceLoader.h"
#include "kit/ui/NavigationController.h"

namespace tunavo {

namespace {

// These strings are lookup keys as well as wording: each passes through localizedText before it is
// shown, so editing one changes which translation is looked up.
constexpr const char* ImportingSoundKey = "Importing Sound";
constexpr const char* ProcessingSoundKey = "Processing Sound";
constexpr const char* VoiceRecordKey = "Voice record";
constexpr const char* SampleRateTitleKey = "Try another track";
constexpr const char* SampleRateMessageKey = "Please choose audio track with sample rate over 22 kHZ.";
constexpr const char* TooShortTitleKey = "Track is too short";
constexpr const char* TooShortMessageKey = "Please choose audio track with length over 4 seconds.";
constexpr const char* IdleRecordTime = "00:00";

// A plain alert of localised texts with one button and no delegate.
void showPlainAlert(const char* titleKey, const char* messageKey) {
    // The delegate is an empty weak reference and the list of further buttons is empty, so the one
    // button only dismisses the alert and nothing reports back to the screen.
    auto alert = kit::ui::AlertView::create(
        localizedText(titleKey), localizedText(messageKey), kit::Weak<kit::ui::AlertViewDelegate>{},
        localizedText(SelectSoundSourceViewController::OkKey), std::vector<std::string>{});
    TNVAlertDialogMaker::performShowInMainThread(alert);
}

}  // namespace

// Fills the class table in two parts. The outlet names must match those used in the interface
// description, and each action is bound to its private Body method, which the public method of the
// same action reaches through invoke.
void SelectSoundSourceViewController::registerMethods(const kit::runtime::Class& cls) {
    using Self = SelectSoundSourceViewController;
    using kit::ui::InterfaceLoader;
    InterfaceLoader::setterOutlet<kit::ui::Button>(cls, "recordButton", &Self::setRecordButton);
    InterfaceLoader::setterOutlet<kit::ui::Button>(cls, "stopButton", &Self::setStopButton);
    InterfaceLoader::setterOutlet<kit::ui::Button>(cls, "libraryButton", &Self::setLibraryButton);
    InterfaceLoader::setterOutlet<kit::ui::Button>(cls, "backButton", &Self::setBackButton);
    InterfaceLoader::setterOutlet<kit::ui::Label>(cls, "recordTimeLabel", &Self::setRecordTimeLabel);
    InterfaceLoader::setterOutlet<kit::ui::View>(cls, "headerView", &Self::setHeaderView);

    // Wraps a member function taking no arguments as an action body, so the sender given to the
    // public methods is not passed on to the Body methods.
    auto body = [](void (Self::*run)()) { return kit::ui::bodyOf<Self>(run); };
    kit::runtime::addMethod<ChooseSourceFromLibrary>(cls, body(&Self::chooseSourceFromLibraryBody));
    kit::runtime::addMethod<ChooseVoiceRecord>(cls, body(&Self::chooseVoiceRecordBody));
    kit::runtime::addMethod<StopButtonPressed>(cls, body(&Self::stopButtonPressedBody));
    kit::runtime::addMethod<StopRecord>(cls, body(&Self::stopRecordBody));
    kit::runtime::addMethod<PopController>(cls, body(&Self::popControllerBody));
}

KIT_DEFINE_CLASS_WITH_METHODS(SelectSoundSourceViewController, "SelectSoundSourceViewController",
                              &registerMethods)

SelectSoundSourceViewController::~SelectSoundSourceViewController() {
    // The cleanup must not use sharedSelf(), because no shared owner is left once the destructor
    // runs; stopTimerAndRecorder only touches members and the shared overlay.
    stopTimerAndRecorder();
}

std::shared_ptr<SelectSoundSourceViewController> SelectSoundSourceViewController::sharedSelf() {
    // Requires that the screen is already owned by a shared_ptr, so it cannot be used in a
    // constructor or destructor.
    return std::static_pointer_cast<SelectSoundSourceViewController>(shared_from_this());
}

// MARK: actions through the class table

void SelectSoundSourceViewController::chooseSourceFromLibrary(kit::Object* sender) {
    // Goes through the class table instead of calling chooseSourceFromLibraryBody directly; a
    // direct call would bypass a replacement installed in the table. The four actions below follow
    // the same pattern.
    kit::runtime::invoke<ChooseSourceFromLibrary>(*this, sender);
}
void SelectSoundSourceViewController::chooseVoiceRecord(kit::Object* sender) {
    kit::runtime::invoke<ChooseVoiceRecord>(*this, sender);
}
void SelectSoundSourceViewController::stopButtonPressed(kit::Object* sender) {
    kit::runtime::invoke<StopButtonPressed>(*this, sender);
}
void SelectSoundSourceViewController::stopRecord(kit::Object* sender) {
    kit::runtime::invoke<StopRecord>(*this, sender);
}
void SelectSoundSourceViewController::popController(kit::Object* sender) {
    kit::runtime::invoke<PopController>(*this, sender);
}

// MARK: teardown and loading

void SelectSoundSourceViewController::stopTimerAndRecorder() {
    // The delegate is cleared before stop(), so ending the recording here cannot report a finished
    // clip to a screen that is being left.
    if (m_recorder) {
        m_recorder->setDelegate({});
        if (m_recorder->isRecording()) m_recorder->stop();
    }
    // The timer is invalidated before the reference is dropped, since releasing the pointer alone
    // need not stop a timer that a run loop still holds. Both members may be null, so repeated
    // calls are harmless.
    if (m_recordTimer) m_recordTimer->invalidate();
    m_recordTimer.reset();
    if (m_converter) m_converter->setDelegate({});
    // No report of the silenced converter will hide the overlay raised for it.
    hideProgress();
}

void SelectSoundSourceViewController::chooseSourceFromLibraryUIHidden(bool hidden) {
    if (m_libraryButton) m_libraryButton->setHidden(hidden);
}

void SelectSoundSourceViewController::viewDidLoad() {
    TNVBaseViewController::viewDidLoad();
    // The header is adjusted only for right-to-left languages, and only here, after the base class
    // has loaded, when the outlets can be expected to be connected.
    if (interfaceLanguageIsRightToLeft() && m_headerView) swipeLeadingAndTralling(*m_headerView);
    if (m_recordTimeLabel) m_recordTimeLabel->setText(IdleRecordTime);
}

void SelectSoundSourceViewController::popControllerBody() {
    // Recording, timer and converter reports are silenced before the pop starts, so none of them
    // can act on the screen while it animates away.
    stopTimerAndRecorder();
    // Touches are switched off so that a second tap during the pop animation cannot pop another
    // screen or start a new source.
    for (const auto& button : {m_backButton, m_recordButton, m_libraryButton})
        if (button) button->setUserInteractionEnabled(false);
    if (auto* navigation = navigationController()) navigation->popViewControllerAnimated(true);
}

// MARK: the library source

void SelectSoundSourceViewController::chooseSourceFromLibraryBody() {
    // Ignores the tap while a recording runs or is being started, so the two sources can never be
    // in progress together through this path.
    if ((m_recorder && m_recorder->isRecording()) || m_recordInAction) return;
    // Back and record are blocked while the picker is up. pickerDidCancel and
    // pickerDidPickMediaItem undo this, so a new way of closing the picker must do the same.
    if (m_backButton) m_backButton->setEnabled(false);
    if (m_recordButton) m_recordButton->setUserInteractionEnabled(false);
    m_libraryChooseInAction = true;
    presentMediaPickerController();
    StatisticCenter::logScreen(StatisticScreens::kRingtoneMakerScreen(), StatisticActions::kButtonTap(),
                               StatisticEvents::kRingtoneMakerChooseFromLibrary());
}

void SelectSoundSourceViewController::presentMediaPickerController() {
    m_mediaPicker = TNVMediaPicker::create();
    // A fresh picker is made for each choice, and its delegate is set before it is presented so
    // that no answer can be missed.
    m_mediaPicker->setDelegate(sharedSelf());
    m_mediaPicker->presentPicker();
}

void SelectSoundSourceViewController::pickerDidPickMediaItem(
    const std::shared_ptr<kit::MediaItemCollection>& collection) {
    // The picker is taken down and detached first, before an alert or the progress overlay is
    // raised for the chosen item.
    if (m_mediaPicker) {
        m_mediaPicker->removePicker();
        m_mediaPicker->setDelegate(nullptr);
    }
    m_representativeItem = collection ? collection->representativeItem() : nullptr;
    std::shared_ptr<kit::URLAsset> asset;
    // An item without an asset URL leaves asset null, which the check below treats like a
    // protected or unreadable song. The !asset test must stay first, as the others dereference it.
    if (m_representativeItem && m_representativeItem->assetURL())
        asset = kit::URLAsset::create(*m_representativeItem->assetURL());
    const bool refused =
        !asset || asset->hasProtectedContent() || !asset->isExportable() || !asset->isReadable();
    if (refused) {
        // The item is dropped because its presence later decides the titles: a leftover song would
        // lend its artist and title to the next voice recording.
        m_representativeItem.reset();
        showNonExportableDialog();
        pickerDidCancel();
    } else {
        prepareItem(m_representativeItem);
    }
    // This restores the enabled flag only. For an accepted song, prepareItem has already turned
    // off user interaction, a separate flag, so back stays untouchable until resetScreen.
    if (m_backButton) m_backButton->setEnabled(true);
    m_libraryChooseInAction = false;
}

void SelectSoundSourceViewController::showNonExportableDialog() {
    TNVAlertDialogMaker::showNonPlayableSoundAlert();
}

void SelectSoundSourceViewController::pickerDidCancel() {
    // Also runs after a refused song, when the picker has already been removed, so these steps are
    // then repeated.
    if (m_mediaPicker) {
        m_mediaPicker->removePicker();
        m_mediaPicker->setDelegate(nullptr);
    }
    if (m_backButton) m_backButton->setEnabled(true);
    if (m_recordButton) m_recordButton->setUserInteractionEnabled(true);
    m_libraryChooseInAction = false;
}

// MARK: import and analysis

void SelectSoundSourceViewController::ensureConverter() {
    // One converter serves every import and analysis of this screen. It must outlive the analysis,
    // because soundConvertedToURL and openEditor read the peaks from it.
    if (m_converter) return;
    m_converter = SoundsFileConverter::create();
    m_converter->setDelegate(std::static_pointer_cast<SoundsFileConverterDelegate>(sharedSelf()));
}

void SelectSoundSourceViewController::showProgress(const std::string& subtitleKey) {
    auto overlay = TNVProgressBar::currentInstance();
    overlay->setSubtitle(localizedText(subtitleKey));
    // Only analysis starts the bar from zero here. The comparison is by text, since subtitleKey is
    // a std::string.
    if (subtitleKey == ProcessingSoundKey) overlay->setProgress(0, false);
    overlay->show();
    m_processing = true;
}

void SelectSoundSourceViewController::hideProgress() {
    // The overlay is shared, so it is hidden only if this screen marked it as raised; a second
    // call does nothing.
    if (!m_processing) return;
    m_processing = false;
    TNVProgressBar::currentInstance()->hide();
}

void SelectSoundSourceViewController::setSourceButtonsTouchable(bool touchable) {
    if (m_recordButton) m_recordButton->setUserInteractionEnabled(touchable);
    if (m_libraryButton) m_libraryButton->setUserInteractionEnabled(touchable);
}

void SelectSoundSourceViewController::prepareItem(const std::shared_ptr<kit::MediaItem>& item) {
    // Everything is blocked and the overlay raised before the export starts, so its first report
    // already finds the screen ready. resetScreen makes the buttons touchable again.
    setSourceButtonsTouchable(false);
    if (m_backButton) m_backButton->setUserInteractionEnabled(false);
    ensureConverter();
    showProgress(ImportingSoundKey);
    if (item) m_converter->exportMediaItem(*item);
}

void SelectSoundSourceViewController::prepareVoiceRecord(const std::string& path) {
    setSourceButtonsTouchable(false);
    // A recording is already a file, so it skips the export and goes straight to the analysis,
    // joining the library road at peaksArrayCreated.
    generatePeaksArrayForSoundAtPath(path);
}

void SelectSoundSourceViewController::generatePeaksArrayForSoundAtPath(const std::string& path) {
    ensureConverter();
    showProgress(ProcessingSoundKey);
    m_converter->generatePeaksArray(path);
}

void SelectSoundSourceViewController::resetScreen() {
    // The overlay is hidden whoever raised it, as the reset always does.
    m_processing = true;
    // The item is cleared here too, so titles must be copied to the track before a reset. The
    // converter and its peaks are kept, which lets openEditor reset first and read them
    // afterwards.
    hideProgress();
    for (const auto& button : {m_recordButton, m_libraryButton, m_backButton})
        if (button) button->setUserInteractionEnabled(true);
    if (m_recordTimeLabel) m_recordTimeLabel->setText(IdleRecordTime);
    m_representativeItem.reset();
}

void SelectSoundSourceViewController::exportProgress(float fraction) {
    TNVProgressBar::currentInstance()->setProgress(fraction, true);
}

void SelectSoundSourceViewController::conversionProgress(float fraction) {
    // The update is moved to the main queue, unlike exportProgress, which sets the bar directly.
    // Only the number is captured, so a waiting update does not keep the screen alive.
    kit::MainQueue::async([fraction] { TNVProgressBar::currentInstance()->setProgress(fraction, true); });
}

void SelectSoundSourceViewController::soundExportedToURL(const kit::Url&) {
    // The export is done but the work is not: the overlay raised by prepareItem stays up and only
    // its caption and bar start over for the analysis.
    auto overlay = TNVProgressBar::currentInstance();
    overlay->setSubtitle(localizedText(ProcessingSoundKey));
    overlay->setProgress(0, false);
}

void SelectSoundSourceViewController::failedToConvertSound(const std::string&) {
    resetScreen();
}

void SelectSoundSourceViewController::failedToExportSoundWithError(const std::string&) {
    resetScreen();
}

void SelectSoundSourceViewController::failedToCreatePeaksArray(const std::string&) {
    resetScreen();
}

void SelectSoundSourceViewController::peaksArrayCreated(const std::string& path) {
    // Sends the analysed file through the same checks as a converted song, so both sources meet
    // one set of rules.
    soundConvertedToURL(kit::Url::fileUrl(path));
}

// MARK: the checks and the hand-over

void SelectSoundSourceViewController::soundConvertedToURL(const kit::Url& url) {
    auto* navigation = navigationController();
    if (!navigation || navigation->topViewController() != this) {
        // Another screen is on top: the result is dropped, and so is the overlay raised for it.
        resetScreen();
        return;
    }
    // A file whose container claims a length but decodes to nothing has no waveform to edit.
    if (!m_converter || !m_converter->peaksArray() || m_converter->peaksArray()->empty()) {
        failedToCreatePeaksArray(url.path().value_or(""));
        return;
    }
    auto track = MediaTrack::initWithAudioURL(url);
    // Written as a negated "greater than", so exactly 22,000 Hz is refused, as is a NaN rate,
    // while 22,050 Hz passes.
    if (!(track->rSampleRate() > LowestSampleRate)) {
        resetScreen();
        showPlainAlert(SampleRateTitleKey, SampleRateMessageKey);
        return;
    }
    // A duration of 3 is refused and 4 passes, 3.9 lying just under the four seconds the alert
    // names.
    if (!(double(track->totalDuration()) > ShortestSourceSeconds)) {
        resetScreen();
        showPlainAlert(TooShortTitleKey, TooShortMessageKey);
        return;
    }
    // An item still held means the source is a library song; without one it is a voice recording,
    // which gets no artist and a localised title.
    if (m_representativeItem) {
        track->setArtistTitle(m_representativeItem->artist());
        track->setTrackTitle(m_representativeItem->title());
    } else {
        track->setArtistTitle(std::nullopt);
        track->setTrackTitle(localizedText(VoiceRecordKey));
    }
    // Touches are held for the one-second delay. Each begin needs exactly one end, which is why
    // the end below stands outside the test for a living screen.
    kit::ui::Application::sharedApplication().beginIgnoringInteractionEvents();
    // The weak reference lets the screen go away during the delay; the track is captured by shared
    // pointer and stays valid.
    kit::Weak<SelectSoundSourceViewController> weak = sharedSelf();
    kit::MainQueue::after(EditorHandOverDelay, [weak, track] {
        if (auto screen = weak.lock()) screen->openEditor(track);
        kit::ui::Application::sharedApplication().endIgnoringInteractionEvents();
    });
}

void SelectSoundSourceViewController::openEditor(const std::shared_ptr<MediaTrack>& track) {
    // Resets before the check below, so the overlay goes and the buttons work again even when no
    // editor is opened.
    resetScreen();
    auto* navigation = navigationController();
    // A screen pushed or popped meanwhile: the editor would open under it or over another screen.
    if (!navigation || navigation->topViewController() != this) return;
    auto editor = SoundProcessingController::create();
    // The editor receives its peaks, track, titles and duration before the push, so they are in
    // place when its view appears.
    editor->setPeaksArray(m_converter ? m_converter->peaksArray() : nullptr);
    editor->setMediaTrack(track);
    editor->setTrackTitle(track->trackTitle());
    editor->setArtistTitle(track->artistTitle());
    editor->setTrackDuration(track->totalDuration());
    navigation->pushViewController(editor, true);
}

}  // namespace tunavo
