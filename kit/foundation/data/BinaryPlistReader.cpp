#include "kit/foundation/data/BinaryPlistReader.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "kit/foundation/data/BinaryPlistEncoder.h"
#include "kit/foundation/data/PlistTree.h"
#include "kit/foundation/data/Utf8.h"

namespace kit::bplist {

namespace {

constexpr size_t HeaderSize = 8;
constexpr size_t TrailerSize = 32;

// The high four bits of an object's marker.
constexpr uint8_t SimpleType = 0x0;
constexpr uint8_t IntegerType = 0x1;
constexpr uint8_t RealType = 0x2;
constexpr uint8_t DateType = 0x3;
constexpr uint8_t DataType = 0x4;
constexpr uint8_t AsciiType = 0x5;
constexpr uint8_t Utf16Type = 0x6;
constexpr uint8_t UidType = 0x8;
constexpr uint8_t ArrayType = 0xA;
constexpr uint8_t SetType = 0xC;
constexpr uint8_t DictionaryType = 0xD;
constexpr uint8_t LongLength = 0xF;  // the length follows the marker as an integer object

using plist_errors::readError;

bool hasLength(uint8_t type) {
    return type == DataType || type == AsciiType || type == Utf16Type || type == ArrayType ||
           type == SetType || type == DictionaryType;
}

}  // namespace

uint64_t Reader::read(uint64_t position, size_t size) const {
    uint64_t value = 0;
    for (size_t i = 0; i < size; ++i) value = (value << 8) | m_bytes[position + i];
    return value;
}

uint64_t Reader::offsetOf(Ref object) const {
    return read(m_tableOffset + object * m_offsetSize, m_offsetSize);
}

ErrorOr<Reader> Reader::open(const uint8_t* bytes, size_t size) {
    if (size > std::numeric_limits<uint32_t>::max()) return readError("the data is too large");
    Reader reader(bytes, size);
    KIT_TRY_VOID(reader.readTrailer());
    KIT_TRY_VOID(reader.walkFromRoot());
    return reader;
}

ErrorOr<void> Reader::readTrailer() {
    if (m_size < HeaderSize + TrailerSize || std::memcmp(m_bytes, "bplist00", HeaderSize) != 0)
        return readError("binary data is truncated");
    const uint64_t trailer = m_size - TrailerSize;
    m_offsetSize = m_bytes[trailer + 6];
    m_refSize = m_bytes[trailer + 7];
    m_objectCount = read(trailer + 8, 8);
    m_root = read(trailer + 16, 8);
    m_tableOffset = read(trailer + 24, 8);
    if (m_offsetSize < 1 || m_offsetSize > 8 || m_refSize < 1 || m_refSize > 8)
        return readError("binary trailer has invalid sizes");
    if (m_objectCount == 0 || m_root >= m_objectCount) return readError("binary trailer has no valid root");
    if (m_tableOffset < HeaderSize || m_tableOffset > trailer ||
        m_objectCount > (trailer - m_tableOffset) / m_offsetSize) {
        return readError("binary offset table lies outside the data");
    }
    return {};
}

// The marker's type and length and where the contents begin; only for objects checkObject accepted.
Reader::Header Reader::header(Ref object) const {
    const uint64_t offset = offsetOf(object);
    const uint8_t marker = m_bytes[offset];
    Header found{static_cast<uint8_t>(marker >> 4), uint64_t{marker & 0xFu}, offset + 1};
    if (hasLength(found.type) && found.length == LongLength) {
        const size_t lengthSize = size_t{1} << (m_bytes[offset + 1] & 0xF);
        // A sixteen-byte length counts by its low eight bytes.
        found.length = lengthSize > 8 ? read(offset + 2 + lengthSize - 8, 8) : read(offset + 2, lengthSize);
        found.contents = offset + 2 + lengthSize;
    }
    return found;
}

// Everything about one object that can be refused, its own bytes only (its children are checked when the
// walk reaches them).
ErrorOr<void> Reader::checkObject(Ref object) const {
    const uint64_t offset = offsetOf(object);
    if (offset < HeaderSize || offset >= m_tableOffset)
        return readError("object offset lies outside the data");
    const uint8_t marker = m_bytes[offset];
    const uint8_t type = marker >> 4;
    const uint8_t low = marker & 0xF;
    const uint64_t room = m_tableOffset - offset - 1;  // bytes after the marker
    auto fits = [&](uint64_t size) -> ErrorOr<void> {
        if (size > room) return readError("an object lies outside the data");
        return {};
    };
    switch (type) {
        case SimpleType:
            if (marker != FalseMarker && marker != TrueMarker)
                return readError("an object has an unknown marker");
            return {};
        case IntegerType:
            if (low > 4) return readError("an integer has an unsupported size");
            return fits(uint64_t{1} << low);
        case RealType:
            if (low != 2 && low != 3) return readError("a real has an unsupported size");
            return fits(uint64_t{1} << low);
        case DateType:
            if (low != 3) return readError("a date has an unsupported size");
            return fits(8);
        case UidType: {
            KIT_TRY_VOID(fits(uint64_t{low} + 1));
            if (uid(object) > std::numeric_limits<uint32_t>::max()) return readError("a UID is out of range");
            return {};
        }
        case DataType:
        case AsciiType:
        case Utf16Type:
        case ArrayType:
        case SetType:
        case DictionaryType:
            break;
        default:
            return readError("an object has an unknown marker");
    }
    if (low == LongLength) {
        if (room < 1) return readError("a length is truncated");
        const uint8_t lengthMarker = m_bytes[offset + 1];
        // Data takes a length of up to sixteen bytes; strings and containers up to eight.
        const uint8_t widest = type == DataType ? 4 : 3;
        if ((lengthMarker >> 4) != IntegerType || (lengthMarker & 0xF) > widest)
            return readError("a length is malformed");
        if ((uint64_t{1} << (lengthMarker & 0xF)) > room - 1) return readError("a length is truncated");
    }
    const Header found = header(object);
    const uint64_t space = m_tableOffset - found.contents;
    const uint64_t length = found.length;
    const uint8_t* contents = m_bytes + found.contents;
    switch (type) {
        case DataType:
            if (length > space) return readError("data lies outside the data");
            return {};
        case AsciiType:
            if (length > space) return readError("a string lies outside the data");
            if (std::memchr(contents, 0, length) != nullptr)
                return readError("a string holds a NUL character");
            return {};
        case Utf16Type:
            if (length == 0) return readError("a UTF-16 string is empty");
            if (length > space / 2) return readError("a string lies outside the data");
            for (uint64_t i = 0; i < length; ++i) {
                if (contents[2 * i] == 0 && contents[2 * i + 1] == 0)
                    return readError("a string holds a NUL character");
            }
            return {};
        default:
            break;
    }
    const uint64_t references = type == DictionaryType ? length * 2 : length;
    if (length > space / m_refSize || references > space / m_refSize)
        return readError("container references lie outside the data");
    for (uint64_t i = 0; i < references; ++i) {
        const Ref child = reference(found.contents, i);
        if (child >= m_objectCount) return readError("container references a missing object");
        if (type == DictionaryType && i < length) {
            const uint64_t keyOffset = offsetOf(child);
            if (keyOffset < HeaderSize || keyOffset >= m_tableOffset)
                return readError("object offset lies outside the data");
            const uint8_t keyType = m_bytes[keyOffset] >> 4;
            if (keyType != AsciiType && keyType != Utf16Type)
                return readError("a dictionary key is not a string");
        }
    }
    return {};
}

// Walks the graph from its root depth first without recursion, checking each object when first reached and
// refusing nesting deeper than PlistTree::MaxDepth (leaves count as a level), containers that contain
// themselves, and shared containers whose expansion (every object counted at each place it stands) would
// pass a bound proportional to the data: a reader that copies shared objects would grow without bound.
ErrorOr<void> Reader::walkFromRoot() {
    enum State : uint8_t { Unvisited, InProgress, Done };
    struct Frame {
        Ref object;
        uint64_t contents;
        uint64_t references;
        uint64_t next = 0;
        uint64_t height = 0;
        uint64_t expanded = 1;
    };
    const auto maxDepth = static_cast<uint64_t>(PlistTree::MaxDepth);
    std::vector<State> states(m_objectCount, Unvisited);
    // Heights are at most MaxDepth. Only containers with items expand to more than one object, so only
    // theirs are kept, numbered from one in `expansionSlot`.
    std::vector<uint16_t> heights(m_objectCount, 0);
    std::vector<uint64_t> expansions;
    const uint64_t expansionLimit = 4 * uint64_t{m_size} + 1024;
    std::vector<Frame> stack;
    stack.reserve(64);
    auto push = [&](Ref object) -> ErrorOr<void> {
        if (stack.size() >= maxDepth) return readError("nesting is too deep");
        KIT_TRY_VOID(checkObject(object));
        states[object] = InProgress;
        const Header found = header(object);
        uint64_t references = 0;
        if (found.type == ArrayType || found.type == SetType) references = found.length;
        if (found.type == DictionaryType) references = found.length * 2;
        stack.push_back(Frame{object, found.contents, references});
        return {};
    };
    std::vector<uint32_t> expansionSlot;
    auto expansionOf = [&](Ref object) -> uint64_t {
        const uint32_t slot = expansionSlot.empty() ? 0 : expansionSlot[object];
        return slot == 0 ? 1 : expansions[slot - 1];
    };
    KIT_TRY_VOID(push(m_root));
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next == top.references) {
            const Ref object = top.object;
            const uint64_t height = top.height + 1;
            const uint64_t expanded = top.expanded;
            states[object] = Done;
            heights[object] = static_cast<uint16_t>(height);
            if (expanded > 1) {
                if (expansionSlot.empty()) expansionSlot.assign(m_objectCount, 0);
                expansions.push_back(expanded);
                expansionSlot[object] = static_cast<uint32_t>(expansions.size());
            }
            stack.pop_back();
            if (!stack.empty()) {
                Frame& parent = stack.back();
                parent.height = std::max(parent.height, height);
                parent.expanded += expanded;
                if (parent.expanded > expansionLimit) return readError("shared containers expand too far");
            }
            continue;
        }
        const Ref child = reference(top.contents, top.next++);
        if (states[child] == InProgress) return readError("a container contains itself");
        if (states[child] == Done) {
            if (stack.size() + heights[child] > maxDepth) return readError("nesting is too deep");
            top.height = std::max<uint64_t>(top.height, heights[child]);
            top.expanded += expansionOf(child);
            if (top.expanded > expansionLimit) return readError("shared containers expand too far");
            continue;
        }
        KIT_TRY_VOID(push(child));
    }
    return {};
}

