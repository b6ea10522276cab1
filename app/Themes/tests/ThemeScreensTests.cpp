/*
 * Exercises the theme screens end to end: the maker, its sound picker, the name dialog, the themes
 * list and the hand-over to a share screen. A test fills the store with slots and sounds, shows a
 * screen through the shared controllers creator in a real window, presses its buttons by calling
 * their handlers, and lets simulated or real time pass before it looks at views, store, files,
 * server requests or the analytics journal. The creator, the theme saver, the loading indicator,
 * the alert maker and the device are process-wide, so the fixture binds or resets several of them
 * around a test. The screens work asynchronously, so a check made without first waiting for the
 * fade, fetch or save would read a state in between.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "app/Browsing/tests/ListeningTestSupport.h"
#include "app/Catalogue/Lists/ThemeAndSoundNamer.h"
#include "app/Catalogue/StoreArchiver.h"
#include "app/Catalogue/tests/CatalogueTestSupport.h"
#include "app/Shell/TNVControllersCreator.h"
#include "app/Shell/TNVLoadingIndicator.h"
#include "app/Shell/TNVPopoverForIOS8.h"
#include "app/SoundProcessingUtils/tests/SourcesFixture.h"
#include "app/Themes/ThemeFolder.h"
#include "app/Themes/ThemeMakerViewController.h"
#include "app/Themes/ThemeSaver.h"
#include "app/Themes/ThemeSoundPickerViewController.h"
#include "app/Themes/ThemesCollectionViewController.h"
#include "kit/foundation/system/Device.h"
#include "kit/foundation/system/FileManager.h"
#include "kit/media/library/URLAsset.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/Application.h"
#include "kit/ui/CellAccessory.h"
#include "kit/ui/Renderer.h"

using namespace tunavo;

namespace {

using TablePath = kit::ui::IndexPath;

// A share screen standing in for the sharing module's: it records its item and can say it is done.
class StandInShareScreen : public kit::ui::ViewController, public TNVShareScreen {
    KIT_OBJECT(StandInShareScreen, kit::ui::ViewController)
public:
    // Nothing is recorded for a single sound, because these tests only share a whole theme folder.
    void setShareSound(std::shared_ptr<Sound>) override {}
    void setShareThemeFolder(std::shared_ptr<DispatchedThemeFolder> folder) override {
        theme = std::move(folder);
    }
    void setDelegate(kit::Weak<RLYProtocol> delegate) override { presenter = std::move(delegate); }
    // Plays the user finishing the share: the presenter is told to dismiss the screen. The lock
    // makes this a no-op when the presenter is already gone or was never set.
    void done() {
        if (auto p = presenter.lock()) p->dismissSHAController();
    }
    std::shared_ptr<DispatchedThemeFolder> theme;
    kit::Weak<RLYProtocol> presenter;
    static inline std::shared_ptr<StandInShareScreen> last;

protected:
    // Creation happens in two steps because shared_from_this() cannot be used inside a
    // constructor: the constructor drops the previous screen, and didCreate() records the new one
    // once a shared pointer owns it.
    StandInShareScreen() { last.reset(); }
    void didCreate() { last = std::static_pointer_cast<StandInShareScreen>(shared_from_this()); }
};

}  // namespace

KIT_DEFINE_CLASS(StandInShareScreen, TNVShareScreen::ClassName)

namespace {

// Adds theme slots, stored themes and alert handling to the listening fixture, whose store,
// dispatcher, server, window and navigation controller the helpers use. Tests normally call
// fiveSlots() first, then storedTheme(), then showMaker(), since a theme refers to slots by title
// and to sounds by ID and both have to be in the store before a maker lists them.
class ThemeScreens : public listeningtest::ListeningFixture {
protected:
    // The creator is shared by the whole process, so it has to be given this test's dispatcher
    // before it builds a screen; otherwise makers would work on another store.
    ThemeScreens() {
        TNVControllersCreator::currentCreator()->setDispatcher(dispatcher);
        ThemeSaver::currentInstance()->resetForTesting();  // its downloader, under this test's home
    }
    ~ThemeScreens() override {
        ThemeSaver::currentInstance()->resetForTesting();
        TNVLoadingIndicator::resetSharedInstance();
        // Takes down whatever alerts a test left, topmost first, because a leftover one would be
        // the top alert of the next test. The loop runs the main loop after each dismissal so that
        // the alert is really gone before the next is looked up.
        while (auto* top = kit::ui::AlertView::topAlert()) {
            top->dismissWithClickedButtonIndex(0, false);
            kit::RunLoop::main().runFor(1);
        }
        TNVControllersCreator::resetForTesting();
        StandInShareScreen::last.reset();
        // Tests change the idiom, the screen size and the system version, and those settings
        // belong to the process rather than to the fixture.
        kit::Device::current().reset();
    }

    // A 1.5 s AAC ringtone served by the content server (one the saver can copy), in the store.
    std::shared_ptr<Sound> servedRingtone(int32_t id, int32_t duration) {
        const std::string name = "Tone " + std::to_string(id);
        // The source file stays under this name for the rest of the test: other tests copy "Tone
        // 2.m4r" from here to plant a sound on the device without a download.
        const std::string local = tones.file(name + ".m4r");
        // 66150 samples are the 1.5 s of audio, at 44100 samples a second.
        sourcestest::makeSound(local, sourcestest::m4a(66150));
        auto made = browsingtest::makeSound(
            id, name, server.addSound("tone" + std::to_string(id) + ".m4r", browsingtest::readText(local)));
        // The stored duration is the caller's and need not agree with the audio. Sound 3 says 90 s
        // while its file plays for 1.5 s, so a test can check a long time label and still reach
        // the end of playback quickly.
        made->setDuration(duration);
        made->setType(std::string(SoundType));
        store->addSound(made);
        return made;
    }
    // Five slots of the tree "Type", each with one served sound (IDs 1 to 5, "Tone <n>").
    void fiveSlots() {
        for (int32_t i = 1; i <= 5; ++i) {
            // Slot 3's sound is the odd one out with 90 s, which is more than a minute; the
            // playback test reads it back as "00:90".
            servedRingtone(i, i == 3 ? 90 : 30);
            auto made = Collection::create();
            made->setTitle("Slot " + std::to_string(i));
            made->setTag(std::string("t"));
            // The slot's number doubles as its sound's ID, so "Slot 4" holds sound 4.
            // storedTheme() relies on this pairing.
            made->setSoundsID(SoundIDList{i});
            store->addCollection(made);
        }
        settle();
    }
    std::shared_ptr<Collection> slotNamed(int i) {
        return store->collectionForTitle("Slot " + std::to_string(i));
    }
    // The ID has to be in the store already: front() on an empty result is undefined.
    std::shared_ptr<Sound> sound(int32_t id) { return store->soundsForIDS(SoundIDList{id}).front(); }

    // A stored theme with these slots filled by the slot's own sound.
    std::shared_ptr<Theme> storedTheme(const std::string& title, std::vector<int> filled) {
        // Builds the slot-to-sound map from slot numbers: {1, 3} becomes "Slot 1" to 1 and "Slot
        // 3" to 3. An empty list gives a theme with an empty map, which some tests then replace
        // because they need a sound that is not the slot's own. The theme is returned as the same
        // object that was stored, so a test can watch its map change.
        auto theme = Theme::create();
        theme->setTitle(title);
        CollectionToSound map;
        for (int i : filled) map["Slot " + std::to_string(i)] = i;
        theme->setCollectionToSound(map);
        store->addTheme(theme);
        return theme;
    }
    std::shared_ptr<ThemeMakerViewController> showMaker(
        const std::shared_ptr<DispatchedThemeFolder>& folder) {
        // Each call starts a new navigation stack on a plain root screen, so a maker from an
        // earlier call is no longer in the window's hierarchy. The root below the maker also gives
        // it somewhere to go back to.
        auto root = kit::ui::ViewController::create();
        navigation = kit::ui::NavigationController::create(root);
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        auto maker = std::dynamic_pointer_cast<ThemeMakerViewController>(
            TNVControllersCreator::themeMakerControllerWithFolder(folder));
        // EXPECT rather than ASSERT, because a GoogleTest ASSERT returns without a value and
        // cannot be used in a function that returns one.
        EXPECT_TRUE(maker);
        navigation->pushViewController(maker, false);
        window->layoutAll();
        // Lets the maker's appearance finish before a test reads its views.
        advance(0.3);
        return maker;
    }
    template <class T>
    std::shared_ptr<T> topAs() {
        // Gives null both when there is no screen and when the top screen is of another type, so
        // callers assert on the result before they use it.
        auto* top = navigation ? navigation->topViewController() : nullptr;
        return top ? std::dynamic_pointer_cast<T>(top->shared_from_this()) : nullptr;
    }
    static int64_t rows(ThemeMakerViewController& maker) {
        return maker.numberOfRowsInSection(*maker.tView(), 0);
    }
    // A view in the middle of a fade is neither shown nor hidden by these tests' terms: its alpha
    // is below the threshold while isHidden() is still false. For that reason the tests check
    // isHidden() for absence instead of negating this helper. A null view counts as not shown.
    static bool shown(const std::shared_ptr<kit::ui::View>& view) {
        return view && !view->isHidden() && view->alpha() > 0.99;
    }
    static std::optional<std::string> alertMessage() {
        // A zero-length run lets work already queued on the main loop, such as showing an alert,
        // happen before the lookup.
        kit::RunLoop::main().runFor(0);
        auto* alert = kit::ui::AlertView::topAlert();
        if (!alert) return std::nullopt;
        // Title and message are joined with a bar so that one comparison covers both. An alert
        // without a title therefore starts with the bar, as in "|Would you like to save sound
        // theme?".
        return alert->title() + "|" + alert->message();
    }
    // Exactly one alert is up, with this title and a message holding `reason`; it is dismissed.
    static void expectOneAlertDismissed(const std::string& title, const std::string& reason) {
        // The second lookup after the dismissal is what proves there was a single alert: another
        // one beneath it would now be on top and fail the comparison with nullopt. A failed ASSERT
        // here leaves only this helper, and the calling test goes on.
        const auto message = alertMessage();
        ASSERT_TRUE(message);
        EXPECT_TRUE(message->starts_with(title + "|")) << *message;
        EXPECT_NE(message->find(reason), std::string::npos) << *message;
        dismissAlert(0);
        EXPECT_EQ(alertMessage(), std::nullopt) << "one alert";
    }
    // The index is the button's position: in the question about saving, 0 is "No" and 1 is "Yes".
    // The half second afterwards lets the dismissal and whatever the answer starts get under way
    // before the caller looks.
    static void dismissAlert(int64_t index) {
        auto* alert = kit::ui::AlertView::topAlert();
        ASSERT_TRUE(alert);
        alert->dismissWithClickedButtonIndex(index, false);
        kit::RunLoop::main().runFor(0.5);
    }
};

// The two modes side by side: a stored theme opens for listening, with only its three filled
// slots, Edit and the player bar, while a new theme opens for editing, with all five slots and a
// Save button that stays disabled until a sound is picked.
TEST_F(ThemeScreens, AStoredThemeListsItsFilledSlotsAndANewThemeEverySlot) {
    fiveSlots();
    auto stored = showMaker(dispatcher->dispatchThemeFolderWithTheme(storedTheme("Calm", {1, 3, 5})));
    EXPECT_EQ(rows(*stored), 3);
    EXPECT_TRUE(shown(stored->editButton()));
    EXPECT_TRUE(shown(stored->playerControls()));
    EXPECT_TRUE(stored->saveButton()->isHidden());
    EXPECT_FALSE(stored->touchTable()->deleteGesturesAvailable());
    EXPECT_EQ(stored->themeTitle()->text(), "Calm");

    auto fresh = showMaker(dispatcher->dispatchThemeFolderWithNewTheme());
    EXPECT_EQ(rows(*fresh), 5);
    EXPECT_TRUE(shown(fresh->saveButton()));
    EXPECT_FALSE(fresh->saveButton()->isEnabled());
    EXPECT_TRUE(fresh->editButton()->isHidden());
    EXPECT_TRUE(fresh->touchTable()->deleteGesturesAvailable());
    // The cell is asked of the maker as the table's data source, so the check does not depend on
    // which rows the table has on screen.
    auto cell =
        std::dynamic_pointer_cast<TNVSoundCell>(fresh->cellForRowAtIndexPath(*fresh->tView(), {0, 0}));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->artistLabel()->text(), "Slot 1");
    EXPECT_EQ(cell->isDeleteDisabled(), std::optional<bool>(true)) << "an empty slot cannot be swiped away";
    EXPECT_EQ(cell->accessoryType(), kit::ui::TableViewCellAccessory::DisclosureIndicator);
}

// A phone and a tablet, each with its screen.
struct DeviceFamily {
    const char* name;
    kit::InterfaceIdiom idiom;
    double width, height;
};
// The size is given in points and becomes both the device's screen and the test window, so the two
// agree when a layout reads either.
constexpr DeviceFamily kDeviceFamilies[] = {
    {"phone", kit::InterfaceIdiom::Phone, 320, 480},
    {"tablet", kit::InterfaceIdiom::Pad, 768, 1024},
};

// The control bar's place at the foot: the bar in filled-slots mode; white like the list, never the black of
// the screen's own background, once the bar has faded out for every slot.
TEST_F(ThemeScreens, TheFootIsTheListsWhiteWhileTheBarIsHidden) {
    fiveSlots();
    auto theme = storedTheme("Calm", {1});
    // Rendering at scale 1 makes one pixel one point, so the sample can be addressed in window
    // coordinates: on the phone it is the pixel at x 160, y 475, five points above the bottom edge
    // in the middle. The clear colour is returned only so that a failed render does not
    // dereference a null image.
    const auto footColour = [](double width, double height) {
        auto image = kit::ui::Renderer::renderWindows(1);
        EXPECT_TRUE(image);
        return image ? image->pixelAt(int(width / 2), int(height - 5)) : kit::ui::Color::clearColor();
    };
    const auto isWhite = [](const kit::ui::Color& colour) {
        return colour.red > 0.9 && colour.green > 0.9 && colour.blue > 0.9;
    };
    for (const auto& c : kDeviceFamilies) {
        SCOPED_TRACE(c.name);
        kit::Device::current().setIdiom(c.idiom);
        kit::Device::current().setScreenSize({c.width, c.height});
        // The idiom and screen size are set first and the old window is emptied before it is
        // replaced, so that the maker created next is built and laid out entirely for the new
        // device.
        window->setRootViewController(nullptr);
        window = kit::ui::Window::create(kit::ui::Rect{0, 0, c.width, c.height});

        auto fresh = showMaker(dispatcher->dispatchThemeFolderWithNewTheme());
        ASSERT_TRUE(fresh->playerControls()->isHidden());
        EXPECT_TRUE(isWhite(footColour(c.width, c.height))) << "a new theme lists every slot";

        // The theme is never saved in this loop, so the tablet pass opens it with the same single
        // filled slot, and thus with the bar, as the phone pass did.
        auto stored = showMaker(dispatcher->dispatchThemeFolderWithTheme(theme));
        ASSERT_TRUE(shown(stored->playerControls()));
        EXPECT_FALSE(isWhite(footColour(c.width, c.height))) << "the bar is at the foot";
        stored->editButtonPressed();
        advance(0.3);
        ASSERT_TRUE(stored->playerControls()->isHidden());
        EXPECT_TRUE(isWhite(footColour(c.width, c.height))) << "after Edit";
    }
}

// Editing, on a phone and on a tablet: each slot's row shows the slot's name and its sound's title on one
// baseline, the title clear of the row's disclosure arrow, which is drawn, and a separator at the row's foot.
TEST_F(ThemeScreens, EditingRowsShowNameAndSoundOnOneLineBeforeTheArrowOverASeparator) {
    fiveSlots();
    auto theme = storedTheme("Calm", {1});
    // Where a label's text sits: its baseline in the cell's coordinates.
    const auto baseline = [](const kit::ui::Label& label, const kit::ui::View& cell) {
        // The line of text is taken as centred vertically in the label, and the baseline lies one
        // ascender below the line's top. A label at y 10 with height 20, a line height of 16 and
        // an ascender of 12 has its baseline at 10 + 2 + 12 = 24. Converting to cell coordinates
        // first lets two labels with different frames and fonts be compared.
        const auto frame = label.convertRectToView(label.bounds(), &cell);
        const auto& font = label.font();
        return frame.minY() + (frame.height() - font.lineHeight()) / 2 + font.ascender();
    };
    for (const auto& c : kDeviceFamilies) {
        SCOPED_TRACE(c.name);
        kit::Device::current().setIdiom(c.idiom);
        kit::Device::current().setScreenSize({c.width, c.height});
        window->setRootViewController(nullptr);
        window = kit::ui::Window::create(kit::ui::Rect{0, 0, c.width, c.height});
        auto maker = showMaker(dispatcher->dispatchThemeFolderWithTheme(theme));
        maker->editButtonPressed();
        advance(0.3);
        // Editing changes the rows, so layout has to run again before frames and baselines are
        // measured.
        window->layoutAll();
        // This time the table's own cell is used, since the test needs one that is laid out and
        // drawn in the window. The pointer is not owned, so it must not be kept once the table
        // reloads.
        auto* row = maker->tView()->cellForRowAtIndexPath({0, 0});
        auto* cell = dynamic_cast<TNVSoundCell*>(row);
        ASSERT_TRUE(cell);
        ASSERT_EQ(cell->artistLabel()->text(), "Slot 1");
        ASSERT_EQ(cell->descriptionLabel()->text(), "Tone 1");
        const auto arrow = kit::ui::CellAccessory::markRect(*cell);
        ASSERT_GT(arrow.width(), 0) << "the row has a disclosure arrow";
        const auto sound =
            cell->descriptionLabel()->convertRectToView(cell->descriptionLabel()->bounds(), cell);
        // Four points of clear space are required, so a title that merely touches the arrow fails
        // as well.
        EXPECT_LE(sound.maxX(), arrow.minX() - 4) << "the sound's title stops before the arrow";
        EXPECT_GT(sound.width(), 0);
        EXPECT_NEAR(baseline(*cell->descriptionLabel(), *cell), baseline(*cell->artistLabel(), *cell), 0.5);

        // Drawn: the arrow's grey in its place, and a separator line at the row's foot.
        auto image = kit::ui::Renderer::renderView(*window, 1);
        ASSERT_TRUE(image);
        const auto inWindow = cell->convertRectToView(arrow, window.get());
        int grey = 0;
        for (int y = int(inWindow.minY()); y <= int(inWindow.maxY()); ++y)
            for (int x = int(inWindow.minX()); x <= int(inWindow.maxX()); ++x) {
                const auto p = image->pixelAt(x, y);
                // Counts the pixels that are mid-grey: darker than the white background, lighter
                // than the dark text, and with red and blue close enough to rule out a tint. The
                // comparison yields a bool that is added as 0 or 1.
                grey += p.red < 0.9 && p.red > 0.6 && std::fabs(p.red - p.blue) < 0.1;
            }
        EXPECT_GT(grey, 6) << "the arrow is drawn";
        const auto foot = cell->convertRectToView(cell->bounds(), window.get());
        int line = 0;
        // Samples the pixel row just above the cell's lower edge, leaving out 20 points on the
        // left and 60 on the right where the line may be inset. For a row 320 points wide that is
        // 240 samples, and more than 216 of them have to be darker than the background.
        for (int x = int(foot.minX() + 20); x < int(foot.maxX() - 60); ++x)
            line += image->pixelAt(x, int(foot.maxY()) - 1).red < 0.95;
        EXPECT_GT(line, int(foot.width() - 80) * 9 / 10) << "a separator spans the row";
    }
}

// The header's title shrinks a name a little too long for it, and cuts one far too long, on its line.
TEST_F(ThemeScreens, TheHeaderShrinksALongThemeNameThenCutsIt) {
    fiveSlots();
    // `shrinks` says whether the displayed font is smaller than the label's own, and `cut` whether
    // the displayed line differs from the full title. The middle case separates the two: it
    // shrinks and still shows every character.
    struct Case {
        std::string title;
        bool shrinks, cut;
    } cases[] = {
        {"Calm", false, false},
        {"Calm evening sea", true, false},
        {"Calm evening by the sea, with gulls and waves and a lighthouse far away", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        auto maker = showMaker(dispatcher->dispatchThemeFolderWithTheme(storedTheme(c.title, {1})));
        const auto& label = *maker->themeTitle();
        ASSERT_EQ(label.text(), c.title);
        const double size = label.displayedFont().pointSize();
        EXPECT_EQ(size < label.font().pointSize(), c.shrinks) << size;
        // Shrinking has a floor at the label's minimum scale, and only past it is the text cut.
        // The 0.01 here and in the width check absorbs rounding.
        EXPECT_GE(size, label.font().pointSize() * label.minimumScaleFactor() - 0.01);
        const auto lines = label.displayedLines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0] != c.title, c.cut) << lines[0];
        EXPECT_LE(label.displayedFont().widthOfText(lines[0]), label.bounds().width() + 0.01);
    }
}

TEST_F(ThemeScreens, EditStopsPlaybackAndFadesToEverySlotInTreeOrder) {
    fiveSlots();
    auto maker = showMaker(dispatcher->dispatchThemeFolderWithTheme(storedTheme("Calm", {2, 4})));
    // Row 0 is Slot 2 here, because before Edit the rows are the filled slots alone.
    maker->didSelectRowAtIndexPath(*maker->tView(), {0, 0});
    ASSERT_TRUE(pumpUntil([&] { return maker->audioPlayer() && maker->audioPlayer()->isPlaying(); }));
    maker->editButtonPressed();
    EXPECT_FALSE(maker->audioPlayer()->isPlaying());
    EXPECT_FALSE(maker->downloader()->soundToDownload());
    // The fade is looked at in two places: 0.1 s in, the Edit button must still be there, and
    // after a further 0.2 s it must be hidden. Checking the end alone would also pass if the
    // switch were immediate.
    kit::RunLoop::main().runFor(0.1);
    EXPECT_FALSE(maker->editButton()->isHidden()) << "still fading at 0.1 s";
    advance(0.2);
    EXPECT_TRUE(maker->editButton()->isHidden());
    EXPECT_TRUE(maker->playerControls()->isHidden());
    EXPECT_TRUE(shown(maker->saveButton()));
    ASSERT_EQ(rows(*maker), 5);
    // Slots 2 and 4 are the filled ones, so this also shows that filled slots are not moved ahead
    // of empty ones: row 3 is "Slot 4", between the empty "Slot 3" and "Slot 5".
    for (int64_t row = 0; row < 5; ++row)
        EXPECT_EQ(maker->folder()->collectionForRow(row)->title(), "Slot " + std::to_string(row + 1));
}

TEST_F(ThemeScreens, SavingANewThemeNamesItRefusesBadNamesAndShowsTheSavedDialogBySystem) {
    fiveSlots();
    storedTheme("TNV 01", {1});
    // The versions sit on both sides of the change: up to 8.2 the saved dialog is there as soon as
    // the overlay goes, and from 8.3 on it comes later, with touches ignored meanwhile.
    struct Case {
        const char* system;
        bool delayed;
    } cases[] = {{"7.1", false}, {"8.2", false}, {"8.3", true}, {"9.3", true}};
    int saved = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.system);
        kit::Device::current().setSystemVersion(c.system);
        auto maker = showMaker(dispatcher->dispatchThemeFolderWithNewTheme());
        // Picking through the folder skips the picker screen; it is enough to give the theme a
        // change to save and so enable the button.
        maker->folder()->selectSound(sound(2), slotNamed(2));
        EXPECT_TRUE(maker->saveButton()->isEnabled());
        maker->saveButtonPressed();
        auto dialog = maker->themeNameDialog();
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->nameField()->text(), ThemeAndSoundNamer::nameForThemeWithBase());
        EXPECT_EQ(dialog->titleLabel()->text(), "Enter name of your theme");
        // The return value says whether the dialog may close. An empty name and a name already in
        // use both return false, but only the latter raises an alert, so the same dialog can be
        // tried again with a good name below.
        EXPECT_FALSE(maker->viewShouldDissmisWithName(*dialog, "")) << "refused silently";
        EXPECT_EQ(alertMessage(), std::nullopt);
        EXPECT_FALSE(maker->viewShouldDissmisWithName(*dialog, "TNV 01"));
        EXPECT_EQ(alertMessage(), "Sound theme with same name already exists|Please enter other theme name.");
        dismissAlert(0);
        // The store lives through all the cases, so each save needs a name of its own: "Saved 1"
        // to "Saved 4".
        const std::string name = "Saved " + std::to_string(++saved);
        EXPECT_TRUE(maker->viewShouldDissmisWithName(*dialog, name));
        EXPECT_FALSE(dialog->superview());
        // The overlay leaving its superview marks the end of the save. A missing overlay counts as
        // finished too, so the wait also ends when the indicator has no view at all.
        ASSERT_TRUE(pumpUntil([] {
            auto overlay = TNVLoadingIndicator::sharedInstance().indicatorView();
            return !overlay || !overlay->superview();
        }));
        EXPECT_TRUE(store->isThemeWithTitleExists(name));
        auto& application = kit::ui::Application::sharedApplication();
        if (c.delayed) {
            EXPECT_TRUE(application.isIgnoringInteractionEvents());
            EXPECT_FALSE(TNVAlertDialogMaker::sharedInstance().currentDialog());
            advance(1.0);
        }
        EXPECT_FALSE(application.isIgnoringInteractionEvents());
        EXPECT_TRUE(TNVAlertDialogMaker::sharedInstance().currentDialog()) << "Theme was saved";
        // Clears the saved dialog before the next case; otherwise a later case that expects no
        // dialog yet would find this one.
        while (auto* top = kit::ui::AlertView::topAlert()) {
            top->dismissWithClickedButtonIndex(0, false);
            kit::RunLoop::main().runFor(1);
        }
        TNVAlertDialogMaker::sharedInstance().reset();
    }
}

// A save the device cannot write is told once with its cause, whether the file system refuses the sound's
// download or its copy into Documents, and nothing partial stays behind.
TEST_F(ThemeScreens, ASaveTheDeviceCannotWriteIsToldWithItsCauseAndLeavesNoFile) {
    fiveSlots();
    // A folder that does not exist holds no files, and has to be answered before the iterator is
    // made, since directory_iterator throws on a missing folder.
    const auto filesEndingIn = [](const std::string& folder, const std::string& ending) {
        std::vector<std::string> found;
        if (!std::filesystem::exists(folder)) return found;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (entry.path().filename().string().ends_with(ending)) found.push_back(entry.path().string());
        return found;
    };
    // The order matters. The download has to fail first, while the sound is not on the device; the
    // second pass plants the sound in the library so that there is nothing to fetch and the copy
    // into Documents is the step that fails. copy_file() would throw if the first pass had left a
    // file at that path.
    for (const bool fetched : {false, true}) {
        SCOPED_TRACE(fetched ? "the copy fails" : "the download fails");
        if (fetched) {
            std::filesystem::create_directories(kit::Sandbox::libraryPath());
            std::filesystem::copy_file(tones.file("Tone 2.m4r"), *sound(2)->soundLibraryPath());
            tunavo::testing::noteOwnFile(*sound(2));
        }
        auto maker = showMaker(dispatcher->dispatchThemeFolderWithNewTheme());
        maker->folder()->selectSound(sound(2), slotNamed(2));
        maker->saveButtonPressed();
        auto dialog = maker->themeNameDialog();
        ASSERT_TRUE(dialog);
        {
            // The limit caps the size of files the process can write, and a write past it fails
            // with the system's "File too large". It is scoped so that it covers the whole
            // asynchronous save, including the wait for the overlay, and is lifted before the
            // results are examined.
            tunavo::testing::FileSizeLimit limit(4096);
            // The name itself is fine, so the dialog closes; the failure turns up only later,
            // while the files are being written.
            EXPECT_TRUE(maker->viewShouldDissmisWithName(*dialog, fetched ? "Copied" : "Fetched"));
            ASSERT_TRUE(pumpUntil([] {
                auto overlay = TNVLoadingIndicator::sharedInstance().indicatorView();
                return !overlay || !overlay->superview();
            }));
        }
        expectOneAlertDismissed("Failed to save", "File too large");
        EXPECT_EQ(TNVAlertDialogMaker::sharedInstance().currentDialog(), nullptr) << "no saved dialog";
        EXPECT_EQ(filesEndingIn(kit::Sandbox::cachesPath(), ".download"), std::vector<std::string>{});
        EXPECT_EQ(filesEndingIn(kit::Sandbox::documentsPath(), ".m4r"), std::vector<std::string>{});
        // The planted library file was there before the save and must survive it, while a failed
        // download must not leave one behind.
        EXPECT_EQ(std::filesystem::exists(*sound(2)->soundLibraryPath()), fetched);
    }
}

// A save whose theme the catalogue's archive cannot take (a full disk) ends: the overlay goes and one alert
// says the save failed and why (the catalogue's own alert is not shown as well); nothing half-saved stays
// (the theme is taken back out of the store, or gets its earlier map back, and no file is written); the
// maker is as it was before the save; Save works again once there is room.
TEST_F(ThemeScreens, ASaveTheCatalogueCannotWriteEndsInItsFailureAndSavesOnceThereIsRoom) {
    fiveSlots();
    auto archiver = StoreArchiver::create(store);
    dispatcher->setStoreArchiver(archiver);
    // The application's own delegate: the catalogue's alert.
    struct CatalogueAlert : StoreArchiverDelegate {
        void storeArchiveFailed(const kit::Error& error) override {
            ++told;
            TNVAlertDialogMaker::showChangesNotSavedAlert(error);
        }
        int told = 0;
    };
    // The archiver is handed a weak pointer, so this variable keeps the delegate alive for the
    // test. If it were a temporary, the count would stay at zero whatever happened.
    auto catalogue = std::make_shared<CatalogueAlert>();
    archiver->setDelegate(kit::Weak<StoreArchiverDelegate>(catalogue));
    std::filesystem::create_directories(kit::Sandbox::libraryPath());
    for (int32_t id : {1, 2}) {  // nothing to fetch: the write of the archive is all that can fail
        std::filesystem::copy_file(tones.file("Tone " + std::to_string(id) + ".m4r"),
                                   *sound(id)->soundLibraryPath());
        tunavo::testing::noteOwnFile(*sound(id));
    }
    const auto overlayGone = [] {
        return pumpUntil([] {
            auto overlay = TNVLoadingIndicator::sharedInstance().indicatorView();
            return !overlay || !overlay->superview();
        });
    };
    const auto documentFiles = [] {
        std::vector<std::string> found;
        if (!std::filesystem::exists(kit::Sandbox::documentsPath())) return found;
        for (const auto& entry : std::filesystem::directory_iterator(kit::Sandbox::documentsPath()))
            if (entry.path().extension() == ".m4r") found.push_back(entry.path().filename().string());
        return found;
    };
    struct Case {
        const char* name;
        bool stored;
        // `title` is what the theme is called once saved, and `files` lists the expected Documents
        // files in sorted order, because the found names are sorted before they are compared.
        std::string title;
        std::vector<std::string> files;  // once saved
    };
    const std::vector<Case> cases = {
        {"a new theme", false, "Full", {"Full Slot 2 Tone 2.m4r"}},
        {"a stored theme with a new slot",
         true,
         "Calm",
         {"Calm Slot 1 Tone 1.m4r", "Calm Slot 2 Tone 2.m4r"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto stored = c.stored ? storedTheme(c.title, {1}) : nullptr;
        // Writes the catalogue while there is still room, so the archive on disk and the store
        // agree before the failing save, and a failure here is not mistaken for the one under
        // test.
        ASSERT_TRUE(archiver->archiveNow());
        auto maker = showMaker(stored ? dispatcher->dispatchThemeFolderWithTheme(stored)
                                      : dispatcher->dispatchThemeFolderWithNewTheme());
        // The themes list under the maker, as the user reaches it.
        auto stack = navigation->viewControllers();
        // Inserts the list just before the last screen, turning root, maker into root, list,
        // maker.
        stack.insert(stack.end() - 1, TNVControllersCreator::soundThemesCollectionController());
        navigation->setViewControllers(stack, false);
        window->layoutAll();
        advance(0.3);
        if (stored) maker->editButtonPressed();
        maker->folder()->selectSound(sound(2), slotNamed(2));
        {
            // 64 bytes is too little for the archive. The block also covers the coalescing delay,
            // because the archive is written after that delay and not at the press; a limit lifted
            // sooner would let the write succeed.
            tunavo::testing::FileSizeLimit limit(64);
            maker->saveButtonPressed();
            // A stored theme already has its title, so its save starts at the press. Only a new
            // one goes through the name dialog.
            if (!stored) {
                auto dialog = maker->themeNameDialog();
                ASSERT_TRUE(dialog);
                EXPECT_TRUE(maker->viewShouldDissmisWithName(*dialog, c.title));
            }
            advance(StoreArchiver::CoalescingDelay);
            ASSERT_TRUE(overlayGone());
        }
        expectOneAlertDismissed("Failed to save", "File too large");
        EXPECT_EQ(catalogue->told, 0);
        EXPECT_EQ(TNVAlertDialogMaker::sharedInstance().currentDialog(), nullptr) << "no saved dialog";
        EXPECT_EQ(documentFiles(), std::vector<std::string>{});
        if (stored) {
            // The pick of Slot 2 had to reach the theme for the save to be tried, so the map must
            // be put back to its single entry. The folder keeps the pick separately, as checked
            // below, and that is what lets the user save again without choosing anew.
            EXPECT_EQ(stored->collectionToSound(), (CollectionToSound{{"Slot 1", 1}})) << "the earlier map";
            EXPECT_TRUE(store->isThemeWithTitleExists(c.title)) << "a stored theme stays in the store";
        } else {
            EXPECT_FALSE(store->isThemeWithTitleExists(c.title));
        }
        EXPECT_EQ(topAs<ThemeMakerViewController>(), maker) << "the same maker, not a new theme's";
        EXPECT_TRUE(maker->folder()->isNeedToSave());
        EXPECT_TRUE(maker->saveButton()->isEnabled());
        EXPECT_EQ(maker->folder()->soundForCollection(slotNamed(2)), sound(2)) << "the user's pick stays";

        // No dialog is answered this time, even for the new theme: the name given in the failed
        // attempt is still in place, and the archive is checked for it.
        maker->saveButtonPressed();  // room again
        advance(StoreArchiver::CoalescingDelay);
        ASSERT_TRUE(overlayGone());
        advance(1.0);
        const auto saved = alertMessage();
        ASSERT_TRUE(saved);
        EXPECT_TRUE(saved->starts_with("Theme was saved|")) << *saved;
        // Reads the catalogue back from disk rather than asking the store, since the store would
        // hold the theme even if the archive had not been written.
        auto archived = ListsBase::fromArchivedData(*kit::FileManager::readFile(ListsBase::pathToArchive()));
        ASSERT_TRUE(archived);
        EXPECT_TRUE((*archived)->isThemeWithTitleExists(c.title));
        auto files = documentFiles();
        // Directory iteration has no defined order.
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, c.files);
        EXPECT_FALSE(maker->folder()->isNeedToSave());
        while (auto* top = kit::ui::AlertView::topAlert()) {
            top->dismissWithClickedButtonIndex(0, false);
            kit::RunLoop::main().runFor(1);
        }
        TNVAlertDialogMaker::sharedInstance().reset();
        // The next case expects Documents to be empty after its failed save, so this case's files
        // have to go.
        for (const auto& name : documentFiles())
            std::filesystem::remove(kit::Sandbox::join(kit::Sandbox::documentsPath(), name));
    }
    EXPECT_EQ(catalogue->told, 0);
}

TEST_F(ThemeScreens, TheNameDialogProposesTheFirstFreeNameFromTheStoredCounter) {
    fiveSlots();
    struct Case {
        const char* name;
        // The proposal starts at the counter, or at 1 when none is stored, and moves up past names
        // in use. With counter 7 and "TNV 07" stored it gives "TNV 08".
        int32_t storedIndex;  // 0: none stored
        std::vector<std::string> stored;
        std::string proposed;
    } cases[] = {
        {"nothing stored", 0, {}, "TNV 01"},
        {"the first name taken", 0, {"TNV 01"}, "TNV 02"},
        {"the stored counter", 7, {}, "TNV 07"},
        {"the stored counter's name taken", 7, {"TNV 07"}, "TNV 08"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Written for every case, including the zeros, so that a counter left by an earlier case
        // cannot leak into this one. Stored themes do carry over: "TNV 01" is still there in the
        // last two cases, which does not matter as they start at 7.
        ThemeAndSoundNamer::writeThemeNameIndex(c.storedIndex);  // 0 reads as none stored
        for (const auto& title : c.stored)
            if (!store->isThemeWithTitleExists(title)) storedTheme(title, {1});
        auto maker = showMaker(dispatcher->dispatchThemeFolderWithNewTheme());
        maker->folder()->selectSound(sound(2), slotNamed(2));
        maker->saveButtonPressed();
        auto dialog = maker->themeNameDialog();
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->nameField()->text(), c.proposed);
        // The dialog is dropped without a name, so nothing is saved and the proposed name stays
        // free for the cases that follow.
        dialog->removeFromSuperview();
    }
}

TEST_F(ThemeScreens, BackWithChangesAsksAndNoKeepsTheStoredTheme) {
    fiveSlots();
    auto theme = storedTheme("Calm", {1});
    auto maker = showMaker(dispatcher->dispatchThemeFolderWithTheme(theme));
    maker->editButtonPressed();
    maker->folder()->selectSound(sound(2), slotNamed(2));
    maker->back();
    EXPECT_EQ(alertMessage(), "|Would you like to save sound theme?");
    EXPECT_EQ(navigation->topViewController(), maker.get());
    // Leaving without saving must discard the pick. The checks after it read the same theme object
    // that the store holds, so a change written through too early would show up as a second entry.
    dismissAlert(0);  // "No"
    advance(0.5);
    EXPECT_NE(navigation->topViewController(), maker.get());
    EXPECT_EQ(theme->collectionToSound()->size(), 1u);
    EXPECT_FALSE(theme->collectionToSound()->count("Slot 2"));

    // "Yes" saves the titled theme and stays.
    maker = showMaker(dispatcher->dispatchThemeFolderWithTheme(theme));
    maker->editButtonPressed();
    maker->folder()->selectSound(sound(2), slotNamed(2));
    maker->back();
    ASSERT_EQ(alertMessage(), "|Would you like to save sound theme?");
    dismissAlert(1);  // "Yes"
    ASSERT_TRUE(pumpUntil([] {
        auto overlay = TNVLoadingIndicator::sharedInstance().indicatorView();
        return !overlay || !overlay->superview();
    }));
    advance(1.0);
    EXPECT_EQ(navigation->topViewController(), maker.get());
    EXPECT_EQ(theme->collectionToSound()->count("Slot 2"), 1u);
    EXPECT_TRUE(TNVAlertDialogMaker::sharedInstance().currentDialog()) << "Theme was saved";
}

TEST_F(ThemeScreens, ANewUnsavedThemeOverAnEmptyListGoesHome) {
    fiveSlots();
    // With no theme stored, the factory returns the list and, on top of it, a maker on a new
    // theme. Going back from that maker has to pass over the empty list beneath it and end at the
    // home screen.
    auto list = TNVControllersCreator::soundThemeMakerViewControllers();
    ASSERT_EQ(list.size(), 2u) << "the list and a maker on a new theme";
    auto home = kit::ui::ViewController::create();
    navigation = kit::ui::NavigationController::create(home);
    window->setRootViewController(navigation);
    for (auto& screen : list) navigation->pushViewController(screen, false);
    advance(0.3);
    auto maker = std::dynamic_pointer_cast<ThemeMakerViewController>(list.back());
    ASSERT_TRUE(maker);
    maker->back();
    advance(0.5);
    EXPECT_EQ(navigation->topViewController(), home.get());
}

TEST_F(ThemeScreens, PlaybackShowsLoadingDotsThenTheTimeAndStepsThroughTheFilledSlots) {
    fiveSlots();
    auto maker = showMaker(dispatcher->dispatchThemeFolderWithTheme(storedTheme("Calm", {1, 3})));
    addRefusingRoutes();
    // With nothing selected, Play starts at the first row. The theme fills slots 1 and 3, so row 0
    // has no previous slot and the next one is already the last.
    maker->playButtonPressed();  // no selection: row 0
    ASSERT_TRUE(maker->selectedIndexPath());
    EXPECT_EQ(maker->selectedIndexPath()->row, 0);
    ASSERT_TRUE(pumpUntil([&] { return maker->audioPlayer() && maker->audioPlayer()->isPlaying(); }));
    EXPECT_FALSE(maker->playerControls()->prevButton()->isEnabled());
    EXPECT_TRUE(maker->playerControls()->nextButton()->isEnabled());

    maker->nextButtonPressed();
    ASSERT_TRUE(pumpUntil([&] { return maker->audioPlayer() && maker->audioPlayer()->isPlaying(); }));
    EXPECT_FALSE(maker->playerControls()->nextButton()->isEnabled()) << "the last filled slot";
    // The time observer's callback is fetched and called by hand, so the label can be tested at
    // chosen times without waiting for playback. 7.4 s reads "00:07" and 75 s reads "00:15", while
    // the sound's stored length stands after the slash as "00:90".
    auto block = maker->periodicTimeObserverCallback();
    block(7.4);
    EXPECT_EQ(maker->durationLabel()->text(), "00:07 / 00:90");
    block(75);
    EXPECT_EQ(maker->durationLabel()->text(), "00:15 / 00:90");
    EXPECT_EQ(maker->soundLabel()->text(), "Tone 3");

    // The loading text gains a dot every 0.3 s and starts over after three.
    maker->pauseButtonPressed();
    maker->startLoadingAnimation();
    maker->updateLoadingLabel();
    std::vector<std::string> texts{maker->durationLabel()->text()};
    for (int i = 0; i < 4; ++i) {
        // Each run is slightly longer than the 0.3 s interval, so it takes in one tick. Over four
        // runs the excess is 0.04 s, too small for a further tick to slip in.
        kit::RunLoop::main().runFor(0.31);
        texts.push_back(maker->durationLabel()->text());
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"Loading", "Loading.", "Loading..", "Loading...", "Loading"}));
    maker->stopLoadingAnimation();
    EXPECT_EQ(maker->durationLabel()->text(), "00:00 / 00:90");
}

TEST_F(ThemeScreens, ASlotBeingFetchedIgnoresTapsAndADocumentsOnlySoundPlaysToTheEnd) {
    fiveSlots();
    addRefusingRoutes();
    soundAt(9, "/stall/tone9.m4r");
    const std::string documents = *sound(2)->soundDocumentPath();
    std::filesystem::create_directories(kit::Sandbox::documentsPath());
    std::filesystem::copy_file(tones.file("Tone 2.m4r"), documents);
    tunavo::testing::noteOwnFile(*sound(2));
    auto theme = storedTheme("Calm", {});
    // The map is set by hand because Slot 1 needs sound 9, whose request never finishes, instead
    // of its own sound. That holds the slot in its loading state for as long as the test wants.
    theme->setCollectionToSound(CollectionToSound{{"Slot 1", 9}, {"Slot 2", 2}});
    auto maker = showMaker(dispatcher->dispatchThemeFolderWithTheme(theme));
    maker->didSelectRowAtIndexPath(*maker->tView(), {0, 0});
    ASSERT_TRUE(pumpUntil([&] { return server.requestCount("/stall") == 1; }));
    // The second tap on the same row comes while the request is open. settle() then gives a
    // repeated request the chance to arrive before the count is read.
    maker->didSelectRowAtIndexPath(*maker->tView(), {0, 0});
    settle();
    EXPECT_EQ(server.requestCount("/stall"), 1u) << "the slot being fetched is not asked for again";
    EXPECT_TRUE(maker->loadingTimer());

    // Another slot may still be tapped during the fetch. Its sound exists in Documents only, so it
    // has to play from there without a request to the server.
    maker->didSelectRowAtIndexPath(*maker->tView(), {0, 1});
    ASSERT_TRUE(pumpUntil([&] { return maker->audioPlayer() && maker->audioPlayer()->isPlaying(); }));
    EXPECT_EQ(maker->audioPlayer()->soundURL().path(), documents) << "played from Documents";
    EXPECT_EQ(server.requestCount("/sounds/tone2"), 0u);
    // Repeat mode 0 on the last filled slot: the sound ends and nothing follows.
    auto player = maker->audioPlayer();
    // Two seconds outlast the 1.5 s sound. The same player object and the same selected row
    // afterwards show that no further sound was started.
    advance(2);
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(maker->audioPlayer(), player);
    EXPECT_EQ(maker->selectedIndexPath()->row, 1);
}

// A sound the server refuses is fetched again only while the downloader has restarts left, and not at
// all offline; then the loading text stops.
TEST_F(ThemeScreens, ARefusedSoundStopsAfterTheDownloadersRestarts) {
    fiveSlots();
    addRefusingRoutes();
    auto refused = soundAt(9, "/refuse/tone9.m4r");
    auto theme = storedTheme("Calm", {});
    theme->setCollectionToSound(CollectionToSound{{"Slot 1", 9}});
    for (bool online : {true, false}) {
        SCOPED_TRACE(online ? "online" : "offline");
        kit::Reachability::setInternetStatus(online ? kit::NetworkStatus::ReachableViaWiFi
                                                    : kit::NetworkStatus::NotReachable);
        // The server's count runs on over both passes, so each pass is measured as a difference.
        const size_t before = server.requestCount("/refuse");
        auto maker = showMaker(dispatcher->dispatchThemeFolderWithTheme(theme));
        maker->didSelectRowAtIndexPath(*maker->tView(), {0, 0});
        ASSERT_TRUE(
            pumpUntil([&] { return !maker->loadingTimer() && !maker->downloader()->isRequestExecuting(); }));
        // The condition is never true, so this simply lets half a second go by, in which a request
        // sent too late would still be counted.
        kit::RunLoop::main().runUntil([] { return false; }, 0.5);
        // Online, six requests are the first one and five restarts. Offline, none is sent.
        EXPECT_EQ(server.requestCount("/refuse") - before, online ? 6u : 0u);
        EXPECT_FALSE(maker->loadingTimer());
        EXPECT_EQ(maker->durationLabel()->text(), "00:00 / 00:30");
    }
}

// A slot's sound the device cannot write is given up at once, whatever the network does, and the user is
// told of the write, not of a lost connection: whether the name's record or the sound's file could not be
// written.
TEST_F(ThemeScreens, ASlotSoundTheDeviceCannotWriteIsGivenUpAndToldAsSuch) {
    fiveSlots();
    auto theme = storedTheme("Calm", {});
    theme->setCollectionToSound(CollectionToSound{{"Slot 1", 1}});
    const struct {
        // The limit picks the write that fails. At 64 bytes the record of the file's name does not
        // fit, and as it is written before the request, the server sees nothing. At 4096 the
        // record fits and one request goes out, but the sound's file does not fit.
        const char* name;
        rlim_t fileBytes;
        size_t requests;
    } cases[] = {
        {"the file's name cannot be recorded", 64, 0},
        {"the file cannot be written", 4096, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = server.requestCount("/sounds/tone1");
        auto maker = showMaker(dispatcher->dispatchThemeFolderWithTheme(theme));
        {
            tunavo::testing::FileSizeLimit limit(c.fileBytes);
            maker->didSelectRowAtIndexPath(*maker->tView(), {0, 0});
            ASSERT_TRUE(pumpUntil(
                [&] { return !maker->loadingTimer() && !maker->downloader()->isRequestExecuting(); }));
        }
        // Runs after the limit is lifted, when a retry could succeed, so a sound that had not been
        // given up would show as an extra request.
        settle();
        EXPECT_EQ(server.requestCount("/sounds/tone1") - before, c.requests) << "not sent again";
        expectOneAlertDismissed("Failed to download", "File too large");
        EXPECT_FALSE(maker->loadingTimer());
    }
}

TEST_F(ThemeScreens, ThePickerOpensOnTheSlotsSoundAndDoneFillsTheSlot) {
    fiveSlots();
    auto maker = showMaker(dispatcher->dispatchThemeFolderWithTheme(storedTheme("Calm", {1})));
    maker->editButtonPressed();
    advance(0.3);
    maker->didSelectRowAtIndexPath(*maker->tView(), {0, 0});
    advance(0.5);
    auto picker = topAs<ThemeSoundPickerViewController>();
    ASSERT_TRUE(picker);
    ASSERT_TRUE(picker->selectedIndexPath()) << "the slot's sound is selected";
    EXPECT_FALSE(picker->saveButton()->isEnabled());
    EXPECT_EQ(picker->saveButton()->titleForState(kit::ui::ControlStateNormal), "Done");
    // Done with the sound the slot already has closes the picker and leaves the theme unchanged,
    // so Save stays disabled.
    picker->doneButtonPressed();  // the same sound: nothing to save
    advance(0.5);
    EXPECT_EQ(navigation->topViewController(), maker.get());
    EXPECT_FALSE(maker->folder()->isNeedToSave());
    EXPECT_FALSE(maker->saveButton()->isEnabled());

    // Slot 2's own collection holds sound 2: pick it, Done once it has been fetched.
    maker->didSelectRowAtIndexPath(*maker->tView(), {0, 1});
    advance(0.5);
    picker = topAs<ThemeSoundPickerViewController>();
    ASSERT_TRUE(picker);
    picker->tableViewDidSelectRowAtIndexPath(*picker->tView(), {0, 0});
    // Done becomes available only after the picked sound has been fetched, so pressing it right
    // after the tap would be too early.
    ASSERT_TRUE(pumpUntil([&]() -> bool { return picker->saveButton()->isEnabled(); }));
    picker->doneButtonPressed();
    advance(0.5);
    EXPECT_EQ(navigation->topViewController(), maker.get());
    EXPECT_TRUE(maker->saveButton()->isEnabled());
    auto cell =
        std::dynamic_pointer_cast<TNVSoundCell>(maker->cellForRowAtIndexPath(*maker->tView(), {0, 1}));
    ASSERT_TRUE(cell);
    // A filled slot can be emptied by a swipe. An unset flag is read as disabled, so the check
    // passes only if the cell was explicitly made deletable.
    EXPECT_FALSE(cell->isDeleteDisabled().value_or(true));
}

// A sound in two slots' collections, picked for both through the picker: the saved theme holds it in both
// slots and Documents gets one file of it, named after the theme, one of the two slots and the sound.
TEST_F(ThemeScreens, OneSoundPickedForTwoSlotsIsSavedInBothSlotsAsOneFile) {
    // fiveSlots() is not used here because its slots have one sound each. These two slots hold
    // their own sound and also sound 9.
    auto shared = servedRingtone(9, 30);
    for (int32_t i = 1; i <= 2; ++i) {
        servedRingtone(i, 30);
        auto made = Collection::create();
        made->setTitle("Slot " + std::to_string(i));
        made->setTag(std::string("t"));
        made->setSoundsID(SoundIDList{i, 9});
        store->addCollection(made);
    }
    settle();
    auto maker = showMaker(dispatcher->dispatchThemeFolderWithNewTheme());
    for (int64_t slot = 0; slot < 2; ++slot) {
        SCOPED_TRACE("slot row " + std::to_string(slot));
        maker->didSelectRowAtIndexPath(*maker->tView(), {0, slot});
        advance(0.5);
        auto picker = topAs<ThemeSoundPickerViewController>();
        ASSERT_TRUE(picker);
        // The row is looked up from the sound, so the test does not assume where the picker lists
        // it among the slot's sounds.
        const auto row = picker->collectionFolder()->sectionAndRowForSound(shared);
        ASSERT_TRUE(row.isFound());
        picker->tableViewDidSelectRowAtIndexPath(*picker->tView(), {row.section, row.row});
        ASSERT_TRUE(pumpUntil([&]() -> bool { return picker->saveButton()->isEnabled(); }));
        picker->doneButtonPressed();
        advance(0.5);
        ASSERT_EQ(navigation->topViewController(), maker.get());
        auto cell =
            std::dynamic_pointer_cast<TNVSoundCell>(maker->cellForRowAtIndexPath(*maker->tView(), {0, slot}));
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->descriptionLabel()->text(), "Tone 9");
    }
    // The count covers both picks: the second slot has to use the file that the first one brought
    // to the device.
    EXPECT_EQ(server.requestCount("/sounds/tone9"), 1u) << "fetched for the first slot, on the device after";

    maker->saveButtonPressed();
    auto dialog = maker->themeNameDialog();
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(maker->viewShouldDissmisWithName(*dialog, dialog->nameField()->text()));
    ASSERT_TRUE(pumpUntil([] {
        auto overlay = TNVLoadingIndicator::sharedInstance().indicatorView();
        return !overlay || !overlay->superview();
    }));
    advance(1.0);
    EXPECT_TRUE(TNVAlertDialogMaker::sharedInstance().currentDialog()) << "Theme was saved";
    EXPECT_TRUE(store->isThemeWithTitleExists(std::string("TNV 01")));
    auto theme = maker->folder()->theme();
    ASSERT_TRUE(theme);
    EXPECT_EQ(theme->collectionToSound(), (CollectionToSound{{"Slot 1", 9}, {"Slot 2", 9}}));
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(kit::Sandbox::documentsPath()))
        files.push_back(entry.path().filename().string());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(files[0] == "TNV 01 Slot 1 Tone 9.m4r" || files[0] == "TNV 01 Slot 2 Tone 9.m4r") << files[0];
    auto copy =
        kit::URLAsset::create(kit::Url::fileUrl(kit::Sandbox::join(kit::Sandbox::documentsPath(), files[0])));
    ASSERT_TRUE(copy && !copy->commonMetadata().empty()) << "a titled ringtone";
    // The copy's title is its file name without the extension, so for "TNV 01 Slot 1 Tone 9.m4r"
    // the metadata holds "TNV 01 Slot 1 Tone 9". Going through front() is valid because the
    // assertion before it has ruled out empty metadata.
    EXPECT_EQ(copy->commonMetadata().front().stringValue.value_or("") + ".m4r", files[0]);
}

// How the share screen is shown is SharePresentation's rule (tested beside it); the maker's part is to go
// through it, on a phone and on a tablet, with its theme, and to close itself once the share screen is done.
TEST_F(ThemeScreens, TheShareScreenGoesThroughSharePresentationAndTheMakerClosesAfterIt) {
    fiveSlots();
    auto theme = storedTheme("Calm", {1});
    for (const auto& c : kDeviceFamilies) {
        SCOPED_TRACE(c.name);
        kit::Device::current().setIdiom(c.idiom);
        kit::Device::current().setSystemVersion("8.4");
        auto maker = showMaker(dispatcher->dispatchThemeFolderWithTheme(theme));
        // The cast gives the null sender a definite type for the call.
        maker->shareButtonPressed(static_cast<kit::Object*>(nullptr));
        advance(0.5);
        auto shared = StandInShareScreen::last;
        ASSERT_TRUE(shared);
        EXPECT_EQ(shared->theme, maker->folder()) << "the maker hands over its theme";
        // The phone keeps the share screen itself and the tablet keeps a popover, so the maker has
        // a separate member for each. Both have to be empty once sharing is done.
        if (c.idiom == kit::InterfaceIdiom::Phone)
            EXPECT_EQ(maker->shareController(), shared);
        else
            EXPECT_TRUE(std::dynamic_pointer_cast<TNVPopoverForIOS8>(maker->popOverController()));
        shared->done();
        advance(1);
        EXPECT_FALSE(maker->popOverController());
        EXPECT_FALSE(maker->shareController());
        EXPECT_NE(navigation->topViewController(), maker.get()) << "the maker closes after sharing";
    }

    // The same end of sharing, but with an unsaved pick: the maker has to ask before it closes,
    // and stays on top until it is answered.
    kit::Device::current().setIdiom(kit::InterfaceIdiom::Phone);
    kit::Device::current().setSystemVersion("9.3");
    auto maker = showMaker(dispatcher->dispatchThemeFolderWithTheme(theme));
    maker->editButtonPressed();
    maker->folder()->selectSound(sound(2), slotNamed(2));
    maker->shareButtonPressed(static_cast<kit::Object*>(nullptr));
    advance(0.5);
    ASSERT_TRUE(StandInShareScreen::last);
    StandInShareScreen::last->done();
    EXPECT_EQ(alertMessage(), "|Would you like to save sound theme?");
    EXPECT_EQ(navigation->topViewController(), maker.get());
    dismissAlert(0);  // "No": the maker leaves without saving

    // A share that ended in its failure leaves its alert alone on screen (what it says is the share screen's,
    // tested there): the maker stays, unsaved, and asks nothing over it.
    maker = showMaker(dispatcher->dispatchThemeFolderWithTheme(theme));
    maker->editButtonPressed();
    maker->folder()->selectSound(sound(3), slotNamed(3));
    maker->shareButtonPressed(static_cast<kit::Object*>(nullptr));
    advance(0.5);
    ASSERT_TRUE(StandInShareScreen::last);
    // Stands for the alert a failed share would put up itself. It is shown before done(), so that
    // the maker finds it on screen at the moment it would otherwise ask about saving.
    auto failure =
        kit::ui::AlertView::create("the share's failure", "", kit::Weak<kit::ui::AlertViewDelegate>{},
                                   std::optional<std::string>("Close"), std::vector<std::string>{});
    failure->show();
    StandInShareScreen::last->done();
    advance(1);
    EXPECT_EQ(kit::ui::AlertView::topAlert(), failure.get()) << "nothing over the share's alert";
    dismissAlert(0);
    EXPECT_EQ(alertMessage(), std::nullopt) << "one alert";
    EXPECT_EQ(navigation->topViewController(), maker.get());
    EXPECT_TRUE(maker->folder()->isNeedToSave());
}

TEST_F(ThemeScreens, DeletingTheOnlyThemeOpensANewMakerAndLogsNewThenDelete) {
    fiveSlots();
    storedTheme("TNV 01", {1});
    const std::string kept = kit::Sandbox::join(kit::Sandbox::documentsPath(), "TNV 01 Slot 1 Tone 1.m4r");
    std::filesystem::create_directories(kit::Sandbox::documentsPath());
    // A plain text file is enough, since only its presence after the deletion is checked. Its name
    // follows the theme, slot and sound pattern of a saved file.
    browsingtest::writeText(kept, "a saved theme file");
    StatisticCenter::swizzleStatisticMethods();
    auto list = std::dynamic_pointer_cast<ThemesCollectionViewController>(
        TNVControllersCreator::soundThemesCollectionController());
    ASSERT_TRUE(list);
    navigation = kit::ui::NavigationController::create(kit::ui::ViewController::create());
    window->setRootViewController(navigation);
    window->makeKeyAndVisible();
    navigation->pushViewController(list, false);
    window->layoutAll();
    advance(0.3);
    ASSERT_EQ(list->numberOfRowsInSection(*list->tView(), 0), 1);
    auto* cell = dynamic_cast<TNVSoundCell*>(list->tView()->cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->artistLabel()->text(), "TNV 01");
    // Building and showing the list may have reported events of its own, so the journal is emptied
    // just before the deletion.
    clearJournal();
    list->deleteButtonPressed(*cell);
    advance(0.5);
    // The factory's own report of the new maker comes in between; the list's two come in this order.
    std::vector<std::string> listEvents;
    for (const auto& line : analytics())
        if (line.starts_with("_Themes Collection View Action_")) listEvents.push_back(line);
    EXPECT_EQ(listEvents,
              (std::vector<std::string>{
                  "_Themes Collection View Action_ _Button tap_=_Themes Collection View new theme_",
                  "_Themes Collection View Action_ _Delete cell_=_Themes Collection View delete theme_"}));
    auto maker = topAs<ThemeMakerViewController>();
    ASSERT_TRUE(maker) << "a maker on a new theme";
    // The maker's theme has no title yet and the store's theme tree is empty, so the new theme is
    // not stored merely by being opened.
    EXPECT_FALSE(maker->folder()->title());
    EXPECT_TRUE(std::filesystem::exists(kept)) << "deleting a theme leaves its files";
    EXPECT_TRUE(store->isThemeTreeEmpty());
}

// Each measured operation of the maker reports once, after its own work, and only once the hooks are in.
TEST_F(ThemeScreens, TheMakersOperationsReportOnceInstalled) {
    fiveSlots();
    auto maker = showMaker(dispatcher->dispatchThemeFolderWithTheme(storedTheme("Calm", {1, 3})));
    clearJournal();
    // The same handlers as in the table below are called without the hooks, to show that the
    // reports come from the hooks and not from the maker.
    maker->pauseButtonPressed();
    maker->repeatButtonPressed();
    EXPECT_TRUE(analytics().empty()) << "nothing before the hooks are installed";

    StatisticCenter::swizzleStatisticMethods();
    const std::string tap = "_Sound Theme Maker View Action_ _Button tap_=_Sound Theme Maker View ";
    // The cases share one maker, so their order counts: playback controls come first, Edit then
    // switches to all slots, and Save follows. The lambdas hold the maker by reference, so it must
    // not be replaced while the table is in use. The event texts are compared exactly, including
    // the spelling "previos".
    struct Case {
        const char* event;
        std::function<void()> operation;
    } cases[] = {
        {"pause sound_", [&] { maker->pauseButtonPressed(); }},
        {"repeat all_", [&] { maker->repeatButtonPressed(); }},
        {"repeat once_", [&] { maker->repeatOneButtonPressed(); }},
        {"next sound_", [&] { maker->nextButtonPressed(); }},
        {"previos sound_", [&] { maker->previousButtonPressed(); }},
        {"share theme_", [&] { maker->shareButtonPressed(static_cast<kit::Object*>(nullptr)); }},
        {"edit theme_", [&] { maker->editButtonPressed(); }},
        {"save theme_", [&] { maker->saveButtonPressed(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event);
        clearJournal();
        c.operation();
        EXPECT_EQ(analytics(), std::vector<std::string>{tap + c.event});
    }
    // The last case started a save. It has to finish and its alerts have to be cleared before the
    // journal is emptied for the deletion check.
    ASSERT_TRUE(pumpUntil([] {
        auto overlay = TNVLoadingIndicator::sharedInstance().indicatorView();
        return !overlay || !overlay->superview();
    }));
    while (auto* top = kit::ui::AlertView::topAlert()) {
        top->dismissWithClickedButtonIndex(0, false);
        kit::RunLoop::main().runFor(1);
    }
    TNVAlertDialogMaker::sharedInstance().reset();

    // In all-slots mode now: a swipe-deleted slot reports as a deleted cell.
    clearJournal();
    auto cell =
        std::dynamic_pointer_cast<TNVSoundCell>(maker->cellForRowAtIndexPath(*maker->tView(), {0, 0}));
    ASSERT_TRUE(cell);
    // After Edit, row 0 is Slot 1, which the theme fills, so the deletion has a sound to remove
    // from the folder.
    maker->deleteButtonPressed(*cell);
    EXPECT_EQ(analytics(),
              std::vector<std::string>{
                  "_Sound Theme Maker View Action_ _Delete cell_=_Sound Theme Maker View delete sound_"});
    EXPECT_FALSE(maker->folder()->soundForCollection(slotNamed(1)));

    // Play: the tap at once; the sound it starts adds the two events of the sound played.
    auto player = showMaker(dispatcher->dispatchThemeFolderWithTheme(storedTheme("Loud", {2})));
    clearJournal();
    player->playButtonPressed();
    // Read at once, the journal holds just the tap. The title and ID events are added when the
    // sound starts, hence the wait before the second reading.
    EXPECT_EQ(analytics(), std::vector<std::string>{tap + "play sound_"});
    ASSERT_TRUE(pumpUntil([&] { return player->audioPlayer() && player->audioPlayer()->isPlaying(); }));
    EXPECT_EQ(analytics(),
              (std::vector<std::string>{tap + "play sound_", tap + "play sound_ _Sound title played_=Tone 2",
                                        tap + "play sound_ _Sound ID played_=2"}));
}

}  // namespace
