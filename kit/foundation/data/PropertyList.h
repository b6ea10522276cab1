// Property lists through libplist: bytes in the binary or XML form (detected) to a Value and back. Read
// errors (truncated, malformed, unsupported kinds) come back as kit::Error, never a crash. Dates keep
// microseconds in the binary form and whole seconds in the XML form.
#pragma once

#include "kit/base/Error.h"
#include "kit/foundation/data/Value.h"

namespace kit {

class PropertyList {
public:
    enum class Format { Binary, Xml };
    static ErrorOr<Value> read(const Data& bytes);
    static ErrorOr<Value> readFile(const std::string& path);
    // Objects cannot be written (an error names the key path); everything else can.
    static ErrorOr<Data> write(const Value& value, Format format = Format::Binary);
};

}  // namespace kit
