// The source screen's recording half: the microphone permission, the audio session's category per state,
// one recorder per appearance into "recorder_voice.caf" in Caches, the running time label, the stop button
// (held from 4 seconds on) and the hand-over of the finished file to the analysis.
#include <cmath>
#include <filesystem>

#include "app/Editor/SelectSoundSourceViewController.h"
#include "app/Shell/LocalizedText.h"
#include "app/Shell/TNVAlertDialogMaker.h"
#include "kit/base/Log.h"
#include "kit/foundation/system/Sandbox.h"
#include "kit/ui/AlertView.h"

namespace tunavo {

namespace {

constexpr const char* SessionErrorLine = "audioSession: %s %lld %s";
constexpr const char* RecorderErrorLine = "recorder: %s %lld %s";
constexpr const char* UnfinishedRecordingLine = "The recording could not be written to its end";
constexpr const char* WarningKey = "Warning";
constexpr const char* MicrophoneOffKey = "The microphone is off";
constexpr const char* MicrophoneOnMessageKey = "Please turn the microphone on in the privacy settings";
constexpr const char* RecordTimeFormat = "00:%02i";
constexpr int EncoderBitRate = 12800;
constexpr int MediumQuality = 64;

const kit::ui::Color White = kit::ui::Color::rgba(1, 1, 1);
const kit::ui::Color Black = kit::ui::Color::rgba(0, 0, 0);

void showAlert(const std::string& title, const std::string& message) {
    auto alert = kit::ui::AlertView::create(title, message, kit::Weak<kit::ui::AlertViewDelegate>{},
                                            localizedText(SelectSoundSourceViewController::OkKey),
                                            std::vector<std::string>{});
    TNVAlertDialogMaker::performShowInMainThread(alert);
}

void logError(const char* line, const kit::Error& error) {
    kit::logf(line, error.domain.c_str(), (long long)error.code, error.description.c_str());
}

}  // namespace

std::string SelectSoundSourceViewController::recordingPath() {
    return (std::filesystem::path(kit::Sandbox::cachesPath()) / RecordingFileName).string();
}

// MARK: appearance and the audio session

void SelectSoundSourceViewController::viewDidAppear(bool animated) {
    TNVBaseViewController::viewDidAppear(animated);
    kit::Weak<SelectSoundSourceViewController> weak = sharedSelf();
    kit::AudioSession::sharedInstance()->requestRecordPermission([weak](bool granted) {
        if (auto screen = weak.lock()) screen->setupAudioSessionRecordGranted(granted);
    });
}

void SelectSoundSourceViewController::viewWillDisappear(bool animated) {
    TNVBaseViewController::viewWillDisappear(animated);
    setAmbientAudioSession();
}

void SelectSoundSourceViewController::setAmbientAudioSession() {
    auto session = kit::AudioSession::sharedInstance();
    if (auto taken = session->setCategory(kit::AVAudioSessionCategoryPlayback); !taken) {
        logError(SessionErrorLine, taken.error());
        return;
    }
    (void)session->setActive(true);
}

std::shared_ptr<kit::AudioSession> SelectSoundSourceViewController::setupAudioSession(
    const std::string& category) {
    auto session = kit::AudioSession::sharedInstance();
    if (auto taken = session->setCategory(category); !taken) {
        logError(SessionErrorLine, taken.error());
        return nullptr;
    }
    (void)session->setActive(true);
    return session;
}

void SelectSoundSourceViewController::setupAudioSessionRecordGranted(bool granted) {
    if (granted && setupAudioSession(kit::AVAudioSessionCategoryPlayAndRecord)) {
        m_isRecordAvailable = true;
        m_isPlaybackAvailable = true;
        setupAudioRecorder();
        return;
    }
    if (setupAudioSession(kit::AVAudioSessionCategoryPlayback)) m_isPlaybackAvailable = true;
    if (!m_isPlaybackAvailable) chooseSourceFromLibraryUIHidden(true);
}

void SelectSoundSourceViewController::setupAudioRecorder() {
    kit::AudioRecorderSettings settings;
    settings.formatID = kit::kAudioFormatLinearPCM;
    settings.sampleRate = 44100.0;
    settings.numberOfChannels = 1;
    settings.linearPCMBitDepth = 16;
    settings.encoderBitRate = EncoderBitRate;
    settings.encoderAudioQuality = MediumQuality;

    const std::string path = recordingPath();
    std::error_code ignored;
    std::filesystem::remove(path, ignored);

    if (m_recorder) m_recorder->setDelegate({});
    auto made = kit::AudioRecorder::create(kit::Url::fileUrl(path), settings);
    if (!made) {
        m_recorder.reset();
        logError(RecorderErrorLine, made.error());
        showAlert(localizedText(WarningKey), made.error().description);
        return;
    }
    m_recorder = *made;
    m_recorder->setDelegate(std::static_pointer_cast<kit::AudioRecorderDelegate>(sharedSelf()));
    m_recorder->prepareToRecord();
    m_recorder->setMeteringEnabled(true);
}

// The microphone may have been allowed after the screen appeared (the question was answered no, then the
// setting changed), or the session or the recorder failed then: recording is set up when Record is
// pressed. What still fails is shown in a "Warning" alert: the session's refusal here, the recorder's
// error by setupAudioRecorder.
bool SelectSoundSourceViewController::prepareRecordingNow() {
    if (!m_isRecordAvailable) {
        auto session = kit::AudioSession::sharedInstance();
        if (auto taken = session->setCategory(kit::AVAudioSessionCategoryPlayAndRecord); !taken) {
            logError(SessionErrorLine, taken.error());
            showAlert(localizedText(WarningKey), taken.error().description);
            return false;
        }
        (void)session->setActive(true);
        m_isRecordAvailable = true;
        m_isPlaybackAvailable = true;
        chooseSourceFromLibraryUIHidden(false);
    }
    if (!m_recorder) setupAudioRecorder();
    return m_recorder != nullptr;
}

// MARK: the recording face

void SelectSoundSourceViewController::chooseRecordUIHidden(bool hidden) {
    if (m_recordButton) m_recordButton->setHidden(hidden);
}

void SelectSoundSourceViewController::recorderUIHidden(bool hidden) {
    if (m_stopButton) m_stopButton->setHidden(hidden);
    if (m_recordTimeLabel) m_recordTimeLabel->setHidden(hidden);
}

void SelectSoundSourceViewController::updateRecordLabel() {
    const double seconds = m_recorder ? m_recorder->currentTime() : 0;
    if (m_recordTimeLabel) m_recordTimeLabel->setText(kit::format(RecordTimeFormat, int(seconds)));
    if (seconds >= ShortestRecording && m_stopButton) m_stopButton->setUserInteractionEnabled(true);
}

// MARK: starting and stopping

void SelectSoundSourceViewController::chooseVoiceRecordBody() {
    kit::Weak<SelectSoundSourceViewController> weak = sharedSelf();
    kit::AudioSession::sharedInstance()->requestRecordPermission([weak](bool granted) {
        if (auto screen = weak.lock()) screen->voiceRecorderIsGranted(granted);
    });
}

void SelectSoundSourceViewController::voiceRecorderIsGranted(bool granted) {
    if (!granted) {
        showAlert(localizedText(MicrophoneOffKey), localizedText(MicrophoneOnMessageKey));
        return;
    }
    if ((m_recorder && m_recorder->isRecording()) || m_libraryChooseInAction) return;
    // Without a recorder the recording face would have no way out but the back button: the screen stays
    // idle, and the user has been told why.
    if (!prepareRecordingNow()) return;
    if (m_recordTimeLabel) m_recordTimeLabel->setTextColor(White);
    setSourceButtonsTouchable(false);
    m_recordInAction = true;
    chooseRecordUIHidden(true);
    recorderUIHidden(false);

    if (m_recordTimer) m_recordTimer->invalidate();
    kit::Weak<SelectSoundSourceViewController> weak = sharedSelf();
    m_recordTimer = kit::Timer::scheduled(RecordLabelInterval, true, [weak](kit::Timer&) {
        if (auto screen = weak.lock()) screen->updateRecordLabel();
    });
    m_recorder->recordForDuration(LongestRecording);
    if (m_stopButton) m_stopButton->setUserInteractionEnabled(false);
}

void SelectSoundSourceViewController::stopButtonPressedBody() {
    if (m_recordTimeLabel) m_recordTimeLabel->setTextColor(Black);
}

void SelectSoundSourceViewController::stopRecordBody() {
    if (m_recordTimeLabel) m_recordTimeLabel->setTextColor(White);
    if (m_recorder && m_recorder->currentTime() >= ShortestRecording) m_recorder->stop();
}

// MARK: the recorder's reports

// A recording whose file could not be finished is no sound to edit. The recorder tells an encode error
// first, which idles the screen and tells the user why, and then an unsuccessful finish, which has nothing
// left to do. An unsuccessful finish while the recording is still in action (no error came before it) is
// told alike: the screen is idle, with one alert and no editor.
void SelectSoundSourceViewController::audioRecorderDidFinishRecording(kit::AudioRecorder& recorder,
                                                                      bool successfully) {
    if (!successfully && !m_recordInAction) return;
    recorderUIHidden(true);
    chooseRecordUIHidden(false);
    if (m_recordTimer) m_recordTimer->invalidate();
    m_recordInAction = false;
    if (!successfully) {
        kit::log(UnfinishedRecordingLine);
        setSourceButtonsTouchable(true);
        TNVAlertDialogMaker::showRecordingFailedAlert(
            kit::Error{recorder.className(), 0, UnfinishedRecordingLine});
        return;
    }
    setSourceButtonsTouchable(false);
    prepareVoiceRecord(recorder.url().path().value_or(""));
}

void SelectSoundSourceViewController::audioRecorderEncodeErrorDidOccur(kit::AudioRecorder&,
                                                                       const kit::Error& error) {
    kit::logf(RecorderErrorLine, error.domain.c_str(), (long long)error.code, error.description.c_str());
    recorderUIHidden(true);
    chooseRecordUIHidden(false);
    if (m_recordTimer) m_recordTimer->invalidate();
    m_recordInAction = false;
    setSourceButtonsTouchable(true);
    TNVAlertDialogMaker::showRecordingFailedAlert(error);
}

}  // namespace tunavo
