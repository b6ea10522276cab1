// The playback and download flow of the list screen against the content server on loopback, on the
// manual clock: each case sets the rate-prompt event type that asks for the spot and ends by counting
// how often the spot was asked for.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/Browsing/tests/ListeningTestSupport.h"
#include "app/Catalogue/tests/CatalogueTestSupport.h"
#include "kit/foundation/system/FileManager.h"
#include "kit/ui/AlertView.h"
#include "tests/support/SmallDisk.h"

using namespace tunavo;
using namespace listeningtest;

namespace {

class ListeningFlow : public ListeningFixture {
public:
    // The rate prompt asks for the spot when an event of this type is counted.
    static void askForTheSpotAtEvent(uint32_t type) {
        TNVRateReviewEventChecker::sharedInstance()->setCurrentType(type);
    }
    // The list "Hits" of these sounds, shown on the screen.
    void showHits(SoundIDList ids) {
        collection("Hits", std::move(ids));
        screen = show(hits());
    }
    // Sound 1 at "/stall/one.m4r", whose transfer waits at the gate.
    std::shared_ptr<Sound> stalledSound() {
        addRefusingRoutes();
        return soundAt(1, "/stall/one.m4r");
    }
    std::string label() { return screen->durationLabel()->text(); }
    bool loaded(const std::shared_ptr<Sound>& sound) {
        return screen->collectionFolder()->isSoundLoaded(sound);
    }
    bool waitPlaying() {
        return pumpUntil([this] { return playing(*screen); });
    }
    // Alerts an earlier test left on the screen are not this test's.
    void dismissAlertsLeft() {
        while (auto* left = kit::ui::AlertView::topAlert()) left->dismissWithClickedButtonIndex(0, false);
        settle();
    }
    // The alert on the screen says this, and once: dismissed, none is left.
    void expectOneAlert(const std::string& title, const std::string& message) {
        auto* alert = kit::ui::AlertView::topAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title(), title);
        EXPECT_EQ(alert->message(), message);
        alert->dismissWithClickedButtonIndex(0, false);
        settle();
        EXPECT_FALSE(kit::ui::AlertView::topAlert()) << "one alert";
    }
    std::shared_ptr<SoundsListViewController> screen;
};

TEST_F(ListeningFlow, ADownloadedSoundPlaysAtOnceAndTheNextIsFetchedAndOnlyMarked) {
    askForTheSpotAtEvent(3);
    auto first = servedSound(1), second = servedSound(2);
    collection("Hits", {1, 2});
    std::filesystem::create_directories(kit::Sandbox::libraryPath());
    std::filesystem::copy_file(tones.file("Tone 1.wav"), *first->soundLibraryPath());
    noteWritten(*first, *first->soundLibraryPath());
    screen = show(hits());
    tap(*screen, {0, 0});
    EXPECT_TRUE(playing(*screen)) << "no transfer before it plays";
    EXPECT_TRUE(screen->saveButton()->isEnabled());
    ASSERT_TRUE(pumpUntil([&] { return loaded(second); }));
    EXPECT_EQ(server.requestCount("/sounds/tone1"), 0u);
    EXPECT_EQ(screen->selectedIndexPath(), (TablePath{0, 0}));
    EXPECT_EQ(screen->soundLabel()->text(), "Tone 1");
    tap(*screen, {0, 1});
    EXPECT_TRUE(playing(*screen)) << "the sound fetched ahead starts at once when tapped";
    EXPECT_EQ(rateRequests(), 2u);
}

TEST_F(ListeningFlow, TheLoadingTextMovesEveryIntervalWhileTheTransferLasts) {
    askForTheSpotAtEvent(3);
    stalledSound();
    showHits({1});
    tap(*screen, {0, 0});
    std::vector<std::string> shown{label()};
    kit::RunLoop::main().runFor(0.29);
    EXPECT_EQ(label(), "Loading") << "a step every 0.3 seconds";
    kit::RunLoop::main().runFor(0.011);
    shown.push_back(label());
    for (int i = 0; i < 4; ++i) {
        kit::RunLoop::main().runFor(0.3);
        shown.push_back(label());
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"Loading", "Loading.", "Loading..", "Loading...", "Loading",
                                               "Loading."}));
    EXPECT_FALSE(screen->saveButton()->isEnabled());
    EXPECT_EQ(rateRequests(), 1u);
}

