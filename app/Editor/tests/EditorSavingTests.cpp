// The editor's naming, rendering, saving and sharing: the proposed name, the checks of a name, the render
// into Documents under a free name, the filed record, the saved-item dialog a second after the move, the
// failures that end in a log line, and the share screen shown and removed on each kind of device.
#include <fstream>
#include <mutex>
#include <optional>

#include "app/Catalogue/Lists/FolderDispatcher.h"
#include "app/Catalogue/ListsBase.h"
#include "app/Catalogue/SoundFileOwners.h"
#include "app/Catalogue/StoreArchiver.h"
#include "app/Catalogue/tests/CatalogueTestSupport.h"
#include "app/Editor/SoundProcessingControllerSaving.h"
#include "app/Editor/tests/SourceScreenFixture.h"
#include "app/Shell/RLYProtocol.h"
#include "app/Shell/TNVPopoverForIOS8.h"
#include "app/Shell/TNVSaveItemDialog.h"
#include "app/Shell/TutorialViewController.h"
#include "kit/foundation/system/Sandbox.h"
#include "kit/ui/PopoverController.h"
#include "kit/ui/TouchSequence.h"
#include "tests/support/ScopedRuntime.h"

extern "C" {
#include <libavformat/avformat.h>
}

using namespace tunavo;

namespace {

// A share screen standing in for the sharing module's: it keeps its item and can say it is done.
class StandInShareScreen : public kit::ui::ViewController, public TNVShareScreen {
    KIT_OBJECT(StandInShareScreen, kit::ui::ViewController)
public:
    void setShareSound(std::shared_ptr<Sound> s) override { sound = std::move(s); }
    void setShareThemeFolder(std::shared_ptr<DispatchedThemeFolder>) override {}
    void setDelegate(kit::Weak<RLYProtocol> delegate) override { presenter = std::move(delegate); }
    void done() {
        if (auto p = presenter.lock()) p->dismissSHAController();
    }
    std::shared_ptr<Sound> sound;
    kit::Weak<RLYProtocol> presenter;
    static inline std::weak_ptr<StandInShareScreen> last;

protected:
    StandInShareScreen() = default;
    void didCreate() { last = std::static_pointer_cast<StandInShareScreen>(shared_from_this()); }
};

}  // namespace

KIT_DEFINE_CLASS(StandInShareScreen, TNVShareScreen::ClassName)

namespace sourcetest {
namespace {

using kit::ui::Application;
namespace fs = std::filesystem;

struct Probe {
    std::string codec;
    int rate = 0;
    int channels = 0;
    double seconds = 0;
    std::string brand;
};

Probe probe(const std::string& path) {
    Probe p;
    AVFormatContext* context = nullptr;
    if (avformat_open_input(&context, path.c_str(), nullptr, nullptr) < 0) return p;
    if (avformat_find_stream_info(context, nullptr) >= 0 && context->nb_streams > 0) {
        const AVStream* stream = context->streams[0];
        p.codec = avcodec_get_name(stream->codecpar->codec_id);
        p.rate = stream->codecpar->sample_rate;
        p.channels = stream->codecpar->ch_layout.nb_channels;
        p.seconds = double(context->duration) / AV_TIME_BASE;
        if (const AVDictionaryEntry* brand = av_dict_get(context->metadata, "major_brand", nullptr, 0))
            p.brand = brand->value;
    }
    avformat_close_input(&context);
    return p;
}

class EditorSaving : public SourceScreenTest {
protected:
    void SetUp() override {
        SourceScreenTest::SetUp();
        dispatcher->setBase(store);
        tone = home.path() + "/tone.wav";
        sources::makeSound(tone, sources::wav(30 * 44100, 44100, 2));
    }
    void TearDown() override {
        editorScreen.reset();
        SourceScreenTest::TearDown();
        FolderDispatcher::resetCurrentDispatcherForTesting();
    }

