// JPEG pictures: what the encoder writes the decoder reads back close to the original, at any size, and
// bytes that are not a whole JPEG give no picture.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <vector>

#include "kit/ui/Image.h"
#include "kit/ui/JpegCodec.h"

namespace kit::ui {
namespace {

// Four coloured quarters, so a mix-up of the chroma planes or of the channels shows.
std::shared_ptr<Image> quarters(int width, int height) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    const double colours[4][3] = {{0.9, 0.1, 0.1}, {0.1, 0.8, 0.2}, {0.1, 0.2, 0.9}, {0.95, 0.95, 0.2}};
    for (int q = 0; q < 4; ++q) {
        cairo_set_source_rgb(cr, colours[q][0], colours[q][1], colours[q][2]);
        cairo_rectangle(cr, (q % 2) * width / 2.0, (q / 2) * height / 2.0, width / 2.0, height / 2.0);
        cairo_fill(cr);
    }
    cairo_destroy(cr);
    return Image::fromSurface(surface, 1);
}

TEST(Jpeg, WhatTheEncoderWritesReadsBackCloseToTheOriginal) {
    for (auto [width, height] : {std::pair{64, 48}, std::pair{7, 5}, std::pair{1, 1}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        auto original = quarters(width, height);
        auto bytes = original->jpegData(0.9);
        ASSERT_TRUE(JpegCodec::looksLikeJpeg(bytes));
        auto decoded = Image::imageWithData(bytes, 2);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->size().width, width / 2.0);
        EXPECT_EQ(decoded->scale(), 2);
        for (auto [x, y] : {std::pair{width / 4, height / 4}, std::pair{width * 3 / 4, height * 3 / 4}}) {
            Color want = original->pixelAt(x, y);
            Color got = decoded->pixelAt(x, y);
            if (width < 8) continue;  // a tiny picture's chroma is shared across the quarters
            EXPECT_NEAR(got.red, want.red, 0.08);
            EXPECT_NEAR(got.green, want.green, 0.08);
            EXPECT_NEAR(got.blue, want.blue, 0.08);
            EXPECT_EQ(got.alpha, 1);
        }
    }
}

TEST(Jpeg, LowerQualityWritesFewerBytes) {
    // Fine detail, which only a fine quantiser keeps.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 128, 128);
    cairo_t* cr = cairo_create(surface);
    for (int i = 0; i < 128; i += 3) {
        cairo_set_source_rgb(cr, (i % 7) / 7.0, (i % 5) / 5.0, (i % 3) / 3.0);
        cairo_rectangle(cr, i, 0, 1, 128);
        cairo_fill(cr);
        cairo_rectangle(cr, 0, i, 128, 1);
        cairo_fill(cr);
    }
    cairo_destroy(cr);
    auto picture = Image::fromSurface(surface, 1);
    EXPECT_LT(picture->jpegData(0).size(), picture->jpegData(1).size());
}

TEST(Jpeg, BytesThatAreNoWholeJpegGiveNoPicture) {
    auto bytes = quarters(32, 32)->jpegData(0.8);
    std::vector<uint8_t> headerOnly(bytes.begin(), bytes.begin() + 20);
    std::vector<uint8_t> marker{0xFF, 0xD8, 0xFF};
    std::vector<uint8_t> garbage(100, 0x42);
    // A frame header that claims 65535 x 65535 pixels: refused before the pixels are made.
    std::vector<uint8_t> huge = bytes;
    for (size_t i = 0; i + 8 < huge.size(); ++i) {
        if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
            for (size_t at : {i + 5, i + 6, i + 7, i + 8}) huge[at] = 0xFF;
            break;
        }
    }
    ASSERT_NE(huge, bytes) << "the encoder writes a baseline frame header";
    for (const auto* broken : {&headerOnly, &marker, &garbage, &huge}) {
        EXPECT_FALSE(Image::imageWithData(*broken));
    }
    EXPECT_TRUE(Image::imageWithData(quarters(4, 4)->pngData())) << "PNG data still reads";
}

}  // namespace
}  // namespace kit::ui
