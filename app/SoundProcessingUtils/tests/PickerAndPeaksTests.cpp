/*
 * Checks the front object that presents a media picker and passes its choice or cancellation to
 * the screen, the picker's rotation rule, and the converter that reduces a sound to a list of
 * peaks and writes a mono copy. The picker tests run the main loop past the presentation time
 * before they look at the screen. The peak tests write known samples, start the converter, turn
 * the main loop and compare the recorded events, progress and peaks. Peak counts depend on the
 * current device, which the tests share, so the peak fixture sets a screen size and both
 * tear-downs reset the device.
 */
#include <gtest/gtest.h>

#include "app/SoundProcessingUtils/SoundsFileConverter.h"
#include "app/SoundProcessingUtils/TNVMediaPicker.h"
#include "app/SoundProcessingUtils/tests/SourcesFixture.h"
#include "kit/foundation/system/Device.h"
#include "kit/ui/Window.h"

using namespace tunavo;
using namespace tunavo::sourcestest;

namespace {

using Events = std::vector<std::string>;

// Plays both parts the front needs: the view controller the picker is presented on and the
// delegate that hears the outcome. Each call is kept as text, so one comparison checks kind, order
// and number.
class PickingScreen : public kit::ui::ViewController, public TNVMediaPickerDelegate {
public:
    void pickerDidPickMediaItem(const std::shared_ptr<kit::MediaItemCollection>& collection) override {
        auto song = collection->representativeItem();
        // A collection without a representative item gives "none" and an item without a title "?",
        // so neither case dereferences nothing. The count after "of" shows how many items were
        // handed over.
        calls.push_back("picked " + (song ? song->title().value_or("?") : "none") + " of " +
                        std::to_string(collection->items().size()));
    }
    void pickerDidCancel() override { calls.push_back("cancelled"); }
    Events calls;
};

class PickerTest : public SourcesTest {
protected:
    void SetUp() override {
        window->makeKeyAndVisible();
        window->setRootViewController(screen);
        front->setDelegate(screen);
    }
    // The device is shared by the whole process; an idiom set in one test would otherwise carry
    // over into the next.
    void TearDown() override { kit::Device::current().reset(); }

    std::shared_ptr<kit::ui::Window> window = kit::ui::Window::create(kit::ui::Rect{0, 0, 375, 667});
    std::shared_ptr<PickingScreen> screen = std::make_shared<PickingScreen>();
    std::shared_ptr<TNVMediaPicker> front = TNVMediaPicker::create();
};

}  // namespace

TEST_F(PickerTest, PresentsOneAudioItemPickerAndPassesTheChoiceOn) {
    makeSound(music("a.m4a"), m4a(), {"Summer", std::nullopt});
    makeSound(music("b.wav"), wav(), {"Rain", std::nullopt});
    front->presentPicker();
    // The extra hundredth of a second takes the loop just past the end of the presentation.
    kit::RunLoop::main().runFor(kit::ui::ViewController::PresentationDuration + 0.01);
    auto picker = front->picker();
    ASSERT_TRUE(picker);
    EXPECT_EQ(screen->presentedViewController(), picker);
    EXPECT_EQ(picker->prompt(), "Choose sound to process");
    EXPECT_FALSE(picker->allowsPickingMultipleItems());
    EXPECT_EQ(picker->mediaTypes(), unsigned(kit::ui::MediaTypeAnyAudio));

    // A title that is not in the library picks nothing and sends nothing: the list of calls below
    // holds the later pick alone.
    EXPECT_FALSE(picker->pickItemWithTitle("Nothing"));
    EXPECT_TRUE(picker->pickItemWithTitle("Rain"));
    EXPECT_EQ(screen->calls, (Events{"picked Rain of 1"}));
    EXPECT_EQ(picker->delegate(), nullptr);            // cleared after the call
    EXPECT_TRUE(picker->pickItemWithTitle("Summer"));  // nobody hears a second pick
    EXPECT_EQ(screen->calls.size(), 1u);

    // The front leaves the dismissal to the screen.
    kit::RunLoop::main().runFor(1.0);
    EXPECT_EQ(screen->presentedViewController(), picker);
    // Dismisses the picker and drops the front's reference to it; the screen is free again once
    // the loop has run past the transition.
    front->removePicker();
    kit::RunLoop::main().runFor(kit::ui::ViewController::PresentationDuration + 0.01);
    EXPECT_EQ(screen->presentedViewController(), nullptr);
    EXPECT_EQ(front->picker(), nullptr);
}