Kind Reader::kind(Ref object) const {
    switch (m_bytes[offsetOf(object)] >> 4) {
        case SimpleType:
            return Kind::Boolean;
        case IntegerType:
            return Kind::Integer;
        case RealType:
            return Kind::Real;
        case DateType:
            return Kind::Date;
        case DataType:
            return Kind::Bytes;
        case AsciiType:
        case Utf16Type:
            return Kind::Text;
        case UidType:
            return Kind::Uid;
        case DictionaryType:
            return Kind::Dictionary;
        default:
            return Kind::Array;
    }
}

uint64_t Reader::count(Ref container) const {
    const Kind found = kind(container);
    return found == Kind::Array || found == Kind::Dictionary ? header(container).length : 0;
}

Reader::Ref Reader::item(Ref array, uint64_t index) const {
    return reference(header(array).contents, index);
}

Reader::Ref Reader::keyAt(Ref dictionary, uint64_t index) const {
    return reference(header(dictionary).contents, index);
}

Reader::Ref Reader::valueAt(Ref dictionary, uint64_t index) const {
    const Header found = header(dictionary);
    return reference(found.contents, found.length + index);
}

bool Reader::textEquals(Ref object, std::string_view key) const {
    const Header found = header(object);
    if (found.type == AsciiType) {
        return found.length == key.size() &&
               std::memcmp(m_bytes + found.contents, key.data(), key.size()) == 0;
    }
    return rawText(object) == key;
}

