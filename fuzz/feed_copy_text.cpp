// The check a fetched feed copy passes before it replaces data.xml: after the first byte, the bytes are
// the fetched body, handed to the check in pieces whose sizes the first byte chooses (from one byte up,
// varying), as the fetch hands it the file's pieces. Wherever the pieces are cut, the check agrees with a
// check of the whole body at once: well-formed UTF-8 holding no NUL byte.
#include <algorithm>
#include <string>

#include "app/Catalogue/Feed/FeedTextCheck.h"
#include "fuzz/FuzzSupport.h"
#include "kit/foundation/data/Utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tunavo::fuzz::setUp();
    if (size == 0) return 0;
    const size_t step = 1 + data[0] % 8;
    const std::string body = tunavo::fuzz::text(data + 1, size - 1);
    tunavo::FeedTextCheck check;
    bool everyPieceTaken = true;
    for (size_t at = 0, piece = 0; at < body.size(); ++piece) {
        const size_t length = std::min(body.size() - at, step + piece % 3);
        everyPieceTaken = check.add(body.data() + at, length) && everyPieceTaken;
        at += length;
    }
    const bool feedText = kit::isValidUtf8(body) && body.find('\0') == std::string::npos;
    tunavo::fuzz::require(check.finish() == feedText, "the check in pieces differs from the whole text's");
    tunavo::fuzz::require(everyPieceTaken || !feedText, "a piece of feed text was refused");
    return 0;
}
