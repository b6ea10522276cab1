// The catalogue feed: the bytes are the feed as the content server would send it, read by the feed reader
// into a fresh store exactly as at launch (on its worker thread, the main loop pumped until the read ends).
// Whatever the feed held, the filled store archives and reads back.
#include <memory>
#include <string>

#include "app/Catalogue/Feed/ListsParser.h"
#include "app/Catalogue/ListsBase.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/StoreRoundTrip.h"
#include "kit/base/Log.h"
#include "kit/foundation/loop/RunLoop.h"
#include "kit/foundation/system/InputStream.h"

namespace {

constexpr double ReadSeconds = 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tunavo::fuzz::setUp();
    kit::LogCapture quiet;
    auto store = tunavo::ListsBase::create();
    auto reader = tunavo::ListsParser::create();
    reader->setBase(store);
    const kit::Data feed = tunavo::fuzz::bytes(data, size);
    reader->setStreamCreator([feed] { return kit::InputStream::withData(feed); });
    reader->parse();
    tunavo::fuzz::require(kit::RunLoop::main().runUntil([&] { return !reader->isParsing(); }, ReadSeconds),
                          "the feed's read ends");
    tunavo::fuzz::requireStoreRoundTrip(*store);
    return 0;
}
