// Text that does not fit its label: cut with "…" where the line break mode says, shrunk first when the
// label may adjust its font, wrapped lines limited by the label's height, long words broken between
// characters; and no ink past the label's sides.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/ui/AttributedString.h"
#include "kit/ui/Button.h"
#include "kit/ui/Label.h"
#include "kit/ui/Renderer.h"
#include "kit/ui/TextField.h"
#include "kit/ui/TextLayout.h"
#include "kit/ui/Window.h"

namespace kit::ui {
namespace {

const std::string Dots = "\u2026";

std::vector<std::string> texts(const std::vector<TextLine>& lines) {
    std::vector<std::string> result;
    for (const auto& line : lines) result.push_back(line.text);
    return result;
}

TEST(LabelFitting, OneLineIsCutWhereItsModeSaysExactlyWhenItIsWiderThanTheBox) {
    const Font font = Font::systemFontOfSize(15);
    const std::string text = "Ringtone of the week";
    const double full = font.widthOfText(text);
    struct Case {
        double width;
        LineBreakMode mode;
        std::string shown;
    };
    const Case cases[] = {
        {full, LineBreakMode::TruncatingTail, text},  // exactly as wide: kept whole
        {full + 20, LineBreakMode::TruncatingTail, text},
        {full - 0.5, LineBreakMode::TruncatingTail, "Ringtone of the we" + Dots},
        {font.widthOfText("Ringtone" + Dots), LineBreakMode::TruncatingTail, "Ringtone" + Dots},
        // one point less loses the "e"; the blank before a cut is dropped
        {font.widthOfText("Ringtone" + Dots) - 1, LineBreakMode::TruncatingTail, "Rington" + Dots},
        {font.widthOfText("Ringtone of" + Dots), LineBreakMode::TruncatingTail, "Ringtone of" + Dots},
        {font.widthOfText(Dots + "the week"), LineBreakMode::TruncatingHead, Dots + "the week"},
        {font.widthOfText("Ring" + Dots + "week"), LineBreakMode::TruncatingMiddle, "Ring" + Dots + "week"},
        {font.widthOfText(Dots), LineBreakMode::TruncatingTail, Dots},
        {font.widthOfText(Dots) - 1, LineBreakMode::TruncatingTail, ""},  // not even "…" fits
        {0, LineBreakMode::TruncatingTail, ""},
        {40, LineBreakMode::Clip, text},  // cut at the side when drawn, not here
        {40, LineBreakMode::WordWrap, text},
    };
    for (const Case& c : cases) {
        auto lines = TextLayout::linesInBox(text, font, {c.width, 20}, 1, c.mode);
        ASSERT_EQ(lines.size(), 1u) << c.width;
        EXPECT_EQ(lines[0].text, c.shown) << c.width << " mode " << int(c.mode);
        if (c.mode != LineBreakMode::Clip && c.mode != LineBreakMode::WordWrap) {
            EXPECT_LE(lines[0].width, std::max(c.width, 0.0) + 0.01) << c.width;
        }
    }
}

TEST(LabelFitting, WrappedLinesStopAtTheLabelsHeightOrLineCountAndTheLastCarriesTheDots) {
    const Font font = Font::systemFontOfSize(14);
    const std::string text = "one two three four five six seven eight nine ten";
    const double width = font.widthOfText("three four") + 1;
    const double line = font.lineHeight();
    auto all = TextLayout::lines(text, font, width);
    ASSERT_GT(all.size(), 4u);
    struct Case {
        double height;
        int maxLines;
        size_t count;
        bool cut;
    };
    const Case cases[] = {
        {3 * line, 0, 3, true},              // exactly three lines high
        {3 * line - 0.5, 0, 2, true},        // a hair less holds two
        {0.5 * line, 0, 1, true},            // shorter than a line: one line still shows
        {100 * line, 0, all.size(), false},  // room for all
        {100 * line, 2, 2, true},
        {100 * line, static_cast<int>(all.size()), all.size(), false},
    };
    for (const Case& c : cases) {
        auto lines =
            TextLayout::linesInBox(text, font, {width, c.height}, c.maxLines, LineBreakMode::TruncatingTail);
        ASSERT_EQ(lines.size(), c.count) << c.height << " " << c.maxLines;
        for (size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i].text, all[i].text);
        const std::string& last = lines.back().text;
        EXPECT_EQ(
            last.size() >= Dots.size() && last.compare(last.size() - Dots.size(), Dots.size(), Dots) == 0,
            c.cut)
            << last;
        for (const auto& shown : lines) EXPECT_LE(shown.width, width + 0.01) << shown.text;
    }
    // Without truncation the lines that fit are shown as they were wrapped.
    auto clipped = TextLayout::linesInBox(text, font, {width, 2 * line}, 0, LineBreakMode::WordWrap);
    EXPECT_EQ(texts(clipped), (std::vector<std::string>{all[0].text, all[1].text}));
}

TEST(LabelFitting, AWordWiderThanTheLineIsBrokenBetweenCharactersNeverInsideOne) {
    const Font font = Font::systemFontOfSize(16);
    // A URL without blanks, an emoji with its skin tone, and a letter with a combining accent.
    const std::string link = "http://example.test/s/AbCdEfGhIjKlMnOpQrStUvWxYz";
    const std::string thumbs = "\U0001F44D\U0001F3FD";
    const std::string accented = "e\u0301";
    const std::string text = link + " " + thumbs + thumbs + thumbs + accented + accented + accented;
    const double width = font.widthOfText("http://example");
    auto lines = TextLayout::lines(text, font, width);
    ASSERT_GT(lines.size(), 2u);
    std::string joined;
    for (const auto& line : lines) {
        EXPECT_LE(line.width, width + 0.01) << line.text;
        EXPECT_FALSE(line.text.empty());
        joined += line.text;
    }
    EXPECT_EQ(joined, link + thumbs + thumbs + thumbs + accented + accented + accented);
    // No line starts with a skin tone or a combining accent: each stays with the character it changes.
    for (const auto& line : lines) {
        EXPECT_NE(line.text.rfind("\U0001F3FD", 0), 0u) << line.text;
        EXPECT_NE(line.text.rfind("\u0301", 0), 0u) << line.text;
    }
    // A box narrower than one character still gets one character a line, and the loop ends.
    auto narrow = TextLayout::lines("abc", font, 1);
    EXPECT_EQ(texts(narrow), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(LabelFitting, ALabelShrinksItsFontDownToTheMinimumScaleThenCuts) {
    const Font font = Font::boldSystemFontOfSize(20);
    const std::string text = "Sound theme of the summer";
    const double full = font.widthOfText(text);
    struct Case {
        double width;
        bool adjusts;
        double minimumScale;
        double size;
        bool cut;
    };
    const Case cases[] = {
        {full, true, 0.5, 20, false},           // fits: the font stays
        {full * 0.75, true, 0.5, 15, false},    // shrinks in proportion
        {full * 0.5, true, 0.5, 10, false},     // exactly the smallest allowed
        {full * 0.5 - 2, true, 0.5, 10, true},  // past it: smallest font, then cut
        {full * 0.75, true, 0, 20, true},       // a minimum of 0 keeps the size
        {full * 0.75, false, 0.5, 20, true},    // not asked to adjust
    };
    for (const Case& c : cases) {
        auto label = Label::create(Rect{0, 0, c.width, 30});
        label->setFont(font);
        label->setText(text);
        label->setAdjustsFontSizeToFitWidth(c.adjusts);
        label->setMinimumScaleFactor(c.minimumScale);
        EXPECT_NEAR(label->displayedFont().pointSize(), c.size, 0.01) << c.width;
        auto lines = label->displayedLines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0] != text, c.cut) << c.width << " " << lines[0];
        EXPECT_LE(label->displayedFont().widthOfText(lines[0]), c.width + 0.01);
    }
}

// The darkest pixel's column right of x, or -1: where text ink reaches.
int inkRightOf(const Image& image, int x, int top, int bottom) {
    int found = -1;
    const int width = static_cast<int>(image.size().width * image.scale());
    for (int y = top; y < bottom; ++y)
        for (int col = x; col < width; ++col)
            if (image.pixelAt(col, y).red < 0.6) found = std::max(found, col);
    return found;
}

TEST(LabelFitting, ALongTitleLeavesNoInkPastItsLabelAndAButtonKeepsBothEndsOfItsTitle) {
    auto root = View::create(Rect{0, 0, 320, 100});
    root->setBackgroundColor(Color::whiteColor());
    auto label = Label::create(Rect{10, 10, 200, 24});
    label->setText(std::string(200, 'W'));
    root->addSubview(label);
    auto clipped = Label::create(Rect{10, 40, 200, 24});
    clipped->setText(std::string(200, 'W'));
    clipped->setLineBreakMode(LineBreakMode::Clip);
    root->addSubview(clipped);
    auto image = Renderer::renderView(*root, 1);
    ASSERT_TRUE(image);
    EXPECT_GT(inkRightOf(*image, 0, 10, 34), 150);   // it draws up to its side...
    EXPECT_EQ(inkRightOf(*image, 210, 10, 34), -1);  // ...and not past it
    EXPECT_EQ(inkRightOf(*image, 210, 40, 64), -1);
    EXPECT_EQ(label->displayedLines().back().substr(label->displayedLines().back().size() - Dots.size()),
              Dots);
    // The text dump says which labels do not show all of their text.
    const std::string dump = TextDump::dumpView(*root);
    EXPECT_NE(dump.find("(10,10,200,24) \"" + std::string(200, 'W') + "\" [cut]"), std::string::npos) << dump;
    label->setFrame(Rect{10, 10, 300, 24});
    label->setText("WWW");
    EXPECT_EQ(TextDump::dumpView(*root).find("\"WWW\" [cut]"), std::string::npos);
    EXPECT_FALSE(label->isTextCut());

    auto button = Button::buttonWithType(ButtonType::System);
    button->setFrame(Rect{0, 0, 120, 40});
    button->setTitle("Share this ringtone with everyone", ControlStateNormal);
    button->layoutIfNeeded();
    auto shown = button->titleLabel().displayedLines();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].rfind("Share", 0), 0u) << shown[0];
    EXPECT_NE(shown[0].find(Dots), std::string::npos) << shown[0];
    EXPECT_EQ(shown[0].substr(shown[0].size() - 3), "one") << shown[0];
}

