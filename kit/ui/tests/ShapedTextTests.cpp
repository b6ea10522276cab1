// Text in the scripts written right to left and joined: glyphs in display order and in their joined
// forms, mixed lines in the runs the bidirectional algorithm orders, natural alignment by the first strong
// character, cuts at cluster boundaries; control characters in titles; and cuts of text whose characters
// take several bytes, just at the limit.
#include <cairo.h>
#include <gtest/gtest.h>
#include <hb.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kit/ui/AttributedString.h"
#include "kit/ui/Image.h"
#include "kit/ui/Label.h"
#include "kit/ui/Renderer.h"
#include "kit/ui/ShapedLine.h"
#include "kit/ui/TextField.h"
#include "kit/ui/TextLayout.h"
#include "kit/ui/Window.h"

namespace kit::ui {
namespace {

const std::string EllipsisText = "\u2026";

struct Drawn {
    unsigned glyph;
    size_t cluster;
};

// The glyphs of a line left to right as drawn.
std::vector<Drawn> drawn(const ShapedLine& line) {
    std::vector<Drawn> result;
    for (const auto& run : line.runs())
        for (const auto& glyph : run.glyphs) result.push_back({glyph.index, glyph.cluster});
    return result;
}

unsigned nominalGlyph(const Font& font, char32_t character) {
    hb_codepoint_t glyph = 0;
    hb_font_get_nominal_glyph(FontFaces::shapingFont(font.cairoFace()), character, &glyph);
    return glyph;
}

bool validUtf8(const std::string& text) {
    size_t at = 0;
    while (at < text.size())
        if (FontFaces::decodeCharacter(text, at) == 0xFFFD) return false;
    return true;
}

// The leftmost and rightmost columns with dark ink in a rectangle of the picture (points at scale 1), or
// {-1, -1}.
std::pair<int, int> inkColumns(const Image& image, int x0, int y0, int width, int height) {
    cairo_surface_t* surface = image.surface();
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    int left = -1, right = -1;
    for (int y = y0; y < y0 + height; ++y)
        for (int x = x0; x < x0 + width; ++x) {
            const auto* pixel = data + y * stride + x * 4;
            if (pixel[0] < 128 && pixel[1] < 128 && pixel[2] < 128) {
                if (left < 0 || x < left) left = x;
                right = std::max(right, x);
            }
        }
    return {left, right};
}

TEST(ShapedText, ArabicIsJoinedAndShownRightToLeftHebrewRightToLeftUnjoined) {
    const Font font = Font::systemFontOfSize(20);
    // "نغمة": noon, ghain, meem, teh marbuta; drawn from the right as initial, medial, medial, final forms.
    const std::string tune = "\u0646\u063A\u0645\u0629";
    const ShapedLine arabic(tune, font.faces(), font.pointSize());
    EXPECT_TRUE(arabic.isRightToLeft());
    const auto glyphs = drawn(arabic);
    ASSERT_EQ(glyphs.size(), 4u);
    const std::vector<size_t> clusters = {6, 4, 2, 0};  // the last letter leftmost
    const std::vector<char32_t> forms = {0xFE94, 0xFEE4, 0xFED0, 0xFEE7};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(glyphs[i].cluster, clusters[i]) << i;
        EXPECT_EQ(glyphs[i].glyph, nominalGlyph(font, forms[i])) << i;
    }
    // Alone, the letter is its own isolated glyph, not the initial form.
    EXPECT_EQ(drawn(ShapedLine("\u0646", font.faces(), font.pointSize()))[0].glyph,
              nominalGlyph(font, 0x0646));
    EXPECT_NE(nominalGlyph(font, 0x0646), nominalGlyph(font, 0xFEE7));

    // "שיר": shin, yod, resh, drawn resh, yod, shin from the left, each its own letter.
    const ShapedLine hebrew("\u05E9\u05D9\u05E8", font.faces(), font.pointSize());
    EXPECT_TRUE(hebrew.isRightToLeft());
    const auto letters = drawn(hebrew);
    ASSERT_EQ(letters.size(), 3u);
    const std::vector<char32_t> order = {0x05E8, 0x05D9, 0x05E9};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(letters[i].cluster, 4 - 2 * i) << i;
        EXPECT_EQ(letters[i].glyph, nominalGlyph(font, order[i])) << i;
    }
    // Positions grow left to right by the advances, and the line is as wide as they are.
    for (const auto& run : hebrew.runs())
        for (size_t i = 1; i < run.glyphs.size(); ++i) EXPECT_GT(run.glyphs[i].x, run.glyphs[i - 1].x);
    EXPECT_NEAR(hebrew.width(), font.widthOfText("\u05E9\u05D9\u05E8"), 1e-9);
}

