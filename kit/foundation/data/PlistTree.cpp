/*
 * Converts between property-list bytes, libplist node trees and kit Values, in both directions. On
 * reading, parse checks the raw bytes first (a graph walk for the binary form, a tag scan for
 * XML), then lets libplist build the tree, which toValue turns into Values by recursion. On
 * writing, fromValue builds a tree from a Value and serialise turns it into bytes. Dates go in and
 * out through libplist's binary form, so that their double is kept bit for bit. A PlistTree owns
 * its root node, while the nodes that the list and dictionary helpers hand out are borrowed from
 * that tree and end with it.
 */
#include "kit/foundation/data/PlistTree.h"

#include <array>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

#include "kit/base/Log.h"
#include "kit/foundation/data/BinaryPlistWriter.h"

namespace kit {

namespace {

// Fixed by the binary format: the trailer fills the last 32 bytes and the eight-byte "bplist00"
// header comes first, so no object can have an offset below 8.
constexpr size_t BinaryTrailerSize = 32;
constexpr size_t BinaryHeaderSize = 8;
// Seconds from 2001-01-01 to 0001-01-01 and to 10000-01-01 (UTC): the XML form's dates have a year of at
// most four digits.
constexpr double OldestPlistDate = -63113904000.0;
// Exclusive bound: half a second before it is still a date in the year 9999, while the value
// itself is already refused.
constexpr double EndOfPlistDates = 252423993600.0;
constexpr uint8_t BinaryDateMarker = 0x33;  // a date: an eight-byte big-endian double follows

using plist_errors::readError;

// A write error that names where in the tree it stands.
std::unexpected<Error> writeErrorAt(const std::string& path, const std::string& why) {
    // An empty path stands for the root throughout the conversions, so messages never end in an
    // empty pair of quotes.
    const std::string where = path.empty() ? "the root" : "\"" + path + "\"";
    return plist_errors::writeError(why + " at " + where);
}

// Reads size bytes, most significant first: 01 02 gives 0x0102, which is 258. The caller must have
// checked that size bytes are readable at p; size must not exceed 8, or the leading bytes are
// shifted out.
uint64_t readBigEndian(const uint8_t* p, size_t size) {
    uint64_t value = 0;
    for (size_t i = 0; i < size; ++i) value = (value << 8) | p[i];
    return value;
}

// Walks a binary property list's object graph from its root the way libplist will, and refuses what
// libplist 2.2 would mishandle: nesting that overflows its recursive parser, and containers shared so
// often that copying them into a tree (which libplist does) would grow without bound. Structural damage
// that libplist reports on its own (bad leaves, bad offsets of leaves) is left to it.
class BinaryPlistGuard {
public:
    // Keeps a reference, not a copy, so the bytes must outlive the guard; parse uses it as a
    // temporary within one expression.
    explicit BinaryPlistGuard(const Data& bytes) : m_bytes(bytes) {}

    // The trailer has to be read first, because the walk depends on the sizes, counts and table
    // pointer it sets. The size test comes before both: with fewer than 40 bytes, the trailer's
    // position would fall before the data or overlap the header.
    ErrorOr<void> check() {
        if (m_bytes.size() < BinaryHeaderSize + BinaryTrailerSize)
            return readError("binary data is truncated");
        KIT_TRY_VOID(readTrailer());
        return walkFromRoot();
    }

private:
    // One object on the path from the root to the current position. The explicit stack of frames
    // replaces recursion, so deep input cannot exhaust the call stack here.
    struct Frame {
        uint64_t object;
        std::vector<uint64_t> children;
        // Index of the next child to visit, so the walk resumes where it left off when a child is
        // finished.
        size_t next = 0;
        // Height of the tallest finished child, 0 while there is none. The object's own height is
        // one more, so a leaf has height 1.
        uint64_t height = 0;
        // Number of nodes this object becomes once every shared reference is copied out, itself
        // included. An array that refers twice to the same leaf counts 1 + 1 + 1 = 3.
        uint64_t expanded = 1;
    };
    // InProgress marks the objects that are on the stack now, which is what reveals a cycle. Done
    // means that the height and expansion are final and can be reused without walking the object
    // again.
    enum State : uint8_t { Unvisited, InProgress, Done };
    static constexpr uint8_t AsciiString = 0x5;
    static constexpr uint8_t Utf16String = 0x6;

