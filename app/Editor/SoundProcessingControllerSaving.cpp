// The editor's naming, rendering and saving: the name dialog, the checks of an accepted name, the offline
// render into Caches, the move into Documents under a free name, the filing into "Saved" and the delayed
// saved-item dialog with its tutorial answers.
#include "app/Editor/SoundProcessingControllerSaving.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <system_error>
#include <utility>

#include "app/Catalogue/FileNameStem.h"
#include "app/Catalogue/Lists/FolderDispatcher.h"
#include "app/Catalogue/Lists/ThemeAndSoundNamer.h"
#include "app/Catalogue/ListsBase.h"
#include "app/Catalogue/SoundFileOwners.h"
#include "app/Editor/SoundProcessingController.h"
#include "app/Shell/LocalizedText.h"
#include "app/Shell/TNVAlertDialogMaker.h"
#include "app/Shell/TNVProgressBar.h"
#include "app/Shell/TNVSaveItemDialog.h"
#include "app/Shell/TutorialViewController.h"
#include "app/SoundProcessingUtils/SafeFileName.h"
#include "app/Statistics/StatisticActions.h"
#include "app/Statistics/StatisticCenter.h"
#include "app/Statistics/StatisticEvents.h"
#include "app/Statistics/StatisticScreens.h"
#include "kit/base/Log.h"
#include "kit/base/Thread.h"
#include "kit/foundation/loop/Queues.h"
#include "kit/foundation/system/InputStream.h"
#include "kit/foundation/system/Sandbox.h"
#include "kit/runtime/Class.h"
#include "kit/ui/Application.h"
#include "kit/ui/LayoutConstraint.h"
#include "kit/ui/NavigationController.h"