TEST(ShapedText, MixedLinesOrderTheirRunsByTheParagraphsDirection) {
    const Font font = Font::systemFontOfSize(17);
    struct Case {
        std::string text;
        bool rightToLeft;
        std::vector<size_t> clusters;  // of the glyphs left to right
    };
    // "Track 5 — أغنية": a left-to-right line ending in an Arabic word drawn from its right end.
    const std::string song = "\u0623\u063A\u0646\u064A\u0629";
    const std::string track = "Track 5 \u2014 ";
    const size_t a = track.size();
    // "שיר 2": a right-to-left line whose number stands at its left.
    const std::string poem = "\u05E9\u05D9\u05E8 2";
    const Case cases[] = {
        {track + song, false, {0, 1, 2, 3, 4, 5, 6, 7, 8, 11, a + 8, a + 6, a + 4, a + 2, a}},
        {poem, true, {7, 6, 4, 2, 0}},
        // A Latin word inside a right-to-left line keeps its own order, and the line ends at the left.
        {"\u05E9\u05D9\u05E8 ABC", true, {7, 8, 9, 6, 4, 2, 0}},
        {"ABC", false, {0, 1, 2}},
        {"123", false, {0, 1, 2}},  // no strong character: left to right
    };
    for (const Case& c : cases) {
        const ShapedLine line(c.text, font.faces(), font.pointSize());
        EXPECT_EQ(line.isRightToLeft(), c.rightToLeft) << c.text;
        std::vector<size_t> clusters;
        for (const auto& glyph : drawn(line)) clusters.push_back(glyph.cluster);
        EXPECT_EQ(clusters, c.clusters) << c.text;
    }
    // A paragraph's direction given overrides its characters': a number set in a right-to-left line.
    const ShapedLine forced("5 ABC", font.faces(), font.pointSize(), WritingDirection::RightToLeft);
    std::vector<size_t> clusters;
    for (const auto& glyph : drawn(forced)) clusters.push_back(glyph.cluster);
    EXPECT_EQ(clusters, (std::vector<size_t>{2, 3, 4, 1, 0}));
}

// A right-to-left run holding characters of another face or script (an emoji, Hebrew beside Arabic) is
// shaped in pieces, which stand from the right in their logical order; digits, Latin and CJK inside it
// keep their own left-to-right order.
TEST(ShapedText, PiecesOfAnotherFaceOrScriptInsideARightToLeftLineStandInDisplayOrder) {
    const Font font = Font::systemFontOfSize(17);
    const std::string tune = "\u0646\u063A\u0645\u0629", fresh = "\u062C\u062F\u064A\u062F\u0629";
    const std::string song = "\u05E9\u05D9\u05E8", other = "\u05D7\u05D3\u05E9";
    const std::string note = "\U0001F3B5";
    struct Case {
        std::vector<std::string> parts;   // in logical order
        std::vector<size_t> leftToRight;  // the parts' indexes as they stand from the left
    };
    const Case cases[] = {
        {{tune, " ", note, " ", fresh}, {4, 2, 0}},           // an emoji between Arabic words
        {{song, " ", note, " ", other}, {4, 2, 0}},           // between Hebrew words
        {{tune, " ", note, note, " ", fresh}, {5, 3, 2, 0}},  // two emoji: the first at the right
        {{tune, " ", song}, {2, 0}},                          // Hebrew after Arabic: another script, one face
        {{tune, " ", "1", "2", " ", fresh}, {5, 2, 3, 0}},    // a number keeps its digits' order
        {{tune, " ", "A", "B", " ", fresh}, {5, 2, 3, 0}},    // so does a Latin word
        {{tune, " ", "\u6771", "\u4EAC", " ", fresh}, {5, 2, 3, 0}},  // and a CJK one, in the fallback face
    };
    for (const Case& c : cases) {
        std::string text;
        std::vector<size_t> starts;
        for (const std::string& part : c.parts) {
            starts.push_back(text.size());
            text += part;
        }
        const ShapedLine line(text, font.faces(), font.pointSize());
        ASSERT_TRUE(line.isRightToLeft()) << text;
        // The left end of each part's first character as drawn.
        auto leftOf = [&](size_t part) {
            for (const auto& run : line.runs())
                for (const auto& glyph : run.glyphs)
                    if (glyph.cluster == starts[part]) return glyph.x;
            ADD_FAILURE() << "no glyph for part " << part << " of " << text;
            return -1.0;
        };
        for (size_t i = 1; i < c.leftToRight.size(); ++i)
            EXPECT_LT(leftOf(c.leftToRight[i - 1]), leftOf(c.leftToRight[i]))
                << text << ": part " << c.leftToRight[i - 1] << " before part " << c.leftToRight[i];
    }
}

