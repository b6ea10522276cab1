// The ringtone tutorial: the page sets per system and iTunes choice (pictures and texts), the bold parts
// of the styled texts, where the text boxes sit, the dots following the scroll and setting it (a scroll
// view without width keeps the page), the way back, and a screenshot of the first page under
// <build>/artifacts/screens/.
#include <cmath>
#include <filesystem>

#include "app/Shell/TutorialViewController.h"
#include "app/Shell/tests/NavigationFixture.h"
#include "app/Shell/tests/ShellFixture.h"
#include "kit/foundation/loop/ManualClockScope.h"
#include "kit/foundation/loop/RunLoop.h"
#include "kit/ui/Label.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/Renderer.h"
#include "kit/ui/Window.h"

namespace tunavo {

// The themes list as the tutorial finds it, by name, and a subclass of it.
using ThemesListForTutorial = testing::StandInThemesList;
// Adds nothing of its own. It lets the way back be tested with a screen that is a themes list only
// by inheritance.
class ThemesSublistForTutorial : public ThemesListForTutorial {
    KIT_OBJECT(ThemesSublistForTutorial, ThemesListForTutorial)
};
KIT_DEFINE_CLASS(ThemesSublistForTutorial, "ThemesSublistForTutorial")

namespace {

using kit::ui::AttributedString;
using kit::ui::Color;

// Both the text shown when there is no translation and the key under which one is looked up, so it
// must match the tutorial's string exactly, line breaks included.
constexpr const char* FirstText =
    "You are about to set ringtones for your device and you will need a PC or Mac with iTunes.\n\nWe would "
    "love to "
    "make things easier, but it's the only way that is technically possible on your device and we can't "
    "change it.";

// Sizes are in points; open() sets a screen scale of 2 for every device.
struct DeviceSetup {
    const char* system;
    kit::InterfaceIdiom idiom;
    double width, height;
};
// The system version decides the page set, the idiom the pictures, and the size the fonts and the
// places of the text boxes.
constexpr DeviceSetup Phone8{"8.4", kit::InterfaceIdiom::Phone, 320, 568};
constexpr DeviceSetup Phone9{"9.3", kit::InterfaceIdiom::Phone, 320, 568};
constexpr DeviceSetup SmallPhone9{"9.3", kit::InterfaceIdiom::Phone, 320, 480};
constexpr DeviceSetup MidPhone9{"9.3", kit::InterfaceIdiom::Phone, 375, 667};
constexpr DeviceSetup Tablet8{"8.4", kit::InterfaceIdiom::Pad, 768, 1024};
constexpr DeviceSetup Tablet9{"9.3", kit::InterfaceIdiom::Pad, 768, 1024};

// The bold stretches of a styled text, in order.
std::vector<std::string> boldParts(const AttributedString& text) {
    std::vector<std::string> parts;
    // Runs come in text order, so the result follows the text and not the order in which the parts
    // were given.
    for (const auto& run : text.runs())
        if (run.attributes.font && run.attributes.font->fontName() == "HelveticaNeue-Bold")
            parts.push_back(text.string().substr(run.start, run.length));
    return parts;
}

// Runs the tutorial from a scratch bundle with its real interface files and pictures. A test calls
// open() with a device, which may be done several times, and then reads or drives `screen`.
class Tutorial : public testing::ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        copyResources({"Interface/TutorialViewController.nib", "Interface/TutorialViewController-ipad.nib"});
        // The pictures the build drew.
        for (const auto& entry :
             std::filesystem::directory_iterator(std::filesystem::path(TUNAVO_BUILD_DIR) / "Resources"))
            if (entry.path().filename().string().starts_with("tutorial_"))
                std::filesystem::copy_file(entry.path(), folder / entry.path().filename());
        // copyResources() already made a bundle object, but before the pictures were copied. A new
        // one makes sure they are found.
        useBundle();
    }
    void TearDown() override {
        // The screens go first, while the device, the application and the folder they were loaded
        // from still exist; the base class then resets or removes those.
        screen.reset();
        navigation.reset();
        window.reset();
        ShellFixture::TearDown();
    }