    // Reads the trailer's fields at fixed places: byte 6 the width of an offset, byte 7 the width
    // of a reference, then three eight-byte numbers for the object count, the root's index and the
    // offset table's position.
    ErrorOr<void> readTrailer() {
        const uint8_t* t = m_bytes.data() + m_bytes.size() - BinaryTrailerSize;
        m_offsetSize = t[6];
        m_refSize = t[7];
        m_objectCount = readBigEndian(t + 8, 8);
        m_root = readBigEndian(t + 16, 8);
        const uint64_t tableOffset = readBigEndian(t + 24, 8);
        // Objects and the offset table must end before the trailer, so every later bounds check is
        // made against this position.
        m_end = m_bytes.size() - BinaryTrailerSize;
        // The widths are checked before they are used: a zero offset width would divide by zero
        // below, and one above 8 would not fit the 64-bit result of readBigEndian.
        if (m_offsetSize < 1 || m_offsetSize > 8 || m_refSize < 1 || m_refSize > 8) {
            return readError("binary trailer has invalid sizes");
        }
        if (m_objectCount == 0 || m_root >= m_objectCount)
            return readError("binary trailer has no valid root");
        // Dividing the room left, rather than multiplying the count, avoids overflow with a huge
        // count. In a file of 100 bytes m_end is 68; a table at 60 with one-byte offsets then has
        // room for at most 8 objects. This also bounds the vectors that walkFromRoot sizes by the
        // count.
        if (tableOffset < BinaryHeaderSize || tableOffset > m_end ||
            m_objectCount > (m_end - tableOffset) / m_offsetSize) {
            return readError("binary offset table lies outside the data");
        }
        m_table = m_bytes.data() + tableOffset;
        return {};
    }

    // The decoded marker of one object. The marker's high four bits give the kind, the low four
    // the count, or 0xF when the count follows separately.
    struct Object {
        uint8_t kind = 0;
        uint64_t count = 0;     // the length the marker gives (items, characters or bytes)
        uint64_t position = 0;  // where the contents begin
    };

    // The kind, length and contents' position of an object; the length may follow its marker as an
    // integer object.
    ErrorOr<Object> objectAt(uint64_t object) const {
        // The object index must be below m_objectCount; readTrailer has checked that the table has
        // an entry for every such index.
        const uint64_t offset = readBigEndian(m_table + object * m_offsetSize, m_offsetSize);
        if (offset < BinaryHeaderSize || offset >= m_end)
            return readError("object offset lies outside the data");
        const uint8_t marker = m_bytes[offset];
        Object found{static_cast<uint8_t>(marker >> 4), uint64_t{marker & 0xFu}, offset + 1};
        // Example: the bytes 5F 10 14 start an ASCII string. The low half F says that a length
        // follows, 10 is an integer of 2^0 = 1 byte, and 14 makes the count 20; the text begins
        // three bytes after the object's offset.
        if (found.count == 0xF) {
            const uint64_t position = found.position;
            // Only integer markers 0x10 to 0x13 are accepted, that is lengths of 1, 2, 4 or 8
            // bytes, which fit readBigEndian.
            if (position >= m_end || (m_bytes[position] >> 4) != 0x1 || (m_bytes[position] & 0xF) > 3) {
                return readError("a length is malformed");
            }
            const size_t lengthSize = size_t{1} << (m_bytes[position] & 0xF);
            if (position + 1 + lengthSize > m_end) return readError("a length is truncated");
            found.count = readBigEndian(m_bytes.data() + position + 1, lengthSize);
            found.position = position + 1 + lengthSize;
        }
        return found;
    }

    // libplist 2.2 asserts (and so aborts the process) when it hands out a UTF-16 string or key holding
    // U+0000, and cuts an ASCII string short at a NUL byte without a word: both are refused here.
    ErrorOr<void> checkString(uint64_t object) const {
        // The kind is looked at before objectAt is called, because the low half of other markers
        // is not a count; in a date's marker 0x33, for example, it gives a size. Objects that are
        // not strings pass unchecked.
        const uint64_t offset = readBigEndian(m_table + object * m_offsetSize, m_offsetSize);
        if (offset < BinaryHeaderSize || offset >= m_end)
            return readError("object offset lies outside the data");
        const uint8_t kind = m_bytes[offset] >> 4;
        if (kind != AsciiString && kind != Utf16String) return {};
        KIT_TRY(const Object found, objectAt(object));
        // The count of a UTF-16 string is in two-byte units, not bytes, so both the bounds check
        // and the scan step by this unit.
        const uint64_t unit = kind == Utf16String ? 2 : 1;
        if (found.count > (m_end - found.position) / unit) return readError("a string lies outside the data");
        const uint8_t* text = m_bytes.data() + found.position;
        for (uint64_t i = 0; i < found.count; ++i) {
            // In UTF-16 both bytes of a unit must be zero: the letter A is 00 41 and passes, 00 00
            // is refused.
            if (text[i * unit] == 0 && (unit == 1 || text[i * unit + 1] == 0))
                return readError("a string holds a NUL character");
        }
        return {};
    }

