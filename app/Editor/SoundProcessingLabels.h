// The editor's label texts: the trim borders, the trim length, the elapsed time and position during
// preview, the pitch and the title. Integers are truncated, as the screen shows them. Fractions are taken
// as given; the editor keeps them within 0..1 before calling. Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tunavo::editor_labels {

// A fraction within 0..1: NaN and anything below 0 count as 0, anything above 1 as 1.
float clampFraction(float fraction);

// Seconds of the source at a fraction of it, nudged up by 0.00001 so that 65.43 stays 65.43 in float.
float borderSeconds(float fraction, int64_t totalDuration);
// "%01i:%02i:%02i": minutes, seconds, hundredths of the border's time (65.43 s gives "1:05:43").
std::string borderText(float fraction, int64_t totalDuration);
// "00:%02i": whole seconds between the two borders, modulo 60 (12.7 s gives "00:12").
std::string trimLengthText(float leftFraction, float rightFraction, int64_t totalDuration);
// Whole seconds played of the trim at a fraction of it.
int32_t elapsedSeconds(int32_t croppedTime, float fraction);
// "%02i:%02i": minutes and seconds played.
std::string elapsedText(int32_t elapsed);
// "%02i:%02i / %02i:%02i": the position in the source and its length.
std::string positionText(int32_t cutFromSec, int32_t elapsed, int64_t trackDuration);
// "00:00 / %02i:%02i": the source's length while stopped.
std::string stoppedPositionText(int64_t trackDuration);
// "%i".
std::string pitchText(int shift);
// "artist - title" when both are there and not empty; otherwise the artist, else the title; empty when
// neither is given (the label then keeps its text).
std::optional<std::string> titleText(const std::optional<std::string>& artist,
                                     const std::optional<std::string>& title);

}  // namespace tunavo::editor_labels
