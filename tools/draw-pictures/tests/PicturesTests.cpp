// The picture maker: every picture is written at scale 2 with its size and something drawn on it, the
// tutorial's pages leave the side the screen writes on blank and carry no page number, the choice page
// labels its halves, names follow the tutorial's format, and a folder that cannot be made is reported by
// name.
#include <cairo.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>

#include "tools/draw-pictures/Pictures.h"

namespace tunavo::pictures {
namespace {

using SurfacePtr = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

SurfacePtr readPng(const std::filesystem::path& path) {
    return {cairo_image_surface_create_from_png(path.c_str()), &cairo_surface_destroy};
}

uint32_t pixel(cairo_surface_t* surface, int x, int y) {
    const unsigned char* data = cairo_image_surface_get_data(surface);
    uint32_t value;
    std::memcpy(&value, data + y * cairo_image_surface_get_stride(surface) + x * 4, 4);
    return value;
}

class PictureMaker : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::filesystem::remove_all(folder());
        auto written = drawAll(folder());
        ASSERT_TRUE(written) << written.error().toString();
        ASSERT_EQ(*written, allPictures().size());
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(folder()); }
    static std::filesystem::path folder() {
        return std::filesystem::temp_directory_path() / ("tunavo-pictures-" + std::to_string(::getpid()));
    }
};

TEST_F(PictureMaker, EveryPictureIsWrittenAtScaleTwoWithItsSizeAndADrawing) {
    std::set<std::string> names;
    for (const Picture& picture : allPictures()) {
        EXPECT_TRUE(names.insert(picture.name).second) << "drawn twice: " << picture.name;
        auto surface = readPng(folder() / fileName(picture));
        ASSERT_EQ(cairo_surface_status(surface.get()), CAIRO_STATUS_SUCCESS) << picture.name;
        EXPECT_EQ(cairo_image_surface_get_width(surface.get()), picture.width * Scale) << picture.name;
        EXPECT_EQ(cairo_image_surface_get_height(surface.get()), picture.height * Scale) << picture.name;
        std::set<uint32_t> colours;
        for (int y = 0; y < cairo_image_surface_get_height(surface.get()); y += 3)
            for (int x = 0; x < cairo_image_surface_get_width(surface.get()); x += 3)
                colours.insert(pixel(surface.get(), x, y));
        EXPECT_GT(colours.size(), 2u) << picture.name << " is blank";
    }
}

TEST_F(PictureMaker, TutorialPagesKeepTheTextSideWhite) {
    // The screen writes over the top of pictures 1 to 3 and over the lower part of the others.
    const uint32_t white = 0xFFFFFFFF;
    for (const char* device : {PhoneWord, TabletWord}) {
        for (int n = FirstPicture; n <= LastPicture; ++n) {
            for (const char* suffix : {"", NewerSuffix}) {
                bool newer = std::strlen(suffix) > 0;
                if (newer && (n < FirstNewerPicture || n > LastNewerPicture)) continue;
                std::string name = tutorialPictureName(n, device, suffix);
                auto surface = readPng(folder() / (name + RetinaSuffix + ".png"));
                ASSERT_EQ(cairo_surface_status(surface.get()), CAIRO_STATUS_SUCCESS) << name;
                int w = cairo_image_surface_get_width(surface.get());
                int h = cairo_image_surface_get_height(surface.get());
                bool top = tutorialTextAtTop(n);
                int from = top ? 0 : static_cast<int>(h * 0.64);
                int to = top ? static_cast<int>(h * 0.33) : h;
                int marked = 0;
                for (int y = from; y < to; y += 2)
                    for (int x = 0; x < w; x += 2) marked += pixel(surface.get(), x, y) != white;
                EXPECT_EQ(marked, 0) << name << (top ? ": top" : ": lower part") << " is not blank";
            }
        }
    }
}

// A page's picture is shared by several page sets, so it carries no page number of its own: the corner of
// the drawing where a number badge would stand is never the brand's red disc.
TEST_F(PictureMaker, TutorialPagesCarryNoPageNumber) {
    for (const char* device : {PhoneWord, TabletWord}) {
        for (int n = FirstPicture; n <= LastPicture; ++n) {
            std::string name = tutorialPictureName(n, device, "");
            auto surface = readPng(folder() / (name + RetinaSuffix + ".png"));
            ASSERT_EQ(cairo_surface_status(surface.get()), CAIRO_STATUS_SUCCESS) << name;
            const double w = cairo_image_surface_get_width(surface.get());
            const double h = cairo_image_surface_get_height(surface.get());
            const bool top = tutorialTextAtTop(n);
            const double stageX = w * 0.06, stageY = top ? h * 0.36 : h * 0.07;
            const double radius = std::min(w * 0.88, h * (top ? 0.54 : 0.53)) * 0.07;
            const uint32_t centre = pixel(surface.get(), static_cast<int>(stageX + radius * 1.3),
                                          static_cast<int>(stageY + radius * 1.3));
            const int red = (centre >> 16) & 0xFF, green = (centre >> 8) & 0xFF;
            EXPECT_FALSE(red > 180 && green < 90) << name << " has a number badge";
        }
    }
}

// The version choice: the left half (older desktop application) and the right half (newer) each carry a
// label under their picture, since the screen lays two unlabelled touch areas over them.
TEST_F(PictureMaker, TheChoicePictureLabelsEachHalf) {
    for (const char* device : {PhoneWord, TabletWord}) {
        std::string name = tutorialPictureName(3, device, "");
        auto surface = readPng(folder() / (name + RetinaSuffix + ".png"));
        ASSERT_EQ(cairo_surface_status(surface.get()), CAIRO_STATUS_SUCCESS) << name;
        const int w = cairo_image_surface_get_width(surface.get());
        const int h = cairo_image_surface_get_height(surface.get());
        for (bool right : {false, true}) {
            int ink = 0;
            for (int y = static_cast<int>(h * 0.75); y < static_cast<int>(h * 0.80); ++y)
                for (int x = right ? w / 2 + 4 : static_cast<int>(w * 0.06);
                     x < (right ? w * 0.94 : w / 2 - 4); ++x)
                    ink += (pixel(surface.get(), x, y) & 0xFF) < 0x80;
            EXPECT_GT(ink, 100) << name << (right ? ": the right half" : ": the left half")
                                << " has no label";
        }
    }
}

TEST(PictureNames, FollowTheTutorialsFormat) {
    struct Case {
        int number;
        const char* device;
        const char* suffix;
        const char* name;
    };
    for (const Case& c :
         {Case{4, PhoneWord, NewerSuffix, "tutorial_4_iphone_new"},
          Case{4, TabletWord, NewerSuffix, "tutorial_4_ipad_new"},
          Case{11, TabletWord, "", "tutorial_11_ipad"}, Case{1, PhoneWord, "", "tutorial_1_iphone"}})
        EXPECT_EQ(tutorialPictureName(c.number, c.device, c.suffix), c.name);
}

TEST(PictureMakerFailure, AFolderThatCannotBeMadeIsNamed) {
    auto blocker =
        std::filesystem::temp_directory_path() / ("tunavo-pictures-file-" + std::to_string(::getpid()));
    std::ofstream(blocker) << "a file where the folder should go";
    auto result = drawAll(blocker / "Resources");
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().description.find(blocker.string()), std::string::npos)
        << result.error().description;
    std::filesystem::remove(blocker);
}

}  // namespace
}  // namespace tunavo::pictures