    // The editor over the 30 s tone with the source's title, pushed and appeared.
    void showEditor(std::optional<std::string> title = std::string("Voice record")) {
        auto track = MediaTrack::initWithAudioURL(kit::Url::fileUrl(tone));
        track->setTrackTitle(title);
        editorScreen = SoundProcessingController::create();
        editorScreen->setPeaksArray(std::make_shared<std::vector<float>>(163, 0.5f));
        editorScreen->setMediaTrack(track);
        editorScreen->setTrackTitle(track->trackTitle());
        editorScreen->setTrackDuration(track->totalDuration());
        window = kit::ui::Window::create(kit::ui::Screen::mainScreen().bounds());
        navigation = kit::ui::NavigationController::create(kit::ui::ViewController::create());
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        navigation->pushViewController(editorScreen, false);
        editorScreen->view();
        window->layoutAll();
        advance(1.0);
    }
    SoundProcessingSaving& saving() { return editorScreen->saving(); }

    // Save, then accept the name in the dialog as the user's Return would.
    bool saveAs(const std::optional<std::string>& name = std::nullopt) {
        lastFiled = saving().rifledSound();
        editorScreen->save();
        auto dialog = saving().themeNameDialog();
        if (!dialog) return false;
        return saving().viewShouldDissmisWithName(*dialog, name.value_or(dialog->defaultName().value_or("")));
    }
    // Until the render has been reported (the record filed, or the overlay gone).
    void finishRender() {
        EXPECT_TRUE(waitFor([&] { return !overlayUp() || saving().rifledSound() != lastFiled; }));
    }
    // Presses the saved-item dialog's button of this title.
    static void pressDialogButton(const std::string& title) {
        auto* alert = kit::ui::AlertView::topAlert();
        ASSERT_TRUE(alert);
        for (int64_t i = 0; i < alert->numberOfButtons(); ++i)
            if (alert->buttonTitleAtIndex(i) == title) return alert->dismissWithClickedButtonIndex(i, false);
        ADD_FAILURE() << "no button " << title;
    }
    static std::string documents(const std::string& name) {
        return kit::Sandbox::join(kit::Sandbox::documentsPath(), name);
    }
    bool inSaved(const std::string& title) const { return !store->isSaveTitleAvailable(title); }