// A line of nothing but characters of one block written right to left (or of neutral characters a
// control turns right to left) is put in display order too: each block, up to its first and last
// characters, and each control must send the line through the bidirectional algorithm.
TEST(ShapedText, EveryBlockWrittenRightToLeftAndEveryControlTurnsALineOfItsOwn) {
    const Font font = Font::systemFontOfSize(17);
    struct Case {
        const char* name;
        std::string first, second;  // drawn the second at the left of the first
        std::string before = "", after = "";
    };
    const Case cases[] = {
        {"Hebrew", "\u05D0", "\u05D1"},
        {"Arabic", "\u0627", "\u0628"},
        {"NKo", "\u07CA", "\u07CB"},
        {"Arabic Extended-A", "\u08A0", "\u08A1"},
        {"Hebrew presentation forms, the block's first", "\uFB1D", "\uFB1F"},
        {"Arabic presentation forms A, up to its end", "\uFDF2", "\uFDFC"},
        {"Arabic presentation forms B, its first and last letters", "\uFE70", "\uFEFC"},
        {"a historic script (Cypriot)", "\U00010800", "\U00010801"},
        {"Adlam", "\U0001E900", "\U0001E901"},
        {"a right-to-left mark", "!", "?", "\u200F"},
        {"an embedding", "!", "?", "\u202B", "\u202C"},
        {"an override", "A", "B", "\u202E", "\u202C"},
        {"an isolate", "!", "?", "\u2067", "\u2069"},
    };
    for (const Case& c : cases) {
        const std::string text = c.before + c.first + c.second + c.after;
        const ShapedLine line(text, font.faces(), font.pointSize());
        auto xOf = [&](size_t cluster) {
            for (const auto& run : line.runs())
                for (const auto& glyph : run.glyphs)
                    if (glyph.cluster == cluster) return glyph.x;
            ADD_FAILURE() << c.name << ": no glyph at " << cluster;
            return -1.0;
        };
        const size_t first = c.before.size(), second = first + c.first.size();
        EXPECT_LT(xOf(second), xOf(first)) << c.name;
    }
}

TEST(ShapedText, NaturalAlignmentFollowsTheFirstStrongCharacterOfEachParagraph) {
    auto window = Window::create(Rect{0, 0, 320, 120});
    window->setBackgroundColor(Color::whiteColor());
    window->makeKeyAndVisible();
    auto label = Label::create(Rect{10, 10, 300, 100});
    label->setNumberOfLines(0);
    window->addSubview(label);
    struct Case {
        std::string text;
        TextAlignment alignment;
        bool atRight;
    };
    const Case cases[] = {
        {"\u05E9\u05D9\u05E8 2", TextAlignment::Natural, true},
        {"\u0646\u063A\u0645\u0629", TextAlignment::Natural, true},
        {"12 \u0646\u063A\u0645\u0629", TextAlignment::Natural, true},  // digits are not strong
        {"Track 5 \u2014 \u0623\u063A\u0646\u064A\u0629", TextAlignment::Natural, false},
        {"\u05E9\u05D9\u05E8 2", TextAlignment::Left, false},
        {"Tone", TextAlignment::Natural, false},
    };
    for (const Case& c : cases) {
        label->setText(c.text);
        label->setTextAlignment(c.alignment);
        auto image = Renderer::renderView(*window, 1);
        ASSERT_TRUE(image);
        const auto [left, right] = inkColumns(*image, 0, 0, 320, 120);
        ASSERT_GE(left, 0) << c.text;
        if (c.atRight) {
            EXPECT_GT(left, 160) << c.text;
            EXPECT_GE(right, 300) << c.text;
        } else {
            EXPECT_LE(left, 14) << c.text;
            EXPECT_LT(right, 160) << c.text;
        }
    }
    // Two paragraphs, each aligned by its own first strong character.
    label->setTextAlignment(TextAlignment::Natural);
    label->setText("Tone\n\u05E9\u05D9\u05E8");
    auto image = Renderer::renderView(*window, 1);
    ASSERT_TRUE(image);
    const double lineHeight = label->font().lineHeight();
    const int top = static_cast<int>(60 - lineHeight), middle = 60;
    EXPECT_LE(inkColumns(*image, 0, top, 320, middle - top).first, 14);
    EXPECT_GT(inkColumns(*image, 0, middle, 320, static_cast<int>(lineHeight)).first, 160);
    // Attributed text too.
    for (const auto& [text, atRight] :
         {std::pair{std::string("\u0646\u063A\u0645\u0629"), true}, std::pair{std::string("Tone"), false}}) {
        label->setAttributedText(AttributedString(text, {label->font(), std::nullopt, std::nullopt}));
        auto picture = Renderer::renderView(*window, 1);
        ASSERT_TRUE(picture);
        const int left = inkColumns(*picture, 0, 0, 320, 120).first;
        ASSERT_GE(left, 0) << text;
        if (atRight)
            EXPECT_GT(left, 160) << text;
        else
            EXPECT_LE(left, 14) << text;
    }
}