    // The tutorial pushed over a plain screen (and `below`) in a key window of the device's size.
    std::shared_ptr<TutorialViewController> open(
        const DeviceSetup& device, std::vector<std::shared_ptr<kit::ui::ViewController>> below = {}) {
        // The device is described before the window and the screens are created, because they take
        // their page set, fonts and layout from it.
        kit::Device::current().setSystemVersion(device.system);
        kit::Device::current().setIdiom(device.idiom);
        kit::Device::current().setScreenSize({device.width, device.height});
        kit::Device::current().setScreenScale(2);
        window = kit::ui::Window::create(kit::ui::Rect{0, 0, device.width, device.height});
        // The plain screen always takes index 0, so the first entry of `below` is at index 1 of
        // the stack and the tutorial comes last.
        below.insert(below.begin(), kit::ui::ViewController::create());
        navigation = kit::ui::NavigationController::create();
        navigation->setNavigationBarHidden(true);
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        screen = TutorialViewController::create();
        below.push_back(screen);
        navigation->setViewControllers(below, false);
        // Frames are only meaningful after a layout, and the tests read them straight away.
        window->layoutAll();
        return screen;
    }
    std::vector<std::string> pictureNames() const {
        std::vector<std::string> names;
        // A page without a picture gets a placeholder name, so the positions in the list still
        // match the page numbers.
        for (auto& view : screen->imageViewsArray())
            names.push_back(view->image() ? view->image()->name() : "(none)");
        return names;
    }
    kit::ui::Label& label(size_t page) const {
        // The label is the first subview of the page's text box, and the cast relies on that. at()
        // throws for a page that does not exist.
        return static_cast<kit::ui::Label&>(*screen->labelViewArray().at(page)->subviews().at(0));
    }
    // The pages lie side by side, each as wide as the scroll view, so page n starts at n times
    // this width.
    double pageWidth() const { return screen->tutorial()->frame().width(); }
    // Taps the middle of one half of the choice picture (0 left, 1 right), with the choice page in view.
    void chooseHalf(int tag) {
        auto& scroll = *screen->tutorial();
        // The halves can only be tapped while they are on screen. The choice is page 2, hence two
        // page widths.
        scroll.setContentOffset({2 * pageWidth(), 0});
        window->layoutAll();
        // Finds the half by its tag among the scroll view's direct subviews. The container is
        // excluded by identity, so its own tag cannot be mistaken for that of a half.
        for (auto& view : scroll.subviews())
            if (view->tag() == tag && view != screen->scrollContainerView()) {
                ASSERT_TRUE(window->tapView(*view));
            }
        // Gives the scroll to the next page time to finish before positions are read; the clock is
        // manual, so this does not wait.
        kit::RunLoop::main().runFor(1);
        window->layoutAll();
    }

    kit::ManualClockScope clock;
    std::shared_ptr<kit::ui::Window> window;
    std::shared_ptr<kit::ui::NavigationController> navigation;
    std::shared_ptr<TutorialViewController> screen;
};