TEST_F(ListeningFlow, TappingThePlayingRowStopsItWithTheIdleTimeAndAgainPlaysFromTheStart) {
    askForTheSpotAtEvent(3);
    servedSound(1, 3, 75);
    showHits({1});
    tap(*screen, {0, 0});
    ASSERT_TRUE(waitPlaying());
    advance(1.2);
    EXPECT_EQ(label(), "00:01 / 00:75");
    tap(*screen, {0, 0});
    EXPECT_FALSE(playing(*screen));
    EXPECT_EQ(label(), "00:00 / 00:75");
    tap(*screen, {0, 0});
    EXPECT_TRUE(playing(*screen));
    advance(1.2);
    EXPECT_EQ(label(), "00:01 / 00:75") << "from the start";
    EXPECT_EQ(rateRequests(), 3u);
}

TEST_F(ListeningFlow, ALoadingRowTappedAgainKeepsItsTransferAndOnlyCountsEventThree) {
    askForTheSpotAtEvent(3);
    stalledSound();
    showHits({1});
    tap(*screen, {0, 0});
    auto transfer = screen->downloader()->requestOperation();
    tap(*screen, {0, 0});
    EXPECT_EQ(screen->downloader()->requestOperation(), transfer);
    EXPECT_TRUE(screen->loadingTimer());
    EXPECT_EQ(rateRequests(), 2u);
}

TEST_F(ListeningFlow, AnotherRowTappedWhileLoadingCancelsAndLeavesTheOldSoundUnmarked) {
    askForTheSpotAtEvent(3);
    auto stalled = stalledSound();
    servedSound(2);
    showHits({1, 2});
    tap(*screen, {0, 0});
    tap(*screen, {0, 1});
    ASSERT_TRUE(waitPlaying());
    gate.open();
    settle();
    EXPECT_FALSE(loaded(stalled));
    EXPECT_EQ(screen->soundLabel()->text(), "Tone 2");
    EXPECT_EQ(rateRequests(), 2u);
}

// The elapsed time shows the seconds past the minute.
TEST_F(ListeningFlow, At61SecondsTheTimeReads01WithTheWholeDuration) {
    askForTheSpotAtEvent(3);
    servedSound(1, 63, 62);
    showHits({1});
    tap(*screen, {0, 0});
    ASSERT_TRUE(waitPlaying());
    advance(61.2);
    EXPECT_EQ(label(), "00:01 / 00:62");
    EXPECT_EQ(rateRequests(), 1u);
}

TEST_F(ListeningFlow, APauseOverTwoSecondsCountsEventTwoAndOneResumedWithinTwoSecondsNothing) {
    askForTheSpotAtEvent(2);
    servedSound(1, 20);
    showHits({1});
    tap(*screen, {0, 0});
    ASSERT_TRUE(waitPlaying());
    screen->pauseButtonPressed();
    advance(1.9);
    screen->playButtonPressed();
    advance(3);
    EXPECT_EQ(rateRequests(), 0u);
    screen->pauseButtonPressed();
    EXPECT_FALSE(screen->playerControls()->playButton()->isHidden());
    advance(1.9);
    EXPECT_EQ(rateRequests(), 0u);
    advance(0.2);
    EXPECT_EQ(rateRequests(), 1u);
}

TEST_F(ListeningFlow, ModeZeroAtTheEndOfTheListStopsWithTheIdleTimeAndCountsEventTwo) {
    askForTheSpotAtEvent(2);
    servedSound(1, 1, 12);
    showHits({1});
    tap(*screen, {0, 0});
    ASSERT_TRUE(waitPlaying());
    advance(1.5);
    EXPECT_FALSE(playing(*screen));
    EXPECT_EQ(label(), "00:00 / 00:12");
    EXPECT_EQ(screen->selectedIndexPath(), (TablePath{0, 0}));
    advance(2.1);
    EXPECT_EQ(rateRequests(), 1u);
}

TEST_F(ListeningFlow, ModeOnePlaysASound999TimesInARowThenStops) {
    askForTheSpotAtEvent(3);
    servedSound(1, 0.05);
    servedSound(2);
    showHits({1, 2});
    screen->repeatButtonPressed();
    EXPECT_FALSE(screen->playerControls()->repeatOneButton()->isHidden());
    tap(*screen, {0, 0});
    ASSERT_TRUE(waitPlaying());
    int advances = 0;
    while (playing(*screen) && advances < 1200) {
        kit::RunLoop::main().runFor(0.1);
        ++advances;
    }
    EXPECT_EQ(advances, 999);
    EXPECT_EQ(screen->selectedIndexPath(), (TablePath{0, 0})) << "no step to the next row";
    EXPECT_EQ(rateRequests(), 1u);
}