TEST(LabelFitting, ATextFieldShowsTheEndOfWhatIsTypedAndTheStartOtherwiseNeverPastItsSides) {
    auto window = Window::create(Rect{0, 0, 320, 100});
    window->setBackgroundColor(Color::whiteColor());
    window->makeKeyAndVisible();
    auto field = TextField::create(Rect{10, 10, 200, 30});
    window->addSubview(field);
    const std::string longName = "Summer \U0001F600 and the longest title anybody ever gave a song, the end";
    struct Case {
        std::string text;
        bool editing;
        std::string starts, ends;
    };
    const Case cases[] = {
        {"Short name", false, "Short name", "Short name"},
        {"Short name", true, "Short name", "Short name"},
        {longName, false, "Summer \U0001F600", Dots},
        {longName, true, "", "the end"},
    };
    for (const Case& c : cases) {
        field->setText(c.text);
        if (c.editing)
            field->becomeFirstResponder();
        else
            field->resignFirstResponder();
        ASSERT_EQ(field->isEditing(), c.editing);
        const std::string shown = field->displayedText();
        EXPECT_EQ(shown.rfind(c.starts, 0), 0u) << shown;
        EXPECT_EQ(shown.substr(shown.size() - std::min(shown.size(), c.ends.size())), c.ends) << shown;
        EXPECT_LE(field->font().widthOfText(shown), 200 - 2 * 7 + 0.01) << shown;
        auto image = Renderer::renderView(*window, 1);
        ASSERT_TRUE(image);
        EXPECT_EQ(inkRightOf(*image, 210, 10, 40), -1) << shown;
    }
    field->setText("");
    field->setPlaceholder(longName);
    field->resignFirstResponder();
    EXPECT_EQ(field->displayedText().substr(field->displayedText().size() - Dots.size()), Dots);
}

