// The judgement of a sound file's first bytes (the downloader's, before it writes any byte): any bytes are
// either taken as the start of a sound file or refused with a reason, never a crash, and only the first
// bytes it is handed count (the verdict on a longer body is the verdict on its first StartCheckBytes).
#include <string>
#include <string_view>

#include "fuzz/FuzzSupport.h"
#include "kit/media/AudioFileDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tunavo::fuzz::setUp();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const auto verdict = kit::AudioFileDecoder::startRefusal(bytes);
    const auto onFirst = kit::AudioFileDecoder::startRefusal(
        std::string_view(bytes).substr(0, kit::AudioFileDecoder::StartCheckBytes));
    tunavo::fuzz::require(verdict.has_value() == onFirst.has_value(), "only the first bytes are judged");
    tunavo::fuzz::require(!verdict || !verdict->empty(), "a refusal says why");
    tunavo::fuzz::require(!bytes.empty() || verdict.has_value(), "an empty body is refused");
    return 0;
}