    std::string tone;
    std::shared_ptr<ListsBase> store = ListsBase::create();
    std::shared_ptr<FolderDispatcher> dispatcher = FolderDispatcher::create();
    std::shared_ptr<SoundProcessingController> editorScreen;
    std::shared_ptr<Sound> lastFiled;
};

TEST_F(EditorSaving, ProposesTheTitleAndCancelStartsNothing) {
    showEditor();
    editorScreen->save();
    EXPECT_EQ(tunavo::testing::analyticsEvents().back(),
              "_Ringtone Processing View Action_ _Button tap_=_Ringtone processing save track_");
    auto dialog = saving().themeNameDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->defaultName(), "Voice record 01");
    EXPECT_EQ(dialog->title(), "Enter name of your track");
    EXPECT_TRUE(dialog->alphabeticNameValidation());
    EXPECT_EQ(dialog->superview(), editorScreen->view().get());
    dialog->cancelView();
    EXPECT_FALSE(dialog->superview());
    EXPECT_FALSE(saving().themeNameDialog());
    advance(1.0);
    EXPECT_FALSE(overlayUp());
    EXPECT_FALSE(fs::exists(kit::Sandbox::join(kit::Sandbox::cachesPath(), "Voice record 01.m4r")));
}

// A ringtone whose catalogue write fails (the disk full for the list, not for the file) ends in that
// failure in place of "Ringtone was saved", as the save's one message: the catalogue's own alert does not
// come as well. The save is taken back, as the theme maker's is: the ringtone leaves "Saved" and
// Documents, there is nothing to share, and saving again under the name once there is room writes that
// one file, not a numbered second.
TEST_F(EditorSaving, ASaveWhoseCatalogueWriteFailsShowsItsFailureInsteadOfTheDialog) {
    auto archiver = StoreArchiver::create(store);
    dispatcher->setStoreArchiver(archiver);
    auto catalogue = std::make_shared<tunavo::testing::CatalogueAlertCount>();
    archiver->setDelegate(kit::Weak<StoreArchiverDelegate>(catalogue));
    std::mutex mutex;
    std::optional<tunavo::testing::FileSizeLimit> limit;
    bool fills = true;
    // The file system fills up as the catalogue's write begins, after the ringtone is in Documents.
    tunavo::testing::ScopedReplacement<WillWriteStore> fillsUp(StoreArchiver::staticClass(),
                                                               [&](const kit::runtime::Class&) {
                                                                   std::lock_guard lock(mutex);
                                                                   if (fills) limit.emplace(64);
                                                               });
    showEditor();
    ASSERT_TRUE(saveAs());
    finishRender();
    EXPECT_TRUE(inSaved("Voice record 01"));
    EXPECT_TRUE(fs::exists(documents("Voice record 01.m4r")));
    advance(SoundProcessingSaving::SavedDialogDelay + StoreArchiver::CoalescingDelay);
    ASSERT_TRUE(waitFor([] { return !alertTitle().empty(); }));
    EXPECT_FALSE(overlayUp());
    EXPECT_EQ(alertTitle(), "Failed to save");
    EXPECT_NE(kit::ui::AlertView::topAlert()->message().find("File too large"), std::string::npos);
    kit::ui::AlertView::topAlert()->dismissWithClickedButtonIndex(0, false);
    advance(0.5);
    EXPECT_EQ(alertTitle(), "") << "one message for the save";
    EXPECT_EQ(catalogue->told, 0);
    EXPECT_FALSE(inSaved("Voice record 01")) << "taken back";
    EXPECT_FALSE(fs::exists(documents("Voice record 01.m4r")));
    EXPECT_FALSE(saving().rifledSound()) << "nothing saved to share";
    ASSERT_TRUE(saving().shareButton());
    EXPECT_TRUE(saving().shareButton()->isHidden());
    {
        std::lock_guard lock(mutex);
        fills = false;
        limit.reset();
    }

    ASSERT_TRUE(saveAs(std::string("Voice record 01")));
    finishRender();
    advance(SoundProcessingSaving::SavedDialogDelay + StoreArchiver::CoalescingDelay);
    ASSERT_TRUE(waitFor([] { return !alertTitle().empty(); }));
    EXPECT_EQ(alertTitle(), "Ringtone was saved");
    EXPECT_TRUE(inSaved("Voice record 01"));
    EXPECT_TRUE(fs::exists(documents("Voice record 01.m4r")));
    EXPECT_FALSE(fs::exists(documents("Voice record 01-1.m4r"))) << "no second file";
    EXPECT_FALSE(saving().shareButton()->isHidden());
    EXPECT_EQ(catalogue->told, 0);
}

TEST_F(EditorSaving, RendersMovesFilesAndShowsTheDialogASecondLater) {
    showEditor();
    ASSERT_TRUE(saveAs());
    EXPECT_FALSE(saving().themeNameDialog());
    EXPECT_TRUE(overlayUp());
    EXPECT_EQ(overlaySubtitle(), "Processing Sound");
    finishRender();
    ASSERT_TRUE(saving().rifledSound());
    const auto& sound = *saving().rifledSound();
    EXPECT_EQ(sound.ID(), -1);
    EXPECT_EQ(sound.title(), "Voice record 01");
    EXPECT_EQ(sound.type(), "s");
    EXPECT_TRUE(inSaved("Voice record 01"));
    ASSERT_TRUE(fs::exists(documents("Voice record 01.m4r")));
    EXPECT_FALSE(fs::exists(kit::Sandbox::join(kit::Sandbox::cachesPath(), "Voice record 01.m4r")));
    ASSERT_TRUE(saving().shareButton());
    EXPECT_FALSE(saving().shareButton()->isHidden());

    // The dialog comes a second after the move, once the overlay has gone.
    advance(0.95);
    EXPECT_TRUE(overlayUp());
    EXPECT_EQ(alertTitle(), "");
    advance(0.1);
    EXPECT_FALSE(overlayUp());
    EXPECT_EQ(alertTitle(), "Ringtone was saved");

    const Probe file = probe(documents("Voice record 01.m4r"));
    EXPECT_EQ(file.codec, "aac");
    EXPECT_EQ(file.rate, 44100);
    EXPECT_EQ(file.channels, 2);
    EXPECT_EQ(file.brand, "M4A ");
    const double selection = double(sound.duration().value_or(-1));
    EXPECT_NEAR(file.seconds, selection, 1024.0 / 44100 + 1e-3);

    // The same edit again needs another name: the first is in "Saved" now.
    kit::ui::AlertView::topAlert()->dismissWithClickedButtonIndex(0, false);
    advance(0.5);
    EXPECT_FALSE(saveAs(std::string("Voice record 01")));
    advance(0.1);
    EXPECT_EQ(alertTitle(), "Track with same name already exists");
    kit::ui::AlertView::topAlert()->dismissWithClickedButtonIndex(0, false);
    advance(0.5);
    auto dialog = saving().themeNameDialog();
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(saving().viewShouldDissmisWithName(*dialog, "Second"));
    finishRender();
    EXPECT_EQ(saving().rifledSound()->ID(), -2);
    EXPECT_TRUE(fs::exists(documents("Second.m4r")));
}

TEST_F(EditorSaving, AFreeNameWhoseFileLiesInDocumentsGetsANumber) {
    std::ofstream(documents("Tone.m4r")) << "an older file";
    showEditor();
    ASSERT_TRUE(saveAs(std::string("Tone")));
    finishRender();
    ASSERT_TRUE(saving().rifledSound());
    EXPECT_EQ(saving().rifledSound()->title(), "Tone-1");
    EXPECT_TRUE(fs::exists(documents("Tone-1.m4r")));
    EXPECT_TRUE(inSaved("Tone-1"));
}

// A name a catalogue sound holds is taken as a file in Documents is: the ringtone is numbered, and holds
// its own name before its file is there, so the catalogue sound keeps its file and its name.
TEST_F(EditorSaving, ANameACatalogueSoundHoldsGetsANumber) {
    ASSERT_TRUE(SoundFileOwners::noteOwner("Tone.m4r", 30));
    showEditor();
    ASSERT_TRUE(saveAs(std::string("Tone")));
    finishRender();
    ASSERT_TRUE(saving().rifledSound());
    EXPECT_EQ(saving().rifledSound()->title(), "Tone-1");
    EXPECT_TRUE(fs::exists(documents("Tone-1.m4r")));
    EXPECT_FALSE(fs::exists(documents("Tone.m4r")));
    EXPECT_EQ(SoundFileOwners::holdOf("Tone-1.m4r", *saving().rifledSound()->ID()),
              SoundFileOwners::Hold::Own);
    EXPECT_EQ(SoundFileOwners::holdOf("Tone.m4r", 30), SoundFileOwners::Hold::Own);
}

TEST_F(EditorSaving, AnEmptyNameIsRefused) {
    showEditor();
    EXPECT_FALSE(saveAs(std::string("")));
    advance(0.1);
    EXPECT_EQ(kit::ui::AlertView::topAlert()->message(), "Please enter track name.");
    EXPECT_TRUE(saving().themeNameDialog());
    EXPECT_FALSE(overlayUp());
}

TEST_F(EditorSaving, ALongProposedNameIsSavedUnderAFileSystemName) {
    const std::string title(250, 'a');  // a library title of 250 bytes: "<title> 01.m4r" is 257
    showEditor(title);
    ASSERT_TRUE(saveAs());
    finishRender();
    ASSERT_TRUE(saving().rifledSound()) << "the render could not open its file";
    const std::string saved = *saving().rifledSound()->title();
    EXPECT_LE(saved.size() + 4, 255u);
    EXPECT_TRUE(saved.starts_with(std::string(200, 'a')));
    EXPECT_TRUE(fs::exists(documents(saved + ".m4r")));
    EXPECT_TRUE(inSaved(saved));
    advance(1.1);
    EXPECT_EQ(alertTitle(), "Ringtone was saved");
}

// A save the user asked for that fails is told once, with its cause, and leaves no file behind: a move that
// cannot reach Documents, a render that cannot open its file, a render whose writes the file system refuses
// part-way (a file size limit: the system's "File too large").
TEST_F(EditorSaving, AFailedMoveOrRenderIsToldWithItsCauseAndLeavesNoFile) {
    showEditor();
    const auto expectOneFailureAlert = [](const std::string& message) {
        advance(1.5);
        auto* alert = kit::ui::AlertView::topAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title(), "Failed to save");
        EXPECT_NE(alert->message().find(message), std::string::npos) << alert->message();
        alert->dismissWithClickedButtonIndex(0, false);
        advance(0.5);
        EXPECT_EQ(alertTitle(), "") << "one alert";
    };
    const auto cachedRenders = [] {
        size_t count = 0;
        for (const auto& entry : fs::directory_iterator(kit::Sandbox::cachesPath()))
            count += entry.path().extension() == ".m4r";
        return count;
    };

