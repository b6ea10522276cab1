// The overlays, alerts and dialogs drawn over a small white host screen, a header screen with the control
// bar, the child screen and the popover look-alike, and the arrow control, saved as PNG files under
// <build>/artifacts/screens/, each checked by a few pixels and the text dump.
#include <cmath>

#include "app/Shell/BaseViewControllerWithPlayerControls.h"
#include "app/Shell/ChildControllers.h"
#include "app/Shell/TNVAlertDialogMaker.h"
#include "app/Shell/TNVArrowControl.h"
#include "app/Shell/TNVLoadingIndicator.h"
#include "app/Shell/TNVPopoverForIOS8.h"
#include "app/Shell/TNVProgressBar.h"
#include "app/Shell/tests/ShellFixture.h"
#include "kit/base/Log.h"
#include "kit/foundation/loop/ManualClockScope.h"
#include "kit/foundation/loop/RunLoop.h"
#include "kit/runtime/Class.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/Label.h"
#include "kit/ui/Renderer.h"
#include "kit/ui/Window.h"

namespace tunavo {

// A playing screen with its own file and header file; its operations keep the base's bodies.
class ShotPlayerScreen : public BaseViewControllerWithPlayerControls {
    KIT_OBJECT(ShotPlayerScreen, BaseViewControllerWithPlayerControls)
};
// The registered name is also the owner in PlayerScreenFile and the name under which the header
// screen test writes that file, so the three must change together.
KIT_DEFINE_CLASS(ShotPlayerScreen, "ShotPlayerScreen")

namespace {

using kit::ui::Color;
using testing::near;

// Each test sets up its state, lets the run loop advance, takes a picture through shoot() or
// save(), and then compares single pixels and the text dump. The device, the alerts and the shared
// indicator, bar and dialog maker lie outside the fixture object, so SetUp and TearDown both put
// the shared ones back to their starting state.
class Screenshots : public testing::ShellFixture {
protected:
    // Pixels per point. At 2, half points can be addressed: x 430.5 is pixel column 861, so a
    // check can sit half a point from an edge.
    static constexpr double Scale = 2;
    void SetUp() override {
        ShellFixture::SetUp();
        // The size matches the window's frame below. A test that changes one has to change the
        // other, as the tablet popover test does.
        kit::Device::current().setScreenSize({320, 480});
        kit::Device::current().setScreenScale(Scale);
        copyResources({"Interface/TNVProgressBar.nib", "alert_top.png", "alert_middle.png",
                       "alert_bottom.png", "alert_button_light.png", "alert_button_dark.png",
                       "Interface/TNVPlayerControls.nib", "player_play.png", "player_pause.png",
                       "player_next.png", "player_prev.png", "player_repeat.png", "player_repeat_one.png",
                       "popover_pipka.png"});
        // The expected shades of the dimmed screen are worked out from white, so another backdrop
        // would change those numbers.
        window->setBackgroundColor(Color::whiteColor());
        window->makeKeyAndVisible();
        TNVLoadingIndicator::resetSharedInstance();
        TNVProgressBar::resetCurrentInstance();
        TNVAlertDialogMaker::sharedInstance().reset();
    }
    void TearDown() override {
        // Alerts may be left over when a test stops early at a failed ASSERT. They are closed one
        // by one from the top, and the loop ends only when topAlert() returns null.
        while (auto* top = kit::ui::AlertView::topAlert()) {
            top->dismissWithClickedButtonIndex(0, false);
            // Gives the dismissal time to finish before topAlert() is asked again.
            kit::RunLoop::main().runFor(1);
        }
        TNVLoadingIndicator::resetSharedInstance();
        TNVProgressBar::resetCurrentInstance();
        TNVAlertDialogMaker::sharedInstance().reset();
        ShellFixture::TearDown();
    }
    // Draws the windows, saves them as <name>.png and returns the picture.
    std::shared_ptr<kit::ui::Image> shoot(const std::string& name) {
        // Layout comes before drawing so that constraints changed since the last pass show in the
        // picture.
        window->layoutAll();
        return save(name, kit::ui::Renderer::renderWindows());
    }
    // Saves a picture as <name>.png and hands it back.
    std::shared_ptr<kit::ui::Image> save(const std::string& name, std::shared_ptr<kit::ui::Image> image) {
        auto shots = std::filesystem::path(TUNAVO_BUILD_DIR) / "artifacts" / "screens";
        // A directory that already exists is no error here, so every test can call this in any
        // order.
        std::filesystem::create_directories(shots);
        // A failed write is recorded but the picture is still returned, so the pixel checks go on.
        // An ASSERT could not be used, because the function returns a value.
        EXPECT_TRUE(kit::ui::Renderer::writePNG(*image, (shots / (name + ".png")).string()));
        return image;
    }
    // Takes points, not pixels, and cuts the product down to a whole pixel: (429.5, 300) reads
    // pixel (859, 600). The point must lie inside the picture, so the last usable x of a 320 point
    // wide picture is 319.5.
    Color pixel(const kit::ui::Image& image, double x, double y) {
        return image.pixelAt(static_cast<int>(x * Scale), static_cast<int>(y * Scale));
    }
    // A plain substring search over the dump of the windows. Tests put quotes around a text, as in
    // "\"Save\"", when the whole string has to match and not just a part of a longer one.
    bool dumpHas(const std::string& text) {
        return kit::ui::TextDump::dumpWindows().find(text) != std::string::npos;
    }

