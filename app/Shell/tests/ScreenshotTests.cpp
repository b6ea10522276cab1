// The overlays, alerts and dialogs drawn over a small white host screen and saved as PNG files under
// <build>/artifacts/screens/, each checked by a few pixels and the text dump.
#include <cmath>

#include "app/Shell/TNVAlertDialogMaker.h"
#include "app/Shell/TNVLoadingIndicator.h"
#include "app/Shell/TNVProgressBar.h"
#include "app/Shell/tests/ShellFixture.h"
#include "kit/foundation/loop/ManualClockScope.h"
#include "kit/foundation/loop/RunLoop.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/Renderer.h"
#include "kit/ui/Window.h"

namespace tunavo {
namespace {

using kit::ui::Color;

bool near(const Color& a, const Color& b, double tolerance = 0.05) {
    return std::fabs(a.red - b.red) < tolerance && std::fabs(a.green - b.green) < tolerance &&
           std::fabs(a.blue - b.blue) < tolerance && std::fabs(a.alpha - b.alpha) < tolerance;
}

class Screenshots : public testing::ShellFixture {
protected:
    static constexpr double Scale = 2;
    void SetUp() override {
        ShellFixture::SetUp();
        kit::Device::current().setScreenSize({320, 480});
        kit::Device::current().setScreenScale(Scale);
        copyResources({"Interface/TNVProgressBar.nib", "alert_top.png", "alert_middle.png", "alert_bottom.png",
                       "alert_button_light.png", "alert_button_dark.png"});
        window->setBackgroundColor(Color::whiteColor());
        window->makeKeyAndVisible();
        TNVLoadingIndicator::resetSharedInstance();
        TNVProgressBar::resetCurrentInstance();
        TNVAlertDialogMaker::sharedInstance().reset();
    }
    void TearDown() override {
        while (auto* top = kit::ui::AlertView::topAlert()) {
            top->dismissWithClickedButtonIndex(0, false);
            kit::RunLoop::main().runFor(1);
        }
        TNVLoadingIndicator::resetSharedInstance();
        TNVProgressBar::resetCurrentInstance();
        TNVAlertDialogMaker::sharedInstance().reset();
        ShellFixture::TearDown();
    }
    // Draws the windows, saves them as <name>.png and returns the picture.
    std::shared_ptr<kit::ui::Image> shoot(const std::string& name) {
        window->layoutAll();
        auto image = kit::ui::Renderer::renderWindows();
        auto folder = std::filesystem::path(TUNAVO_BUILD_DIR) / "artifacts" / "screens";
        std::filesystem::create_directories(folder);
        EXPECT_TRUE(kit::ui::Renderer::writePNG(*image, (folder / (name + ".png")).string()));
        return image;
    }
    Color pixel(const kit::ui::Image& image, double x, double y) {
        return image.pixelAt(static_cast<int>(x * Scale), static_cast<int>(y * Scale));
    }
    bool dumpHas(const std::string& text) { return kit::ui::TextDump::dumpWindows().find(text) != std::string::npos; }