TEST_F(PickerTest, CancelReachesTheScreenOnce) {
    front->presentPicker();
    kit::RunLoop::main().runFor(kit::ui::ViewController::PresentationDuration + 0.01);
    auto picker = front->picker();
    picker->cancel();
    // The second cancel adds no call. As after a pick, the picker stays presented until the screen
    // has it removed.
    picker->cancel();
    EXPECT_EQ(screen->calls, (Events{"cancelled"}));
    EXPECT_EQ(screen->presentedViewController(), picker);
}

TEST_F(PickerTest, RotatesByIdiom) {
    using kit::ui::InterfaceOrientation;
    // A phone accepts upright portrait and refuses the other orientations listed; a tablet also
    // accepts portrait upside down but not landscape. An unspecified idiom refuses upside down, as
    // a phone does.
    const struct {
        kit::InterfaceIdiom idiom;
        InterfaceOrientation orientation;
        bool allowed;
    } cases[] = {
        {kit::InterfaceIdiom::Phone, InterfaceOrientation::Portrait, true},
        {kit::InterfaceIdiom::Phone, InterfaceOrientation::PortraitUpsideDown, false},
        {kit::InterfaceIdiom::Phone, InterfaceOrientation::LandscapeLeft, false},
        {kit::InterfaceIdiom::Unspecified, InterfaceOrientation::PortraitUpsideDown, false},
        {kit::InterfaceIdiom::Pad, InterfaceOrientation::Portrait, true},
        {kit::InterfaceIdiom::Pad, InterfaceOrientation::PortraitUpsideDown, true},
        {kit::InterfaceIdiom::Pad, InterfaceOrientation::LandscapeRight, false},
    };
    // One picker serves all the cases although the idiom changes between them, so the idiom has to
    // be read at each call and not stored on creation.
    auto picker = TNVMediaPickerControllerWithRotation::create(kit::ui::MediaTypeAnyAudio);
    for (const auto& c : cases) {
        kit::Device::current().setIdiom(c.idiom);
        EXPECT_EQ(picker->shouldAutorotateToInterfaceOrientation(c.orientation), c.allowed)
            << int(c.idiom) << " " << int(c.orientation);
    }
}

// ---- Peaks ----

namespace {

class PeaksTest : public SourcesTest {
protected:
    void SetUp() override {
        kit::Device::current().setScreenSize({320, 568});  // a ribbon of 272 points, peaks 2 apart
        converter->setDelegate(delegate);
    }
    void TearDown() override { kit::Device::current().reset(); }

    // Analyses on the main thread and returns the delegate's events.
    Events analyse(const std::string& path) {
        // Turning the loop afterwards lets events bound for the main thread arrive before they are
        // read. The delegate keeps earlier events, so a second call returns those too unless the
        // test has put in a new delegate.
        converter->generatePeaksArray(path);
        kit::RunLoop::main().runFor(0.01);
        return delegate->events();
    }

    std::shared_ptr<RecordingConverterDelegate> delegate = std::make_shared<RecordingConverterDelegate>();
    std::shared_ptr<SoundsFileConverter> converter = SoundsFileConverter::create();
};

}  // namespace