    // Declared before the window, so it is in force before the window is made and until after the
    // window is released.
    kit::ManualClockScope clock;
    std::shared_ptr<kit::ui::Window> window = kit::ui::Window::create(kit::ui::Rect{0, 0, 320, 480});
};

TEST_F(Screenshots, LoadingIndicatorShadesTheScreen) {
    TNVLoadingIndicator::showLoadingIndicator();
    // The picture is taken 0.4 seconds in, when the shade is expected at its full strength.
    kit::RunLoop::main().runFor(0.4);
    auto image = shoot("loading-indicator");
    EXPECT_TRUE(near(pixel(*image, 10, 10), Color::white(0.4)));  // 60 % black over white
    // The opposite corner, to show that the shade covers the whole screen and not only a part
    // around the indicator.
    EXPECT_TRUE(near(pixel(*image, 310, 470), Color::white(0.4)));
    EXPECT_TRUE(dumpHas("UIActivityIndicatorView"));
}

// The fill is compared with its width constraint in two runs: one with a progress set by hand,
// where the width is known exactly, and one with simulated progress, where only bounds can be
// given.
TEST_F(Screenshots, ProgressBarFillMatchesTheShownValue) {
    auto bar = TNVProgressBar::currentInstance();
    ASSERT_TRUE(bar);
    // Takes a picture, checks that the drawn fill is as wide as its constraint says, and returns
    // that width in points so the caller can compare it with the progress.
    auto measure = [&](const std::string& name) {
        auto image = shoot(name);
        // The null target gives coordinates in the window. The window sits at the origin, so these
        // times Scale are positions in the picture.
        kit::ui::Rect fill = bar->progressView()->convertRectToView(bar->progressView()->bounds(), nullptr);
        kit::ui::Rect panel =
            bar->progressBackground()->convertRectToView(bar->progressBackground()->bounds(), nullptr);
        int white = 0;  // across the panel, on the fill's middle row
        // The scan stays within the panel because the host screen behind it is white too and would
        // be counted as fill.
        for (int x = static_cast<int>(panel.minX() * Scale); x < static_cast<int>(panel.maxX() * Scale); ++x)
            white += near(image->pixelAt(x, static_cast<int>(fill.midY() * Scale)), Color::whiteColor(), 0.1);
        // The constraint is in points and the count in pixels, hence the factor. The slack of two
        // pixels is one point, for the soft or rounded ends of the fill.
        EXPECT_NEAR(white, bar->progressViewWidth()->constant() * Scale, 2) << name;
        return bar->progressViewWidth()->constant();
    };
    bar->setSubtitle("Rendering");
    bar->show();
    bar->setProgress(0.5f, false);
    kit::RunLoop::main().runFor(0.2);
    double track = bar->backgroundOfProgressView()->frame().width();
    // With progress 0.5 the fill is expected at 0.57 of the track plus two points. A track of 200
    // points would give 202 * 0.57 = 115.14.
    EXPECT_NEAR(measure("progress-bar-mid-run"), (track + 2) * 0.57, 1e-3);
    EXPECT_TRUE(dumpHas("\"Rendering\""));

    bar->hide();
    bar->displayFakeActivityWithTitle("Uploading");
    kit::RunLoop::main().runFor(5.0);
    // Read before the picture is taken, as the upper bound for the width measured next.
    float shownBefore = bar->displayingProgress();
    double width = measure("progress-bar-fake-progress");
    // The test does not fix how far the simulated progress gets in five seconds, so the width is
    // held between two bounds. The extra 1e-3 on the upper one absorbs the rounding of the float
    // progress.
    EXPECT_GT(width, (track + 2) * 0.07);
    EXPECT_LE(width, (track + 2) * shownBefore + 1e-3);
    EXPECT_TRUE(dumpHas("\"Uploading\""));
}

TEST_F(Screenshots, EachPlainAlertOfTheFactory) {
    // One row for each alert: the picture's name, the call that shows it, and a piece of text that
    // has to appear in the dump.
    struct Case {
        const char* file;
        std::function<void()> show;
        const char* text;
    };
    const Case cases[] = {
        {"alert-lose-changes", [] { TNVAlertDialogMaker::showLoseChangesThemeDialog({}); },
         "Would you like to save sound theme?"},
        {"alert-empty-track-title", [] { TNVAlertDialogMaker::showEmptyTrackTitleError(); },
         "Please enter track name."},
        {"alert-track-title-taken", [] { TNVAlertDialogMaker::showCollectionTrackTitleError(); },
         "Track with same name already exists"},
        {"alert-theme-title-taken", [] { TNVAlertDialogMaker::showCollectionThemeTitleError(); },
         "Sound theme with same name already exists"},
        {"alert-invalid-name", [] { TNVAlertDialogMaker::showInvalidNameAlert(); }, "Invalid name"},
        {"alert-non-playable", [] { TNVAlertDialogMaker::showNonPlayableSoundAlert(); }, "Non-Playable Song"},
    };
    // An alert is shown, pictured and closed before the next one starts. With two open at once the
    // dimming could add up, and the text of the earlier one would still be in the dump.
    for (const Case& c : cases) {
        c.show();
        kit::RunLoop::main().runFor(1);
        auto image = shoot(c.file);
        EXPECT_TRUE(dumpHas(c.text)) << c.file;
        // The point lies above the panel. A value of 0.6 is white under 40 % black, lighter than
        // the 0.4 expected under the loading indicator.
        EXPECT_TRUE(near(pixel(*image, 160, 20), Color::white(0.6), 0.1)) << c.file;    // the screen dimmed
        EXPECT_TRUE(near(pixel(*image, 40, 240), Color::white(0.97), 0.05)) << c.file;  // the panel's edge
        kit::ui::AlertView::topAlert()->dismissWithClickedButtonIndex(0, false);
        kit::RunLoop::main().runFor(1);
    }
}

// The same call is checked on two system versions: 9.3 is expected to give an AlertView, 6.1 the
// dialog's own drawn panel. Both have to carry the same texts.
TEST_F(Screenshots, SavedItemDialogAsPlatformAndAsDrawnAlert) {
    for (const char* system : {"9.3", "6.1"}) {
        // Set before the dialog is asked for, since the version decides which kind is shown.
        kit::Device::current().setSystemVersion(system);
        TNVAlertDialogMaker::showSoundSavedDialog({});
        kit::RunLoop::main().runFor(1);
        bool drawn = std::string(system) == "6.1";
        auto image = shoot(drawn ? "saved-dialog-drawn" : "saved-dialog-platform");
        EXPECT_TRUE(dumpHas("Watch video tutorial")) << system;
        EXPECT_TRUE(dumpHas("Ringtone was saved")) << system;
        auto dialog = TNVAlertDialogMaker::sharedInstance().currentDialog();
        // The two kinds are reached by different paths, the drawn one through customDialog() and
        // the other through topAlert(), so each branch closes its own. The loop in TearDown looks
        // at AlertView alerts only.
        if (drawn) {
            auto panel = dialog->customDialog()->alertView();
            kit::ui::Rect frame = panel->convertRectToView(panel->bounds(), nullptr);
            // The panel picture, slightly translucent over white.
            auto blend = [](double c) { return (c * 235 + 255 * 20) / 255 / 255; };
            // The panel's colour (22, 34, 72) at an opacity of 235 out of 255, laid over white.
            // For red that is (22 * 235 + 255 * 20) / 255 / 255, about 0.158; green gives about
            // 0.201 and blue about 0.339.
            EXPECT_TRUE(near(pixel(*image, frame.minX() + 8, frame.minY() + 30),
                             Color::rgba(blend(22), blend(34), blend(72), 1), 0.05));
            EXPECT_TRUE(
                near(pixel(*image, 2, 2), Color::whiteColor()));  // the drawn alert does not dim the window
            dialog->customDialog()->dismissWithClickedButtonIndex(0, false);
        } else {
            kit::ui::AlertView::topAlert()->dismissWithClickedButtonIndex(0, false);
        }
        kit::RunLoop::main().runFor(1);
    }
}

// The screen's file: the header container sits under the top offset, the content between it and the
// bottom offset the bar sets.
constexpr const char* PlayerScreenFile = R"({"owner": "ShotPlayerScreen", "objects": [
    {"class": "UIView", "name": "root", "frame": [0, 0, 320, 480], "subviews": [
      {"class": "UIView", "name": "container", "frame": [0, 20, 320, 44]},
      {"class": "UIView", "name": "content", "frame": [0, 64, 320, 416], "properties": {"backgroundColor": [0.2, 0.3, 0.6]},
       "subviews": [{"class": "UILabel", "name": "collection", "frame": [16, 16, 288, 24],
                     "properties": {"text": "Classic ringtones", "textColor": [1, 1, 1]}}]}],
     "constraints": [
      {"name": "top", "first": "container", "firstAttribute": "top", "second": "root", "secondAttribute": "top",
       "multiplier": 1, "constant": 0},
      {"first": "content", "firstAttribute": "top", "second": "container", "secondAttribute": "bottom",
       "multiplier": 1, "constant": 0},
      {"name": "bottom", "first": "root", "firstAttribute": "bottom", "second": "content", "secondAttribute": "bottom",
       "multiplier": 1, "constant": 0}]}],
  "outlets": [{"outlet": "view", "destination": "root"}, {"outlet": "headerContainer", "destination": "container"},
              {"outlet": "topConstraint", "destination": "top"}, {"outlet": "bottomConstraint", "destination": "bottom"},
              {"outlet": "collectionLabel", "destination": "collection"}]})";