TEST_F(Tutorial, PageSetsFollowTheSystemAndTheITunesChoice) {
    // `pictures` is the complete page set in order, while `texts` covers only the pages that tell
    // the sets apart. Page numbers start at 0.
    struct Case {
        const char* what;
        DeviceSetup device;
        std::vector<int> choices;  // halves tapped in turn
        std::vector<std::string> pictures;
        std::map<size_t, std::string> texts;  // page -> shown text
        size_t tonesPage;
    };
    // System 8 has the choice page at index 2 and uses the newer set until a half is tapped, with
    // the Tones step on page 7. System 9 leaves the choice out, so everything after it moves down
    // by one and Tones is page 6. The older set adds a Preferences step at index 3, which moves
    // Tones to page 8 and makes eleven pages.
    const Case cases[] = {
        {"system 8, phone: the newer set with the choice page",
         Phone8,
         {},
         {"tutorial_1_iphone", "tutorial_2_iphone", "tutorial_3_iphone", "tutorial_4_iphone_new",
          "tutorial_5_iphone_new", "tutorial_6_iphone_new", "tutorial_7_iphone_new", "tutorial_8_iphone_new",
          "tutorial_9_iphone_new", "tutorial_11_iphone"},
         {{2, "Choose your iTunes version"},
          {3, "Select your device\nand click on “Apps” tab"},
          {9, "Go to Sounds on the device\nto assign new ringtones"}},
         7},
        {"system 9, phone: nine pages, no choice, no Preferences step",
         Phone9,
         {},
         {"tutorial_1_iphone", "tutorial_2_iphone", "tutorial_4_iphone_new", "tutorial_5_iphone_new",
          "tutorial_6_iphone_new", "tutorial_7_iphone_new", "tutorial_8_iphone_new", "tutorial_9_iphone_new",
          "tutorial_11_iphone"},
         {{1, "Connect your device\nand open iTunes"},
          {2, "Select your device\nand click on “Apps” tab"},
          {6, "Select “Tones” tab\nthen check “Sync Tones”\nand “All tones” in iTunes"}},
         6},
        {"system 8, tablet, the older iTunes chosen",
         Tablet8,
         {0},
         {"tutorial_1_ipad", "tutorial_2_ipad", "tutorial_3_ipad", "tutorial_4_ipad", "tutorial_5_ipad",
          "tutorial_6_ipad", "tutorial_7_ipad", "tutorial_8_ipad", "tutorial_9_ipad", "tutorial_10_ipad",
          "tutorial_11_ipad"},
         {{3, "Go to iTunes -> Preferences\nand select Tones"},
          {8, "Select “Tones” tab\nthen check “Sync Tones”\nand “All tones” in iTunes"},
          {10, "Go to Sounds on the device\nto assign new ringtones"}},
         8},
        {"system 8, tablet, older then newer chosen",
         Tablet8,
         {0, 1},
         {"tutorial_1_ipad", "tutorial_2_ipad", "tutorial_3_ipad", "tutorial_4_ipad_new",
          "tutorial_5_ipad_new", "tutorial_6_ipad_new", "tutorial_7_ipad_new", "tutorial_8_ipad_new",
          "tutorial_9_ipad_new", "tutorial_11_ipad"},
         {{3, "Select your device\nand click on “Apps” tab"},
          {7, "Select “Tones” tab\nthen check “Sync Tones”\nand “All tones” in iTunes"}},
         7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        open(c.device);
        // With {0, 1} the older set is chosen first and the newer one after it, which shows that a
        // choice can be changed and the pages are rebuilt each time.
        for (int half : c.choices) {
            chooseHalf(half);
            EXPECT_NEAR(screen->tutorial()->contentOffset().x, 3 * pageWidth(), 1e-6)
                << "the choice ends on page 3";
        }
        EXPECT_EQ(pictureNames(), c.pictures);
        EXPECT_EQ(screen->labelViewArray().size(), c.pictures.size());
        EXPECT_EQ(screen->pageController()->numberOfPages(), static_cast<int32_t>(c.pictures.size()));
        EXPECT_EQ(screen->tonesPage(), c.tonesPage);
        // The width that can be scrolled must follow the number of pages after a choice, or the
        // last page could not be reached or an empty one would appear.
        EXPECT_NEAR(screen->tutorial()->contentSize().width, c.pictures.size() * pageWidth(), 1e-6);
        for (auto& [page, text] : c.texts)
            EXPECT_EQ(label(page).attributedText()->string(), text) << "page " << page;
        // Only the choice page is centred. Its number alone does not decide this: on system 9 page
        // 2 is an ordinary step, so the version check must be on as well.
        for (size_t page = 0; page < c.pictures.size(); ++page) {
            bool choice = page == TutorialViewController::ChoicePage && screen->iTunesVersionCheck();
            EXPECT_EQ(label(page).textAlignment() == kit::ui::TextAlignment::Center, choice)
                << "page " << page;
        }
        EXPECT_EQ(label(0).attributedText()->string(), FirstText);
    }
}

TEST_F(Tutorial, BoldPartsFollowMarkersOrFirstOccurrences) {
    open(Phone9);
    // With `markers`, each %@ is replaced by the next part, which becomes bold. Without it the
    // text stays as it is and each part is searched for. `bold` is in text order, so it can differ
    // from `parts`.
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> parts;
        bool markers;
        std::string shown;
        std::vector<std::string> bold;
    };
    // In the first search case only the first "iTunes" turns bold, not the second. In the next,
    // "iTunes" is found and "Mac" is not, so the search ends there and "PC" stays plain although
    // the text contains it.
    const Case cases[] = {
        {"markers in order",
         "Go to %@\nand select %@",
         {"A", "B"},
         true,
         "Go to A\nand select B",
         {"A", "B"}},
        {"extra parts are ignored", "Open %@", {"A", "B"}, true, "Open A", {"A"}},
        {"extra markers stay", "%@ and %@", {"A"}, true, "A and %@", {"A"}},
        {"search: first occurrences",
         "PC or Mac with iTunes; iTunes",
         {"iTunes", "Mac", "PC"},
         false,
         "PC or Mac with iTunes; iTunes",
         {"PC", "Mac", "iTunes"}},
        {"search stops at a missing part",
         "PC with iTunes",
         {"iTunes", "Mac", "PC"},
         false,
         "PC with iTunes",
         {"iTunes"}},
        {"a marker-looking part is not filled in search mode", "%@ PC", {"PC"}, false, "%@ PC", {"PC"}},
    };
    for (const Case& c : cases) {
        AttributedString styled = screen->attributeStringWithMainString(c.text, c.parts, c.markers);
        EXPECT_EQ(styled.string(), c.shown) << c.what;
        EXPECT_EQ(boldParts(styled), c.bold) << c.what;
    }
    // The real texts: the first in search mode, "PC" looked up; a translation without "Mac" stops there.
    auto texts = screen->createStrings();
    // All ten texts are made even here on system 9, where only nine pages are shown.
    ASSERT_EQ(texts.size(), 10u);
    EXPECT_EQ(boldParts(texts[0]), (std::vector<std::string>{"PC", "Mac", "iTunes"}));
    EXPECT_EQ(boldParts(texts[4]), (std::vector<std::string>{"“File Sharing”", "Tunavo"}));
    // The translation has "PC" and "iTunes" but no "Mac". "iTunes" is looked up first and turns
    // bold, then the missing "Mac" ends the search before "PC" gets its turn. Writing the table
    // also renews the bundle, so the next createStrings() call reads it.
    writeStrings("en", {{FirstText, "Il vous faut un PC avec iTunes."}, {"PC", "PC"}});
    EXPECT_EQ(boldParts(screen->createStrings()[0]), std::vector<std::string>{"iTunes"});
}

