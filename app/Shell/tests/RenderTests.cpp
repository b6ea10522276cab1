// A whole screen drawn to PNG: page dots, a mirrored localised button, a clipped rounded view and a table,
// checked by a few pixels and the text dump.
#include "app/Shell/PageControl.h"
#include "app/Shell/TNVBaseViewController.h"
#include "app/Shell/TNVButtonLocalised.h"
#include "app/Shell/tests/ShellFixture.h"
#include "kit/runtime/Class.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"
#include "kit/ui/Renderer.h"
#include "kit/ui/TableView.h"
#include "kit/ui/Window.h"

namespace tunavo {

// Builds one screen from files written into the bundle folder, adds views to it by hand, then
// renders the windows and probes the bitmap. The device settings, strings, image and interface
// file have to be in place before the screen is created. Positions are worked out in points and
// turned into bitmap pixels by one helper, so the screen scale and that helper must agree. The
// text dump covers what pixels cannot easily show, such as titles and the current page.
class ShellRenderScreen : public TNVBaseViewController {
    KIT_OBJECT(ShellRenderScreen, TNVBaseViewController)
public:
};
KIT_DEFINE_CLASS(ShellRenderScreen, "ShellRenderScreen")

namespace {

using kit::ui::Color;
using testing::near;

class ThreeRows : public kit::ui::TableViewDataSource {
public:
    int64_t numberOfRowsInSection(kit::ui::TableView&, int64_t) override { return 3; }
    std::shared_ptr<kit::ui::TableViewCell> cellForRowAtIndexPath(kit::ui::TableView&,
                                                                  const kit::ui::IndexPath& p) override {
        // A new cell is made on each call, with no reuse, and the row number in its text counts
        // from 0, so three rows end at "Row 2".
        auto cell = kit::ui::TableViewCell::create(kit::ui::TableViewCellStyle::Value1, "row");
        cell->textLabel()->setText("Row " + std::to_string(p.row));
        cell->detailTextLabel()->setText("detail");
        return cell;
    }
};

class Render : public testing::ShellFixture {};

TEST_F(Render, AScreenWithDotsAMirroredButtonAndATable) {
    kit::Device::current().setScreenSize({320, 480});
    // The pixel helper below multiplies by the same 2, so the two must change together.
    kit::Device::current().setScreenScale(2);
    // Arabic reads right to left, which is what makes the button listed in buttonsToTransform
    // mirror.
    kit::Device::current().setPreferredLanguages({"ar"});
    writeStrings("ar", {{"PLAY_KEY", "Play"}});
    auto green = kit::ui::Image::filled({20, 20}, Color::rgba(0, 1, 0));
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the bundle is read.
    std::ofstream(folder / "greenSquare.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(green->pngData().data()),
               static_cast<std::streamsize>(green->pngData().size()));
    writeInterfaceFile("ShellRenderScreen", R"({"owner": "ShellRenderScreen", "objects": [
        {"class": "UIView", "name": "root", "frame": [0, 0, 320, 480], "subviews": [
          {"class": "TNVButtonLocalised", "name": "play", "frame": [20, 40, 200, 40],
           "properties": {"titles": {"0": "PLAY_KEY"}, "images": {"0": "greenSquare"}}}]}],
      "outlets": [{"outlet": "view", "destination": "root"}, {"outlet": "buttonsToTransform", "destinations": ["play"]}]})");
    useBundle();

    auto screen = ShellRenderScreen::create();
    auto window = kit::ui::Window::create(kit::ui::Rect{0, 0, 320, 480});
    window->setRootViewController(screen);
    window->makeKeyAndVisible();
    auto root = screen->view();
    // The name exists only in the interface file, so this shows the view was loaded from it.
    ASSERT_EQ(root->name(), "root");