// The header's own objects, sized like the 320 by 44 container they are put into. Its label ends
// at x 212 and its button starts at x 256, which leaves a gap at x 230 where the test can read the
// bare background.
constexpr const char* PlayerHeaderFile = R"({"objects": [
    {"class": "UIView", "name": "header", "frame": [0, 0, 320, 44], "properties": {"backgroundColor": [0.75, 0.1, 0.1]},
     "subviews": [
      {"class": "UILabel", "name": "sound", "frame": [12, 10, 200, 24],
       "properties": {"text": "Morning bells", "textColor": [1, 1, 1], "font": {"boldSystem": 17}}},
      {"class": "UIButton", "name": "save", "frame": [256, 6, 56, 32],
       "properties": {"titles": {"0": "Save"}, "titleColors": {"0": [1, 1, 1]}}}]}],
  "outlets": [{"outlet": "soundLabel", "destination": "sound"}, {"outlet": "saveButton", "destination": "save"}]})";

TEST_F(Screenshots, HeaderScreenWithTheControlBar) {
    // Both files have to be written before useBundle() and before the screen is created, because
    // the screen takes its view and its header from them.
    writeInterfaceFile("ShotPlayerScreen", PlayerScreenFile);
    writeInterfaceFile("ShotPlayerScreen~header", PlayerHeaderFile);
    useBundle();
    auto screen = ShotPlayerScreen::create();
    window->setRootViewController(screen);
    ASSERT_TRUE(screen->header());
    ASSERT_TRUE(screen->playerControls());
    auto image = shoot("header-screen-with-control-bar");

    // Red and blue repeat the background colours in the two interface files and must be changed
    // along with them.
    const Color black = Color::blackColor(), red = Color::rgba(0.75, 0.1, 0.1),
                blue = Color::rgba(0.2, 0.3, 0.6);
    // The file gives the top constraint a constant of 0, so the 20 point strip above the header
    // comes from the screen's own adjustment.
    EXPECT_TRUE(near(pixel(*image, 160, 10), black));  // the status bar's strip above the header
    // The header covers y 20 to 64, so this row and the next one are two points inside its upper
    // and lower edges.
    EXPECT_TRUE(near(pixel(*image, 230, 22), red));    // the header fills its container
    EXPECT_TRUE(near(pixel(*image, 230, 62), red));
    EXPECT_TRUE(near(pixel(*image, 300, 66), blue));   // the content starts under the header...
    // The file's bottom constant is 0 as well, which alone would let the content run to 480. With
    // a bar of 60 points it has to stop at 420, so 419 is still content and 421 already bar.
    EXPECT_TRUE(near(pixel(*image, 300, 419), blue));  // ...and ends where the bar begins
    EXPECT_TRUE(near(pixel(*image, 300, 421), Color::white(0.08)));
    EXPECT_TRUE(near(pixel(*image, 2, 478), Color::white(0.08)));
    EXPECT_TRUE(
        near(pixel(*image, 126, 450), Color::whiteColor(), 0.1));  // the play triangle, pause hidden over it
    EXPECT_TRUE(dumpHas("\"Morning bells\""));
    EXPECT_TRUE(dumpHas("\"Save\""));
    // The exact frame ties the pixels to the layout: 420 + 60 is the window's height of 480.
    EXPECT_TRUE(dumpHas("TNVPlayerControls 'bar' (0,420,320,60)"));
}

