// Chinese, Japanese and Korean characters, which the DejaVu files lack, are measured and drawn with the
// fallback file: full-width advances and ink, in runs beside the text the font's own file draws. Emoji
// come from the colour emoji file, in colour, scaled to the font's size.
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "kit/ui/Font.h"
#include "kit/ui/GraphicsContext.h"

namespace kit::ui {
namespace {

TEST(FontFallback, IdeographsKanaAndHangulMeasureFullWidth) {
    const Font font = Font::systemFontOfSize(20);
    for (const char* text : {"東", "の", "한"}) {
        EXPECT_NEAR(font.widthOfText(text), 20, 2) << text;
        auto runs = font.faces().textRuns(text);
        ASSERT_EQ(runs.size(), 1u) << text;
        EXPECT_EQ(runs[0].face, FontFaces::fallback()) << text;
    }
}

TEST(FontFallback, MixedTextIsCutIntoRunsThatKeepEveryByte) {
    const Font font = Font::boldSystemFontOfSize(16);
    const std::string text = "Tone 東京 B";
    auto runs = font.faces().textRuns(text);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].text, "Tone ");
    EXPECT_EQ(runs[0].face, font.cairoFace());
    EXPECT_EQ(runs[1].text, "東京");
    EXPECT_EQ(runs[1].face, FontFaces::fallback());
    EXPECT_EQ(runs[2].text, " B");
    EXPECT_NEAR(font.widthOfText(text),
                font.widthOfText("Tone ") + font.widthOfText("東京") + font.widthOfText(" B"), 1e-9);
    // Accented Latin stays with the font's own file; a malformed byte is kept, not dropped.
    EXPECT_EQ(font.faces().textRuns("Träumerei").size(), 1u);
    const std::string malformed = std::string("a") + char(0xE6) + "b";
    auto broken = font.faces().textRuns(malformed);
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

TEST(FontFallback, EmojiComeFromTheColourFileWhereTheyAreShownAsEmoji) {
    const Font font = Font::systemFontOfSize(17);
    ASSERT_TRUE(FontFaces::emoji());
    struct Case {
        const char* text;
        std::vector<std::string> runs;
        std::vector<cairo_font_face_t*> faces;
    };
    cairo_font_face_t* own = font.cairoFace();
    cairo_font_face_t* emoji = FontFaces::emoji();
    const Case cases[] = {
        // a face and a note, though DejaVu has a plain face of its own
        {"Tone \U0001F600\U0001F3B5", {"Tone ", "\U0001F600\U0001F3B5"}, {own, emoji}},
        // a thumb with its skin tone stays one run
        {"\U0001F44D\U0001F3FD!", {"\U0001F44D\U0001F3FD", "!"}, {emoji, own}},
        // a heart is text unless U+FE0F asks for the emoji (the selector itself draws nothing, from DejaVu)
        {"\u2764", {"\u2764"}, {own}},
        {"\u2764\uFE0F", {"\u2764", "\uFE0F"}, {emoji, own}},
        // U+FE0E asks for text even where the emoji is the default (DejaVu has a plain face)
        {"\U0001F600\uFE0E", {"\U0001F600\uFE0E"}, {own}},
        // what DejaVu lacks comes from the emoji file in any case
        {"\u231A", {"\u231A"}, {emoji}},
        // a flag's two letters
        {"\U0001F1E9\U0001F1EA", {"\U0001F1E9\U0001F1EA"}, {emoji}},
        // ideographs still go to the CJK file, emoji beside them to the emoji file
        {"\u6771\U0001F600", {"\u6771", "\U0001F600"}, {FontFaces::fallback(), emoji}},
    };
    for (const Case& c : cases) {
        auto runs = font.faces().textRuns(c.text);
        ASSERT_EQ(runs.size(), c.runs.size()) << c.text;
        for (size_t i = 0; i < runs.size(); ++i) {
            EXPECT_EQ(runs[i].text, c.runs[i]) << c.text << " run " << i;
            EXPECT_EQ(runs[i].face, c.faces[i]) << c.text << " run " << i;
        }
    }
}

// The emoji file holds one size of colour pictures; cairo scales them to the font's size. At every size
// and scale the picture is in colour, about as tall as the font's line, inside its advance and between
// the line's ascender and descender, so it neither overlaps the next character nor the next line.
TEST(FontFallback, EmojiAreDrawnInColourScaledToTheFontsSize) {
    for (double size : {9.0, 13.0, 17.0, 24.0, 40.0}) {
        for (double scale : {1.0, 2.0, 3.0}) {
            const Font font = Font::systemFontOfSize(size);
            const std::string grinning = "\U0001F600";
            const double advance = font.widthOfText(grinning);
            EXPECT_NEAR(advance, size * 1.25, size * 0.1) << size;
            const int width = static_cast<int>(std::ceil((advance + 8) * scale));
            const int height = static_cast<int>(std::ceil((font.lineHeight() + 8) * scale));
            cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
            cairo_t* cr = cairo_create(surface);
            cairo_scale(cr, scale, scale);
            {
                GraphicsContext context(cr);
                context.drawText(grinning, {4, 4}, font, Color::blackColor());
            }
            cairo_surface_flush(surface);
            const unsigned char* data = cairo_image_surface_get_data(surface);
            const int stride = cairo_image_surface_get_stride(surface);
            int left = width, right = -1, top = height, bottom = -1, coloured = 0;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    const unsigned char* p = data + y * stride + x * 4;  // B, G, R, A premultiplied
                    if (p[3] < 128) continue;
                    left = std::min(left, x), right = std::max(right, x);
                    top = std::min(top, y), bottom = std::max(bottom, y);
                    if (p[2] > 150 && p[2] > p[0] + 60) ++coloured;  // the face's yellow
                }
            cairo_destroy(cr);
            cairo_surface_destroy(surface);
            const std::string where = std::to_string(size) + " at " + std::to_string(scale);
            ASSERT_GE(right, 0) << where;
            EXPECT_GT(coloured, (right - left) * (bottom - top) / 4) << where;
            EXPECT_GE(left, std::floor(4 * scale) - 1) << where;
            EXPECT_LE(right, std::ceil((4 + advance) * scale) + 1) << where;
            EXPECT_GE(top, std::floor(4 * scale) - 1) << where;
            EXPECT_LE(bottom, std::ceil((4 + font.lineHeight()) * scale) + 1) << where;
            EXPECT_NEAR(bottom - top, size * scale, size * scale * 0.25) << where;
        }
    }
}

}  // namespace
}  // namespace kit::ui
