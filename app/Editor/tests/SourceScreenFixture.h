// The source screen on the manual clock: a device home with a music folder, the application's engine on
// the null output, the built resources as the main bundle, and a navigation stack (a home stand-in with
// the source screen pushed on it) in a window of the device's screen size. The microphone hears a
// generated voice clip; the audio session and the alerts start fresh.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/Catalogue/tests/CatalogueTestSupport.h"
#include "app/Editor/SelectSoundSourceViewController.h"
#include "app/Editor/SoundProcessingController.h"
#include "app/Shell/TNVAlertDialogMaker.h"
#include "app/Shell/TNVProgressBar.h"
#include "app/SoundProcessingUtils/TNVAudioManager.h"
#include "app/SoundProcessingUtils/tests/SourcesFixture.h"
#include "app/Statistics/StatisticCenter.h"
#include "app/Statistics/tests/AnalyticsJournal.h"
#include "kit/foundation/loop/Clock.h"
#include "kit/foundation/loop/Queues.h"
#include "kit/foundation/loop/RunLoop.h"
#include "kit/foundation/system/Bundle.h"
#include "kit/foundation/system/Device.h"
#include "kit/media/AudioSession.h"
#include "kit/media/Microphone.h"
#include "kit/media/NullAudioOutput.h"
#include "kit/media/library/MediaLibrary.h"
#include "kit/services/Journal.h"
#include "kit/services/analytics/AnalyticsService.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/Application.h"
#include "kit/ui/InterfaceLoader.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/Screen.h"
#include "kit/ui/Window.h"
#include "tests/support/TestFiles.h"