// A screen with one colour and one line of text, to tell screens apart in a picture.
std::shared_ptr<kit::ui::ViewController> plainScreen(Color color, const std::string& text) {
    auto screen = kit::ui::ViewController::create();
    screen->view()->setBackgroundColor(color);
    // The label covers x 16 to 256 and y 16 to 40 of its screen. Pixel checks on these screens
    // keep out of that area, where the white text would disturb the colour.
    auto label = kit::ui::Label::create(kit::ui::Rect{16, 16, 240, 24});
    label->setText(text);
    label->setTextColor(Color::whiteColor());
    screen->view()->addSubview(label);
    return screen;
}

TEST_F(Screenshots, PhoneChildScreenSlidesUpToFillItsParent) {
    const Color parentColor = Color::white(0.25), childColor = Color::rgba(0.1, 0.5, 0.3);
    auto parent = plainScreen(parentColor, "Sounds");
    window->setRootViewController(parent);
    // The parent's frame is passed to embedChildController() below, so it has to be laid out
    // first.
    window->layoutAll();
    auto child = plainScreen(childColor, "Share");
    embedChildController(*parent, child, parent->view()->frame(), true);
    kit::RunLoop::main().runFor(ChildSlideDuration);
    // Makes sure the slide is over before the picture is taken. A child still on its way would
    // leave the parent's colour at the top.
    ASSERT_TRUE(child->view()->transform().isIdentity());
    auto image = shoot("child-screen-phone");
    // Only the first element spells out std::pair; the others take their type from it. The four
    // corners and the middle together show that no part of the parent's edge is left uncovered.
    for (auto [x, y] : {std::pair{1.0, 1.0}, {318.0, 1.0}, {1.0, 478.0}, {318.0, 478.0}, {160.0, 240.0}})
        EXPECT_TRUE(near(pixel(*image, x, y), childColor)) << x << "," << y;
    EXPECT_TRUE(dumpHas("\"Share\""));
}