    // Lists the objects that a container refers to, and gives an empty list for every other kind,
    // so the walk treats those as leaves.
    ErrorOr<std::vector<uint64_t>> childrenOf(uint64_t object) const {
        const uint64_t offset = readBigEndian(m_table + object * m_offsetSize, m_offsetSize);
        if (offset < BinaryHeaderSize || offset >= m_end)
            return readError("object offset lies outside the data");
        const uint8_t kind = m_bytes[offset] >> 4;
        // These are the format's markers for array (0xA), set (0xC) and dictionary (0xD).
        if (kind != 0xA && kind != 0xC && kind != 0xD) return std::vector<uint64_t>{};
        KIT_TRY(const Object found, objectAt(object));
        const uint64_t count = found.count;
        const uint64_t position = found.position;
        // A dictionary stores all its key references and then all its value references, so it has
        // two per entry. Keys are thereby walked like values and get the same string check.
        const uint64_t references = kind == 0xD ? count * 2 : count;
        // The plain count is tested first because doubling can wrap: a count of 2^63 would make
        // references 0 and pass the second test alone. Once the first test holds, the doubled
        // value cannot overflow. Both tests come before the reserve, so the memory asked for stays
        // in proportion to the file.
        if (count > (m_end - position) / m_refSize || references > (m_end - position) / m_refSize) {
            return readError("container references lie outside the data");
        }
        std::vector<uint64_t> children;
        children.reserve(references);
        for (uint64_t i = 0; i < references; ++i) {
            const uint64_t child = readBigEndian(m_bytes.data() + position + i * m_refSize, m_refSize);
            // Every index that leaves this method is below m_objectCount, which lets the walk
            // index its vectors and the offset table without further checks.
            if (child >= m_objectCount) return readError("container references a missing object");
            children.push_back(child);
        }
        return children;
    }

    // Depth-first walk that visits each object once and reuses its height and expansion when it is
    // referred to again. The work therefore follows the number of references in the file, not the
    // size of the expanded tree.
    ErrorOr<void> walkFromRoot() {
        // Objects reachable from the root; bounded by the file size since every one needs an offset entry.
        std::vector<State> states(m_objectCount, Unvisited);
        std::vector<uint64_t> heights(m_objectCount, 0);
        std::vector<uint64_t> expansions(m_objectCount, 0);
        // Example: for a file of 200 bytes the limit is 4 * 200 + 1024 = 1824 nodes. Arrays that
        // each refer twice to the next grow as 3, 7, 15 and so on, so ten of them over one leaf
        // come to 2047 nodes and are refused.
        const uint64_t expansionLimit = 4 * uint64_t{m_bytes.size()} + 1024;
        std::vector<Frame> stack;
        // Checks an object and puts it on the stack. The depth test counts the frames already
        // there, so a path may hold MaxDepth objects, the root and the final leaf included.
        auto push = [&](uint64_t object) -> ErrorOr<void> {
            if (stack.size() >= static_cast<size_t>(PlistTree::MaxDepth))
                return readError("nesting is too deep");
            KIT_TRY_VOID(checkString(object));
            KIT_TRY(std::vector<uint64_t> children, childrenOf(object));
            states[object] = InProgress;
            stack.push_back(Frame{object, std::move(children)});
            return {};
        };
        KIT_TRY_VOID(push(m_root));
        while (!stack.empty()) {
            Frame& top = stack.back();
            if (top.next == top.children.size()) {
                states[top.object] = Done;
                heights[top.object] = top.height + 1;
                expansions[top.object] = top.expanded;
                stack.pop_back();
                if (!stack.empty()) {
                    Frame& parent = stack.back();
                    parent.height = std::max(parent.height, heights[top.object]);
                    parent.expanded += expansions[top.object];
                    if (parent.expanded > expansionLimit)
                        return readError("shared containers expand too far");
                }
                continue;
            }
            const uint64_t child = top.children[top.next++];
            // An object that is InProgress is the current one or one of its ancestors, so a
            // reference to it closes a loop that could never be expanded.
            if (states[child] == InProgress) return readError("a container contains itself");
            if (states[child] == Done) {
                // A finished subtree may be met again at a deeper place than the first time, so
                // its stored height is added to the present depth. With three frames on the stack
                // and a child of height 2, the path is five levels long.
                if (stack.size() + heights[child] > static_cast<size_t>(PlistTree::MaxDepth)) {
                    return readError("nesting is too deep");
                }
                top.height = std::max(top.height, heights[child]);
                top.expanded += expansions[child];
                // Testing after each addition also keeps the sum from wrapping, since the parts
                // added are themselves within the limit.
                if (top.expanded > expansionLimit) return readError("shared containers expand too far");
                continue;
            }
            // The push may move the frames in memory, so top must not be used after this call; the
            // next round fetches it again.
            KIT_TRY_VOID(push(child));
        }
        return {};
    }