namespace sourcetest {

using tunavo::SelectSoundSourceViewController;
using tunavo::SoundProcessingController;
namespace sources = tunavo::sourcestest;

// SetUp prepares the shared services, show() builds the window and the screen, and TearDown takes
// it all down in reverse dependency order. analyse() uses the screen directly, so it needs show()
// first; editor() and TearDown also cope with a test that never called it. Tests move the clock
// with advance() and wait for worker threads with waitFor().
class SourceScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The manual clock comes first, so whatever is set up below already runs on it.
        kit::Clock::useManual(kit::testing::realNow());
        kit::Device::current().reset();
        kit::ui::Application::reset();
        kit::AudioSession::sharedInstance()->reset();
        kit::services::Journal::shared().reset();
        tunavo::TNVAlertDialogMaker::sharedInstance().reset();
        std::filesystem::create_directories(music(""));
        kit::MediaLibrary::setLibraryFolder(music(""));
        kit::MediaLibrary::clearMarks();
        voice = home.path() + "/voice.wav";
        // 10 * 44100 frames at 44100 a second make 10 s of mono sound, long enough and of a high
        // enough rate for the screen to accept.
        sources::makeSound(voice, sources::wav(10 * 44100, 44100, 1));
        ASSERT_TRUE(kit::Microphone::shared().setInputFile(voice));
        tunavo::TNVAudioManager::start();
        engine = tunavo::TNVAudioManager::controller();
        engine->nullOutput()->setBlockFrames(2048);
    }
    void TearDown() override {
        // Alerts can be queued behind one another, so the loop dismisses the top one and runs a
        // second of loop time until none is left.
        while (auto* top = kit::ui::AlertView::topAlert()) {
            top->dismissWithClickedButtonIndex(0, false);
            kit::RunLoop::main().runFor(1);
        }
        // The stack holds its own references to its screens, so it is emptied as well as the
        // fixture's pointer being dropped; otherwise the screens would outlive the reset below.
        if (navigation) navigation->setViewControllers({}, false);
        screen.reset();
        navigation.reset();
        if (window) window->setRootViewController(nullptr);
        window.reset();
        // Workers finish first, then the main loop delivers what they posted, while the overlay
        // and the engine still exist. The other way round, a late block would stay queued.
        kit::GlobalQueue::waitIdle(30);
        kit::RunLoop::main().runFor(0.01);
        tunavo::TNVProgressBar::currentInstance()->hide();
        engine->stop();
        // The fixture gives up its share of the engine before the manager is reset.
        engine.reset();
        tunavo::TNVAudioManager::resetForTests();
        kit::RunLoop::main().reset();
        kit::Clock::useReal();
        kit::Microphone::shared().clearInput();
        kit::MediaLibrary::clearMarks();
        kit::MediaLibrary::setLibraryFolder("");
        tunavo::TNVAlertDialogMaker::sharedInstance().reset();
        tunavo::StatisticCenter::resetForTesting();
        kit::services::AnalyticsService::resetForTesting();
        kit::services::Journal::shared().reset();
        kit::AudioSession::sharedInstance()->reset();
        kit::ui::Application::reset();
        kit::Device::current().reset();
    }

    // An empty name gives the folder itself, with a trailing slash, as SetUp uses it.
    std::string music(const std::string& name) const { return home.path() + "/Music/" + name; }

    // The source screen pushed over a home stand-in, appeared, with its permission answer handled.
    std::shared_ptr<SelectSoundSourceViewController> show() {
        screen = SelectSoundSourceViewController::create();
        window = kit::ui::Window::create(kit::ui::Screen::mainScreen().bounds());
        navigation = kit::ui::NavigationController::create(kit::ui::ViewController::create());
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        navigation->pushViewController(screen, false);
        screen->view();
        window->layoutAll();
        // If the outlets are still unset once the view exists, the interface file is loaded here
        // with the screen as its owner. A load error is recorded without stopping, since ASSERT
        // macros cannot be used in a function that returns a value.
        if (!screen->recordButton()) {
            auto r = kit::ui::InterfaceLoader::loadNibNamed(*screen->nibName(), screen);
            if (!r) ADD_FAILURE() << r.error().toString();
        }
        advance(0.5);
        return screen;
    }

    // The library item of the song with this title.
    static std::shared_ptr<kit::MediaItemCollection> pickOf(const std::string& title) {
        // The first song with the title wins when several share it.
        for (const auto& song : kit::MediaLibrary::items())
            if (song->title() == title)
                return std::make_shared<kit::MediaItemCollection>(
                    std::vector<std::shared_ptr<kit::MediaItem>>{song});
        ADD_FAILURE() << "no song titled " << title;
        return nullptr;
    }

    static void advance(double seconds) { kit::RunLoop::main().runFor(seconds); }
    // Pumps the main loop in real time (the converter's threads) until the condition holds.
    static bool waitFor(const std::function<bool()>& condition) {
        // Gives false if the condition still fails when the limit of 30 runs out, so callers that
        // depend on it assert the result.
        return kit::RunLoop::main().runUntil(condition, 30);
    }
    static bool overlayUp() { return tunavo::TNVProgressBar::currentInstance()->superview() != nullptr; }
    static std::string overlaySubtitle() {
        auto label = tunavo::TNVProgressBar::currentInstance()->subtitleLabel();
        // The placeholder makes a missing label fail a text comparison readably instead of
        // dereferencing null.
        return label ? label->text() : "<no label>";
    }
    static std::string alertTitle() {
        auto* top = kit::ui::AlertView::topAlert();
        // Empty also stands for no alert at all, which is how the tests check that none came up.
        return top ? top->title() : "";
    }
    std::shared_ptr<SoundProcessingController> editor() const {
        // Only the top of the stack is looked at: an editor covered by another screen gives null,
        // as does any other kind of screen on top.
        return navigation ? std::dynamic_pointer_cast<SoundProcessingController>(
                                navigation->viewControllers().back())
                          : nullptr;
    }
    // Analysis of a file on disk through the screen, until it ends one way or another.
    void analyse(const std::string& path) {
        screen->prepareVoiceRecord(path);
        // A refused or dropped file takes the overlay down; an accepted one keeps it up but turns
        // touches off for the second before the editor opens. Either ends the wait.
        waitFor([] {
            return !overlayUp() || kit::ui::Application::sharedApplication().isIgnoringInteractionEvents();
        });
        // Shorter than that second, so an accepted file has no editor yet on return. A caller
        // advancing 1.0 more reaches 1.2 s, past the opening.
        advance(0.2);
    }
    static std::string recording() { return SelectSoundSourceViewController::recordingPath(); }

    // Declared first, so it exists before SetUp builds paths from it and is destroyed after the
    // members below.
    tunavo::testing::TemporaryHome home;
    std::string voice;
    std::shared_ptr<kit::AudioEngine> engine;
    std::shared_ptr<kit::ui::Window> window;
    std::shared_ptr<kit::ui::NavigationController> navigation;
    // Shared with the navigation stack; a test may reset it early to check that nothing else keeps
    // the screen alive.
    std::shared_ptr<SelectSoundSourceViewController> screen;
};

}  // namespace sourcetest
