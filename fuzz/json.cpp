// The JSON reader: any bytes either read as JSON or are refused; whatever was read writes back to text
// that reads again to the same text. The first byte chooses whether fragments are allowed at the top.
#include "kit/foundation/data/JSON.h"
#include "fuzz/FuzzSupport.h"
#include "kit/base/Log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tunavo::fuzz::setUp();
    if (size == 0) return 0;
    kit::LogCapture quiet;
    const bool allowFragments = (data[0] & 1) != 0;
    auto value = kit::JSON::parse(tunavo::fuzz::bytes(data + 1, size - 1), allowFragments);
    if (!value) return 0;
    auto written = kit::JSON::write(*value);
    tunavo::fuzz::require(written.has_value(), "JSON read writes back");
    auto again = kit::JSON::parse(*written, true);
    tunavo::fuzz::require(again.has_value(), "written JSON reads again");
    auto rewritten = kit::JSON::write(*again);
    tunavo::fuzz::require(rewritten.has_value() && *rewritten == *written, "JSON survives a round trip");
    return 0;
}
