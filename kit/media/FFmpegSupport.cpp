#include "kit/media/FFmpegSupport.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
}

namespace kit::ffmpeg {

void quietLog() {
    av_log_set_level(AV_LOG_ERROR);
}

std::string errorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(code, text, sizeof text);
    return text;
}

void InputCloser::operator()(AVFormatContext* context) const {
    avformat_close_input(&context);
}

}  // namespace kit::ffmpeg