    // Documents cannot be made: a file stands where it should be.
    fs::remove_all(kit::Sandbox::documentsPath());
    std::ofstream(kit::Sandbox::documentsPath()) << "not a folder";
    ASSERT_TRUE(saveAs());
    finishRender();
    EXPECT_FALSE(overlayUp());
    EXPECT_FALSE(inSaved("Voice record 01"));
    expectOneFailureAlert("Not a directory");
    EXPECT_EQ(cachedRenders(), 0u) << "the render that could not be moved is gone";
    fs::remove(kit::Sandbox::documentsPath());

    // The render cannot open its file: a file stands where Caches should be.
    fs::remove_all(kit::Sandbox::cachesPath());
    std::ofstream(kit::Sandbox::cachesPath()) << "not a folder";
    ASSERT_TRUE(saveAs(std::string("Blocked")));
    finishRender();
    EXPECT_FALSE(overlayUp());
    EXPECT_FALSE(inSaved("Blocked"));
    expectOneFailureAlert("Not a directory");
    fs::remove(kit::Sandbox::cachesPath());
    fs::create_directories(kit::Sandbox::cachesPath());

    // The file system takes not even the render's header (the file is made, then stays empty), or the first
    // few kilobytes of the render only.
    for (const rlim_t bytes : {rlim_t(1), rlim_t(8 * 1024)}) {
        SCOPED_TRACE(bytes);
        {
            tunavo::testing::FileSizeLimit limit(bytes);
            ASSERT_TRUE(saveAs(std::string("Limited")));
            finishRender();
        }
        EXPECT_FALSE(overlayUp());
        EXPECT_FALSE(inSaved("Limited"));
        expectOneFailureAlert("File too large");
        EXPECT_FALSE(fs::exists(kit::Sandbox::join(kit::Sandbox::cachesPath(), "Limited.m4r")));
        EXPECT_FALSE(fs::exists(documents("Limited.m4r")));
    }

