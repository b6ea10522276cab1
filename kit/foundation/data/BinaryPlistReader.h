// Reads the binary property-list form ("bplist00") in place: opening checks every object reachable from the
// root once, and afterwards each object is read straight from the bytes when asked for, with no tree in
// between. Internal to the data folder: the keyed unarchiver reads its archive through it.
//
// What it accepts and how it reads it is exactly what PlistTree::parse gives for the same bytes (libplist 2.2
// behind the data folder's guards): the same objects are refused (offsets and contents outside the objects'
// area, unknown markers, keys that are not strings, empty UTF-16 strings, strings holding a NUL, nesting
// deeper than PlistTree::MaxDepth, containers that contain themselves, shared containers that expand without
// bound), and the same values come out (UTF-16 text decoded by the same rule for surrogates, text repaired
// to UTF-8 by `repairedUtf8`, a dictionary's first entry found for a key). The reader does not own the bytes:
// they must outlive it. No shared state: any thread, one reader per thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/base/Error.h"
#include "kit/foundation/data/Value.h"

namespace kit::bplist {

enum class Kind : uint8_t { Boolean, Integer, Real, Date, Bytes, Text, Uid, Array, Dictionary };

class Reader {
public:
    // Object numbers index the object table; NoObject stands for an absent one.
    using Ref = uint64_t;
    static constexpr Ref NoObject = ~uint64_t{0};

    // Checks the trailer and every object reachable from the root; errors are PlistTree's read errors.
    static ErrorOr<Reader> open(const uint8_t* bytes, size_t size);
    static ErrorOr<Reader> open(const Data& bytes) { return open(bytes.data(), bytes.size()); }

    Ref root() const { return m_root; }
    Kind kind(Ref object) const;

    // Containers: the items of an array (or set), the pairs of a dictionary.
    uint64_t count(Ref container) const;
    Ref item(Ref array, uint64_t index) const;
    Ref keyAt(Ref dictionary, uint64_t index) const;
    Ref valueAt(Ref dictionary, uint64_t index) const;
    // The value of the first entry whose key is exactly `key` (as rawText gives it); NoObject when none, or
    // when the object is not a dictionary.
    Ref find(Ref dictionary, std::string_view key) const;

    // Leaves; each is only asked of an object of its kind.
    bool boolean(Ref object) const;
    uint64_t integer(Ref object) const;  // the two's-complement bits of a signed integer
    double real(Ref object) const;
    double dateSeconds(Ref object) const;
    std::string_view bytes(Ref object) const;
    // A text as stored: ASCII bytes unchanged, UTF-16 decoded (unpaired surrogates dropped).
    std::string rawText(Ref object) const;
    // The text repaired to UTF-8.
    std::string text(Ref object) const { return repairedText(rawText(object)); }
    uint64_t uid(Ref object) const;

    // The reference a UID holds; also accepts the XML form's spelling of a UID, {"CF$UID": integer}.
    std::optional<uint64_t> uidOf(Ref object) const;
    // The text of a text object, repaired; empty for anything else.
    std::optional<std::string> textOf(Ref object) const;
    // Leaves as Values, as PlistTree::scalarValue gives them: empty for containers, UIDs and dates that
    // cannot be stored again.
    std::optional<Value> scalarValue(Ref object) const;

    // The graph below an object rendered exactly (kinds, raw texts, bit patterns, every entry in order),
    // shared objects written out at each place: PlistTree::describe renders libplist's tree the same way,
    // so the two readers can be compared.
    std::string describe(Ref object) const;

private:
    struct Header {
        uint8_t type = 0;       // the marker's high four bits
        uint64_t length = 0;    // items, pairs, characters or bytes
        uint64_t contents = 0;  // where they begin
    };

    Reader(const uint8_t* bytes, size_t size) : m_bytes(bytes), m_size(size) {}
    static std::string repairedText(std::string text);
    ErrorOr<void> readTrailer();
    ErrorOr<void> walkFromRoot();
    ErrorOr<void> checkObject(Ref object) const;
    uint64_t offsetOf(Ref object) const;
    uint64_t read(uint64_t position, size_t size) const;
    Header header(Ref object) const;
    Ref reference(uint64_t position, uint64_t index) const {
        return read(position + index * m_refSize, m_refSize);
    }
    bool textEquals(Ref object, std::string_view key) const;
    void describeInto(Ref object, std::string& out) const;

    const uint8_t* m_bytes = nullptr;
    size_t m_size = 0;
    uint8_t m_offsetSize = 0;
    uint8_t m_refSize = 0;
    uint64_t m_objectCount = 0;
    Ref m_root = 0;
    uint64_t m_tableOffset = 0;  // the objects lie between the header and the offset table
};

}  // namespace kit::bplist