TEST_F(PeaksTest, TenSecondsGiveOnePeakPerRibbonStep) {
    const std::string path = music("ten.wav");
    mediatest::writeWav(path, 441000, 44100, [](uint32_t, int) { return int16_t(1600); });
    // The progress call arrives 136 times but appears once here: the recorder lists a run of them
    // as one event and keeps the values in its progress list.
    EXPECT_EQ(analyse(path), (Events{"conversionProgress", "peaksArrayCreated ten.wav"}));
    ASSERT_TRUE(converter->peaksArray());
    const auto& peaks = *converter->peaksArray();
    ASSERT_EQ(peaks.size(), 136u);  // blocks of 3,266 frames, the last of 90
    // A peak is the block's mean level divided by 16,000, so a steady 1,600 gives 0.1.
    for (float peak : peaks) EXPECT_NEAR(peak, 0.1f, 1e-5f);
    ASSERT_EQ(delegate->progress.size(), 136u);
    // Progress is the share of frames read so far, reported after each block; the short last block
    // brings it to exactly 1.
    EXPECT_FLOAT_EQ(delegate->progress.front(), 3266.0f / 441000.0f);
    EXPECT_FLOAT_EQ(delegate->progress.back(), 1.0f);
}

TEST_F(PeaksTest, LastPeakAveragesOnlyItsOwnFrames) {
    // Silence except the final 90 frames: only the last block's mean sees them, over 90 frames.
    const std::string path = music("tail.wav");
    mediatest::writeWav(path, 441000, 44100,
                        [](uint32_t frame, int) { return int16_t(frame >= 440910 ? 16000 : 0); });
    analyse(path);
    const auto& peaks = *converter->peaksArray();
    // The first 135 blocks of 3,266 frames end at frame 440,910, just where the sound starts.
    // Dividing the last sum by a full block's length would give about 0.03 instead of 1.
    ASSERT_EQ(peaks.size(), 136u);
    EXPECT_FLOAT_EQ(peaks.back(), 1.0f);
    EXPECT_FLOAT_EQ(peaks[134], 0.0f);
}

// A steady sound of `frames` frames in the file `name` gives `peaks` peaks.
struct PeakCountCase {
    const char* name;
    uint32_t frames;
    size_t peaks;
};

class PeakCountTest : public PeaksTest {
protected:
    template <size_t N>
    void expectPeakCounts(const PeakCountCase (&cases)[N]) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            // A new recorder for each case keeps the events of one file out of the next one's
            // list.
            delegate = std::make_shared<RecordingConverterDelegate>();
            converter->setDelegate(delegate);
            mediatest::writeWav(music(c.name), c.frames, 44100, [](uint32_t, int) { return int16_t(100); });
            const Events events = analyse(music(c.name));
            // A file that yields no peaks still ends with the created event and an empty array,
            // not with a failure.
            EXPECT_EQ(events.back(), std::string("peaksArrayCreated ") + c.name);
            ASSERT_TRUE(converter->peaksArray());
            EXPECT_EQ(converter->peaksArray()->size(), c.peaks);
        }
    }
};

TEST_F(PeakCountTest, BlockRuleChangesAfterFiftySeconds) {
    // The ribbon rule divides by one less than the 136 peaks that fit, leaving room for a
    // remainder block: 135 blocks of 16,333 frames cover 2,204,955 frames, and the 45 left over
    // make peak 136.
    const PeakCountCase cases[] = {
        {"fifty.wav", 44100 * 50, 136},       // ribbon rule: 2,205,000 / 135 = 16,333 frames a peak
        {"longer.wav", 44100 * 50 + 1, 135},  // 16,384 frames a peak: ceil(2,205,001 / 16,384)
        {"empty.wav", 0, 0},
        {"tiny.wav", 134, 0},  // fewer frames than peaks: the block truncates to 0
    };
    expectPeakCounts(cases);
}

