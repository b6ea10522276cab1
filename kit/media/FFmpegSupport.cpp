/*
 * Sets FFmpeg's log level from an environment variable, turns its error codes into strings and
 * closes input contexts for their owning pointers.
 */
#include "kit/media/FFmpegSupport.h"

#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
}

namespace kit::ffmpeg {

namespace {

// The level TUNAVO_FFMPEG_LOG asks for ("error", "warning", "info", "verbose", "debug"); quiet otherwise.
int askedLevel() {
    const char* asked = std::getenv(kLogVariable);
    if (!asked) return AV_LOG_QUIET;
    struct Level {
        const char* name;
        int level;
    };
    static constexpr Level kLevels[] = {{"error", AV_LOG_ERROR},
                                        {"warning", AV_LOG_WARNING},
                                        {"info", AV_LOG_INFO},
                                        {"verbose", AV_LOG_VERBOSE},
                                        {"debug", AV_LOG_DEBUG}};
    // The match is exact and case-sensitive, so "Error" or an empty value falls through to quiet.
    for (const auto& level : kLevels)
        if (std::strcmp(asked, level.name) == 0) return level.level;
    return AV_LOG_QUIET;
}

}  // namespace

void quietLog() {
    // Initialised once, so the variable is read at the first call only; later calls set that same
    // level again.
    static const int level = askedLevel();
    av_log_set_level(level);
}

std::string errorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(code, text, sizeof text);
    return text;
}

void InputCloser::operator()(AVFormatContext* context) const {
    // The call nulls the pointer it is given, here just this function's own copy.
    avformat_close_input(&context);
}

}  // namespace kit::ffmpeg