TEST_F(ListeningFlow, GoingOfflineEndsTheLoadingAtTheFirstFailureWithSaveDisabled) {
    askForTheSpotAtEvent(3);
    stalledSound();
    showHits({1});
    tap(*screen, {0, 0});
    kit::RunLoop::main().runUntil([] { return false; }, 0.3);  // the request reaches the server
    kit::Reachability::setInternetStatus(kit::NetworkStatus::NotReachable);
    gate.open();
    ASSERT_TRUE(pumpUntil([&] { return !screen->loadingTimer(); }));
    settle();
    EXPECT_EQ(server.requestCount("/stall/"), 1u) << "no restart offline";
    EXPECT_EQ(label(), "00:00 / 00:30");
    EXPECT_FALSE(screen->saveButton()->isEnabled());
    EXPECT_EQ(screen->selectedIndexPath(), (TablePath{0, 0}));
    EXPECT_EQ(rateRequests(), 1u);
}

TEST_F(ListeningFlow, ARefusedSoundIsAskedForSixTimesWhileOnlineThenTheLoadingStops) {
    askForTheSpotAtEvent(3);
    addRefusingRoutes();
    soundAt(1, "/refuse/one.m4r");
    showHits({1});
    tap(*screen, {0, 0});
    ASSERT_TRUE(pumpUntil([&] { return !screen->loadingTimer(); }));
    settle();
    EXPECT_EQ(server.requestCount("/refuse/"), 6u);
    EXPECT_FALSE(screen->saveButton()->isEnabled());
    EXPECT_EQ(rateRequests(), 1u);
}

// A sound the device cannot write (here the file system takes 4 KB of it only) is asked for once: the
// user hears why, once, and nothing partial stays in Caches.
TEST_F(ListeningFlow, ASoundTheDeviceCannotWriteIsAskedForOnceAndToldWithItsCause) {
    servedSound(1);
    showHits({1});
    {
        tunavo::testing::FileSizeLimit limit(4096);
        tap(*screen, {0, 0});
        ASSERT_TRUE(pumpUntil([&] { return !screen->loadingTimer(); }));
    }
    settle();
    EXPECT_EQ(server.requestCount("/sounds/"), 1u) << "no restart";
    auto* alert = kit::ui::AlertView::topAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Failed to download") << "the user tapped to listen, not to save";
    EXPECT_EQ(alert->message(), "File too large");
    alert->dismissWithClickedButtonIndex(0, false);
    settle();
    auto* next = kit::ui::AlertView::topAlert();
    EXPECT_TRUE(!next || next->title() != "Failed to download") << "one alert";
    EXPECT_FALSE(screen->saveButton()->isEnabled());
    for (const auto& entry : std::filesystem::directory_iterator(kit::Sandbox::cachesPath()))
        EXPECT_FALSE(entry.path().string().ends_with(".download")) << entry.path();
}

// The same on a disk that is really full (ENOSPC): the user hears that there is not enough space.
TEST_F(ListeningFlow, ASoundOnADiskWithNoSpaceLeftIsAskedForOnceAndToldSo) {
    kit::testing::SmallDisk disk(kit::Sandbox::cachesPath(), 1024 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << "ENOSPC not covered here: " << disk.refusal();
    servedSound(1);
    showHits({1});
    dismissAlertsLeft();
    ASSERT_TRUE(disk.fill());
    tap(*screen, {0, 0});
    ASSERT_TRUE(pumpUntil([&] { return !screen->loadingTimer(); }));
    settle();
    disk.empty();
    EXPECT_EQ(server.requestCount("/sounds/"), 1u) << "no restart";
    expectOneAlert("Failed to download", "Not enough space to save");
    for (const auto& entry : std::filesystem::directory_iterator(kit::Sandbox::cachesPath()))
        EXPECT_FALSE(entry.path().string().ends_with(".download")) << entry.path();
}

// Sounds the screen fetches by itself that the device cannot write (the file system takes 64 KB of a file
// only: the first sound fits, the second does not) are only logged: fetched ahead while the first plays,
// then played on to when it ends, the second shows no alert and stays not downloaded. Tapped by the user,
// it is told, once.
TEST_F(ListeningFlow, OnlyASoundTheUserAskedForTellsThatItCouldNotBeWritten) {
    servedSound(1, 1);
    auto second = servedSound(2, 4);
    showHits({1, 2});
    dismissAlertsLeft();
    tunavo::testing::FileSizeLimit limit(64 * 1024);
    auto requests = [&] { return server.requestCount("/sounds/tone2"); };
    auto settledAfter = [&](size_t count) {
        return pumpUntil([&] { return requests() == count && !screen->downloader()->isRequestExecuting(); });
    };
    struct Step {
        const char* name;
        std::function<void()> act;
        bool alert;
    };
    const std::vector<Step> steps = {
        {"fetched ahead",
         [&] {
             tap(*screen, {0, 0});
         },
         false},
        {"played on", [&] { advance(1.5); }, false},
        {"tapped",
         [&] {
             tap(*screen, {0, 1});
         },
         true},
    };
    size_t count = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        ASSERT_TRUE(settledAfter(++count));
        settle();
        EXPECT_FALSE(loaded(second));
        EXPECT_EQ(kit::ui::AlertView::topAlert() != nullptr, step.alert);
        if (kit::ui::AlertView::topAlert()) expectOneAlert("Failed to download", "File too large");
    }
    EXPECT_EQ(screen->selectedIndexPath(), (TablePath{0, 1}));
    EXPECT_FALSE(screen->loadingTimer());
    EXPECT_FALSE(playing(*screen));
}

