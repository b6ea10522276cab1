/*
 * Turns the trim fractions and whole-second counts into the texts of the editor's labels. Border
 * times are computed in float and nudged up slightly, then cut to integers by wholePart, which
 * also bounds values an int can't hold. The position and elapsed texts start from integers and
 * need only division and remainder by 60. The functions keep no state, so each result depends on
 * the arguments alone.
 */
#include "app/Editor/SoundProcessingLabels.h"

#include <cmath>

#include "kit/base/Log.h"

namespace tunavo::editor_labels {

namespace {
constexpr float SecondsNudge = 0.00001f;
constexpr int SecondsPerMinute = 60;
constexpr int HundredthsPerSecond = 100;
constexpr const char* BorderFormat = "%01i:%02i:%02i";
constexpr const char* TrimLengthFormat = "00:%02i";
constexpr const char* ElapsedFormat = "%02i:%02i";
constexpr const char* PositionFormat = "%02i:%02i / %02i:%02i";
constexpr const char* StoppedPositionFormat = "00:00 / %02i:%02i";
constexpr const char* PitchFormat = "%i";
constexpr const char* TitleFormat = "%s - %s";

// The integer part of a float, 0 for what has none (NaN) and saturated at the int range.
int32_t wholePart(double value) {
    if (!std::isfinite(value)) return std::isnan(value) ? 0 : (value > 0 ? INT32_MAX : INT32_MIN);
    // Converting a double outside the int32_t range is undefined in C++, so both limits are tested
    // before the cast. The cast itself drops the fraction towards zero.
    if (value >= double(INT32_MAX)) return INT32_MAX;
    if (value <= double(INT32_MIN)) return INT32_MIN;
    return int32_t(value);
}

// Absent and empty count alike here, so titleText never joins a missing side to the other with a
// dangling " - ".
bool present(const std::optional<std::string>& text) {
    return text && !text->empty();
}

}  // namespace

float clampFraction(float fraction) {
    if (!(fraction > 0)) return 0;  // NaN too
    return fraction > 1 ? 1 : fraction;
}

float borderSeconds(float fraction, int64_t totalDuration) {
    return fraction * float(totalDuration) + SecondsNudge;
}

std::string borderText(float fraction, int64_t totalDuration) {
    float t = borderSeconds(fraction, totalDuration);
    // The whole seconds are taken once and serve both the seconds and the hundredths. Half of a
    // 251-second source is 125.5 s: 2 minutes, 125 % 60 = 5 seconds and 0.5 * 100 = 50 hundredths,
    // giving "2:05:50".
    int32_t whole = wholePart(t);
    return kit::format(BorderFormat, wholePart(t / SecondsPerMinute), whole % SecondsPerMinute,
                       wholePart((t - float(whole)) * HundredthsPerSecond));
}

std::string trimLengthText(float leftFraction, float rightFraction, int64_t totalDuration) {
    // Both borders carry the nudge, so it cancels in the subtraction; the next line adds it again
    // to keep a whole length from falling just below its second. A length of 75 s shows as
    // "00:15".
    float length = borderSeconds(rightFraction, totalDuration) - borderSeconds(leftFraction, totalDuration);
    return kit::format(TrimLengthFormat, wholePart(length + SecondsNudge) % SecondsPerMinute);
}

int32_t elapsedSeconds(int32_t croppedTime, float fraction) {
    return wholePart(float(croppedTime) * fraction);
}

std::string elapsedText(int32_t elapsed) {
    return kit::format(ElapsedFormat, elapsed / SecondsPerMinute, elapsed % SecondsPerMinute);
}

std::string positionText(int32_t cutFromSec, int32_t elapsed, int64_t trackDuration) {
    // The elapsed time counts from the trim's start, so the cut is added to get the place in the
    // source: a cut at 50 s with 15 s played of a 200-second track gives "01:05 / 03:20".
    int32_t at = cutFromSec + elapsed;
    return kit::format(PositionFormat, at / SecondsPerMinute, at % SecondsPerMinute,
                       int(trackDuration / SecondsPerMinute), int(trackDuration % SecondsPerMinute));
}

std::string stoppedPositionText(int64_t trackDuration) {
    // Minutes aren't wrapped into hours: 3700 s gives "00:00 / 61:40". The casts match the int
    // that %i expects.
    return kit::format(StoppedPositionFormat, int(trackDuration / SecondsPerMinute),
                       int(trackDuration % SecondsPerMinute));
}

std::string pitchText(int shift) {
    return kit::format(PitchFormat, shift);
}

std::optional<std::string> titleText(const std::optional<std::string>& artist,
                                     const std::optional<std::string>& title) {
    if (present(artist) && present(title)) return kit::format(TitleFormat, artist->c_str(), title->c_str());
    if (artist) return *artist;
    if (title) return *title;
    return std::nullopt;
}

}  // namespace tunavo::editor_labels
