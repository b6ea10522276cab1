// The editor screen on the manual clock: the application's engine on the null output, generated tones of
// any length, peaks of the count the analysis gives on each device, the built resources as the main bundle
// and a navigation stack in a window of the device's screen size. The analytics journal and the audio
// session start empty.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/Editor/SoundProcessingController.h"
#include "app/SoundProcessingUtils/TNVAudioManager.h"
#include "app/Statistics/StatisticCenter.h"
#include "app/Statistics/tests/AnalyticsJournal.h"
#include "kit/foundation/loop/Clock.h"
#include "kit/foundation/loop/Queues.h"
#include "kit/foundation/loop/RunLoop.h"
#include "kit/foundation/system/Device.h"
#include "kit/foundation/system/Url.h"
#include "kit/media/AudioSession.h"
#include "kit/media/NullAudioOutput.h"
#include "kit/media/tests/MediaFixtures.h"
#include "kit/services/Journal.h"
#include "kit/services/analytics/AnalyticsService.h"
#include "kit/ui/Animator.h"
#include "kit/ui/Application.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/Screen.h"
#include "kit/ui/Window.h"
#include "tests/support/TestFiles.h"

namespace editortest {

using tunavo::SoundProcessingController;

// Peaks the analysis gives on the 375-point phone: 163 below 41 seconds, 243 for 90 seconds.
inline constexpr size_t ShortPeaks = 163;
inline constexpr size_t LongPeaks = 243;

class EditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        kit::Clock::useManual(kit::testing::realNow());
        kit::Device::current().reset();
        kit::ui::Application::reset();
        kit::AudioSession::sharedInstance()->reset();
        kit::services::Journal::shared().reset();
        tunavo::TNVAudioManager::start();
        engine = tunavo::TNVAudioManager::controller();
        engine->nullOutput()->setBlockFrames(2048);
    }
    void TearDown() override {
        if (navigation) navigation->setViewControllers({}, false);
        navigation.reset();
        if (window) window->setRootViewController(nullptr);
        window.reset();
        kit::GlobalQueue::waitIdle(30);
        kit::RunLoop::main().runFor(0.01);
        engine->stop();
        engine.reset();
        tunavo::TNVAudioManager::resetForTests();
        kit::RunLoop::main().reset();
        kit::Clock::useReal();
        tunavo::StatisticCenter::resetForTesting();
        kit::services::AnalyticsService::resetForTesting();
        kit::services::Journal::shared().reset();
        kit::AudioSession::sharedInstance()->reset();
        kit::ui::Application::reset();
        kit::Device::current().reset();
    }

    // A mono tone of `seconds` at 22,050 Hz.
    std::string tone(double seconds, const std::string& name = "tone.wav") {
        const std::string path = folder.file(name);
        mediatest::writeWav(path, uint32_t(seconds * Rate), Rate, mediatest::tone, 1);
        return path;
    }
    static std::shared_ptr<std::vector<float>> peaks(size_t count) {
        auto made = std::make_shared<std::vector<float>>(count);
        for (size_t i = 0; i < count; ++i)
            (*made)[i] = 0.2f + 0.7f * float(std::fabs(std::sin(double(i) * 0.3)));
        return made;
    }

    // The editor over the file with the peaks, pushed in a window of the screen's size and appeared.
    std::shared_ptr<SoundProcessingController> show(const std::string& path,
                                                    std::shared_ptr<std::vector<float>> peakValues) {
        auto track = tunavo::MediaTrack::initWithAudioURL(kit::Url::fileUrl(path));
        auto screen = SoundProcessingController::create();
        screen->setPeaksArray(std::move(peakValues));
        screen->setMediaTrack(track);
        screen->setTrackTitle(track->trackTitle());
        screen->setArtistTitle(track->artistTitle());
        screen->setTrackDuration(track->totalDuration());
        window = kit::ui::Window::create(kit::ui::Screen::mainScreen().bounds());
        navigation = kit::ui::NavigationController::create(screen);
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        window->layoutAll();
        kit::RunLoop::main().runFor(1.0);  // the fade-in and the push settle
        return screen;
    }

    static void advance(double seconds) { kit::RunLoop::main().runFor(seconds); }
    static std::string text(const std::shared_ptr<kit::ui::Label>& label) {
        return label ? label->text() : "<no label>";
    }
    static std::vector<std::string> analytics() { return tunavo::testing::analyticsEvents(); }

    static constexpr int Rate = 22050;
    mediatest::TempFolder folder;
    std::shared_ptr<kit::AudioEngine> engine;
    std::shared_ptr<kit::ui::Window> window;
    std::shared_ptr<kit::ui::NavigationController> navigation;
};

}  // namespace editortest
