// Drawing to pixels: alpha, masks, layer delegates, transforms, stretchable images; pictures by name.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "kit/base/Log.h"
#include "kit/foundation/system/Bundle.h"
#include "kit/ui/GraphicsContext.h"
#include "kit/ui/Image.h"
#include "kit/ui/Label.h"
#include "kit/ui/Renderer.h"
#include "kit/ui/View.h"

namespace kit::ui {
namespace {

// Draws small scenes to pixels and compares chosen points with the colours expected there, then
// checks text ink, stretched images and pictures found by file name. The scenes go through
// Renderer::renderView or an ImageContext at scale 1, so a point in the layout is also the pixel
// that is read. Colours pass when red, green, blue and alpha each differ by less than 0.03, about
// 7 of 255 levels, which leaves room for rounding in blends. The picture test writes PNG files to
// a scratch folder and makes it the main bundle while it looks them up.
bool near(const Color& a, const Color& b) {
    return std::fabs(a.red - b.red) < 0.03 && std::fabs(a.green - b.green) < 0.03 &&
           std::fabs(a.blue - b.blue) < 0.03 && std::fabs(a.alpha - b.alpha) < 0.03;
}

// Draws a blue circle filling its layer.
class CircleDrawer : public LayerDelegate {
public:
    // The ellipse leaves the corners of the bounds unpainted, and the test below reads one of them
    // to see what lies behind the layer.
    void drawLayer(Layer& layer, GraphicsContext& context) override {
        context.setFillColor(Color::blueColor());
        context.fillEllipseInRect(layer.bounds());
    }
};

// Splits a white root into four 50 by 50 quadrants with one feature in each and renders them once.
// White at a probe means that nothing was drawn there or that a mask removed it.
TEST(Drawing, AlphaMasksAndLayerDelegates) {
    auto root = View::create(Rect{0, 0, 100, 100});
    root->setBackgroundColor(Color::whiteColor());

    auto faded = View::create(Rect{0, 0, 50, 50});
    faded->setBackgroundColor(Color::blackColor());
    // Half of black over white gives 0.5 * 0 + 0.5 * 1 = 0.5, the grey expected at (25, 25).
    faded->setAlpha(0.5);
    root->addSubview(faded);

    auto masked = View::create(Rect{50, 0, 50, 50});
    masked->setBackgroundColor(Color::redColor());
    auto shape = Layer::create();
    // The mask lies in the masked view's coordinates: x 0 to 25 there is x 50 to 75 in the root,
    // so the probe at 60 stays red and the one at 90 does not.
    shape->setFrame({0, 0, 25, 50});
    shape->setPath(Path::rect({0, 0, 25, 50}));
    masked->layer().setMask(shape);
    root->addSubview(masked);

    auto drawer = std::make_shared<CircleDrawer>();
    auto circle = Layer::create();
    // The circle has its centre at (25, 75) and a radius of 25; the probe at (2, 52) is about 32
    // away from the centre.
    circle->setFrame({0, 50, 50, 50});
    circle->setDelegate(drawer);
    root->layer().addSublayer(circle);

    auto imageMasked = View::create(Rect{50, 50, 50, 50});
    imageMasked->setBackgroundColor(Color::rgba(0, 1, 0));
    ImageContext maskContext({50, 50}, false, 1);
    maskContext.context().setFillColor(Color::blackColor());
    // Painting just the lower half leaves the upper half clear. The mask works by alpha: the black
    // part lets the green through at y 90, and the clear part hides it at y 60.
    maskContext.context().fillRect({0, 25, 50, 25});
    auto imageMask = Layer::create();
    imageMask->setFrame({0, 0, 50, 50});
    imageMask->setContents(maskContext.image());
    imageMasked->layer().setMask(imageMask);
    root->addSubview(imageMasked);

    auto image = Renderer::renderView(*root, 1);
    ASSERT_TRUE(image);
    EXPECT_TRUE(near(image->pixelAt(25, 25), Color::white(0.5)));
    EXPECT_TRUE(near(image->pixelAt(60, 25), Color::redColor()));
    EXPECT_TRUE(near(image->pixelAt(90, 25), Color::whiteColor()));  // outside the shape mask
    EXPECT_TRUE(near(image->pixelAt(25, 75), Color::blueColor()));
    EXPECT_TRUE(near(image->pixelAt(2, 52), Color::whiteColor()));   // outside the circle
    EXPECT_TRUE(near(image->pixelAt(75, 60), Color::whiteColor()));  // masked away by the picture
    EXPECT_TRUE(near(image->pixelAt(75, 90), Color::rgba(0, 1, 0)));
}

// Attributed text in a label of several lines wraps to the label's width, as its measured size says; a
// one-line label keeps it on one line. Ink is looked for in the bands of the first and second lines.
TEST(Drawing, AttributedTextWrapsInAMultiLineLabel) {
    AttributedString text("alpha beta gamma delta", {Font::systemFontOfSize(20), std::nullopt, std::nullopt});
    text.setForegroundColor(Color::redColor(), 0, 5);
    // Looks at rows from top up to but not including bottom. Red ink on white keeps its red
    // channel high, so the green channel has to be tested as well.
    auto inkInBand = [](const Image& image, double top, double bottom) {
        for (int y = static_cast<int>(top); y < static_cast<int>(bottom); ++y)
            for (int x = 0; x < static_cast<int>(image.size().width); ++x)
                if (image.pixelAt(x, y).red < 0.9 || image.pixelAt(x, y).green < 0.9) return true;
        return false;
    };
    for (int lines : {0, 1}) {
        auto label = Label::create(Rect{0, 0, 120, 200});
        label->setBackgroundColor(Color::whiteColor());
        label->setTextColor(Color::blackColor());
        label->setNumberOfLines(lines);
        label->setAttributedText(text);
        auto image = Renderer::renderView(*label, 1);
        // A width of 0 measures the text unwrapped. The label centres its text vertically, so the
        // measured height gives the first line's top: a height of 48 would start at (200 - 48) / 2
        // = 76.
        double height = text.boundingSize({lines == 1 ? 0.0 : 120.0, 0}).height;
        double lineHeight = Font::systemFontOfSize(20).lineHeight();
        double top = (200 - height) / 2;
        EXPECT_TRUE(inkInBand(*image, top, top + lineHeight)) << lines;
        // Starting one point lower keeps the last row of the first line from counting as ink of
        // the second.
        EXPECT_EQ(inkInBand(*image, top + lineHeight + 1, top + 2 * lineHeight), lines == 0) << lines;
        EXPECT_TRUE(near(image->pixelAt(0, 0), Color::whiteColor()));
    }
    // The space where one run ends and the next begins stays when the text wraps.
    AttributedString mixed("need a PC or", {Font::systemFontOfSize(20), std::nullopt, std::nullopt});
    // Makes "PC" bold, characters 7 and 8, which cuts the text into "need a ", "PC" and " or" with
    // a space beside each cut.
    mixed.setFont(Font::boldSystemFontOfSize(20), 7, 2);
    // The width of 1000 allows wrapping but needs none, so a space lost at a cut would make it
    // narrower than the unwrapped measure.
    EXPECT_DOUBLE_EQ(mixed.boundingSize({1000, 0}).width, mixed.boundingSize({0, 0}).width);
}

TEST(Drawing, StretchableImagesKeepTheirCaps) {
    ImageContext context({10, 10}, false, 1);
    context.context().setFillColor(Color::redColor());
    context.context().fillRect({0, 0, 10, 10});
    context.context().setFillColor(Color::blueColor());
    context.context().fillRect({3, 0, 4, 10});
    // The caps of 3 cover the red columns 0 to 3 and 7 to 10. At a width of 100 the blue middle
    // grows from 4 to 94 points and covers 3 to 97.
    auto stretched = context.image()->resizableImageWithCapInsets({0, 3, 0, 3});
    ImageContext target({100, 10}, false, 1);
    target.context().drawImage(*stretched, {0, 0, 100, 10});
    auto result = target.image();
    EXPECT_TRUE(near(result->pixelAt(1, 5), Color::redColor()));
    EXPECT_TRUE(near(result->pixelAt(50, 5), Color::blueColor()));
    EXPECT_TRUE(near(result->pixelAt(98, 5), Color::redColor()));
}

TEST(Images, PicturesByNameResolveToTheStemsPNGAndRetinaScale) {
    auto folder = std::filesystem::temp_directory_path() / ("tunavo-images-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    auto write = [&](const std::string& name, Size size) {
        auto png = Image::filled(size, Color::redColor())->pngData();
        std::ofstream(folder / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    };
    write("backGround.png", {32, 48});
    // Forty pixels at two per point come back as a 20 by 20 image with scale 2.
    write("icon@2x.png", {40, 40});
    auto previous = kit::Bundle::main();
    kit::Bundle::setMainBundlePath(folder.string());
    struct Case {
        const char* name;
        Size size;
        double scale;
    };
    // The first name asks for a jpg although the folder holds a png: the stem decides, not the
    // extension.
    for (const Case& c : {Case{"backGround.jpg", {32, 48}, 1}, Case{"backGround", {32, 48}, 1},
                          Case{"icon", {20, 20}, 2}, Case{"icon.png", {20, 20}, 2}}) {
        auto image = Image::imageNamed(c.name);
        ASSERT_TRUE(image) << c.name;
        EXPECT_EQ(image->size(), c.size) << c.name;
        EXPECT_EQ(image->scale(), c.scale) << c.name;
    }
    EXPECT_FALSE(Image::imageNamed("missing"));
    kit::LogCapture log;
    EXPECT_FALSE(Image::imageWithData({1, 2, 3}));
    EXPECT_TRUE(log.contains("Image: cannot read PNG"));
    // The main bundle is shared by the whole program, so its path goes back before the folder is
    // deleted.
    if (previous) kit::Bundle::setMainBundlePath(previous->bundlePath());
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace kit::ui