    // Set by readTrailer and only read afterwards, apart from the bytes, which are fixed at
    // construction.
    const Data& m_bytes;
    uint8_t m_offsetSize = 0;
    uint8_t m_refSize = 0;
    uint64_t m_objectCount = 0;
    uint64_t m_root = 0;
    uint64_t m_end = 0;
    const uint8_t* m_table = nullptr;
};

// libplist's XML reader builds nodes iteratively but frees and converts them recursively, so the nesting
// of <array> and <dict> is bounded before it sees the text. Tags inside comments count too; that only
// makes the guard stricter.
ErrorOr<void> checkXmlDepth(const Data& bytes) {
    int depth = 0;
    const size_t size = bytes.size();
    // Compares only when the whole word fits, so a tag cut off at the end of the data is not read
    // past it.
    auto startsWith = [&](size_t at, const char* word) {
        const size_t length = std::strlen(word);
        return at + length <= size && std::memcmp(bytes.data() + at, word, length) == 0;
    };
    for (size_t i = 0; i < size; ++i) {
        if (bytes[i] != '<') continue;
        const bool closing = i + 1 < size && bytes[i + 1] == '/';
        const size_t name = i + (closing ? 2 : 1);
        size_t after = 0;
        if (startsWith(name, "array"))
            after = name + 5;
        else if (startsWith(name, "dict"))
            after = name + 4;
        else
            continue;
        // The name must end here, otherwise a longer one such as "arrays" would be counted as a
        // container. A name that runs up to the end of the data still counts.
        if (after < size && bytes[after] != '>' && bytes[after] != '/' && !std::isspace(bytes[after]))
            continue;
        size_t end = after;
        while (end < size && bytes[end] != '>') ++end;
        // An empty element such as "<dict/>" opens and closes at once, so it must not raise the
        // depth; no closing tag would lower it again.
        const bool selfClosing = end < size && end > after && bytes[end - 1] == '/';
        if (closing) {
            --depth;
        } else if (!selfClosing && ++depth > PlistTree::MaxDepth) {
            return readError("nesting is too deep");
        }
    }
    return {};
}

// Frees a buffer that libplist allocated with malloc on every way out of a scope; a null pointer
// is fine for free. It has no copy handling, so keep it a local variable: two copies would free
// the same buffer.
struct MallocText {
    char* text = nullptr;
    ~MallocText() { std::free(text); }
};

// A dictionary's entries in libplist's order, each key as libplist holds it.
std::vector<std::pair<std::string, plist_t>> dictItems(plist_t node) {
    // The keys are copied into the strings, but the item nodes still belong to the dictionary and
    // must not be freed by the caller.
    std::vector<std::pair<std::string, plist_t>> items;
    plist_dict_iter iter = nullptr;
    plist_dict_new_iter(node, &iter);
    for (;;) {
        MallocText key;
        plist_t item = nullptr;
        plist_dict_next_item(node, iter, &key.text, &item);
        // The iterator signals its end by leaving the outputs null, which is why both are reset in
        // every round.
        if (!item || !key.text) break;
        items.emplace_back(key.text, item);
    }
    std::free(iter);
    return items;
}

// Reads a date node and refuses one that could not be written again, so toValue never yields a
// date that fromValue would reject for its range.
ErrorOr<Date> dateOf(plist_t node, const std::string& path) {
    const std::optional<double> seconds = PlistTree::dateSecondsOf(node);
    if (!seconds)
        return readError("a date cannot be read at " + (path.empty() ? std::string("the root") : path));
    if (!PlistTree::isStorableDate(*seconds)) {
        return readError("a date lies outside the years 1 to 9999 at " +
                         (path.empty() ? std::string("the root") : path));
    }
    return Date::fromReferenceDate(*seconds);
}

// Declared ahead because containers and their items convert each other by mutual recursion; each
// level passes depth + 1 and a longer path for error messages.
ErrorOr<Value> toValueAt(plist_t node, int depth, const std::string& path);

// The first item that fails ends the whole conversion with its error; no partly filled array is
// returned.
ErrorOr<Value> arrayToValue(plist_t node, int depth, const std::string& path) {
    Array items;
    const std::vector<plist_t> nodes = PlistTree::arrayItems(node);
    items.reserve(nodes.size());
    for (size_t i = 0; i < nodes.size(); ++i) {
        KIT_TRY(Value item, toValueAt(nodes[i], depth + 1, PlistTree::childPath(path, std::to_string(i))));
        items.push_back(std::move(item));
    }
    return Value(std::move(items));
}

ErrorOr<Value> dictToValue(plist_t node, int depth, const std::string& path) {
    Dictionary entries;
    for (const auto& [key, item] : dictItems(node)) {
        const std::string name = repairedUtf8(key);
        KIT_TRY(Value converted, toValueAt(item, depth + 1, PlistTree::childPath(path, name)));
        // Repair can make two different keys equal: the single bytes FE and FF both become U+FFFD.
        // The later entry then replaces the earlier one.
        entries.insert_or_assign(name, std::move(converted));
    }
    return Value(std::move(entries));
}

ErrorOr<Value> toValueAt(plist_t node, int depth, const std::string& path) {
    if (!node) return readError("missing node at " + (path.empty() ? std::string("the root") : path));
    if (depth > PlistTree::MaxDepth) return readError("nesting is too deep");
    // Dates are handled before scalarValue, which reports an unusable date merely as no value. The
    // switch below would then call it an unsupported node instead of giving the real reason.
    if (plist_get_node_type(node) == PLIST_DATE) {
        KIT_TRY(const Date date, dateOf(node, path));
        return Value(date);
    }
    if (auto scalar = PlistTree::scalarValue(node)) return *scalar;
    switch (plist_get_node_type(node)) {
        case PLIST_ARRAY:
            return arrayToValue(node, depth, path);
        case PLIST_DICT:
            return dictToValue(node, depth, path);
        case PLIST_UID:
            return readError("a keyed-archive reference stands at " + path);
        default:
            return readError("an unsupported node stands at " + path);
    }
}

// Builds the tree from the top down but attaches each child only when it is complete. If a child
// fails, the PlistTree of each level frees what was built so far.
ErrorOr<PlistTree> fromValueAt(const Value& value, int depth, const std::string& path) {
    if (depth > PlistTree::MaxDepth) return writeErrorAt(path, "nesting is too deep");
    switch (value.type()) {
        case Value::Type::List: {
            PlistTree array(plist_new_array());
            const Array& items = *value.array();
            for (size_t i = 0; i < items.size(); ++i) {
                KIT_TRY(PlistTree item,
                        fromValueAt(items[i], depth + 1, PlistTree::childPath(path, std::to_string(i))));
                // The array takes over the node, so it is released from its wrapper here;
                // otherwise both would free it. The dictionary case below does the same.
                plist_array_append_item(array.get(), item.release());
            }
            return array;
        }
        case Value::Type::Map: {
            PlistTree dict(plist_new_dict());
            for (const auto& [key, item] : *value.dictionary()) {
                const std::string itemPath = PlistTree::childPath(path, key);
                // The key is passed on as a C string, so a NUL inside it would shorten it and
                // might make it collide with another key. isValidUtf8 accepts NUL, hence the
                // separate test.
                if (key.find('\0') != std::string::npos || !isValidUtf8(key)) {
                    return writeErrorAt(itemPath, "a key is not valid text");
                }
                KIT_TRY(PlistTree node, fromValueAt(item, depth + 1, itemPath));
                plist_dict_set_item(dict.get(), key.c_str(), node.release());
            }
            return dict;
        }
        // A null or an object anywhere in the tree fails the whole conversion; it is not left out
        // silently, as that would shift array items or lose keys.
        case Value::Type::Null:
            return writeErrorAt(path, "a null value cannot be stored");
        case Value::Type::Object:
            return writeErrorAt(path, "an object cannot be stored");
        default: {
            auto scalar = PlistTree::fromScalar(value);
            if (!scalar) return writeErrorAt(path, scalar.error().description);
            return scalar;
        }
    }
}

}  // namespace

PlistTree::~PlistTree() {
    if (m_node) plist_free(m_node);
}

// Frees the present tree before taking the other one. Without the self-assignment test, the node
// would be freed and then kept.
PlistTree& PlistTree::operator=(PlistTree&& other) noexcept {
    if (this != &other) {
        if (m_node) plist_free(m_node);
        m_node = other.release();
    }
    return *this;
}

// Hands ownership to the caller and leaves this tree empty, so its destructor frees nothing.
plist_t PlistTree::release() {
    plist_t node = m_node;
    m_node = nullptr;
    return node;
}

// The checks stand before the call into libplist because it builds the whole tree at once. On
// success the returned PlistTree owns the new root.
ErrorOr<PlistTree> PlistTree::parse(const Data& bytes) {
    if (bytes.empty()) return readError("the data is empty");
    // libplist takes the length as 32 bits, so a larger size would be cut down by the cast below.
    if (bytes.size() > std::numeric_limits<uint32_t>::max()) return readError("the data is too large");
    const char* text = reinterpret_cast<const char*>(bytes.data());
    const auto length = static_cast<uint32_t>(bytes.size());
    // The two forms need different checks: zero bytes are normal in binary data, while in XML text
    // one is enough to refuse it. XML encoded as UTF-16 is refused by that same rule, since its
    // ASCII characters contain zero bytes.
    const bool binary = plist_is_binary(text, length) != 0;
    // libplist 2.2 aborts the process on a string holding a NUL, so such input never reaches it.
    if (!binary && std::memchr(text, 0, length) != nullptr) return readError("the XML text holds a NUL byte");
    KIT_TRY_VOID(binary ? BinaryPlistGuard(bytes).check() : checkXmlDepth(bytes));
    plist_t node = nullptr;
    if (binary) {
        plist_from_bin(text, length, &node);
    } else {
        plist_from_xml(text, length, &node);
    }
    if (!node) return readError(binary ? "the binary form is malformed" : "the data is not a property list");
    return PlistTree(node);
}

// Data too long for a 32-bit length counts as not binary; otherwise a size of 2^32 + 8 would be
// passed on as 8.
bool PlistTree::isBinary(const Data& bytes) {
    return bytes.size() <= std::numeric_limits<uint32_t>::max() &&
           plist_is_binary(reinterpret_cast<const char*>(bytes.data()),
                           static_cast<uint32_t>(bytes.size())) != 0;
}

// The binary form comes from writeBinaryPlist and the XML form from libplist. The XML text is
// copied into the result before its malloc buffer is freed.
ErrorOr<Data> PlistTree::serialise(PropertyList::Format format) const {
    if (!m_node) return writeErrorAt("", "there is nothing to write");
    if (format == PropertyList::Format::Binary) return writeBinaryPlist(m_node);
    MallocText out;
    uint32_t length = 0;
    plist_to_xml(m_node, &out.text, &length);
    if (!out.text) return writeErrorAt("", "libplist produced no output");
    return Data(reinterpret_cast<const uint8_t*>(out.text),
                reinterpret_cast<const uint8_t*>(out.text) + length);
}

// The node stays owned by its tree; the Value is built from what is read out of it.
ErrorOr<Value> PlistTree::toValue(plist_t node) {
    return toValueAt(node, 0, "");
}

ErrorOr<PlistTree> PlistTree::fromValue(const Value& value) {
    return fromValueAt(value, 0, "");
}

// Converts a single node without looking into containers: arrays, dictionaries and references give
// no value, and the caller has to handle them.
std::optional<Value> PlistTree::scalarValue(plist_t node) {
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            uint8_t flag = 0;
            plist_get_bool_val(node, &flag);
            return Value(flag != 0);
        }
        case PLIST_UINT: {
            uint64_t bits = 0;
            plist_get_uint_val(node, &bits);
            // libplist keeps signed integers as their two's-complement bits.
            return Value(static_cast<int64_t>(bits));
        }
        case PLIST_REAL: {
            double real = 0;
            plist_get_real_val(node, &real);
            return Value(real);
        }
        case PLIST_STRING:
            // stringOf is empty only for a null node or another type, and this case has ruled out
            // both, so it can be dereferenced.
            return Value(*stringOf(node));
        case PLIST_DATA: {
            MallocText bytes;
            uint64_t length = 0;
            plist_get_data_val(node, &bytes.text, &length);
            const auto* begin = reinterpret_cast<const uint8_t*>(bytes.text);
            return Value(bytes.text ? Data(begin, begin + length) : Data{});
        }
        case PLIST_DATE: {
            // A date that cannot be stored again reads as no scalar; toValue names it as an error.
            auto date = dateOf(node, "");
            if (!date) return std::nullopt;
            return Value(*date);
        }
        default:
            return std::nullopt;
    }
}

