// The string-table reader: any bytes give a table (a malformed one keeps what came before the fault) and
// never crash. Each entry read is UTF-8 text, and the table written back in the same text form, with
// quotes, backslashes and line breaks escaped, reads again to the same entries.
#include <map>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "kit/base/Log.h"
#include "kit/foundation/data/JSON.h"
#include "kit/foundation/system/StringTable.h"

namespace {

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            default:
                out += c;
        }
    }
    return out + "\"";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tunavo::fuzz::setUp();
    kit::LogCapture quiet;
    const kit::StringTable table = kit::StringTable::parse(tunavo::fuzz::bytes(data, size), "fuzz.strings");

    kit::Dictionary asValues;
    std::string written;
    for (const auto& [key, value] : table.entries()) {
        asValues[key] = kit::Value(value);
        written += quoted(key) + " = " + quoted(value) + ";\n";
    }
    // The JSON writer refuses text that is not UTF-8.
    tunavo::fuzz::require(kit::JSON::write(kit::Value(asValues)).has_value(), "a table's entries are UTF-8");
    const kit::StringTable again =
        kit::StringTable::parse(kit::Data(written.begin(), written.end()), "again");
    tunavo::fuzz::require(again.entries() == table.entries(), "a table written back reads the same");
    return 0;
}