namespace tunavo {

namespace {

namespace fs = std::filesystem;

constexpr const char* EnterNameKey = "Enter name of your track";
constexpr const char* SavingCaptionKey = "Processing Sound";
constexpr const char* RifleFailedLine = "Failed to rifle file";
constexpr const char* MoveFailedLine = "Failed to move %s to %s: %s";
constexpr const char* TakeBackFailedLine = "The save taken back left %s: %s";

std::string stem(const std::string& fileName) {
    return fs::path(fileName).stem().string();
}

// A save the catalogue's archive could not take is taken back, as the theme maker takes back its save: the
// sound leaves "Saved" and its file leaves Documents, so the failure the user is told is what they find,
// and saving again under the name writes that file again, not a numbered second one. Runs whether or not
// the editor is still there.
void takeSaveBack(const std::shared_ptr<Sound>& sound, const std::string& file) {
    auto dispatcher = FolderDispatcher::currentDispatcher();
    auto base = dispatcher ? dispatcher->base() : nullptr;
    const auto savedTitle = ListsBase::listsBaseInnerEntitiesNameWithType(ListsBase::Saved);
    auto saved = base && savedTitle ? base->collectionForTitle(*savedTitle) : nullptr;
    const SoundIDs ids = saved ? saved->soundsID() : nullptr;
    // Saving toggles: a second toggle takes it out (the user may have deleted the row meanwhile).
    if (ids && sound->ID() && std::find(ids->begin(), ids->end(), *sound->ID()) != ids->end())
        base->saveSound(sound);
    std::error_code error;
    if (!fs::remove(file, error) && error) {
        kit::logf(TakeBackFailedLine, file.c_str(), error.message().c_str());
        return;
    }
    // The name is free again for the next save.
    if (sound->ID()) (void)SoundFileOwners::releaseOwner(fs::path(file).filename().string(), *sound->ID());
}

}  // namespace

void SoundProcessingSaving::registerMethods(const kit::runtime::Class& cls) {
    using Self = SoundProcessingSaving;
    kit::runtime::addMethod<Share>(cls, kit::ui::bodyOf<Self>(&Self::share));
}

KIT_DEFINE_CLASS_WITH_METHODS(SoundProcessingSaving, "SoundProcessingSaving", &registerMethods)

std::shared_ptr<SoundProcessingSaving> SoundProcessingSaving::sharedSelf() {
    return std::static_pointer_cast<SoundProcessingSaving>(shared_from_this());
}

// MARK: the editor's side

SoundProcessingSaving& SoundProcessingController::saving() {
    if (!m_saving) {
        m_saving = SoundProcessingSaving::create();
        m_saving->setEditor(sharedSelf());
    }
    return *m_saving;
}

void SoundProcessingController::save(kit::Object* sender) {
    kit::runtime::invoke<Save>(*this, sender);
}

// MARK: naming

void SoundProcessingSaving::saveBody() {
    auto screen = editor();
    if (!screen) return;
    StatisticCenter::logScreen(StatisticScreens::kRingtoneProcessingScreen(), StatisticActions::kButtonTap(),
                               StatisticEvents::kRingtoneProcessingSaveDialog());
    screen->stop();
    showChooseNameDialog();
}

void SoundProcessingSaving::showChooseNameDialog() {
    auto screen = editor();
    if (!screen) return;
    const auto& track = screen->mediaTrack();
    const std::string proposed =
        ThemeAndSoundNamer::nameSoundWithPrefix(track ? track->trackTitle().value_or("") : "");
    auto dialog = TNVNameDialog::newDialog();
    if (!dialog) return;
    dialog->setTitle(localizedText(EnterNameKey));
    dialog->setDefaultName(proposed);
    dialog->setDelegate(std::static_pointer_cast<TNVNameDialogProtocol>(sharedSelf()));
    dialog->setAlphabeticNameValidation(true);

    auto view = screen->view();
    dialog->setTranslatesAutoresizingMaskIntoConstraints(false);
    view->addSubview(dialog);
    const double top = screen->topConstraint() ? screen->topConstraint()->constant() : 0;
    const std::map<std::string, std::shared_ptr<kit::ui::View>> views{{"dialog", dialog}};
    for (const std::string& format : {std::string("H:|[dialog]|"), kit::format("V:|-(%f)-[dialog]|", top)}) {
        auto constraints = kit::ui::LayoutConstraint::constraintsWithVisualFormat(format, {}, views);
        if (constraints)
            view->addConstraints(*constraints);
        else
            kit::logf("Name dialog layout: %s", constraints.error().description.c_str());
    }
    view->layoutIfNeeded();
    m_themeNameDialog = dialog;
}

bool SoundProcessingSaving::viewShouldDissmisWithName(TNVNameDialog& dialog, const std::string& name) {
    if (name.empty()) {
        TNVAlertDialogMaker::showEmptyTrackTitleError();
        return false;
    }
    auto dispatcher = FolderDispatcher::currentDispatcher();
    auto base = dispatcher ? dispatcher->base() : nullptr;
    if (base && !base->isSaveTitleAvailable(name)) {
        TNVAlertDialogMaker::showCollectionTrackTitleError();
        return false;
    }
    auto screen = editor();
    if (screen && screen->mediaTrack()) screen->mediaTrack()->setTrackTitle(name);
    processTrack();
    dialog.cancelView();
    return true;
}

void SoundProcessingSaving::viewWasCanceled(TNVNameDialog& dialog) {
    dialog.removeFromSuperview();
    if (m_themeNameDialog.get() == &dialog) m_themeNameDialog.reset();
}

// MARK: rendering

std::string SoundProcessingSaving::renderPath() const {
    auto screen = editor();
    std::optional<std::string> title;
    if (screen && screen->mediaTrack()) title = screen->mediaTrack()->trackTitle();
    const std::string name =
        title && !title->empty() ? safeFileNameFromTitle(title, RingtoneExtension) : UntitledRenderName;
    return kit::Sandbox::join(kit::Sandbox::cachesPath(), name);
}

void SoundProcessingSaving::processTrack() {
    auto screen = editor();
    if (!screen || !screen->audioPlayer() || !screen->mediaTrack()) return;
    auto overlay = TNVProgressBar::currentInstance();
    overlay->setSubtitle(localizedText(SavingCaptionKey));
    overlay->show();

    float left = 0, right = 0;
    screen->trimFractions(left, right);
    screen->audioPlayer()->setDelegate(std::static_pointer_cast<SoundRiflerDelegate>(sharedSelf()));
    const auto& track = screen->mediaTrack();
    const auto total = double(track->totalDuration());
    track->cutFrom(int32_t(double(left) * total));
    track->cutTo(int32_t(double(right) * total));

    const std::string path = renderPath();
    m_renderFileName = fs::path(path).filename().string();
    screen->audioPlayer()->rifleSoundToPath(path);
}

void SoundProcessingSaving::onMain(std::function<void(SoundProcessingSaving&)> notice) {
    if (kit::isMainThread()) {
        notice(*this);
        return;
    }
    kit::Weak<SoundProcessingSaving> weak = sharedSelf();
    kit::MainQueue::async([weak, notice = std::move(notice)] {
        if (auto self = weak.lock()) notice(*self);
    });
}

void SoundProcessingSaving::processingProgress(float fraction) {
    onMain([fraction](SoundProcessingSaving&) {
        TNVProgressBar::currentInstance()->setProgress(fraction, true);
    });
}

// The user asked for the save: its failure is told (the render has removed its partial file).
void SoundProcessingSaving::rifleFailed(const std::shared_ptr<SoundProcessor>& processor) {
    std::optional<kit::Error> error = processor ? processor->rifleError() : std::nullopt;
    onMain([error = std::move(error)](SoundProcessingSaving&) {
        TNVProgressBar::currentInstance()->hide();
        kit::log(RifleFailedLine);
        TNVAlertDialogMaker::showSaveFailedAlert(
            error.value_or(kit::Error{kit::PosixErrorDomain, EIO, RifleFailedLine}));
    });
}

std::string SoundProcessingSaving::freeDestination(const std::string& documents, const std::string& fileName,
                                                   int32_t id) {
    return kit::Sandbox::join(documents, freeRingtoneFileName(documents, stem(fileName), id));
}

void SoundProcessingSaving::fileRifled(const std::shared_ptr<SoundProcessor>&) {
    onMain([](SoundProcessingSaving& self) {
        auto screen = self.editor();
        if (!screen || !screen->mediaTrack() || !screen->soundSaver()) {
            TNVProgressBar::currentInstance()->hide();
            return;
        }
        auto sound = screen->soundSaver()->soundForDescription(*screen->mediaTrack());
        auto previous = std::exchange(self.m_rifledSound, sound);
        sound->setTitle(stem(self.m_renderFileName));

        const std::string documents = kit::Sandbox::documentsPath();
        std::error_code error;
        fs::create_directories(documents, error);
        const std::string source = kit::Sandbox::join(kit::Sandbox::cachesPath(), self.m_renderFileName);
        const std::string destination =
            freeDestination(documents, self.m_renderFileName, sound->ID().value_or(0));
        // The name is the ringtone's on disk before its file is there, with the bytes that prove the file
        // its own, so no catalogue sound takes it and no other file passes for it.
        const int32_t id = sound->ID().value_or(0);
        if (auto noted = SoundFileOwners::noteRingtone(fs::path(destination).filename().string(), id,
                                                       SoundFileOwners::bytesOf(source, id));
            !noted) {
            TNVProgressBar::currentInstance()->hide();
            std::error_code ignored;
            fs::remove(source, ignored);
            TNVAlertDialogMaker::showSaveFailedAlert(noted.error());
            return;
        }
        fs::rename(source, destination, error);
        if (error) {
            TNVProgressBar::currentInstance()->hide();
            kit::logf(MoveFailedLine, source.c_str(), destination.c_str(), error.message().c_str());
            // The render in Caches is no ringtone the user can reach: it goes.
            std::error_code ignored;
            fs::remove(source, ignored);
            TNVAlertDialogMaker::showSaveFailedAlert(
                kit::Error{kit::PosixErrorDomain, error.value(), destination + ": " + error.message()});
            return;
        }
        sound->setTitle(fs::path(destination).stem().string());
        screen->soundSaver()->saveSound(sound);
        self.showShareButton();
        kit::Weak<SoundProcessingSaving> weak = self.sharedSelf();
        // The wait on the catalogue's write starts now, so a write that fails is told as this save's
        // failure, the one message of the save, and the save is taken back.
        TNVAlertDialogMaker::showSoundSavedDialog(
            std::static_pointer_cast<TNVSavedItemDialogProtocol>(self.sharedSelf()), SavedDialogDelay,
            [weak, sound, destination, previous](bool onDisk) {
                // The overlay goes even when the editor has gone meanwhile; a failure is told even then.
                TNVProgressBar::currentInstance()->hide();
                auto owner = weak.lock();
                if (onDisk) return owner && owner->editor();
                takeSaveBack(sound, destination);
                if (owner) owner->saveTakenBack(sound, previous);
                return true;
            });
    });
}

// What shares stays the last ringtone that is saved: without one, the header's share button goes.
void SoundProcessingSaving::saveTakenBack(const std::shared_ptr<Sound>& sound,
                                          const std::shared_ptr<Sound>& previous) {
    if (m_rifledSound != sound) return;
    m_rifledSound = previous;
    if (!previous && m_shareButton) m_shareButton->setHidden(true);
}

// MARK: the saved-item dialog

void SoundProcessingSaving::watchTutorialPressed(TNVSaveItemDialog&) {
    auto screen = editor();
    if (!screen || !screen->navigationController()) return;
    screen->navigationController()->pushViewController(TutorialViewController::create(), true);
}

void SoundProcessingSaving::watchVideoPressed(TNVSaveItemDialog&) {
    kit::ui::Application::sharedApplication().openURL(
        std::optional<std::string>(TNVSaveItemDialog::TutorialVideoURL));
}

}  // namespace tunavo