ErrorOr<PlistTree> PlistTree::fromScalar(const Value& value) {
    switch (value.type()) {
        case Value::Type::Boolean:
            return PlistTree(plist_new_bool(*value.asBool() ? 1 : 0));
        case Value::Type::Integer:
            // A negative integer is stored by its bits, -1 as 2^64 - 1; scalarValue casts it back
            // to -1.
            return PlistTree(plist_new_uint(static_cast<uint64_t>(*value.asInteger())));
        case Value::Type::Real:
            return PlistTree(plist_new_real(*value.asReal()));
        case Value::Type::String: {
            const std::string& text = *value.string();
            // libplist takes C strings: a NUL would silently cut the text short.
            if (text.find('\0') != std::string::npos)
                return writeErrorAt("", "a string holds a NUL character");
            if (!isValidUtf8(text)) return writeErrorAt("", "a string is not valid UTF-8");
            return PlistTree(plist_new_string(text.c_str()));
        }
        case Value::Type::Bytes: {
            const Data& bytes = *value.data();
            return PlistTree(plist_new_data(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        }
        case Value::Type::Date: {
            const double since = value.date()->sinceReferenceDate();
            if (!isStorableDate(since)) return writeErrorAt("", "a date lies outside the years 1 to 9999");
            return newDate(since);
        }
        default:
            return writeErrorAt("", "the value is not a single property-list value");
    }
}

// The bounds are half open: the first second of year 1 is accepted, that of year 10000 is not.
// Both infinities fail as well.
bool PlistTree::isStorableDate(double sinceReferenceDate) {
    return sinceReferenceDate >= OldestPlistDate && sinceReferenceDate < EndOfPlistDates;  // false for NaN
}

// libplist's own date constructor takes 32-bit seconds and microseconds, which can hold neither
// the whole range nor the exact double, so the node is parsed from a hand-made binary list. The
// range is not checked here; fromScalar does that first.
ErrorOr<PlistTree> PlistTree::newDate(double sinceReferenceDate) {
    // A binary property list holding the one date: header, the date object, its offset, the trailer (sizes
    // of one byte, one object, root 0, offset table right after the object).
    constexpr uint8_t DateOffset = BinaryHeaderSize;
    // The date takes nine bytes, one marker and eight for the double, so the table stands at 8 + 9
    // = 17. With one offset byte and the trailer the list is 17 + 1 + 32 = 50 bytes long.
    constexpr uint8_t TableOffset = DateOffset + 9;
    std::array<uint8_t, TableOffset + 1 + BinaryTrailerSize> bytes{};
    std::memcpy(bytes.data(), "bplist00", BinaryHeaderSize);
    bytes[DateOffset] = BinaryDateMarker;
    const auto bits = std::bit_cast<uint64_t>(sinceReferenceDate);
    // Writes the highest byte first, as the format wants: i = 0 shifts by 56 and i = 7 by 0. The
    // double 1.0 becomes 3F F0 followed by six zero bytes.
    for (size_t i = 0; i < 8; ++i) bytes[DateOffset + 1 + i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
    bytes[TableOffset] = DateOffset;
    uint8_t* trailer = bytes.data() + TableOffset + 1;
    trailer[6] = 1;   // offset size
    trailer[7] = 1;   // reference size
    // Byte 15 is the lowest byte of the eight-byte object count, and byte 31 below that of the
    // table offset. The root index between them stays zero from the array's initialisation.
    trailer[15] = 1;  // one object; the root is object 0
    trailer[31] = TableOffset;
    plist_t node = nullptr;
    plist_from_bin(reinterpret_cast<const char*>(bytes.data()), static_cast<uint32_t>(bytes.size()), &node);
    if (!node || plist_get_node_type(node) != PLIST_DATE) {
        if (node) plist_free(node);
        return writeErrorAt("", "a date node cannot be made");
    }
    return PlistTree(node);
}

// The counterpart of newDate: writes the node as a binary list of its own and takes the double
// from its bytes, so no precision is lost. Gives nothing for null, for another type or when the
// output does not have the expected form.
std::optional<double> PlistTree::dateSecondsOf(plist_t node) {
    if (!node || plist_get_node_type(node) != PLIST_DATE) return std::nullopt;
    char* out = nullptr;
    uint32_t length = 0;
    plist_to_bin(node, &out, &length);
    if (!out) return std::nullopt;
    std::optional<double> seconds;
    // libplist writes the root first, straight after the header.
    const auto* bytes = reinterpret_cast<const uint8_t*>(out);
    // Needs the header, the marker and eight bytes, 17 in all, before the double is read.
    if (length >= BinaryHeaderSize + 9 && bytes[BinaryHeaderSize] == BinaryDateMarker)
        seconds = std::bit_cast<double>(readBigEndian(bytes + BinaryHeaderSize + 1, 8));
    plist_to_bin_free(out);
    return seconds;
}

// Collects the items in order; null or a node that is not an array gives an empty list. The nodes
// remain the array's own and must not be freed.
std::vector<plist_t> PlistTree::arrayItems(plist_t node) {
    std::vector<plist_t> items;
    if (!node || plist_get_node_type(node) != PLIST_ARRAY) return items;
    items.reserve(plist_array_get_size(node));
    plist_array_iter iter = nullptr;
    plist_array_new_iter(node, &iter);
    for (plist_t item = nullptr;;) {
        plist_array_next_item(node, iter, &item);
        if (!item) break;
        items.push_back(item);
    }
    std::free(iter);
    return items;
}

// A string node without text reads as an empty string, whereas null or another type reads as
// absent.
std::optional<std::string> PlistTree::stringOf(plist_t node) {
    if (!node || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
    MallocText text;
    plist_get_string_val(node, &text.text);
    // Text that is not UTF-8 is repaired on reading, so whatever is read can be written back.
    return repairedUtf8(text.text ? text.text : "");
}

// Writes a node as text with a tag for its kind and, for strings and data, the length in front, so
// that separators inside the contents cannot be confused with those of the structure. An array of
// 1 and "a,b" gives [i:1,s3:a,b,]. Dictionary entries appear in libplist's order, so the same
// entries in another order give another text.
std::string PlistTree::describe(plist_t node) {
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            uint8_t flag = 0;
            plist_get_bool_val(node, &flag);
            return flag ? "true" : "false";
        }
        case PLIST_UINT: {
            uint64_t bits = 0;
            plist_get_uint_val(node, &bits);
            return "i:" + std::to_string(bits);
        }
        case PLIST_REAL: {
            double real = 0;
            plist_get_real_val(node, &real);
            // The bits are written rather than a decimal form, so no digits are lost: 1.0 gives
            // r:4607182418800017408, and 0.0 and -0.0 stay distinct.
            return "r:" + std::to_string(std::bit_cast<uint64_t>(real));
        }
        case PLIST_DATE:
            return "d:" + std::to_string(std::bit_cast<uint64_t>(dateSecondsOf(node).value_or(0)));
        case PLIST_DATA: {
            uint64_t length = 0;
            const char* bytes = plist_get_data_ptr(node, &length);
            return "b" + std::to_string(length) + ":" + std::string(bytes ? bytes : "", bytes ? length : 0);
        }
        case PLIST_STRING: {
            uint64_t length = 0;
            const char* text = plist_get_string_ptr(node, &length);
            return "s" + std::to_string(length) + ":" + std::string(text ? text : "", text ? length : 0);
        }
        case PLIST_UID: {
            uint64_t uid = 0;
            plist_get_uid_val(node, &uid);
            return "u:" + std::to_string(uid);
        }
        case PLIST_ARRAY: {
            std::string out = "[";
            for (plist_t item : arrayItems(node)) out += describe(item) + ",";
            return out + "]";
        }
        case PLIST_DICT: {
            std::string out = "{";
            for (const auto& [name, item] : dictItems(node))
                out += "s" + std::to_string(name.size()) + ":" + name + "=" + describe(item) + ";";
            return out + "}";
        }
        default:
            return "?";
    }
}

// Accepts a reference in two shapes: a UID node, or a dictionary whose single entry is an integer
// under CF$UID. With a second entry it is taken as an ordinary dictionary and gives nothing.
std::optional<uint64_t> PlistTree::uidOf(plist_t node) {
    if (!node) return std::nullopt;
    if (plist_get_node_type(node) == PLIST_UID) {
        uint64_t uid = 0;
        plist_get_uid_val(node, &uid);
        return uid;
    }
    if (plist_get_node_type(node) == PLIST_DICT && plist_dict_get_size(node) == 1) {
        plist_t inner = plist_dict_get_item(node, "CF$UID");
        if (inner && plist_get_node_type(inner) == PLIST_UINT) {
            uint64_t uid = 0;
            plist_get_uint_val(inner, &uid);
            return uid;
        }
    }
    return std::nullopt;
}

namespace {

// The length of the well-formed UTF-8 sequence at p, or 0 when none starts there.
size_t utf8SequenceLength(const unsigned char* p, const unsigned char* end) {
    // The lead byte fixes how many bytes follow and which of its own bits belong to the code. A
    // continuation byte or one from F8 up cannot lead, and gives 0. The caller must ensure that p
    // is before end.
    const unsigned char lead = *p;
    int extra = 0;
    uint32_t code = 0;
    if (lead < 0x80) {
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        code = lead & 0x07;
    } else {
        return 0;
    }
    // The sequence needs extra + 1 bytes; this stops before the loop would read past the end.
    if (end - p <= extra) return 0;
    for (int i = 1; i <= extra; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        code = (code << 6) | (p[i] & 0x3F);
    }
    // The smallest code that needs each length, indexed by the number of following bytes. The
    // bytes C0 80 decode to 0, which is below 0x80, so this overlong form is refused; E2 82 AC
    // decodes to 0x20AC, above 0x800, and is accepted with length 3.
    static constexpr uint32_t smallest[] = {0, 0x80, 0x800, 0x10000};
    if (code < smallest[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return static_cast<size_t>(extra) + 1;
}

}  // namespace

// Empty text is valid, and so is a NUL byte; callers that pass C strings to libplist test for NUL
// themselves.
bool isValidUtf8(const std::string& text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const size_t length = utf8SequenceLength(p, end);
        if (length == 0) return false;
        p += length;
    }
    return true;
}

// Valid text is returned unchanged.
std::string repairedUtf8(const std::string& text) {
    if (isValidUtf8(text)) return text;
    static constexpr std::string_view Replacement = "\xEF\xBF\xBD";  // U+FFFD
    std::string repaired;
    repaired.reserve(text.size() + 8);
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const size_t length = utf8SequenceLength(p, end);
        // Only one byte is skipped for each replacement, so a valid sequence right after a bad
        // byte is still found. An "a" followed by the cut-off bytes E2 82 becomes "a" and two
        // replacement characters.
        if (length == 0) {
            repaired += Replacement;
            ++p;
        } else {
            repaired.append(reinterpret_cast<const char*>(p), length);
            p += length;
        }
    }
    return repaired;
}

// Appends one code point, which must be at most 0x10FFFF. Each branch puts the top bits in the
// lead byte and six bits in each following one: 0x20AC gives E2 82 AC and 0x1F600 gives F0 9F 98
// 80.
void appendUtf8(std::string& out, uint32_t code) {
    if (code >= 0xD800 && code <= 0xDFFF) code = 0xFFFD;  // a surrogate that found no partner
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

namespace plist_errors {

// The text is put after a fixed opening, so callers pass a short clause without a capital or a
// full stop. The same holds for writeError, which differs in its error code.
std::unexpected<Error> readError(const std::string& why) {
    return fail(PlistTree::ErrorDomain, PlistTree::ReadCorruptError,
                "The property list cannot be read: " + why);
}

std::unexpected<Error> writeError(const std::string& why) {
    return fail(PlistTree::ErrorDomain, PlistTree::WriteInvalidError,
                "The property list cannot be written: " + why);
}

}  // namespace plist_errors

}  // namespace kit