TEST(LabelFitting, AttributedTextIsCutAtItsEndInTheFontOfItsLastPiece) {
    const Font bold = Font::boldSystemFontOfSize(16), light = Font::systemFontOfSize(12);
    AttributedString text("Summer ", {bold, Color::redColor(), std::nullopt});
    AttributedString tail("of the longest title", {light, Color::blueColor(), std::nullopt});
    AttributedString both(text.string() + tail.string());
    both.setFont(bold, 0, text.length());
    both.setForegroundColor(Color::redColor(), 0, text.length());
    both.setFont(light, text.length(), tail.length());
    both.setForegroundColor(Color::blueColor(), text.length(), tail.length());
    const double full = both.boundingSize({0, 0}).width;
    struct Case {
        double width;
        std::string shown;
        Font lastFont;
    };
    const Case cases[] = {
        {full, "Summer of the longest title", light},
        {bold.widthOfText("Summer ") + light.widthOfText("of the longest ti" + Dots),
         "Summer of the longest ti" + Dots, light},
        {bold.widthOfText("Summer ") + light.widthOfText("of" + Dots), "Summer of" + Dots, light},
        // no room for the second piece: the first is cut in its own font
        {bold.widthOfText("Sum" + Dots), "Sum" + Dots, bold},
    };
    for (const Case& c : cases) {
        auto lines = both.linesInBox({c.width, 40}, 1, LineBreakMode::TruncatingTail);
        ASSERT_EQ(lines.size(), 1u);
        std::string shown;
        for (const auto& piece : lines[0].pieces) shown += piece.text;
        EXPECT_EQ(shown, c.shown) << c.width;
        EXPECT_LE(lines[0].width, c.width + 0.01) << c.width;
        EXPECT_EQ(lines[0].pieces.back().font, c.lastFont) << c.width;
    }
    // Several lines stop at the height, the last one with the dots.
    auto wrapped = both.linesInBox({bold.widthOfText("Summer") + 2, bold.lineHeight() * 2}, 0,
                                   LineBreakMode::TruncatingTail);
    ASSERT_EQ(wrapped.size(), 2u);
    const auto& last = wrapped.back().pieces.back().text;
    EXPECT_EQ(last.substr(last.size() - Dots.size()), Dots);
}

}  // namespace
}  // namespace kit::ui