TEST_F(Tutorial, TextSizeColoursAndLineHeightFollowTheScreen) {
    // An empty line height means that the text sets none. Of these screens only the 480-point
    // phone tightens its lines, together with the smallest font.
    struct Case {
        DeviceSetup device;
        double size;
        std::optional<double> lineHeight;
    };
    for (const Case& c :
         {Case{SmallPhone9, 14, 0.9}, Case{Phone9, 15, std::nullopt}, Case{Tablet9, 28, std::nullopt}}) {
        SCOPED_TRACE(c.device.height);
        open(c.device);
        // Leaves out the last argument, so this also relies on marker mode being the default.
        AttributedString text = screen->attributeStringWithMainString("Open %@ now", {"iTunes"});
        auto regular = text.attributesAtIndex(0);
        // The text is now "Open iTunes now". Index 0 is in the plain part, and index 5, after
        // "Open" and a space, is the first letter of the bold one.
        auto bold = text.attributesAtIndex(5);
        ASSERT_TRUE(regular.font && bold.font);
        EXPECT_EQ(regular.font->fontName(), "HelveticaNeue-Light");
        EXPECT_EQ(regular.font->pointSize(), c.size);
        EXPECT_EQ(bold.font->pointSize(), c.size);
        EXPECT_EQ(regular.foregroundColor, Color::white(0.4));
        EXPECT_EQ(bold.foregroundColor, Color::blackColor());
        EXPECT_EQ(regular.lineHeightMultiple, c.lineHeight);
    }
}