    // The same save with room for it is filed.
    ASSERT_TRUE(saveAs(std::string("Limited")));
    finishRender();
    EXPECT_TRUE(inSaved("Limited"));
}

TEST_F(EditorSaving, TheDialogOffersTheTutorialAndItsVideo) {
    showEditor();
    ASSERT_TRUE(saveAs());
    finishRender();
    advance(1.1);
    pressDialogButton("Watch video tutorial");
    advance(0.5);
    EXPECT_EQ(Application::sharedApplication().openedURLs(),
              std::vector<std::string>{TNVSaveItemDialog::TutorialVideoURL});
    ASSERT_TRUE(saveAs(std::string("Again")));
    finishRender();
    advance(1.1);
    pressDialogButton("Watch Tutorial");
    advance(1.0);
    EXPECT_TRUE(std::dynamic_pointer_cast<TutorialViewController>(navigation->viewControllers().back()));
}

TEST_F(EditorSaving, ShareBeforeASaveDoesNothing) {
    showEditor();
    const auto events = tunavo::testing::analyticsEvents().size();
    saving().share();
    EXPECT_TRUE(StandInShareScreen::last.expired());
    EXPECT_FALSE(saving().shareController());
    EXPECT_FALSE(saving().popOverController());
    EXPECT_EQ(tunavo::testing::analyticsEvents().size(), events);
}

