// Chinese, Japanese and Korean characters, which the DejaVu files lack, are measured and drawn with the
// fallback file: full-width advances and ink, in runs beside the text the font's own file draws.
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "kit/ui/Font.h"
#include "kit/ui/GraphicsContext.h"

namespace kit::ui {
namespace {

TEST(FontFallback, IdeographsKanaAndHangulMeasureFullWidth) {
    const Font font = Font::systemFontOfSize(20);
    for (const char* text : {"東", "の", "한"}) {
        EXPECT_NEAR(font.widthOfText(text), 20, 2) << text;
        auto runs = font.textRuns(text);
        ASSERT_EQ(runs.size(), 1u) << text;
        EXPECT_EQ(runs[0].face, Font::fallbackFace()) << text;
    }
}

TEST(FontFallback, MixedTextIsCutIntoRunsThatKeepEveryByte) {
    const Font font = Font::boldSystemFontOfSize(16);
    const std::string text = "Tone 東京 B";
    auto runs = font.textRuns(text);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].text, "Tone ");
    EXPECT_EQ(runs[0].face, font.cairoFace());
    EXPECT_EQ(runs[1].text, "東京");
    EXPECT_EQ(runs[1].face, Font::fallbackFace());
    EXPECT_EQ(runs[2].text, " B");
    EXPECT_NEAR(font.widthOfText(text),
                font.widthOfText("Tone ") + font.widthOfText("東京") + font.widthOfText(" B"), 1e-9);
    // Accented Latin stays with the font's own file; a malformed byte is kept, not dropped.
    EXPECT_EQ(font.textRuns("Träumerei").size(), 1u);
    const std::string malformed = std::string("a") + char(0xE6) + "b";
    auto broken = font.textRuns(malformed);
    std::string joined;
    for (const auto& run : broken) joined += run.text;
    EXPECT_EQ(joined, malformed);
}

// The ink of one line drawn black on clear, as a row-major list of opaque pixels.
std::vector<bool> inkOf(const std::string& text) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 40, 32);
    cairo_t* cr = cairo_create(surface);
    {
        GraphicsContext context(cr);
        context.drawText(text, {4, 2}, Font::systemFontOfSize(24), Color::blackColor());
    }
    cairo_surface_flush(surface);
    std::vector<bool> ink;
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 40; ++x) ink.push_back(data[y * stride + x * 4 + 3] > 128);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return ink;
}

// Missing glyphs would all be the same box; real glyphs differ from each other and carry ink.
TEST(FontFallback, DrawnIdeographsAreTheirOwnGlyphs) {
    auto east = inkOf("東"), capital = inkOf("京"), hangul = inkOf("한");
    EXPECT_GT(std::count(east.begin(), east.end(), true), 40);
    EXPECT_NE(east, capital);
    EXPECT_NE(east, hangul);
}

}  // namespace
}  // namespace kit::ui
