// Property lists and the user defaults read from them: any bytes either read as a property list or are
// refused; whatever was read writes back, in both forms, to bytes that read again to the same value.
// A dictionary also stands as a defaults suite's file: each value it holds reads back from the suite and
// can be set again. The binary form's two readers (libplist's tree behind the guards, and the in-place
// reader of the keyed archive) refuse the same bytes and read the same graph.
#include <cstdio>
#include <optional>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "kit/base/Log.h"
#include "kit/foundation/data/BinaryPlistReader.h"
#include "kit/foundation/data/PlistTree.h"
#include "kit/foundation/data/PropertyList.h"
#include "kit/foundation/data/UserDefaults.h"
#include "kit/foundation/system/FileManager.h"
#include "kit/foundation/system/Sandbox.h"

namespace {

using kit::PropertyList;

constexpr const char* SuiteName = "fuzz.suite";
constexpr size_t MostKeysSetAgain = 4;  // each set writes the suite's file

// Writes the value, reads the bytes back and writes again: the two writes must be the same bytes (the
// bytes, not the values, are compared, so a NaN still matches itself).
void requireRoundTrip(const kit::Value& value, PropertyList::Format format) {
    auto first = PropertyList::write(value, format);
    tunavo::fuzz::require(first.has_value(), "a property list read writes back");
    auto again = PropertyList::read(*first);
    tunavo::fuzz::require(again.has_value(), "a written property list reads again");
    auto second = PropertyList::write(*again, format);
    tunavo::fuzz::require(second.has_value() && *second == *first, "a property list survives a round trip");
}

std::optional<kit::Data> encoded(const kit::Value& value) {
    auto written = PropertyList::write(value, PropertyList::Format::Binary);
    return written ? std::optional<kit::Data>(*written) : std::nullopt;
}

void requireReadersAgree(const kit::Data& bytes) {
    if (bytes.empty() || !kit::PlistTree::isBinary(bytes)) return;
    auto tree = kit::PlistTree::parse(bytes);
    auto reader = kit::bplist::Reader::open(bytes);
    tunavo::fuzz::require(tree.has_value() == reader.has_value(),
                          "both binary readers refuse the same bytes");
    if (!tree) return;
    tunavo::fuzz::require(kit::PlistTree::describe(tree->get()) == reader->describe(reader->root()),
                          "both binary readers read the same graph");
}

void checkDefaultsSuite(const kit::Data& bytes, const kit::Dictionary& contents) {
    const std::string path =
        kit::Sandbox::join(kit::Sandbox::preferencesPath(), std::string(SuiteName) + ".plist");
    std::FILE* file = std::fopen(path.c_str(), "wb");
    tunavo::fuzz::require(file != nullptr, "the suite's file can be made");
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    tunavo::fuzz::require(std::fclose(file) == 0 && written, "the suite's file is written");

    kit::UserDefaults::resetForTesting();
    kit::UserDefaults suite(SuiteName);
    size_t setAgain = 0;
    for (const auto& [key, value] : contents) {
        const kit::Value read = suite.objectForKey(key);
        tunavo::fuzz::require(encoded(read) == encoded(value), "the suite reads each value of its file");
        if (setAgain++ < MostKeysSetAgain) {
            tunavo::fuzz::require(suite.setObject(read, key).has_value(),
                                  "a value read from the suite can be set");
        }
    }
    kit::UserDefaults::resetForTesting();
    (void)kit::FileManager::removeItem(path);
    (void)kit::FileManager::removeItem(path + ".unreadable");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tunavo::fuzz::setUp();
    kit::LogCapture quiet;
    const kit::Data bytes = tunavo::fuzz::bytes(data, size);
    requireReadersAgree(bytes);
    auto value = PropertyList::read(bytes);
    if (!value) return 0;
    requireRoundTrip(*value, PropertyList::Format::Binary);
    requireRoundTrip(*value, PropertyList::Format::Xml);
    if (const kit::Dictionary* contents = value->dictionary()) checkDefaultsSuite(bytes, *contents);
    return 0;
}
