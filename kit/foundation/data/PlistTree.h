// Owner of one libplist node tree, and the conversions between libplist nodes and Values. Internal to the
// data folder: PropertyList, UserDefaults and the keyed archive use it; nothing else should see libplist
// (UID nodes in particular exist only for the keyed archive). Parsing guards libplist against hostile
// input (nesting too deep, shared containers that would expand without bound, strings holding a NUL, on
// which libplist 2.2 aborts the process) before handing it the bytes. Strings and keys that are not UTF-8
// are repaired on reading (each bad byte becomes U+FFFD), so everything read can be written back.
// No shared state: any thread.
#pragma once

#include <plist/plist.h>

#include <optional>
#include <string>
#include <vector>

#include "kit/base/Error.h"
#include "kit/foundation/data/PropertyList.h"
#include "kit/foundation/data/Utf8.h"
#include "kit/foundation/data/Value.h"

namespace kit {

class PlistTree {
public:
    // Containers nested deeper than this are refused on reading and on writing.
    static constexpr int MaxDepth = 256;

    PlistTree() = default;
    explicit PlistTree(plist_t node) : m_node(node) {}
    ~PlistTree();
    PlistTree(PlistTree&& other) noexcept : m_node(other.release()) {}
    PlistTree& operator=(PlistTree&& other) noexcept;
    PlistTree(const PlistTree&) = delete;
    PlistTree& operator=(const PlistTree&) = delete;

    plist_t get() const { return m_node; }
    plist_t release();

    // Binary or XML, detected from the bytes.
    static ErrorOr<PlistTree> parse(const Data& bytes);
    // True when the bytes start as the binary form does (what parse reads as binary).
    static bool isBinary(const Data& bytes);
    ErrorOr<Data> serialise(PropertyList::Format format) const;

    // The whole tree as a Value; UID nodes and keys are errors (they belong to the keyed archive).
    static ErrorOr<Value> toValue(plist_t node);
    // A Value as a tree; objects, strings that are not UTF-8 or hold a NUL, and dates outside the years
    // 1 to 9999 are errors naming the key path.
    static ErrorOr<PlistTree> fromValue(const Value& value);

    // Leaf nodes only (boolean, integer, real, string, data, date); empty for containers, UIDs and keys.
    static std::optional<Value> scalarValue(plist_t node);
    // A scalar Value (boolean, integer, real, string, data, date) as a node; containers, null and objects
    // are errors.
    static ErrorOr<PlistTree> fromScalar(const Value& value);

    // A date node holding exactly `sinceReferenceDate` seconds, and the seconds a date node holds. libplist
    // 2.2's own date accessors take and give 32-bit seconds and truncated microseconds, which cannot carry
    // the binary form's double unchanged, so the double goes in and out through libplist's binary form.
    static ErrorOr<PlistTree> newDate(double sinceReferenceDate);
    static std::optional<double> dateSecondsOf(plist_t node);
    // Dates from 0001-01-01 up to the end of 9999 read and write in both forms: the XML form spells the
    // year with four digits at most.
    static bool isStorableDate(double sinceReferenceDate);

    // The items of an array node in order (empty for anything else), read in one pass: libplist 2.2 finds
    // an item by index by walking the array from its start.
    static std::vector<plist_t> arrayItems(plist_t node);
    // The node's string value when it is a string node, repaired to UTF-8.
    static std::optional<std::string> stringOf(plist_t node);
    // The reference a UID node holds; also accepts the XML spelling of a UID, {"CF$UID": n}.
    static std::optional<uint64_t> uidOf(plist_t node);

    // The tree rendered exactly (kinds, raw texts, bit patterns, every entry in order), as
    // bplist::Reader::describe renders the same graph read in place, so the two readers can be compared.
    static std::string describe(plist_t node);

    // Where an item sits below `path` in an error message: "a.b" for key b, "a.0" for the first item.
    static std::string childPath(const std::string& path, const std::string& key) {
        return path.empty() ? key : path + "." + key;
    }

    // The domain and codes of property-list errors, as the platform reports them.
    static constexpr const char* ErrorDomain = "NSCocoaErrorDomain";
    static constexpr int64_t ReadCorruptError = 3840;
    static constexpr int64_t WriteInvalidError = 3852;

private:
    plist_t m_node = nullptr;
};

// The errors every reader and writer of the data folder returns, worded alike (ErrorDomain, with
// ReadCorruptError or WriteInvalidError): "The property list cannot be read: <why>" and "The property list
// cannot be written: <why>".
namespace plist_errors {
std::unexpected<Error> readError(const std::string& why);
std::unexpected<Error> writeError(const std::string& why);
}  // namespace plist_errors

}  // namespace kit
