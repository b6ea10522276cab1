// The editor's label texts with the numbers of its screen: borders, trim length, elapsed time, position,
// pitch and title, and fractions kept within 0..1.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/Editor/SoundProcessingLabels.h"

namespace {

using namespace tunavo::editor_labels;

TEST(EditorLabels, BordersAndTrimLength) {
    struct Case {
        float fraction;
        int64_t total;
        const char* text;
    };
    for (const Case& c : {Case{65.43f / 100, 100, "1:05:43"}, Case{0, 30, "0:00:00"}, Case{1, 30, "0:30:00"},
                          Case{0.5f, 0, "0:00:00"}, Case{0.25f, 90, "0:22:50"}})
        EXPECT_EQ(borderText(c.fraction, c.total), c.text) << c.fraction << " of " << c.total;
    // The trim length is cut to whole seconds, not rounded: 12.7 seconds between the borders reads
    // 00:12.
    EXPECT_EQ(trimLengthText(0.1f, 0.1f + 12.7f / 90, 90), "00:12");
    EXPECT_EQ(trimLengthText(0, 1, 40), "00:40");
    EXPECT_EQ(trimLengthText(0, 1, 0), "00:00");
}

TEST(EditorLabels, PreviewTexts) {
    EXPECT_EQ(elapsedSeconds(20, 0.5f), 10);
    EXPECT_EQ(elapsedSeconds(20, 0.99f), 19);
    EXPECT_EQ(elapsedText(75), "01:15");
    // The first two arguments add up to the position: 50 + 15 = 65 seconds, or 01:05.
    EXPECT_EQ(positionText(50, 15, 90), "01:05 / 01:30");
    EXPECT_EQ(stoppedPositionText(90), "00:00 / 01:30");
    EXPECT_EQ(pitchText(-6), "-6");
}

// A missing text and an empty one differ: with no artist the title stands alone, while an empty
// artist gives an empty result even beside a title.
TEST(EditorLabels, TitleTable) {
    using Text = std::optional<std::string>;
    struct Case {
        Text artist, title, shown;
    };
    const Case cases[] = {
        {"Artist", "Song", "Artist - Song"},
        {"Artist", "", "Artist"},
        {"", "Song", ""},
        {std::nullopt, "Song", "Song"},
        {"Artist", std::nullopt, "Artist"},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(titleText(c.artist, c.title), c.shown)
            << c.artist.value_or("nil") << "/" << c.title.value_or("nil");
}

TEST(EditorLabels, FractionsStayWithinZeroAndOne) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float in, out;
    };
    // 327/326 stands for a division that lands just past the end. NaN needs its own row because it
    // fails every ordered comparison; it must come out as 0.
    for (const Case& c : {Case{327.0f / 326, 1}, Case{-0.2f, 0}, Case{0.4f, 0.4f}, Case{std::nanf(""), 0},
                          Case{inf, 1}, Case{-inf, 0}})
        EXPECT_EQ(clampFraction(c.in), c.out) << c.in;
}

}  // namespace