    kit::ManualClockScope clock;
    std::shared_ptr<kit::ui::Window> window = kit::ui::Window::create({0, 0, 320, 480});
};

TEST_F(Screenshots, LoadingIndicatorShadesTheScreen) {
    TNVLoadingIndicator::showLoadingIndicator();
    kit::RunLoop::main().runFor(0.4);
    auto image = shoot("loading-indicator");
    EXPECT_TRUE(near(pixel(*image, 10, 10), Color::white(0.4)));  // 60 % black over white
    EXPECT_TRUE(near(pixel(*image, 310, 470), Color::white(0.4)));
    EXPECT_TRUE(dumpHas("UIActivityIndicatorView"));
}

TEST_F(Screenshots, ProgressBarFillMatchesTheShownValue) {
    auto bar = TNVProgressBar::currentInstance();
    ASSERT_TRUE(bar);
    auto measure = [&](const std::string& name) {
        auto image = shoot(name);
        kit::ui::Rect fill = bar->progressView()->convertRectToView(bar->progressView()->bounds(), nullptr);
        kit::ui::Rect panel = bar->progressBackground()->convertRectToView(bar->progressBackground()->bounds(), nullptr);
        int white = 0;  // across the panel, on the fill's middle row
        for (int x = static_cast<int>(panel.minX() * Scale); x < static_cast<int>(panel.maxX() * Scale); ++x)
            white += near(image->pixelAt(x, static_cast<int>(fill.midY() * Scale)), Color::whiteColor(), 0.1);
        EXPECT_NEAR(white, bar->progressViewWidth()->constant() * Scale, 2) << name;
        return bar->progressViewWidth()->constant();
    };
    bar->setSubtitle("Rendering");
    bar->show();
    bar->setProgress(0.5f, false);
    kit::RunLoop::main().runFor(0.2);
    double track = bar->backgroundOfProgressView()->frame().width();
    EXPECT_NEAR(measure("progress-bar-mid-run"), (track + 2) * 0.57, 1e-3);
    EXPECT_TRUE(dumpHas("\"Rendering\""));

    bar->hide();
    bar->displayFakeActivityWithTitle("Uploading");
    kit::RunLoop::main().runFor(5.0);
    float shownBefore = bar->displayingProgress();
    double width = measure("progress-bar-fake-progress");
    EXPECT_GT(width, (track + 2) * 0.07);
    EXPECT_LE(width, (track + 2) * shownBefore + 1e-3);
    EXPECT_TRUE(dumpHas("\"Uploading\""));
}

TEST_F(Screenshots, EachPlainAlertOfTheFactory) {
    struct Case {
        const char* file;
        std::function<void()> show;
        const char* text;
    };
    const Case cases[] = {
        {"alert-lose-changes", [] { TNVAlertDialogMaker::showLoseChangesThemeDialog({}); }, "Would you like to save sound theme?"},
        {"alert-empty-track-title", [] { TNVAlertDialogMaker::showEmptyTrackTitleError(); }, "Please enter track name."},
        {"alert-track-title-taken", [] { TNVAlertDialogMaker::showCollectionTrackTitleError(); }, "Track with same name already exists"},
        {"alert-theme-title-taken", [] { TNVAlertDialogMaker::showCollectionThemeTitleError(); }, "Sound theme with same name already exists"},
        {"alert-invalid-name", [] { TNVAlertDialogMaker::showInvalidNameAlert(); }, "Invalid name"},
        {"alert-non-playable", [] { TNVAlertDialogMaker::showNonPlayableSoundAlert(); }, "Non-Playable Song"},
    };
    for (const Case& c : cases) {
        c.show();
        kit::RunLoop::main().runFor(1);
        auto image = shoot(c.file);
        EXPECT_TRUE(dumpHas(c.text)) << c.file;
        EXPECT_TRUE(near(pixel(*image, 160, 20), Color::white(0.6), 0.1)) << c.file;  // the screen dimmed
        EXPECT_TRUE(near(pixel(*image, 40, 240), Color::white(0.97), 0.05)) << c.file;  // the panel's edge
        kit::ui::AlertView::topAlert()->dismissWithClickedButtonIndex(0, false);
        kit::RunLoop::main().runFor(1);
    }
}

TEST_F(Screenshots, SavedItemDialogAsPlatformAndAsDrawnAlert) {
    for (const char* system : {"9.3", "6.1"}) {
        kit::Device::current().setSystemVersion(system);
        TNVAlertDialogMaker::showSoundSavedDialog({});
        kit::RunLoop::main().runFor(1);
        bool drawn = std::string(system) == "6.1";
        auto image = shoot(drawn ? "saved-dialog-drawn" : "saved-dialog-platform");
        EXPECT_TRUE(dumpHas("Watch video tutorial")) << system;
        EXPECT_TRUE(dumpHas("Ringtone was saved")) << system;
        auto dialog = TNVAlertDialogMaker::sharedInstance().currentDialog();
        if (drawn) {
            auto panel = dialog->customDialog()->alertView();
            kit::ui::Rect frame = panel->convertRectToView(panel->bounds(), nullptr);
            // The panel picture, slightly translucent over white.
            auto blend = [](double c) { return (c * 235 + 255 * 20) / 255 / 255; };
            EXPECT_TRUE(near(pixel(*image, frame.minX() + 8, frame.minY() + 30), Color::rgba(blend(22), blend(34), blend(72), 1), 0.05));
            EXPECT_TRUE(near(pixel(*image, 2, 2), Color::whiteColor()));  // the drawn alert does not dim the window
            dialog->customDialog()->dismissWithClickedButtonIndex(0, false);
        } else {
            kit::ui::AlertView::topAlert()->dismissWithClickedButtonIndex(0, false);
        }
        kit::RunLoop::main().runFor(1);
    }
}

}  // namespace
}  // namespace tunavo