Reader::Ref Reader::find(Ref dictionary, std::string_view key) const {
    if (dictionary == NoObject || kind(dictionary) != Kind::Dictionary) return NoObject;
    const Header found = header(dictionary);
    for (uint64_t i = 0; i < found.length; ++i) {
        if (textEquals(reference(found.contents, i), key)) return reference(found.contents, found.length + i);
    }
    return NoObject;
}

bool Reader::boolean(Ref object) const {
    return m_bytes[offsetOf(object)] == TrueMarker;
}

uint64_t Reader::integer(Ref object) const {
    const uint64_t offset = offsetOf(object);
    const size_t size = size_t{1} << (m_bytes[offset] & 0xF);
    // A sixteen-byte integer counts by its low eight bytes.
    return size > 8 ? read(offset + 1 + size - 8, 8) : read(offset + 1, size);
}

double Reader::real(Ref object) const {
    const uint64_t offset = offsetOf(object);
    if ((m_bytes[offset] & 0xF) == 2)
        return static_cast<double>(std::bit_cast<float>(static_cast<uint32_t>(read(offset + 1, 4))));
    return std::bit_cast<double>(read(offset + 1, 8));
}

double Reader::dateSeconds(Ref object) const {
    return std::bit_cast<double>(read(offsetOf(object) + 1, 8));
}

std::string_view Reader::bytes(Ref object) const {
    const Header found = header(object);
    return {reinterpret_cast<const char*>(m_bytes + found.contents), static_cast<size_t>(found.length)};
}