TEST(ShapedText, ARightToLeftTitleIsCutAtItsLogicalEndWithTheDotsAtItsLeftAndNeverInsideALigature) {
    const Font font = Font::systemFontOfSize(17);
    // "سلام عليكم": lam and alef are drawn as one glyph, which a cut never splits.
    const std::string peace = "\u0633\u0644\u0627\u0645 \u0639\u0644\u064A\u0643\u0645";
    const std::string seen = "\u0633", ligature = "\u0633\u0644\u0627";
    const double withLigature = font.widthOfText(ligature + EllipsisText);
    struct Case {
        double width;
        std::string shown;
    };
    const Case cases[] = {
        {withLigature, ligature + EllipsisText},
        {withLigature - 0.5, seen + EllipsisText},
        {font.widthOfText(peace), peace},
    };
    for (const Case& c : cases) {
        auto lines = TextLayout::linesInBox(peace, font, {c.width, 30}, 1, LineBreakMode::TruncatingTail);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].text, c.shown) << c.width;
        EXPECT_TRUE(lines[0].rightToLeft);
    }
    // A box narrower than any letter gets one cluster a line: the lam stays with its alef.
    EXPECT_EQ(TextLayout::lines("\u0633\u0644\u0627\u0645", font, 1).size(), 3u);
    std::vector<std::string> pieces;
    for (const auto& line : TextLayout::lines("\u0633\u0644\u0627\u0645", font, 1))
        pieces.push_back(line.text);
    EXPECT_EQ(pieces, (std::vector<std::string>{"\u0633", "\u0644\u0627", "\u0645"}));
    // Cut as the last of several lines, it keeps its direction.
    const std::string three = peace + " " + peace + " " + peace;
    const auto wrapped = TextLayout::linesInBox(
        three, font, {font.widthOfText(peace) + 1, font.lineHeight() * 2}, 2, LineBreakMode::TruncatingTail);
    ASSERT_EQ(wrapped.size(), 2u);
    EXPECT_EQ(wrapped[0].text, peace);
    EXPECT_EQ(wrapped[1].text.substr(wrapped[1].text.size() - EllipsisText.size()), EllipsisText);
    for (const auto& line : wrapped) EXPECT_TRUE(line.rightToLeft) << line.text;
    // Drawn in its direction, the dots are the leftmost glyph.
    const ShapedLine cut(ligature + EllipsisText, font.faces(), font.pointSize(),
                         WritingDirection::RightToLeft);
    EXPECT_EQ(drawn(cut).front().cluster, ligature.size());
}