// A title holding a control character keeps its sound: it is fetched, plays and can be saved.
TEST_F(ListeningFlow, ASoundWhoseTitleHoldsATabPlaysAndCanBeSaved) {
    auto sound = servedSound(1);
    sound->setTitle(std::string("Synth\tPulse"));
    showHits({1});
    tap(*screen, {0, 0});
    ASSERT_TRUE(waitPlaying());
    EXPECT_TRUE(screen->saveButton()->isEnabled());
    EXPECT_TRUE(std::filesystem::exists(kit::Sandbox::libraryPath() + "/Synth_Pulse ~1.m4r"));
}

// A sound with no file and no address to fetch it from ends the loading at once and says so, once: a
// catalogue sound without URL, a ringtone of the user's own whose file was removed from outside, and one
// whose file was cut short (its bytes no longer those noted as it was written).
TEST_F(ListeningFlow, ASoundWithoutFileOrURLEndsTheLoadingAtOnceAndSaysSo) {
    askForTheSpotAtEvent(3);
    auto mute = browsingtest::makeSound(1, "Mute", std::nullopt);
    mute->setType(std::string(SoundType));
    store->addSound(mute);
    auto own = browsingtest::makeSound(-3, "My Voice", std::nullopt);
    store->addSound(own);
    browsingtest::writeText(*own->soundDocumentPath(), "a ringtone the user made");
    std::filesystem::remove(*own->soundDocumentPath());
    auto cut = browsingtest::makeSound(-4, "My Cut Voice", std::nullopt);
    store->addSound(cut);
    browsingtest::writeText(*cut->soundDocumentPath(), std::string(4000, 'r'));
    noteWritten(*cut, *cut->soundDocumentPath());
    std::filesystem::resize_file(*cut->soundDocumentPath(), 1000);
    showHits({1, -3, -4});
    dismissAlertsLeft();
    const char* names[] = {"a catalogue sound without URL", "a ringtone whose file was removed",
                           "a ringtone whose file was cut short"};
    for (const int row : {0, 1, 2}) {
        SCOPED_TRACE(names[row]);
        tap(*screen, {0, row});
        settle();
        EXPECT_FALSE(screen->loadingTimer());
        EXPECT_EQ(label(), "00:00 / 00:00");
        expectOneAlert("Failed to play", "This sound's file is not on the device.");
    }
    EXPECT_EQ(rateRequests(), 3u) << "one a tap";
}

TEST_F(ListeningFlow, PlayWithNothingSelectedDoesNothingInAnEmptyList) {
    askForTheSpotAtEvent(3);
    showHits({});
    screen->playButtonPressed();
    EXPECT_EQ(screen->selectedIndexPath(), std::nullopt);
    EXPECT_EQ(rateRequests(), 0u);
}

TEST_F(ListeningFlow, PlayWithNothingSelectedStartsTheFirstRowOfAFullList) {
    askForTheSpotAtEvent(3);
    servedSound(1);
    servedSound(2);
    showHits({1, 2});
    screen->playButtonPressed();
    EXPECT_EQ(screen->tView()->indexPathForSelectedRow(), (TablePath{0, 0}));
    ASSERT_TRUE(waitPlaying());
    EXPECT_EQ(screen->soundLabel()->text(), "Tone 1");
    EXPECT_EQ(rateRequests(), 1u);
}

// Mode 0 goes on by itself: the next row is tapped (event 3 again) and plays.
TEST_F(ListeningFlow, TheEndOfASoundInModeZeroPlaysTheNextRow) {
    servedSound(1, 1);
    servedSound(2, 3);
    collection("Hits", {1, 2});
    screen = show(hits());
    tap(*screen, {0, 0});
    ASSERT_TRUE(waitPlaying());
    ASSERT_TRUE(pumpUntil([&] {
        return screen->collectionFolder()->isSoundLoaded(store->soundsForIDS(SoundIDList{2}).front());
    }));
    advance(1.5);
    EXPECT_EQ(screen->selectedIndexPath(), (TablePath{0, 1}));
    EXPECT_TRUE(playing(*screen));
    EXPECT_EQ(screen->soundLabel()->text(), "Tone 2");
}

}  // namespace