// How the share screen is shown is SharePresentation's rule (tested beside it); the editor's part is to go
// through it, on a phone and on a tablet, with the rendered sound and its analytics event, and to let go of
// the screen once it is done.
struct DeviceFamilyCase {
    const char* name;
    kit::InterfaceIdiom idiom;
};

class EditorSharing : public EditorSaving, public ::testing::WithParamInterface<DeviceFamilyCase> {};

TEST_P(EditorSharing, ShowsTheRenderedSoundThroughSharePresentationAndLetsGoOfIt) {
    kit::Device::current().setIdiom(GetParam().idiom);
    kit::Device::current().setSystemVersion("9.3");
    showEditor();
    ASSERT_TRUE(saveAs());
    finishRender();
    advance(1.1);
    kit::ui::AlertView::topAlert()->dismissWithClickedButtonIndex(0, false);
    advance(0.5);

    saving().share();
    auto shown = StandInShareScreen::last.lock();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->sound, saving().rifledSound());
    const auto events = tunavo::testing::analyticsEvents();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[events.size() - 2],
              "_Ringtone Processing View Action_ _Button tap_=_Ringtone processing share track_");
    if (GetParam().idiom == kit::InterfaceIdiom::Phone) {
        EXPECT_EQ(saving().shareController(), std::static_pointer_cast<kit::ui::ViewController>(shown));
        EXPECT_EQ(shown->parentViewController(), static_cast<kit::ui::ViewController*>(editorScreen.get()));
    } else {
        EXPECT_TRUE(std::dynamic_pointer_cast<TNVPopoverForIOS8>(saving().popOverController()));
    }
    advance(0.5);
    shown->done();
    advance(1.0);
    EXPECT_FALSE(saving().shareController());
    EXPECT_FALSE(saving().popOverController());
    EXPECT_FALSE(navigation->presentedViewController());
    EXPECT_FALSE(shown->parentViewController());
}