TEST_F(Tutorial, TextBoxesSitOnTheirPictures) {
    // Distances from the edges of the page's picture. `vertical` runs from its top when `fromTop`
    // is set and otherwise from its bottom, where a negative value means upwards. A negative
    // `right` keeps the box inside the picture.
    struct Case {
        const char* what;
        DeviceSetup device;
        size_t page;
        bool fromTop;
        double left, right, vertical;
    };
    // On the 375-point phone the picture of page 6 starts at 6 * 375 = 2250. With 25 and -10 its
    // box runs from 2275 to 2615, which is 340 wide. The Tones page has its box 20 points higher
    // than the other lower pages, at -150 and not -130.
    const Case cases[] = {
        {"667 phone, first page", MidPhone9, 0, true, 25, -10, 40},
        {"667 phone, page 1", MidPhone9, 1, true, 25, -25, 50},
        {"667 phone, a lower page", MidPhone9, 3, false, 25, -10, -130},
        {"667 phone, the Tones page", MidPhone9, 6, false, 25, -10, -150},
        {"480 phone, a lower page", SmallPhone9, 2, false, 25, -10, -80},
        {"568 phone, system 8, the choice page", Phone8, 2, true, 25, -10, 50},
        {"tablet, system 8, the choice page", Tablet8, 2, true, 0, -10, 35},
        {"tablet, page 1", Tablet9, 1, true, 80, -80, 35},
        {"tablet, system 8, the Tones page", Tablet8, 7, false, 80, -10, -225},
        {"tablet, a lower page", Tablet9, 8, false, 80, -10, -190},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        open(c.device);
        auto box = screen->labelViewArray().at(c.page)->frame();
        // The box and the picture have frames in the same coordinates, so their edges can be
        // subtracted directly.
        auto picture = screen->imageViewsArray().at(c.page)->frame();
        EXPECT_NEAR(picture.width(), pageWidth(), 1e-6);
        EXPECT_NEAR(picture.minX(), c.page * pageWidth(), 1e-6);
        EXPECT_NEAR(box.minX() - picture.minX(), c.left, 1e-6);
        EXPECT_NEAR(box.maxX() - picture.maxX(), c.right, 1e-6);
        EXPECT_NEAR(box.minY() - (c.fromTop ? picture.minY() : picture.maxY()), c.vertical, 1e-6);
        EXPECT_GT(box.height(), 10) << "the box takes its label's height";
    }
}

TEST_F(Tutorial, DotsFollowTheScrollAndSetIt) {
    open(Phone9);
    auto& scroll = *screen->tutorial();
    auto& dots = *screen->pageController();
    const double w = pageWidth();
    // All offsets below are multiples of the width. With a width of 0 every case would test the
    // same position.
    ASSERT_GT(w, 0);
    struct Case {
        double offset;  // in pages
        int32_t dot;
    };
    // The page is the nearest one, so the dot changes half way: 4.49 gives 4 and 4.51 gives 5.
    // Offsets past either end are held to the nine pages, so -0.6 gives 0 and 12 gives 8.
    for (Case c : {Case{4.4, 4}, Case{4.49, 4}, Case{4.51, 5}, Case{4.6, 5}, Case{0, 0}, Case{0.49, 0},
                   Case{8, 8}, Case{-0.6, 0}, Case{12, 8}}) {
        scroll.setContentOffset({c.offset * w, 0});
        EXPECT_EQ(dots.currentPage(), c.dot) << c.offset;
    }
    // A tapped dot scrolls to its page.
    for (int32_t page : {3, 0, 8}) {
        // Does what a tap on a dot does: the control changes its page first and then reports it,
        // so the handler can read the new page from the control.
        dots.setCurrentPage(page);
        screen->pageControlPageDidChange(dots);
        // Lets the scroll finish. The dots follow the offset on the way, so the check below also
        // shows that they end on the tapped page.
        kit::RunLoop::main().runFor(1);
        EXPECT_NEAR(scroll.contentOffset().x, page * w, 1e-6) << page;
        EXPECT_EQ(dots.currentPage(), page);
    }
    // Without a width the page cannot be worked out: the dots keep theirs.
    for (double x : {0.0, 150.0, -40.0}) {
        scroll.setFrame({0, 64, 0, 504});
        // Dividing these offsets by a width of 0 would give not-a-number, plus infinity and minus
        // infinity, none of which can be turned into a page. The dots stay on 8, the last page
        // tapped above.
        scroll.setContentOffset({x, 0});
        EXPECT_EQ(dots.currentPage(), 8) << x;
    }
}

