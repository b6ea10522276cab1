// A string table in the platform's text form ("key" = "value"; pairs, with comments and escapes), as the
// bundle's Localizable.strings files hold them. Parsed once by the bundle that owns it and then read-only,
// so any thread may read it. A malformed file keeps the entries read before the fault and logs where it is.
// Bytes that are not UTF-8 are repaired to U+FFFD on reading, so every entry is UTF-8 text.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "kit/foundation/data/Value.h"

namespace kit {

class StringTable {
public:
    // Text in UTF-8 (with or without a byte-order mark) or UTF-16 with a byte-order mark (either order).
    // `source` names the file in the log line of a malformed table.
    static StringTable parse(const Data& bytes, const std::string& source);

    std::optional<std::string> lookup(const std::string& key) const;
    const std::map<std::string, std::string>& entries() const { return m_entries; }

private:
    std::map<std::string, std::string> m_entries;
};

}  // namespace kit