TEST_F(Screenshots, TabletPopoverLookAlikeOnAPortraitParent) {
    // Idiom, screen size and window frame are changed together, before any screen is made, so that
    // everything is laid out for one and the same device.
    kit::Device::current().setIdiom(kit::InterfaceIdiom::Pad);
    kit::Device::current().setScreenSize({768, 1024});
    window->setFrame({0, 0, 768, 1024});
    const Color parentColor = Color::rgba(0.15, 0.15, 0.2), contentColor = Color::rgba(0.95, 0.6, 0.1);
    auto parent = plainScreen(parentColor, "Sounds");
    window->setRootViewController(parent);
    window->layoutAll();
    auto content = plainScreen(contentColor, "Share via");
    auto popover = TNVPopoverForIOS8::popoverControllerWithControler(content);
    // No slide is asked for, so the picture can follow without running the loop.
    embedChildController(*parent, popover, parent->view()->frame(), false);
    auto image = shoot("popover-tablet");

    // The content: 430 to 750 across, 18 points short of the right edge, 120 to 600 down, corners rounded.
    EXPECT_TRUE(near(pixel(*image, 429.5, 300), parentColor));
    // The content is 320 by 480 points: 768 - 18 = 750 is its right edge, 750 - 320 = 430 its left
    // one, and 120 + 480 = 600 its bottom. Each edge is checked half a point to either side.
    EXPECT_TRUE(near(pixel(*image, 430.5, 300), contentColor));
    EXPECT_TRUE(near(pixel(*image, 749.5, 300), contentColor));
    EXPECT_TRUE(near(pixel(*image, 750.5, 300), parentColor));
    EXPECT_TRUE(near(pixel(*image, 590, 599.5), contentColor));
    EXPECT_TRUE(near(pixel(*image, 590, 600.5), parentColor));
    EXPECT_TRUE(near(pixel(*image, 431, 121), parentColor));  // clipped by the corner radius
    EXPECT_TRUE(near(pixel(*image, 749, 599), parentColor));
    // The pointer: its widest row sits on the content's top edge, its tip 13 points above, centred on x 590.
    // (Its outermost pixel rows are soft where the 1x picture is scaled up, so the checks stay half a point
    // in.)
    EXPECT_TRUE(near(pixel(*image, 590, 119), Color::whiteColor(), 0.1));
    EXPECT_TRUE(near(pixel(*image, 576, 119), Color::whiteColor(), 0.1));
    // The tip is at 120 - 13 = 107, so 108.5 lies inside the pointer and 106.5 in the next check
    // lies above it.
    EXPECT_TRUE(near(pixel(*image, 590, 108.5), Color::whiteColor(), 0.1));
    EXPECT_TRUE(near(pixel(*image, 590, 106.5), parentColor));
    EXPECT_TRUE(near(pixel(*image, 576, 108), parentColor));  // beside the tip the parent shows through
    // At this height the pointer reaches at least 14 points left of its centre (576) but not 20
    // (570).
    EXPECT_TRUE(near(pixel(*image, 570, 119), parentColor));
    EXPECT_TRUE(dumpHas("\"Share via\""));
}