// On the 768-point tablet the ribbon holds 338 peaks (676 points, 337 blocks at least): a long sound whose
// 16,384-frame blocks would give fewer takes the ribbon's blocks, so its waveform fills the strip as a short
// one does; from 337 fixed blocks on the fixed blocks stay.
TEST_F(PeakCountTest, OnATabletALongSoundStillFillsTheRibbon) {
    // Replaces the phone size from the set-up. The converter already exists by now, so it must
    // look at the device when it analyses, not when it is created.
    kit::Device::current().setIdiom(kit::InterfaceIdiom::Pad);
    kit::Device::current().setScreenSize({768, 1024});
    // At 336 fixed blocks the ribbon rule still applies: 5,505,024 / 337 truncates to 16,335, and
    // the 129 frames left over make peak 338. One frame more gives 337 fixed blocks, and these are
    // kept.
    const PeakCountCase cases[] = {
        {"minute.wav", 44100 * 60, 338},       // 2,646,000 / 337 = 7,851 frames a peak
        {"short-of.wav", 336 * 16384, 338},    // 336 fixed blocks would leave the ribbon part empty
        {"enough.wav", 336 * 16384 + 1, 337},  // 337 fixed blocks: ceil(5,505,025 / 16,384)
        {"fifty.wav", 44100 * 50, 338},        // the ribbon rule as for any short sound
    };
    expectPeakCounts(cases);
}

TEST_F(PeaksTest, StereoFramesAverageWithAnArithmeticShift) {
    // A stereo frame counts as (left + right) >> 1 and a mono frame as its own sample; the
    // absolute value is then divided by 16,000. The shift rounds down, so -3 and 0 give -2, where
    // a division would give -1. Peaks are not limited to 1: -32,768, whose absolute value does not
    // fit in 16 bits, gives 2.048.
    const struct {
        int16_t left;
        int16_t right;
        float peak;
        int channels;
    } cases[] = {
        {32767, 32767, 32767.0f / 16000.0f, 2},
        {-32768, -32768, 2.048f, 2},
        {-1, 0, 1.0f / 16000.0f, 2},  // (-1 + 0) >> 1 is -1
        {-3, 0, 2.0f / 16000.0f, 2},
        {-32768, 0, 2.048f, 1},
        {7, 0, 7.0f / 16000.0f, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.left << " " << c.right << " x" << c.channels);
        const std::string path = music("frames.wav");
        // 135 frames make a block of one frame.
        mediatest::writeWav(
            path, 135, 44100, [&](uint32_t, int channel) { return channel == 0 ? c.left : c.right; },
            c.channels);
        analyse(path);
        // 135 frames divide evenly by 135, so there is no remainder block and the count is one
        // below the usual 136.
        ASSERT_EQ(converter->peaksArray()->size(), 135u);
        EXPECT_FLOAT_EQ(converter->peaksArray()->front(), c.peak);
    }
}

TEST_F(PeaksTest, MoreThanTwoChannelsAreReadAsTwo) {
    const std::string path = music("surround.wav");
    mediatest::writeWav(
        path, 44100, 44100, [](uint32_t, int) { return int16_t(1600); }, 6);
    EXPECT_EQ(analyse(path).back(), "peaksArrayCreated surround.wav");
    ASSERT_FALSE(converter->peaksArray()->empty());
    // Checks only that some level was read; how six channels are brought down to two, and so the
    // exact peak, is left open.
    EXPECT_GT(converter->peaksArray()->front(), 0.0f);
}

TEST_F(PeaksTest, UnopenableFileSendsOnlyItsFailureAndKeepsThePeaks) {
    const std::string good = music("good.wav");
    mediatest::writeWav(good, 44100, 44100, mediatest::tone);
    analyse(good);
    // A file that cannot be opened leaves the previous result in place, so a filled array does not
    // show that the latest analysis worked; the events do.
    const auto before = converter->peaksArray();
    delegate = std::make_shared<RecordingConverterDelegate>();
    converter->setDelegate(delegate);
    { std::ofstream(music("bad.wav")) << "not a sound"; }
    EXPECT_EQ(analyse(music("bad.wav")), (Events{"failedToCreatePeaksArray bad.wav"}));
    EXPECT_EQ(analyse(music("missing.wav")),
              (Events{"failedToCreatePeaksArray bad.wav", "failedToCreatePeaksArray missing.wav"}));
    EXPECT_EQ(converter->peaksArray(), before);
}

