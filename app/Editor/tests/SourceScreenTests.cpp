// The source screen: the checks a file must pass, the library road with its alerts and captions, the
// hand-over to the editor, and the overlay never left up when the screen's work ends without an editor.
#include <fstream>

#include "app/Editor/tests/SourceScreenFixture.h"

namespace sourcetest {
namespace {

using kit::ui::Application;

struct CheckCase {
    const char* name;
    int rate;
    uint32_t frames;
    const char* alert;  // empty: the editor opens
};

class SourceChecks : public SourceScreenTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(SourceChecks, RefusesOrOpensTheEditor) {
    const CheckCase& c = GetParam();
    const std::string path = home.path() + "/source.wav";
    sources::makeSound(path, sources::wav(c.frames, c.rate, 1));
    show();
    analyse(path);
    advance(1.0);
    EXPECT_FALSE(overlayUp());
    EXPECT_FALSE(Application::sharedApplication().isIgnoringInteractionEvents());
    EXPECT_EQ(alertTitle(), c.alert);
    if (*c.alert) {
        EXPECT_FALSE(editor());
        EXPECT_TRUE(screen->recordButton()->isUserInteractionEnabled());
        EXPECT_TRUE(std::filesystem::exists(path));  // the refused file stays
    } else {
        ASSERT_TRUE(editor());
        EXPECT_EQ(editor()->trackTitle(), "Voice record");
        EXPECT_EQ(editor()->artistTitle(), std::nullopt);
        EXPECT_FALSE(editor()->peaksArray()->empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SourceChecks,
    ::testing::Values(CheckCase{"Rate22000", 22000, 5 * 22000, "Try another track"},
                      CheckCase{"Rate22001", 22001, 5 * 22001, ""},
                      CheckCase{"Rate22050", 22050, 5 * 22050, ""},
                      CheckCase{"Seconds3_99", 44100, 44100 * 399 / 100, "Track is too short"},
                      CheckCase{"Seconds4", 44100, 4 * 44100, ""},
                      // Failing both: only the sample-rate alert.
                      CheckCase{"Rate16000Seconds2", 16000, 2 * 16000, "Try another track"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(SourceScreenTest, LibrarySongReachesTheEditorWithItsTagsAfterBothCaptions) {
    sources::makeSound(music("song.m4a"), sources::m4a(6 * 44100), {"Test Song", "Test Artist"});
    show();
    screen->chooseSourceFromLibrary();
    EXPECT_TRUE(screen->libraryChooseInAction());
    EXPECT_FALSE(screen->backButton()->isEnabled());
    EXPECT_FALSE(screen->recordButton()->isUserInteractionEnabled());
    EXPECT_EQ(tunavo::testing::analyticsEvents(),
              std::vector<std::string>{
                  "_Ringtone Maker View Action_ _Button tap_=_Choose sound from iTunes library_"});
    // A song is picked once the picker has slid in (touches are ignored while it slides).
    advance(kit::ui::ViewController::PresentationDuration);

    screen->pickerDidPickMediaItem(pickOf("Test Song"));
    EXPECT_TRUE(overlayUp());
    EXPECT_EQ(overlaySubtitle(), "Importing Sound");
    EXPECT_FALSE(screen->backButton()->isUserInteractionEnabled());
    EXPECT_TRUE(screen->backButton()->isEnabled());
    EXPECT_FALSE(screen->libraryChooseInAction());
    // The import and the analysis run on their own threads while the clock stands still, so the second
    // before the editor starts at a known time: had the clock moved meanwhile (the picker's slide-out), a
    // busy machine could end them part-way through that move, and the second would start earlier. The
    // worker that analyses hands the finished peaks over (an empty array as it starts) and then posts the
    // screen's news: once it is idle, the screen has heard when a block posted after both has run.
    ASSERT_TRUE(waitFor([this] {
        const auto& peaks = screen->converter()->peaksArray();
        return peaks && !peaks->empty();
    }));
    ASSERT_TRUE(kit::GlobalQueue::waitIdle(30));
    bool heard = false;
    kit::MainQueue::async([&heard] { heard = true; });
    ASSERT_TRUE(waitFor([&heard] { return heard; }));
    EXPECT_EQ(overlaySubtitle(), "Processing Sound");
    EXPECT_TRUE(Application::sharedApplication().isIgnoringInteractionEvents());
    advance(kit::ui::ViewController::PresentationDuration);  // the picker slides out

    // Taps anywhere do nothing during the second before the editor.
    const auto& center = kit::ui::Screen::mainScreen().bounds();
    EXPECT_FALSE(window->tapAt({center.width() / 2, center.height() / 2}));
    advance(0.9 - kit::ui::ViewController::PresentationDuration);
    EXPECT_FALSE(editor());
    advance(0.2);
    ASSERT_TRUE(editor());
    EXPECT_EQ(editor()->trackTitle(), "Test Song");
    EXPECT_EQ(editor()->artistTitle(), "Test Artist");
    EXPECT_EQ(editor()->trackDuration(), 6);
    EXPECT_FALSE(Application::sharedApplication().isIgnoringInteractionEvents());
    EXPECT_FALSE(overlayUp());
    EXPECT_EQ(screen->representativeItem(), nullptr);
}

struct MarkCase {
    const char* name;
    kit::SongMarks marks;
};

class RefusedSongs : public SourceScreenTest, public ::testing::WithParamInterface<MarkCase> {};

TEST_P(RefusedSongs, ShowTheNonPlayableAlertWithoutOverlay) {
    sources::makeSound(music("song.m4a"), sources::m4a(6 * 44100), {"Test Song", "Test Artist"});
    kit::MediaLibrary::setMarks("song.m4a", GetParam().marks);
    show();
    screen->chooseSourceFromLibrary();
    screen->pickerDidPickMediaItem(pickOf("Test Song"));
    EXPECT_FALSE(overlayUp());
    advance(0.1);
    EXPECT_EQ(alertTitle(), "Non-Playable Song");
    EXPECT_TRUE(screen->backButton()->isEnabled());
    EXPECT_TRUE(screen->recordButton()->isUserInteractionEnabled());
    EXPECT_FALSE(screen->libraryChooseInAction());
    EXPECT_EQ(screen->representativeItem(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(kit::Sandbox::join(kit::Sandbox::cachesPath(), "Test Song.m4a")));
}

INSTANTIATE_TEST_SUITE_P(Table, RefusedSongs,
                         ::testing::Values(MarkCase{"Protected", {true, false}},
                                           MarkCase{"Cloud", {false, true}}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(SourceScreenTest, PickerCancelGivesTheButtonsBack) {
    show();
    screen->chooseSourceFromLibrary();
    ASSERT_TRUE(screen->mediaPicker());
    screen->pickerDidCancel();
    EXPECT_TRUE(screen->backButton()->isEnabled());
    EXPECT_TRUE(screen->recordButton()->isUserInteractionEnabled());
    EXPECT_FALSE(screen->libraryChooseInAction());
}

// A URL, shortcut or search result pops the source screen while its converter works: the overlay goes
// with the screen, and touches work again.
struct LeaveCase {
    const char* name;
    bool library;
};

class LeavingWhileWorking : public SourceScreenTest, public ::testing::WithParamInterface<LeaveCase> {};

TEST_P(LeavingWhileWorking, HidesTheOverlay) {
    sources::makeSound(music("song.m4a"), sources::m4a(60 * 44100), {"Test Song", "Test Artist"});
    show();
    if (GetParam().library) {
        screen->pickerDidPickMediaItem(pickOf("Test Song"));
        EXPECT_EQ(overlaySubtitle(), "Importing Sound");
    } else {
        screen->prepareVoiceRecord(voice);
        EXPECT_EQ(overlaySubtitle(), "Processing Sound");
    }
    ASSERT_TRUE(overlayUp());
    std::weak_ptr<SelectSoundSourceViewController> gone = screen;
    navigation->popToRootViewControllerAnimated(false);
    screen.reset();
    EXPECT_TRUE(gone.expired());
    EXPECT_FALSE(overlayUp()) << "the teardown hides the overlay at once";
    kit::GlobalQueue::waitIdle(30);
    advance(2.0);
    EXPECT_FALSE(overlayUp());
    EXPECT_EQ(navigation->viewControllers().size(), 1u);
    EXPECT_FALSE(Application::sharedApplication().isIgnoringInteractionEvents());
}

INSTANTIATE_TEST_SUITE_P(Table, LeavingWhileWorking,
                         ::testing::Values(LeaveCase{"DuringImport", true},
                                           LeaveCase{"DuringAnalysis", false}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(SourceScreenTest, AnalysisFinishingUnderAnotherScreenIsDroppedWithItsOverlay) {
    show();
    screen->prepareVoiceRecord(voice);
    navigation->pushViewController(kit::ui::ViewController::create(), false);
    ASSERT_TRUE(waitFor([] { return !overlayUp(); }));
    advance(1.5);
    EXPECT_FALSE(editor());
    EXPECT_EQ(navigation->viewControllers().size(), 3u);
    EXPECT_FALSE(Application::sharedApplication().isIgnoringInteractionEvents());
}

TEST_F(SourceScreenTest, FileClaimingSecondsWithoutSamplesOpensNoEditor) {
    // An AIFF header announcing 5 s of 44.1 kHz mono 16-bit sound (its container's length passes both
    // checks), with an empty sound chunk.
    const std::string path = home.path() + "/empty.aif";
    {
        std::string comm;
        auto be16 = [](std::string& out, uint16_t v) { out += char(v >> 8), out += char(v & 0xff); };
        auto be32 = [&](std::string& out, uint32_t v) {
            be16(out, uint16_t(v >> 16)), be16(out, uint16_t(v));
        };
        be16(comm, 1);
        be32(comm, 5 * 44100);
        be16(comm, 16);
        comm += std::string("\x40\x0e\xac\x44\0\0\0\0\0\0", 10);  // 44,100 as an 80-bit float
        std::string body = "AIFFCOMM";
        be32(body, uint32_t(comm.size()));
        body += comm + "SSND";
        be32(body, 8);
        body += std::string(8, '\0');
        std::string file = "FORM";
        be32(file, uint32_t(body.size()));
        file += body;
        std::ofstream(path, std::ios::binary) << file;
    }
    ASSERT_EQ(tunavo::MediaTrack::initWithAudioURL(kit::Url::fileUrl(path))->totalDuration(), 5);
    show();
    analyse(path);
    advance(1.5);
    EXPECT_FALSE(editor());
    EXPECT_EQ(alertTitle(), "");
    EXPECT_FALSE(overlayUp());
    EXPECT_FALSE(Application::sharedApplication().isIgnoringInteractionEvents());
    EXPECT_TRUE(screen->recordButton()->isUserInteractionEnabled());
}

TEST_F(SourceScreenTest, BackDuringAHandOverOpensNoEditorButGivesTouchesBack) {
    show();
    screen->prepareVoiceRecord(voice);
    ASSERT_TRUE(waitFor([] { return Application::sharedApplication().isIgnoringInteractionEvents(); }));
    navigation->popToRootViewControllerAnimated(false);
    advance(1.5);
    EXPECT_EQ(navigation->viewControllers().size(), 1u);
    EXPECT_FALSE(Application::sharedApplication().isIgnoringInteractionEvents());
    EXPECT_FALSE(overlayUp());
}

}  // namespace
}  // namespace sourcetest