// UTF-16 is decoded as libplist 2.2 decodes it: a high surrogate is remembered until a low one completes
// it (characters in between are kept), a second high surrogate drops the first, and a low surrogate with
// none remembered is dropped.
std::string Reader::rawText(Ref object) const {
    const Header found = header(object);
    const auto* contents = reinterpret_cast<const char*>(m_bytes + found.contents);
    if (found.type == AsciiType) return std::string(contents, static_cast<size_t>(found.length));
    std::string out;
    out.reserve(static_cast<size_t>(found.length) * 3);
    bool lead = false;
    uint32_t pair = 0;
    for (uint64_t i = 0; i < found.length; ++i) {
        const uint32_t unit = static_cast<uint32_t>(read(found.contents + 2 * i, 2));
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            lead = !lead;
            if (lead) pair = 0x10000 + ((unit & 0x3FF) << 10);
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            if (lead) appendUtf8(out, pair | (unit & 0x3FF));
            lead = false;
        } else {
            appendUtf8(out, unit);
        }
    }
    return out;
}

std::string Reader::repairedText(std::string text) {
    if (isValidUtf8(text)) return text;
    return repairedUtf8(text);
}

uint64_t Reader::uid(Ref object) const {
    const uint64_t offset = offsetOf(object);
    const size_t size = (m_bytes[offset] & 0xFu) + 1;
    return size > 8 ? read(offset + 1 + size - 8, 8) : read(offset + 1, size);
}

std::optional<uint64_t> Reader::uidOf(Ref object) const {
    if (object == NoObject) return std::nullopt;
    const Kind found = kind(object);
    if (found == Kind::Uid) return uid(object);
    if (found == Kind::Dictionary && count(object) == 1 && textEquals(keyAt(object, 0), "CF$UID")) {
        const Ref inner = valueAt(object, 0);
        if (kind(inner) == Kind::Integer) return integer(inner);
    }
    return std::nullopt;
}

std::optional<std::string> Reader::textOf(Ref object) const {
    if (object == NoObject || kind(object) != Kind::Text) return std::nullopt;
    return text(object);
}

std::optional<Value> Reader::scalarValue(Ref object) const {
    if (object == NoObject) return std::nullopt;
    switch (kind(object)) {
        case Kind::Boolean:
            return Value(boolean(object));
        case Kind::Integer:
            return Value(static_cast<int64_t>(integer(object)));
        case Kind::Real:
            return Value(real(object));
        case Kind::Text:
            return Value(text(object));
        case Kind::Bytes: {
            const std::string_view found = bytes(object);
            const auto* begin = reinterpret_cast<const uint8_t*>(found.data());
            return Value(Data(begin, begin + found.size()));
        }
        case Kind::Date: {
            const double seconds = dateSeconds(object);
            if (!PlistTree::isStorableDate(seconds)) return std::nullopt;
            return Value(Date::fromReferenceDate(seconds));
        }
        default:
            return std::nullopt;
    }
}

std::string Reader::describe(Ref object) const {
    std::string out;
    describeInto(object, out);
    return out;
}

void Reader::describeInto(Ref object, std::string& out) const {
    switch (kind(object)) {
        case Kind::Boolean:
            out += boolean(object) ? "true" : "false";
            return;
        case Kind::Integer:
            out += "i:" + std::to_string(integer(object));
            return;
        case Kind::Real:
            out += "r:" + std::to_string(std::bit_cast<uint64_t>(real(object)));
            return;
        case Kind::Date:
            out += "d:" + std::to_string(std::bit_cast<uint64_t>(dateSeconds(object)));
            return;
        case Kind::Bytes: {
            const std::string_view found = bytes(object);
            out += "b" + std::to_string(found.size()) + ":";
            out += found;
            return;
        }
        case Kind::Text: {
            const std::string found = rawText(object);
            out += "s" + std::to_string(found.size()) + ":" + found;
            return;
        }
        case Kind::Uid:
            out += "u:" + std::to_string(uid(object));
            return;
        case Kind::Array:
            out += "[";
            for (uint64_t i = 0; i < count(object); ++i) {
                describeInto(item(object, i), out);
                out += ",";
            }
            out += "]";
            return;
        case Kind::Dictionary:
            out += "{";
            for (uint64_t i = 0; i < count(object); ++i) {
                describeInto(keyAt(object, i), out);
                out += "=";
                describeInto(valueAt(object, i), out);
                out += ";";
            }
            out += "}";
            return;
    }
}

}  // namespace kit::bplist
