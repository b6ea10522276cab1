// Small helpers shared by the FFmpeg decoder and encoder: keeping FFmpeg's own log quiet, turning its
// error codes into text for error descriptions, and closing an opened input.
#pragma once

#include <string>

struct AVFormatContext;

namespace kit::ffmpeg {

// FFmpeg's own chatter (warnings, encoder statistics) stays out of the application's log.
void quietLog();
std::string errorText(int code);

// Closes an input opened with avformat_open_input: the deleter of a std::unique_ptr that owns one.
struct InputCloser {
    void operator()(AVFormatContext* context) const;
};

}  // namespace kit::ffmpeg