TEST_F(Tutorial, BackReturnsToTheThemesListWhenThereIsOne) {
    struct Case {
        const char* what;
        std::vector<std::shared_ptr<kit::ui::ViewController>> below;
        size_t expectedIndex;  // in the stack, counting the plain root screen
    };
    // This switch is shared by the whole process, so it is turned off again at the end of the
    // test.
    testing::standInScreensShown() = true;  // the themes list's class is found by name
    auto themes = std::make_shared<ThemesListForTutorial>();
    auto sublist = ThemesSublistForTutorial::create();
    auto maker = kit::ui::ViewController::create();
    auto editor = kit::ui::ViewController::create();
    // Index 0 is the plain root, so index 1 is the first screen of `below`. In the first case the
    // way back skips the maker, and in the last it skips two screens. Without a themes list it
    // goes to the screen directly under the tutorial, here the editor.
    const Case cases[] = {
        {"from the theme maker over the themes list", {themes, maker}, 1},
        {"from the editor, no themes list", {editor}, 1},
        {"a subclass of the themes list counts", {sublist, maker, editor}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        open(Phone9, c.below);
        // Fetched before the tap, because going back shortens the stack.
        auto expected = navigation->viewControllers().at(c.expectedIndex);
        ASSERT_TRUE(window->tapNamed("backButton"));
        // Gives the transition time to end before the top screen is read.
        kit::RunLoop::main().runFor(1);
        EXPECT_EQ(navigation->topViewController(), expected.get());
    }
    testing::standInScreensShown() = false;
}

TEST_F(Tutorial, FirstPageScreenshot) {
    open(Phone9);
    window->layoutAll();
    auto image = kit::ui::Renderer::renderWindows();
    auto shots = std::filesystem::path(TUNAVO_BUILD_DIR) / "artifacts" / "screens";
    std::filesystem::create_directories(shots);
    EXPECT_TRUE(kit::ui::Renderer::writePNG(*image, (shots / "tutorial-first-page.png").string()));
    auto pixel = [&](double x, double y) {
        // Turns points into pixels: open() sets a scale of 2, so point (10, 20) is pixel (20, 40).
        return image->pixelAt(static_cast<int>(x * 2), static_cast<int>(y * 2));
    };
    // The first dot is lit, the second not; the picture's drawing shows below the text.
    auto& dots = *screen->pageController();
    auto frame = dots.convertRectToView(dots.bounds(), nullptr);
    // The dots are centred in the control, so their row starts half its natural width left of the
    // middle. The first dot is sampled 3.5 points in from there and the second 14 points further
    // on.
    double first = frame.midX() - dots.intrinsicContentSize().width / 2 + 3.5;
    EXPECT_EQ(pixel(first, frame.midY()), Color::blackColor());
    EXPECT_NE(pixel(first + 14, frame.midY()), Color::blackColor());
    auto picture =
        screen->imageViewsArray()[0]->convertRectToView(screen->imageViewsArray()[0]->bounds(), nullptr);
    // Counts the samples that are not white, one every 4 points, from 40% down the picture to 40
    // points above its bottom edge. Starting that low keeps the text at the top out of the count.
    int drawn = 0;
    for (double y = picture.minY() + picture.height() * 0.4; y < picture.maxY() - 40; y += 4)
        for (double x = picture.minX(); x < picture.maxX(); x += 4)
            drawn += pixel(x, y) != Color::whiteColor();
    // One row across the 320-point screen has 80 samples, so the limit is less than a full row:
    // enough to tell a drawn picture from a blank page without depending on its details.
    EXPECT_GT(drawn, 50);
    // The words are checked in a text dump of the windows, since pixels cannot show which text was
    // drawn. The dump is printed if the first search fails.
    std::string dump = kit::ui::TextDump::dumpWindows();
    EXPECT_NE(dump.find("You are about to set ringtones"), std::string::npos) << dump;
    EXPECT_NE(dump.find("Tutorial"), std::string::npos);
}

}  // namespace
}  // namespace tunavo
