// The playback and download flow of the list screen against the content server on loopback, on the
// manual clock: one table over the flow's edge cases, each counting the rate-prompt events it expects.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/Browsing/tests/ListeningTestSupport.h"
#include "kit/foundation/system/FileManager.h"

using namespace tunavo;
using namespace listeningtest;

namespace {

class ListeningFlow : public ListeningFixture {
public:
    std::string label() { return screen->durationLabel()->text(); }
    bool loaded(const std::shared_ptr<Sound>& sound) {
        return screen->collectionFolder()->isSoundLoaded(sound);
    }
    bool waitPlaying() {
        return pumpUntil([this] { return playing(*screen); });
    }
    std::shared_ptr<SoundsListViewController> screen;
};

void tap(SoundsListViewController& screen, TablePath path) {
    ListeningFlow::tap(screen, path);
}
bool playing(SoundsListViewController& screen) {
    return ListeningFlow::playing(screen);
}
void advance(double seconds) {
    ListeningFlow::advance(seconds);
}
void settle() {
    ListeningFlow::settle();
}
size_t rateRequests() {
    return ListeningFlow::rateRequests();
}

// One fresh fixture per case of the table.
class FlowRun : public ListeningFlow {
public:
    void TestBody() override {}
};

struct FlowCase {
    const char* name;
    uint32_t rateType;    // the rate-prompt type that asks for the spot in this case
    size_t rateRequests;  // how often it was asked by the end
    std::function<void(ListeningFlow&)> run;
};

TEST(ListeningFlowTable, EdgeCases) {
    const std::vector<FlowCase> cases = {
        {"a downloaded sound plays at once, the next is fetched and only marked", 3, 2,
         [](ListeningFlow& t) {
             auto first = t.servedSound(1), second = t.servedSound(2);
             t.collection("Hits", {1, 2});
             std::filesystem::create_directories(kit::Sandbox::libraryPath());
             std::filesystem::copy_file(t.tones.file("Tone 1.wav"), *first->soundLibraryPath());
             t.screen = t.show(t.hits());
             tap(*t.screen, {0, 0});
             EXPECT_TRUE(playing(*t.screen)) << "no transfer before it plays";
             EXPECT_TRUE(t.screen->saveButton()->isEnabled());
             ASSERT_TRUE(t.pumpUntil([&] { return t.loaded(second); }));
             EXPECT_EQ(t.server.requestCount("/sounds/tone1"), 0u);
             EXPECT_EQ(t.screen->selectedIndexPath(), (TablePath{0, 0}));
             EXPECT_EQ(t.screen->soundLabel()->text(), "Tone 1");
             tap(*t.screen, {0, 1});
             EXPECT_TRUE(playing(*t.screen)) << "the sound fetched ahead starts at once when tapped";
         }},
        {"the loading text moves every 0.3 s while the transfer lasts", 3, 1,
         [](ListeningFlow& t) {
             t.addRefusingRoutes();
             t.soundAt(1, "/stall/one.m4r");
             t.collection("Hits", {1});
             t.screen = t.show(t.hits());
             tap(*t.screen, {0, 0});
             std::vector<std::string> shown{t.label()};
             for (int i = 0; i < 5; ++i) {
                 kit::RunLoop::main().runFor(SoundsListViewController::LoadingInterval + 0.001);
                 shown.push_back(t.label());
             }
             EXPECT_EQ(shown, (std::vector<std::string>{"Loading", "Loading.", "Loading..", "Loading...",
                                                        "Loading", "Loading."}));
             EXPECT_FALSE(t.screen->saveButton()->isEnabled());
         }},
        {"tapping the playing row stops it with the idle time; again plays from the start", 3, 3,
         [](ListeningFlow& t) {
             t.servedSound(1, 3, 75);
             t.collection("Hits", {1});
             t.screen = t.show(t.hits());
             tap(*t.screen, {0, 0});
             ASSERT_TRUE(t.waitPlaying());
             advance(1.2);
             EXPECT_EQ(t.label(), "00:01 / 00:75");
             tap(*t.screen, {0, 0});
             EXPECT_FALSE(playing(*t.screen));
             EXPECT_EQ(t.label(), "00:00 / 00:75");
             tap(*t.screen, {0, 0});
             EXPECT_TRUE(playing(*t.screen));
             advance(1.2);
             EXPECT_EQ(t.label(), "00:01 / 00:75") << "from the start";
         }},
        {"a loading row tapped again only counts event 3", 3, 2,
         [](ListeningFlow& t) {
             t.addRefusingRoutes();
             t.soundAt(1, "/stall/one.m4r");
             t.collection("Hits", {1});
             t.screen = t.show(t.hits());
             tap(*t.screen, {0, 0});
             auto transfer = t.screen->downloader()->requestOperation();
             tap(*t.screen, {0, 0});
             EXPECT_EQ(t.screen->downloader()->requestOperation(), transfer);
             EXPECT_TRUE(t.screen->loadingTimer());
         }},
        {"another row tapped while loading cancels and leaves the old sound unmarked", 3, 2,
         [](ListeningFlow& t) {
             t.addRefusingRoutes();
             auto stalled = t.soundAt(1, "/stall/one.m4r");
             t.servedSound(2);
             t.collection("Hits", {1, 2});
             t.screen = t.show(t.hits());
             tap(*t.screen, {0, 0});
             tap(*t.screen, {0, 1});
             ASSERT_TRUE(t.waitPlaying());
             t.gate.open();
             settle();
             EXPECT_FALSE(t.loaded(stalled));
             EXPECT_EQ(t.screen->soundLabel()->text(), "Tone 2");
         }},
        {"at 61 s the time reads 01 with the whole duration", 3, 1,
         [](ListeningFlow& t) {
             t.servedSound(1, 63, 62);
             t.collection("Hits", {1});
             t.screen = t.show(t.hits());
             tap(*t.screen, {0, 0});
             ASSERT_TRUE(t.waitPlaying());
             advance(61.2);
             EXPECT_EQ(t.label(), "00:01 / 00:62");
         }},
        {"a pause over 2 s counts event 2, one resumed within 2 s nothing", 2, 1,
         [](ListeningFlow& t) {
             t.servedSound(1, 20);
             t.collection("Hits", {1});
             t.screen = t.show(t.hits());
             tap(*t.screen, {0, 0});
             ASSERT_TRUE(t.waitPlaying());
             t.screen->pauseButtonPressed();
             advance(1.5);
             t.screen->playButtonPressed();
             advance(3);
             EXPECT_EQ(rateRequests(), 0u);
             t.screen->pauseButtonPressed();
             EXPECT_FALSE(t.screen->playerControls()->playButton()->isHidden());
             advance(2.1);
         }},
        {"mode 0 at the end of the list stops with the idle time and counts event 2", 2, 1,
         [](ListeningFlow& t) {
             t.servedSound(1, 1, 12);
             t.collection("Hits", {1});
             t.screen = t.show(t.hits());
             tap(*t.screen, {0, 0});
             ASSERT_TRUE(t.waitPlaying());
             advance(1.5);
             EXPECT_FALSE(playing(*t.screen));
             EXPECT_EQ(t.label(), "00:00 / 00:12");
             EXPECT_EQ(t.screen->selectedIndexPath(), (TablePath{0, 0}));
             advance(2.1);
         }},
        {"mode 1 plays a sound 999 times in a row, then stops", 3, 1,
         [](ListeningFlow& t) {
             t.servedSound(1, 0.05);
             t.servedSound(2);
             t.collection("Hits", {1, 2});
             t.screen = t.show(t.hits());
             t.screen->repeatButtonPressed();
             EXPECT_FALSE(t.screen->playerControls()->repeatOneButton()->isHidden());
             tap(*t.screen, {0, 0});
             ASSERT_TRUE(t.waitPlaying());
             int advances = 0;
             while (playing(*t.screen) && advances < 1200) {
                 kit::RunLoop::main().runFor(0.1);
                 ++advances;
             }
             EXPECT_EQ(advances, 999);
             EXPECT_EQ(t.screen->selectedIndexPath(), (TablePath{0, 0})) << "no step to the next row";
         }},
        {"going offline ends the loading at the first failure with Save disabled", 3, 1,
         [](ListeningFlow& t) {
             t.addRefusingRoutes();
             t.soundAt(1, "/stall/one.m4r");
             t.collection("Hits", {1});
             t.screen = t.show(t.hits());
             tap(*t.screen, {0, 0});
             kit::RunLoop::main().runUntil([] { return false; }, 0.3);  // the request reaches the server
             kit::Reachability::setInternetStatus(kit::NetworkStatus::NotReachable);
             t.gate.open();
             ASSERT_TRUE(t.pumpUntil([&] { return !t.screen->loadingTimer(); }));
             settle();
             EXPECT_EQ(t.server.requestCount("/stall/"), 1u) << "no restart offline";
             EXPECT_EQ(t.label(), "00:00 / 00:30");
             EXPECT_FALSE(t.screen->saveButton()->isEnabled());
             EXPECT_EQ(t.screen->selectedIndexPath(), (TablePath{0, 0}));
         }},
        {"a refused sound is asked for six times while online, then the loading stops", 3, 1,
         [](ListeningFlow& t) {
             t.addRefusingRoutes();
             t.soundAt(1, "/refuse/one.m4r");
             t.collection("Hits", {1});
             t.screen = t.show(t.hits());
             tap(*t.screen, {0, 0});
             ASSERT_TRUE(t.pumpUntil([&] { return !t.screen->loadingTimer(); }));
             settle();
             EXPECT_EQ(t.server.requestCount("/refuse/"), 6u);
             EXPECT_FALSE(t.screen->saveButton()->isEnabled());
         }},
        {"a sound without URL ends the loading at once", 3, 1,
         [](ListeningFlow& t) {
             auto sound = browsingtest::makeSound(1, "Mute", std::nullopt);
             sound->setType(std::string(ListeningFlow::SoundType));
             t.store->addSound(sound);
             t.collection("Hits", {1});
             t.screen = t.show(t.hits());
             tap(*t.screen, {0, 0});
             EXPECT_FALSE(t.screen->loadingTimer());
             EXPECT_EQ(t.label(), "00:00 / 00:00");
         }},
        {"Play with nothing selected does nothing in an empty list", 3, 0,
         [](ListeningFlow& t) {
             t.collection("Hits", {});
             t.screen = t.show(t.hits());
             t.screen->playButtonPressed();
             EXPECT_EQ(t.screen->selectedIndexPath(), std::nullopt);
         }},
        {"Play with nothing selected starts the first row of a full list", 3, 1,
         [](ListeningFlow& t) {
             t.servedSound(1);
             t.servedSound(2);
             t.collection("Hits", {1, 2});
             t.screen = t.show(t.hits());
             t.screen->playButtonPressed();
             EXPECT_EQ(t.screen->tView()->indexPathForSelectedRow(), (TablePath{0, 0}));
             ASSERT_TRUE(t.waitPlaying());
             EXPECT_EQ(t.screen->soundLabel()->text(), "Tone 1");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FlowRun fixture;
        TNVRateReviewEventChecker::sharedInstance()->setCurrentType(c.rateType);
        c.run(fixture);
        EXPECT_EQ(ListeningFlow::rateRequests(), c.rateRequests);
    }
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
