// The sound downloader's judgement of an answer's first bytes: any bytes are either taken as the start of a
// sound file or refused with a reason, never a crash, and only the first bytes the downloader hands over
// count (the verdict on a longer body is the verdict on its first SoundCheckBytes).
#include <string>
#include <string_view>

#include "app/Browsing/SoundDownloader.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tunavo::fuzz::setUp();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const auto verdict = tunavo::SoundDownloader::soundStartRefusal(bytes);
    const auto onFirst = tunavo::SoundDownloader::soundStartRefusal(
        std::string_view(bytes).substr(0, tunavo::SoundDownloader::SoundCheckBytes));
    tunavo::fuzz::require(verdict.has_value() == onFirst.has_value(), "only the first bytes are judged");
    tunavo::fuzz::require(!verdict || !verdict->empty(), "a refusal says why");
    tunavo::fuzz::require(!bytes.empty() || verdict.has_value(), "an empty body is refused");
    return 0;
}
