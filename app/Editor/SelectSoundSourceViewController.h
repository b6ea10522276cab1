// The first screen of the ringtone-making road: the user picks a song of the music library or records a
// voice clip; the screen has the converter export and analyse it, checks that the file can be a ringtone
// source (sample rate over 22 kHz, at least 4 whole seconds, some peaks) and hands it to the editor one
// second later, touches of the whole application held meanwhile.
//
// The source half (picker, import, analysis, checks, hand-over, teardown) is in
// SelectSoundSourceViewController.cpp, the recording half (permission, audio session, recorder, time label,
// stop) in SelectSoundSourceRecording.cpp. Whenever the screen's import or analysis ends without an editor
// (a failure, a refused file, a result dropped because another screen is on top, the screen going away),
// the progress overlay it raised is hidden, so no full-window overlay is left blocking touches.
// Registered as "SelectSoundSourceViewController"; owned by the navigation stack; main thread.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/Shell/TNVBaseViewController.h"
#include "app/SoundProcessingUtils/MediaTrack.h"
#include "app/SoundProcessingUtils/SoundsFileConverter.h"
#include "app/SoundProcessingUtils/TNVMediaPicker.h"
#include "app/SoundProcessingUtils/TNVMediaPickerDelegate.h"
#include "kit/foundation/loop/RunLoop.h"
#include "kit/media/AudioRecorder.h"
#include "kit/media/AudioSession.h"
#include "kit/ui/Action.h"
#include "kit/ui/Button.h"
#include "kit/ui/Label.h"

