// A disabled button draws its normal picture faded unless it has a disabled picture of its own or is told
// not to adjust it.
#include <gtest/gtest.h>

#include "kit/ui/Button.h"
#include "kit/ui/Image.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Renderer.h"
#include "kit/ui/View.h"

namespace kit::ui {
namespace {

// Draws a button on a black view and reads the pixel at its middle for each row of a table of
// states; a separate test follows the image view's alpha as the button is disabled and enabled
// again. White on black makes the red channel equal to the opacity drawn, so a picture faded to
// 0.35 reads 0.35 and a whole one reads 1.
struct DisabledLookCase {
    const char* what;
    bool enabled;
    bool ownDisabledImage;
    bool adjusts;
    double expectedRed;  // the picture's middle on a black background
};

class ButtonDisabledLook : public ::testing::TestWithParam<DisabledLookCase> {};

TEST_P(ButtonDisabledLook, PictureMiddle) {
    const auto& c = GetParam();
    auto root = View::create(Rect{0, 0, 40, 40});
    root->setBackgroundColor(Color::blackColor());
    auto button = Button::create(Rect{0, 0, 40, 40});
    button->setImage(Image::filled({20, 20}, Color::whiteColor()), ControlStateNormal);
    if (c.ownDisabledImage)
        button->setImage(Image::filled({20, 20}, Color::redColor()), ControlStateDisabled);
    button->setAdjustsImageWhenDisabled(c.adjusts);
    button->setEnabled(c.enabled);
    root->addSubview(button);
    root->layoutIfNeeded();
    // At scale 1 a pixel is a point, so (20, 20) is the middle of the 40 by 40 button, inside its
    // 20 by 20 picture.
    auto image = Renderer::renderView(*root, 1);
    ASSERT_TRUE(image);
    Color middle = image->pixelAt(20, 20);
    EXPECT_NEAR(middle.red, c.expectedRed, 0.05) << c.what;
    // Red alone cannot tell the two pictures apart, as white and red both read 1.0 there; green is
    // 1 for the white one and 0 for the red one.
    if (c.ownDisabledImage && !c.enabled) {
        EXPECT_NEAR(middle.green, 0, 0.05) << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(
    States, ButtonDisabledLook,
    ::testing::Values(
        DisabledLookCase{"enabled: the picture as it is", true, false, true, 1.0},
        DisabledLookCase{"disabled: the normal picture faded", false, false, true, 0.35},
        DisabledLookCase{"disabled with a picture of its own: that one, whole", false, true, true, 1.0},
        DisabledLookCase{"disabled, not adjusting: the picture as it is", false, false, false, 1.0}));

TEST(ButtonDisabledLookChange, EnablingAgainBringsThePictureBack) {
    auto button = Button::create(Rect{0, 0, 40, 40});
    button->setImage(Image::filled({20, 20}, Color::whiteColor()), ControlStateNormal);
    button->setEnabled(false);
    // Read without rendering or layout, so setEnabled must update the alpha by itself or when
    // imageView is asked for.
    EXPECT_NEAR(button->imageView().alpha(), 0.35, 1e-9);
    button->setEnabled(true);
    EXPECT_NEAR(button->imageView().alpha(), 1, 1e-9);
}

}  // namespace
}  // namespace kit::ui
