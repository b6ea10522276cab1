// The reader of Base64 text in lines (a shared sound's upload): any bytes either decode or are refused;
// what decoded encodes back into lines that decode to the same bytes.
#include "fuzz/FuzzSupport.h"
#include "kit/base/Log.h"
#include "kit/crypto/Base64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tunavo::fuzz::setUp();
    kit::LogCapture quiet;
    auto decoded = kit::crypto::Base64::decodeLines(tunavo::fuzz::text(data, size));
    if (!decoded) return 0;
    const std::string lines = kit::crypto::Base64::encodeInLines(*decoded);
    auto again = kit::crypto::Base64::decodeLines(lines);
    tunavo::fuzz::require(again.has_value() && *again == *decoded, "Base64 lines survive a round trip");
    return 0;
}