TEST(ShapedText, ControlCharactersInATitleBreakLinesOrShowAsBlanksAndNeverAsBoxes) {
    const Font font = Font::systemFontOfSize(17);
    struct Case {
        std::string text;
        std::vector<std::string> oneLine;    // as a one-line label shows it
        std::vector<std::string> manyLines;  // as a label of any number of lines shows it
    };
    const std::string nul("A\0B", 3);
    const Case cases[] = {
        {"A\nB", {"A B"}, {"A", "B"}},
        {"A\r\nB", {"A B"}, {"A", "B"}},
        {"A\rB", {"A B"}, {"A", "B"}},
        {"A\u2028B", {"A B"}, {"A", "B"}},
        {"A\u2029B", {"A B"}, {"A", "B"}},
        {"A\u0085B", {"A B"}, {"A", "B"}},
        {"A\tB", {"A\tB"}, {"A B"}},
        {"A\x01"
         "B",
         {"A\x01"
          "B"},
         {"A\x01"
          "B"}},
        {nul, {nul}, {nul}},
        {"A\n\nB", {"A  B"}, {"A", "", "B"}},
        // CR LF is one break; CR CR and LF CR are two.
        {"A\r\rB", {"A  B"}, {"A", "", "B"}},
        {"A\n\rB", {"A  B"}, {"A", "", "B"}},
        // The neighbours of the separators break nothing: the C1 controls beside NEL, the hyphenation
        // point before U+2028, the embedding control after U+2029.
        {"A\u0084B", {"A\u0084B"}, {"A\u0084B"}},
        {"A\u0086B", {"A\u0086B"}, {"A\u0086B"}},
        {"A\u2027B", {"A\u2027B"}, {"A\u2027B"}},
        {"A\u202AB", {"A\u202AB"}, {"A\u202AB"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> one, many;
        for (const auto& line :
             TextLayout::linesInBox(c.text, font, {300, 200}, 1, LineBreakMode::TruncatingTail))
            one.push_back(line.text);
        for (const auto& line :
             TextLayout::linesInBox(c.text, font, {300, 200}, 0, LineBreakMode::TruncatingTail))
            many.push_back(line.text);
        EXPECT_EQ(one, c.oneLine) << c.text;
        EXPECT_EQ(many, c.manyLines) << c.text;
    }
    // A tab measures and draws as a blank; other control characters as nothing, and what follows them
    // is still there.
    EXPECT_NEAR(font.widthOfText("A\tB"), font.widthOfText("A B"), 1e-9);
    EXPECT_NEAR(font.widthOfText("A\x01"
                                 "B"),
                font.widthOfText("AB"), 1e-9);
    EXPECT_NEAR(font.widthOfText(nul), font.widthOfText("AB"), 1e-9);
    // The control characters' ranges end to end: C0 up to U+001F, DEL and C1 from U+007F to U+009F.
    for (const std::string& control :
         {std::string("\x1F"), std::string("\x7F"), std::string("\u0080"), std::string("\u009F")})
        EXPECT_NEAR(font.widthOfText("A" + control + "B"), font.widthOfText("AB"), 1e-9) << control;
    // Just past them: a space, a tilde and a no-break space are drawn.
    for (const std::string& shown : {std::string(" "), std::string("~"), std::string("\u00A0")})
        EXPECT_GT(font.widthOfText("A" + shown + "B"), font.widthOfText("AB") + 1) << shown;
    auto window = Window::create(Rect{0, 0, 200, 40});
    window->setBackgroundColor(Color::whiteColor());
    window->makeKeyAndVisible();
    auto label = Label::create(Rect{10, 5, 180, 30});
    window->addSubview(label);
    auto picture = [&](const std::string& text) {
        label->setText(text);
        auto image = Renderer::renderView(*window, 1);
        return image ? image->pngData() : std::vector<uint8_t>();
    };
    EXPECT_EQ(picture("A\x01"
                      "B\x7F"),
              picture("AB"));
    EXPECT_EQ(picture(nul), picture("AB"));
    EXPECT_EQ(picture("A\tB"), picture("A B"));
    EXPECT_EQ(picture("A\nB"), picture("A B"));
    EXPECT_FALSE(label->isTextCut());
    // The text dump writes control characters out, so the label stays on one line of it.
    // Only control characters are: a blank, a tilde and the bytes of other characters stay as they are.
    label->setText("Line\none\t2\x01\r\x1F\x7F ~\u00E9");
    const std::string dump = TextDump::dumpView(*label);
    EXPECT_NE(dump.find("\"Line\\none\\t2\\x01\\r\\x1F\\x7F ~\u00E9\""), std::string::npos) << dump;
    EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 1) << dump;
}

// Cuts of text whose characters take two, three and four bytes, with the width just at and just under
// what a cut needs: a cut that counted bytes instead of characters would keep part of a character.
TEST(ShapedText, CutsOfMultiByteTextKeepWholeCharactersJustAtTheLimit) {
    const Font font = Font::systemFontOfSize(15);
    struct Case {
        std::string text;
        LineBreakMode mode;
        std::string fits;     // shown when the width is exactly its width
        std::string oneLess;  // shown with half a point less
    };
    const std::string cyrillic = "Мелодия звонка";
    const std::string cjk = "東京の夜の音楽";
    const std::string emoji = "\U0001F600\U0001F3B5\U0001F514\U0001F3B6";
    const std::string arabic = "\u0646\u063A\u0645\u0629 \u0627\u0644\u0635\u0628\u0627\u062D";
    const Case cases[] = {
        {cyrillic, LineBreakMode::TruncatingTail, "Мелод" + EllipsisText, "Мело" + EllipsisText},
        {cyrillic, LineBreakMode::TruncatingHead, EllipsisText + "звонка", EllipsisText + "вонка"},
        {cyrillic, LineBreakMode::TruncatingMiddle, "Мел" + EllipsisText + "нка",
         "Мел" + EllipsisText + "ка"},
        {cjk, LineBreakMode::TruncatingTail, "東京の" + EllipsisText, "東京" + EllipsisText},
        {cjk, LineBreakMode::TruncatingHead, EllipsisText + "の音楽", EllipsisText + "音楽"},
        {emoji, LineBreakMode::TruncatingTail, "\U0001F600\U0001F3B5" + EllipsisText,
         "\U0001F600" + EllipsisText},
        {emoji, LineBreakMode::TruncatingMiddle, "\U0001F600" + EllipsisText + "\U0001F3B6",
         "\U0001F600" + EllipsisText},
        {arabic, LineBreakMode::TruncatingTail, "\u0646\u063A\u0645" + EllipsisText,
         "\u0646\u063A" + EllipsisText},
    };
    for (const Case& c : cases) {
        const double width = font.widthOfText(c.fits);
        for (const auto& [box, shown] : {std::pair{width, c.fits}, std::pair{width - 0.5, c.oneLess}}) {
            auto lines = TextLayout::linesInBox(c.text, font, {box, 30}, 1, c.mode);
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].text, shown) << c.text << " at " << box << " mode " << int(c.mode);
            EXPECT_TRUE(validUtf8(lines[0].text)) << lines[0].text;
            EXPECT_LE(lines[0].width, box + 0.01) << lines[0].text;
            EXPECT_EQ(TextLayout::truncateLine(c.text, font, box, c.mode).text, shown) << c.text;
        }
    }
    // Long words broken between characters: each piece is whole characters, just at its width.
    for (const std::string& word : {std::string("Мелодиязвонка"), cjk, emoji}) {
        const auto bounds = TextLayout::characterBoundaries(word);
        const std::string firstThree = word.substr(0, bounds[3]);
        for (const double less : {0.0, 0.5}) {
            auto lines = TextLayout::lines(word, font, font.widthOfText(firstThree) - less);
            ASSERT_GT(lines.size(), 1u) << word;
            EXPECT_EQ(lines[0].text, less == 0 ? firstThree : word.substr(0, bounds[2])) << word;
            std::string joined;
            for (const auto& line : lines) {
                EXPECT_TRUE(validUtf8(line.text)) << line.text;
                joined += line.text;
            }
            EXPECT_EQ(joined, word);
        }
    }
    // Attributed text cut at its end, and a text field's shown start, keep whole characters too.
    AttributedString attributed(cyrillic, {font, std::nullopt, std::nullopt});
    for (const auto& [box, shown] :
         {std::pair{font.widthOfText("Мелод" + EllipsisText), "Мелод" + EllipsisText},
          std::pair{font.widthOfText("Мелод" + EllipsisText) - 0.5, "Мело" + EllipsisText}}) {
        auto lines = attributed.linesInBox({box, 30}, 1, LineBreakMode::TruncatingTail);
        ASSERT_EQ(lines.size(), 1u);
        std::string text;
        for (const auto& piece : lines[0].pieces) text += piece.text;
        EXPECT_EQ(text, shown) << box;
    }
    auto field = TextField::create(Rect{0, 0, 200, 30});
    field->setFont(font);
    for (const std::string& title : {cyrillic + " " + cyrillic + " " + cyrillic, cjk + cjk + cjk + cjk,
                                     emoji + emoji + emoji + emoji + emoji}) {
        field->setText(title);
        const std::string shown = field->displayedText();
        EXPECT_TRUE(validUtf8(shown)) << shown;
        EXPECT_EQ(shown.substr(shown.size() - EllipsisText.size()), EllipsisText) << shown;
    }
}

}  // namespace
}  // namespace kit::ui