    auto dots = PageControl::create(kit::ui::Rect{0, 420, 320, 36});
    dots->setNumberOfPages(5);
    dots->setCurrentPage(2);
    dots->setDotColorCurrentPage(Color::redColor());
    dots->setDotColorOtherPage(Color::whiteColor());
    root->addSubview(dots);
    auto rounded = kit::ui::View::create(kit::ui::Rect{220, 100, 80, 80});
    // The corner's arc is centred at (240, 120). The point (221, 101) lies about 26.9 from it,
    // outside the radius of 20, so it must show the black behind.
    rounded->layer().setCornerRadius(20);
    rounded->setClipsToBounds(true);
    auto fill = kit::ui::View::create(kit::ui::Rect{0, 0, 80, 80});
    // The fill covers the whole square, corners included, so only clipping can keep yellow out of
    // the corner.
    fill->setBackgroundColor(Color::rgba(1, 1, 0));
    rounded->addSubview(fill);
    root->addSubview(rounded);
    // Held in a local so the data source is alive while the table is drawn.
    auto rows = std::make_shared<ThreeRows>();
    auto table = kit::ui::TableView::create(kit::ui::Rect{0, 200, 320, 150});
    table->setDataSource(rows);
    root->addSubview(table);

    auto image = kit::ui::Renderer::renderWindows();
    ASSERT_TRUE(image);
    // Beside the test executable, in the build folder, wherever the test runs from.
    auto output = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "shell-screen.png";
    ASSERT_TRUE(kit::ui::Renderer::writePNG(*image, output.string()));
    EXPECT_TRUE(std::filesystem::exists(output));
    // Takes points and reads the 2x bitmap: (132, 438) becomes pixel (264, 876).
    auto pixel = [&](double x, double y) {
        return image->pixelAt(static_cast<int>(x * 2), static_cast<int>(y * 2));
    };

    // Dots: 5 × 7 + 4 × 7 = 63 wide, centred; the third is red, the first white.
    double firstDotCentre = 160 - 31.5 + 3.5;
    EXPECT_TRUE(near(pixel(firstDotCentre + 2 * 14, 438), Color::redColor()));
    EXPECT_TRUE(near(pixel(firstDotCentre, 438), Color::whiteColor()));
    // 7 points from a dot's centre is the middle of the gap, where the screen's black background
    // shows through the control.
    EXPECT_TRUE(near(pixel(firstDotCentre + 7, 438), Color::blackColor()));

    // The button's image sits on its right side once mirrored.
    auto& button = dynamic_cast<TNVButtonLocalised&>(*root->viewNamed("play"));
    kit::ui::Rect imageFrame = button.imageView().frame();
    // The image frame is in the button's own unmirrored coordinates; the button starts at x 20 and
    // is 200 wide. A midX of 60 would be drawn at 160 when mirrored and at 80 when not.
    double mirroredX = 20 + (200 - imageFrame.midX()), plainX = 20 + imageFrame.midX();
    // If the image sat near the button's middle, both points would fall on it and the two pixel
    // checks would prove nothing.
    ASSERT_GT(std::fabs(mirroredX - plainX), 20);
    EXPECT_TRUE(near(pixel(mirroredX, 40 + imageFrame.midY()), Color::rgba(0, 1, 0)));
    EXPECT_FALSE(near(pixel(plainX, 40 + imageFrame.midY()), Color::rgba(0, 1, 0)));

    // The rounded view clips its subview at the corner.
    EXPECT_TRUE(near(pixel(221, 101), Color::blackColor()));
    EXPECT_TRUE(near(pixel(260, 140), Color::rgba(1, 1, 0)));

    std::string dump = kit::ui::TextDump::dumpWindows();
    // The dump counts pages from 1, so current page 2 reads as "page 3 of 5".
    for (const char* text :
         {"\"Play\"", "\"Row 0\"", "\"Row 2\"", "\"detail\"", "page 3 of 5", "TNVButtonLocalised 'play'"})
        EXPECT_NE(dump.find(text), std::string::npos) << text << "\n" << dump;
}

}  // namespace
}  // namespace tunavo