TEST_F(Screenshots, ArrowControlMasksItsRightCorners) {
    struct Case {
        const char* file;
        kit::InterfaceIdiom idiom;
        // The depth is how far in from the right edge the slant starts at the top and bottom
        // corners.
        double height, depth;
    };
    const Case cases[] = {
        {"arrow-control-phone", kit::InterfaceIdiom::Phone, 44, 20},
        {"arrow-control-tablet", kit::InterfaceIdiom::Pad, 69, 35},
    };
    const Color fill = Color::rgba(0.2, 0.6, 0.9);
    const double w = 160;
    for (const Case& c : cases) {
        // Set before the control is loaded, since the expected depth differs between phone and
        // tablet.
        kit::Device::current().setIdiom(c.idiom);
        writeInterfaceFile(c.file, kit::format(R"({"objects": [
            {"class": "TNVArrowControl", "name": "arrow", "frame": [0, 0, %g, %g], "properties": {"backgroundColor": [0.2, 0.6, 0.9]},
             "subviews": [{"class": "UILabel", "frame": [12, 0, 100, %g], "properties": {"text": "Next", "textColor": [1, 1, 1]}}]}]})",
                                               w, c.height, c.height));
        useBundle();
        auto objects = kit::ui::InterfaceLoader::loadNibNamed(c.file, nullptr);
        ASSERT_TRUE(objects) << c.file;
        // The cast shows that the class name in the file produced the real control and not a plain
        // view.
        auto arrow = std::dynamic_pointer_cast<TNVArrowControl>(objects->front());
        ASSERT_TRUE(arrow) << c.file;
        // The control is drawn by itself and not in the window, so nothing lies behind it and the
        // cut corners stay transparent. In a window they would show the white backdrop.
        auto image = save(c.file, kit::ui::Renderer::renderView(*arrow));
        const double h = c.height, d = c.depth;
        // Both right corners are cut away and transparent; the body, the tip and the left corners are drawn.
        EXPECT_LT(pixel(*image, w - 1, 0).alpha, 0.01) << c.file;
        EXPECT_LT(pixel(*image, w - 1, h - 1).alpha, 0.01) << c.file;
        // The tip reaches the right edge at half height, so three points in from it is still
        // filled.
        EXPECT_TRUE(near(pixel(*image, w - 3, h / 2), fill)) << c.file;
        EXPECT_TRUE(near(pixel(*image, 0, 0), fill)) << c.file;
        EXPECT_TRUE(near(pixel(*image, 0, h - 0.5), fill)) << c.file;
        // A quarter down, the slanted edge is half the depth in from the right.
        EXPECT_TRUE(near(pixel(*image, w - d / 2 - 1, h / 4), fill)) << c.file;
        // On the phone the slant at y 11 is at 160 - 20 / 2 = 150: x 149 is filled and 151 is
        // clear. On the tablet it is at 142.5, checked at 141.5 and 143.5.
        EXPECT_LT(pixel(*image, w - d / 2 + 1, h / 4).alpha, 0.01) << c.file;
    }
}

}  // namespace
}  // namespace tunavo