TEST_F(PeaksTest, LibraryRoadAnalysesOnTheExportThreadAndReportsOnTheMainThread) {
    makeSound(music("song.m4a"), m4a(44100 * 2), {"Song", std::nullopt});
    converter->exportMediaItem(*item("Song"));
    ASSERT_TRUE(waitFor([&] { return delegate->has("peaksArrayCreated"); }));
    // An event marked "@worker" would have reached the delegate off the main thread.
    for (const auto& event : delegate->events()) EXPECT_EQ(event.find("@worker"), std::string::npos) << event;
    // The reported name follows the item's title, "Song", not the source file song.m4a.
    EXPECT_EQ(delegate->events().back(), "peaksArrayCreated Song.m4a");
}

TEST_F(PeaksTest, MonoCopyIsWrittenBesideThePeaks) {
    const std::string path = music("stereo.wav");
    mediatest::writeWav(path, 44100 * 3, 44100,
                        [](uint32_t, int channel) { return int16_t(channel == 0 ? 1000 : 3001); });
    converter->convertSoundAtPath(path);
    kit::RunLoop::main().runFor(0.01);
    const Events events = delegate->events();
    // The last progress call comes after the converted event, so that event does not mark the end
    // of the delegate's calls.
    EXPECT_EQ(events.back(), "conversionProgress");
    EXPECT_NE(std::find(events.begin(), events.end(), "soundConvertedToURL output.caf"), events.end());
    EXPECT_FLOAT_EQ(delegate->progress.back(), 1.0f);
    const auto mono = decodeAll(SoundsFileConverter::outputFilePath().path().value());
    ASSERT_EQ(mono.size(), size_t(44100 * 3));
    // The channels are averaged and rounded down: (1000 + 3001) / 2 = 2000.5 becomes 2000.
    EXPECT_EQ(mono.front(), 2000);
}

TEST_F(PeaksTest, FailingReadKeepsThePeaksSoFarAndReportsTheFile) {
    // An AAC file whose media data turns to noise halfway: the decoder refuses it there.
    const std::string path = music("broken.m4a");
    makeSound(path, m4a(44100 * 4));
    std::string bytes = readBytes(path);
    // The overwriting starts a third of the way into what follows this marker and stops 2,000
    // bytes before the end. The file therefore still opens and gives some peaks before the decoder
    // fails.
    const size_t mdat = bytes.find("mdat");
    ASSERT_NE(mdat, std::string::npos);
    for (size_t i = mdat + 4 + (bytes.size() - mdat) / 3; i < bytes.size() - 2000; ++i)
        bytes[i] = char(0xFF - (i * 7) % 13);
    { std::ofstream(path, std::ios::binary) << bytes; }
    kit::LogCapture log;
    const Events events = analyse(path);
    // A read that fails part-way has its own event, distinct from failedToCreatePeaksArray for a
    // file that cannot be opened.
    EXPECT_EQ(events.back(), "failedToConvertSound broken.m4a");
    EXPECT_FALSE(delegate->has("peaksArrayCreated"));
    ASSERT_TRUE(converter->peaksArray());
    EXPECT_FALSE(converter->peaksArray()->empty());
    // 136 peaks are a full ribbon at this screen size, so a smaller count shows that reading
    // stopped early.
    EXPECT_LT(converter->peaksArray()->size(), 136u);
    const auto lines = log.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        // Compares just the start of the line, as the error that follows is not fixed.
        return line.rfind("Cannot read file - exiting with error ", 0) == 0;
    }));
}