INSTANTIATE_TEST_SUITE_P(Table, EditorSharing,
                         ::testing::Values(DeviceFamilyCase{"Phone", kit::InterfaceIdiom::Phone},
                                           DeviceFamilyCase{"Tablet", kit::InterfaceIdiom::Pad}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(EditorSaving, AnOutsideTapClosesTheOlderTabletsPopover) {
    kit::Device::current().setIdiom(kit::InterfaceIdiom::Pad);
    kit::Device::current().setSystemVersion("7.1");
    showEditor();
    ASSERT_TRUE(saveAs());
    finishRender();
    advance(1.1);
    kit::ui::AlertView::topAlert()->dismissWithClickedButtonIndex(0, false);
    advance(0.5);
    saving().share();
    auto popover = std::dynamic_pointer_cast<kit::ui::PopoverController>(saving().popOverController());
    ASSERT_TRUE(popover);
    const auto bounds = kit::ui::Screen::mainScreen().bounds();
    window->tapAt({5, bounds.height() - 5});  // far from the popover under the save button
    EXPECT_FALSE(popover->isPopoverVisible());
    advance(0.5);
    EXPECT_FALSE(saving().popOverController());
}

// One minute of sound, analysed on each device as the source screen does, edited with the same touches
// and saved: on every phone and on the tablet the labels show the pins' places on the waveform drawn, and
// the ringtone is what they show. Untouched, the pins start 40 s apart; a pin held against its edge and
// then turned back five seconds with the wheel gives the same seconds everywhere.
TEST_F(EditorSaving, TheSameTouchesSaveTheSameRingtoneOnPhonesAndTablets) {
    enum class Touches { None, LeftPinToTheStartThenWheel, RightPinToTheEndThenWheel };
    const struct Device {
        const char* name;
        kit::InterfaceIdiom idiom;
        kit::ScreenSize screen;
    } devices[] = {{"320-point phone", kit::InterfaceIdiom::Phone, {320, 568}},
                   {"375-point phone", kit::InterfaceIdiom::Phone, {375, 667}},
                   {"tablet", kit::InterfaceIdiom::Pad, {768, 1024}}};
    const struct {
        Touches touches;
        const char* left;  // the border labels, or empty where the start depends on the screen's width
        const char* right;
        const char* length;
        double seconds;
    } cases[] = {
        {Touches::None, "", "", "00:40", 40},
        {Touches::LeftPinToTheStartThenWheel, "0:05:00", "0:40:00", "00:35", 35},
        {Touches::RightPinToTheEndThenWheel, "0:20:00", "0:55:00", "00:35", 35},
    };
    const std::string song = home.path() + "/minute.wav";
    sources::makeSound(song, sources::wav(60 * 44100, 44100, 1));
    int take = 0;
    for (const auto& device : devices) {
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << device.name << ", touches " << int(c.touches));
            kit::Device::current().setIdiom(device.idiom);
            kit::Device::current().setScreenSize(device.screen);
            show();
            analyse(song);
            advance(1.1);  // the hand-over to the editor
            editorScreen = std::dynamic_pointer_cast<SoundProcessingController>(editor());
            ASSERT_TRUE(editorScreen);
            advance(1.0);  // the strip fades in
            auto strip = editorScreen->waveformView();

            // The finger on a pin's flag, moved 400 points towards its edge and held there two seconds (a
            // strip that scrolls brings the waveform's end under it), then the wheel turned 500 degrees
            // back: five seconds.
            auto hold = [&](const std::shared_ptr<tunavo::PinView>& pin, double towards) {
                const kit::ui::Point flag = pin->convertPointToView({pin->bounds().midX(), 5}, nullptr);
                auto finger = kit::ui::TouchSequence::begin(*window, flag);
                ASSERT_TRUE(finger);
                for (int step = 1; step <= 80; ++step) {
                    finger->moveTo({flag.x + towards * 5 * step, flag.y});
                    advance(1.0 / 60);
                }
                advance(2.0);
                finger->end();
            };
            if (c.touches == Touches::LeftPinToTheStartThenWheel) {
                hold(strip->leftPin(), -1);
                editorScreen->tunedToDirection(0, 500);
            } else if (c.touches == Touches::RightPinToTheEndThenWheel) {
                hold(strip->rightPin(), 1);
                editorScreen->tunedToDirection(1, 500);
            }

            // The pins stand on the waveform drawn, and the labels say where.
            const double offset = strip->graphView()->contentOffset();
            EXPECT_GE(strip->leftPin()->center().x, -offset) << "not before the first peak";
            EXPECT_LE(strip->rightPin()->center().x, strip->contentWidth() - offset) << "not past the last";
            float left = 0, right = 0;
            strip->leftPinOffset(left, right);
            EXPECT_GE(left, 0.0f);
            EXPECT_LE(right, 1.0f);
            if (*c.left) {
                EXPECT_EQ(editorScreen->leftCropBoarderLabel()->text(), c.left);
                EXPECT_EQ(editorScreen->rightCropBoarderLabel()->text(), c.right);
            }
            EXPECT_EQ(editorScreen->playbackTimerLabel()->text(), c.length);

            const std::string name = "Take " + std::to_string(++take);
            ASSERT_TRUE(saveAs(name));
            finishRender();
            EXPECT_NEAR(probe(documents(name + ".m4r")).seconds, c.seconds, 0.05);
            advance(1.1);
            EXPECT_EQ(alertTitle(), "Ringtone was saved");
            kit::ui::AlertView::topAlert()->dismissWithClickedButtonIndex(0, false);
            advance(0.5);
            editorScreen.reset();
            navigation->setViewControllers({}, false);
            window->setRootViewController(nullptr);
        }
    }
}

}  // namespace
}  // namespace sourcetest