namespace tunavo {

class SelectSoundSourceViewController : public TNVBaseViewController,
                                        public kit::AudioRecorderDelegate,
                                        public SoundsFileConverterDelegate,
                                        public TNVMediaPickerDelegate {
    KIT_OBJECT(SelectSoundSourceViewController, TNVBaseViewController)
public:
    static constexpr const char* ClassName = "SelectSoundSourceViewController";
    static constexpr const char* RecordingFileName = "recorder_voice.caf";
    // The key of the one button of the screen's alerts.
    static constexpr const char* OkKey = "Ok";
    static constexpr double LongestRecording = 40.0;
    static constexpr double ShortestRecording = 4.0;
    static constexpr double RecordLabelInterval = 0.2;
    static constexpr double EditorHandOverDelay = 1.0;
    static constexpr float LowestSampleRate = 22000.0f;
    static constexpr double ShortestSourceSeconds = 3.9;

    using ChooseSourceFromLibrary = kit::ui::ActionOp<"chooseSourceFromLibrary:">;
    using ChooseVoiceRecord = kit::ui::ActionOp<"chooseVoiceRecord:">;
    using StopButtonPressed = kit::ui::ActionOp<"stopButtonPressed:">;
    using StopRecord = kit::ui::ActionOp<"stopRecord:">;
    using PopController = kit::ui::ActionOp<"popController:">;

    ~SelectSoundSourceViewController() override;

    // Screen lifecycle.
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // Actions (through the class table, so hooks see them).
    void chooseSourceFromLibrary(kit::Object* sender = nullptr);
    void chooseVoiceRecord(kit::Object* sender = nullptr);
    void stopButtonPressed(kit::Object* sender = nullptr);
    void stopRecord(kit::Object* sender = nullptr);
    void popController(kit::Object* sender = nullptr);

    // The source half.
    void stopTimerAndRecorder();
    void chooseSourceFromLibraryUIHidden(bool hidden);
    void presentMediaPickerController();
    void showNonExportableDialog();
    void prepareItem(const std::shared_ptr<kit::MediaItem>& item);
    void prepareVoiceRecord(const std::string& path);
    void generatePeaksArrayForSoundAtPath(const std::string& path);
    void resetScreen();

    // TNVMediaPickerDelegate.
    void pickerDidPickMediaItem(const std::shared_ptr<kit::MediaItemCollection>& collection) override;
    void pickerDidCancel() override;

    // SoundsFileConverterDelegate.
    void exportProgress(float fraction) override;
    void conversionProgress(float fraction) override;
    void soundConvertedToURL(const kit::Url& url) override;
    void soundExportedToURL(const kit::Url& url) override;
    void failedToConvertSound(const std::string& path) override;
    void failedToExportSoundWithError(const std::string& description) override;
    void failedToCreatePeaksArray(const std::string& path) override;
    void peaksArrayCreated(const std::string& path) override;

    // The recording half.
    void setAmbientAudioSession();
    void chooseRecordUIHidden(bool hidden);
    void recorderUIHidden(bool hidden);
    void updateRecordLabel();
    void voiceRecorderIsGranted(bool granted);
    void setupAudioRecorder();
    void setupAudioSessionRecordGranted(bool granted);
    // The shared session when it took the category, else none.
    std::shared_ptr<kit::AudioSession> setupAudioSession(const std::string& category);
    static std::string recordingPath();

    // AudioRecorderDelegate.
    void audioRecorderDidFinishRecording(kit::AudioRecorder& recorder, bool successfully) override;
    void audioRecorderEncodeErrorDidOccur(kit::AudioRecorder& recorder, const kit::Error& error) override;

    // Outlets.
    std::shared_ptr<kit::ui::Button> recordButton() const { return m_recordButton; }
    void setRecordButton(std::shared_ptr<kit::ui::Button> b) { m_recordButton = std::move(b); }
    std::shared_ptr<kit::ui::Button> stopButton() const { return m_stopButton; }
    void setStopButton(std::shared_ptr<kit::ui::Button> b) { m_stopButton = std::move(b); }
    std::shared_ptr<kit::ui::Button> libraryButton() const { return m_libraryButton; }
    void setLibraryButton(std::shared_ptr<kit::ui::Button> b) { m_libraryButton = std::move(b); }
    std::shared_ptr<kit::ui::Button> backButton() const { return m_backButton; }
    void setBackButton(std::shared_ptr<kit::ui::Button> b) { m_backButton = std::move(b); }
    std::shared_ptr<kit::ui::Label> recordTimeLabel() const { return m_recordTimeLabel; }
    void setRecordTimeLabel(std::shared_ptr<kit::ui::Label> l) { m_recordTimeLabel = std::move(l); }
    std::shared_ptr<kit::ui::View> headerView() const { return m_headerView; }
    void setHeaderView(std::shared_ptr<kit::ui::View> v) { m_headerView = std::move(v); }

    // State.
    const std::shared_ptr<kit::MediaItem>& representativeItem() const { return m_representativeItem; }
    const std::shared_ptr<SoundsFileConverter>& converter() const { return m_converter; }
    const std::shared_ptr<TNVMediaPicker>& mediaPicker() const { return m_mediaPicker; }
    bool libraryChooseInAction() const { return m_libraryChooseInAction; }
    bool recordInAction() const { return m_recordInAction; }
    const std::shared_ptr<kit::AudioRecorder>& recorder() const { return m_recorder; }
    const std::shared_ptr<kit::Timer>& recordTimer() const { return m_recordTimer; }
    bool isRecordAvailable() const { return m_isRecordAvailable; }
    bool isPlaybackAvailable() const { return m_isPlaybackAvailable; }
    // True while the overlay this screen raised for an import or analysis is up.
    bool processing() const { return m_processing; }

protected:
    SelectSoundSourceViewController() = default;

private:
    static void registerMethods(const kit::runtime::Class& cls);
    void chooseSourceFromLibraryBody();
    void chooseVoiceRecordBody();
    void stopButtonPressedBody();
    void stopRecordBody();
    void popControllerBody();
    void ensureConverter();
    void showProgress(const std::string& subtitleKey);
    void hideProgress();
    void setSourceButtonsTouchable(bool touchable);
    // Takes the play-and-record category and makes the recorder when the appearance could not; false, after
    // telling the user why, when recording is still impossible.
    bool prepareRecordingNow();
    void openEditor(const std::shared_ptr<MediaTrack>& track);
    std::shared_ptr<SelectSoundSourceViewController> sharedSelf();

    std::shared_ptr<kit::ui::Button> m_recordButton;
    std::shared_ptr<kit::ui::Button> m_stopButton;
    std::shared_ptr<kit::ui::Button> m_libraryButton;
    std::shared_ptr<kit::ui::Button> m_backButton;
    std::shared_ptr<kit::ui::Label> m_recordTimeLabel;
    std::shared_ptr<kit::ui::View> m_headerView;

    std::shared_ptr<kit::MediaItem> m_representativeItem;
    std::shared_ptr<SoundsFileConverter> m_converter;
    std::shared_ptr<TNVMediaPicker> m_mediaPicker;
    bool m_libraryChooseInAction = false;
    bool m_recordInAction = false;
    std::shared_ptr<kit::AudioRecorder> m_recorder;
    std::shared_ptr<kit::Timer> m_recordTimer;
    bool m_isRecordAvailable = false;
    bool m_isPlaybackAvailable = false;
    bool m_processing = false;
};

}  // namespace tunavo
