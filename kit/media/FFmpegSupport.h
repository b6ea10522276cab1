// Small helpers shared by the FFmpeg decoder and encoder: keeping FFmpeg's own log quiet, turning its
// error codes into text for error descriptions, and closing an opened input.
#pragma once

#include <string>

struct AVFormatContext;

namespace kit::ffmpeg {

// FFmpeg's own log (its errors, warnings, encoder statistics) is silent: every failure the kit sees is
// already an Error with FFmpeg's reason in it, and a tool's answer is its own line. A developer asks for
// FFmpeg's lines, on stderr, with TUNAVO_FFMPEG_LOG set to a level: error, warning, info, verbose or debug.
inline constexpr const char* kLogVariable = "TUNAVO_FFMPEG_LOG";
void quietLog();
std::string errorText(int code);

// Closes an input opened with avformat_open_input: the deleter of a std::unique_ptr that owns one.
struct InputCloser {
    void operator()(AVFormatContext* context) const;
};

}  // namespace kit::ffmpeg
