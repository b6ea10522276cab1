// A page of the wall as the server sends it: byte 0 bit 0 says whether the rest is a ".data" page (zip,
// Base64, AES-128-ECB under a fixed key) or plain JSON. A page document is read only when it is a JSON
// object; its files are addresses; a wall info converts, prepares its banner groups (each a non-empty
// group of banners) and archives to plain values that convert back to an equal wall info.
#include "app/Lumora/LMLumoraInfo.h"
#include "app/Lumora/LMPageDownloadOperation.h"
#include "app/Lumora/LMPageSources.h"
#include "fuzz/FuzzSupport.h"
#include "kit/base/Log.h"
#include "kit/foundation/data/KeyedArchiver.h"
#include "kit/foundation/data/KeyedUnarchiver.h"

namespace {

constexpr const char* Key = "fuzz-wall-key-16";

void checkWallInfo(const kit::Value& document) {
    auto info = tunavo::LMLumoraInfo::infoIn(tunavo::LMLumoraInfo::lumoraInfoFromSource(document));
    tunavo::fuzz::require(info != nullptr, "a JSON object converts to a wall info");
    for (const auto& group : info->prepareBanners()) {
        tunavo::fuzz::require(!group.empty(), "a banner group is never empty");
        for (const auto& banner : group) (void)banner->actualImageURLString();
    }
    const kit::Value plain = tunavo::LMDataObject::plainValue(kit::Value(info));
    auto archived = kit::KeyedArchiver::archivedData(plain);
    tunavo::fuzz::require(archived.has_value(), "a wall info archives");
    auto read = kit::KeyedUnarchiver::unarchive(*archived);
    tunavo::fuzz::require(read.has_value(), "an archived wall info reads back");
    auto again = tunavo::LMLumoraInfo::infoIn(tunavo::LMLumoraInfo::lumoraInfoFromSource(*read));
    tunavo::fuzz::require(again != nullptr && again->isEqual(*info), "a wall info survives its archive");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tunavo::fuzz::setUp();
    if (size == 0) return 0;
    kit::LogCapture quiet;
    const bool isDataPage = (data[0] & 1) != 0;
    auto document = tunavo::LMPageDownloadOperation::pageDocumentFromBody(
        tunavo::fuzz::bytes(data + 1, size - 1), isDataPage, std::string(Key));
    if (!document) {
        tunavo::fuzz::require(document.error().code == -1017, "a refused page is a content error");
        return 0;
    }
    tunavo::fuzz::require(document->type() == kit::Value::Type::Map, "a page document is a JSON object");
    auto sources = tunavo::LMPageSources::create(*document);
    for (const auto& url : tunavo::LMPageDownloadOperation::dependencyURLs(sources->files(), "Fuzz"))
        tunavo::fuzz::require(url.scheme().has_value() && url.host().has_value(),
                              "a page's files are addresses");
    checkWallInfo(*document);
    return 0;
}
