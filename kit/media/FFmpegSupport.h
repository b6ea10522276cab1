// Small helpers shared by the FFmpeg decoder and encoder: keeping FFmpeg's own log quiet and turning its
// error codes into text for error descriptions.
#pragma once

#include <string>

namespace kit::ffmpeg {

// FFmpeg's own chatter (warnings, encoder statistics) stays out of the application's log.
void quietLog();
std::string errorText(int code);

}  // namespace kit::ffmpeg
