// The wall's ".data" archives: any bytes either yield the last entry of a zip archive, never more than the
// cap, or are refused with the content error; no entry name ever reaches the file system.
#include "app/Lumora/LMZipArchive.h"
#include "fuzz/FuzzSupport.h"
#include "kit/base/Log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tunavo::fuzz::setUp();
    kit::LogCapture quiet;
    auto entry = tunavo::LMZipArchive::lastEntryData(tunavo::fuzz::bytes(data, size));
    if (entry) {
        tunavo::fuzz::require(entry->size() <= tunavo::LMZipArchive::MaximumEntrySize,
                              "an entry stays under the cap");
    } else {
        tunavo::fuzz::require(entry.error().code == -1017, "a refused archive is a content error");
    }
    return 0;
}
