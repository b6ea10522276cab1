#include "kit/foundation/data/BinaryPlistWriter.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "kit/foundation/data/PlistTree.h"

namespace kit {

namespace {

constexpr char Magic[] = "bplist00";
constexpr uint8_t FalseMarker = 0x08;
constexpr uint8_t TrueMarker = 0x09;
constexpr uint8_t IntMarker = 0x10;
constexpr uint8_t RealMarker = 0x23;  // always eight bytes
constexpr uint8_t DateMarker = 0x33;
constexpr uint8_t DataMarker = 0x40;
constexpr uint8_t AsciiMarker = 0x50;
constexpr uint8_t Utf16Marker = 0x60;
constexpr uint8_t UidMarker = 0x80;
constexpr uint8_t ArrayMarker = 0xA0;
constexpr uint8_t DictMarker = 0xD0;
constexpr uint64_t LongCount = 0xF;
// The recursion below is bounded well past what the readers and writers of the data folder accept, so a
// tree built by hand cannot overflow the stack.
constexpr int MaxWriteDepth = 1024;

std::unexpected<Error> writeError(const std::string& why) {
    return fail(PlistTree::ErrorDomain, PlistTree::WriteInvalidError,
                "The property list cannot be written: " + why);
}

// The fewest of 1, 2, 4 or 8 bytes that hold the value.
uint8_t bytesFor(uint64_t value) {
    if (value <= 0xFF) return 1;
    if (value <= 0xFFFF) return 2;
    if (value <= 0xFFFFFFFF) return 4;
    return 8;
}

uint8_t log2Of(uint8_t bytes) {
    return static_cast<uint8_t>(std::countr_zero(bytes));
}

// One object of the table: a node written as it is, or a text (a string or a dictionary key).
struct Object {
    plist_t node = nullptr;
    std::string text;
    // Containers: their references in the shared list (a dictionary's keys, then its values).
    size_t firstRef = 0;
    size_t refCount = 0;
};

class Writer {
public:
    ErrorOr<Data> write(plist_t root) {
        KIT_TRY_VOID(add(root, 0));
        return encode();
    }

private:
    ErrorOr<uint64_t> add(plist_t node, int depth) {
        if (!node) return writeError("a node is missing");
        if (depth > MaxWriteDepth) return writeError("nesting is too deep");
        switch (plist_get_node_type(node)) {
            case PLIST_STRING: {
                uint64_t length = 0;
                const char* text = plist_get_string_ptr(node, &length);
                return addText(std::string(text ? text : "", text ? length : 0));
            }
            case PLIST_BOOLEAN: {
                uint8_t flag = 0;
                plist_get_bool_val(node, &flag);
                return shared(flag ? m_true : m_false, node);
            }
            case PLIST_UINT: {
                uint64_t bits = 0;
                plist_get_uint_val(node, &bits);
                return shared(m_integers[bits], node);
            }
            case PLIST_UID: {
                uint64_t uid = 0;
                plist_get_uid_val(node, &uid);
                return shared(m_uids[uid], node);
            }
            case PLIST_REAL:
            case PLIST_DATE:
            case PLIST_DATA:
                return addObject(Object{node});
            case PLIST_ARRAY:
                return addArray(node, depth);
            case PLIST_DICT:
                return addDict(node, depth);
            default:
                return writeError("a node of an unsupported kind stands in the tree");
        }
    }

    uint64_t addObject(Object object) {
        m_objects.push_back(std::move(object));
        return m_objects.size() - 1;
    }

    // The index of an equal leaf written before, or a new one; `slot` holds index + 1 once taken.
    uint64_t shared(uint64_t& slot, plist_t node) {
        if (slot == 0) slot = addObject(Object{node}) + 1;
        return slot - 1;
    }

    uint64_t addText(std::string text) {
        auto [it, inserted] = m_texts.try_emplace(std::move(text), m_objects.size());
        if (inserted) addObject(Object{nullptr, it->first});
        return it->second;
    }

    ErrorOr<uint64_t> addArray(plist_t node, int depth) {
        const uint64_t index = addObject(Object{node});
        std::vector<uint64_t> children;
        plist_array_iter iter = nullptr;
        plist_array_new_iter(node, &iter);
        for (;;) {
            plist_t item = nullptr;
            plist_array_next_item(node, iter, &item);
            if (!item) break;
            auto child = add(item, depth + 1);
            if (!child) {
                std::free(iter);
                return child;
            }
            children.push_back(*child);
        }
        std::free(iter);
        setRefs(index, children);
        return index;
    }

    ErrorOr<uint64_t> addDict(plist_t node, int depth) {
        const uint64_t index = addObject(Object{node});
        std::vector<uint64_t> keys;
        std::vector<uint64_t> values;
        plist_dict_iter iter = nullptr;
        plist_dict_new_iter(node, &iter);
        for (;;) {
            char* key = nullptr;
            plist_t item = nullptr;
            plist_dict_next_item(node, iter, &key, &item);
            if (!item || !key) {
                std::free(key);
                break;
            }
            keys.push_back(addText(key));
            std::free(key);
            auto child = add(item, depth + 1);
            if (!child) {
                std::free(iter);
                return child;
            }
            values.push_back(*child);
        }
        std::free(iter);
        keys.insert(keys.end(), values.begin(), values.end());
        setRefs(index, keys);
        return index;
    }

    void setRefs(uint64_t index, const std::vector<uint64_t>& children) {
        m_objects[index].firstRef = m_refs.size();
        m_objects[index].refCount = children.size();
        m_refs.insert(m_refs.end(), children.begin(), children.end());
    }

    ErrorOr<Data> encode() {
        m_refSize = bytesFor(m_objects.size());
        m_out.assign(Magic, Magic + 8);
        std::vector<uint64_t> offsets;
        offsets.reserve(m_objects.size());
        for (const Object& object : m_objects) {
            offsets.push_back(m_out.size());
            KIT_TRY_VOID(encodeObject(object));
        }
        const uint64_t tableOffset = m_out.size();
        const uint8_t offsetSize = bytesFor(tableOffset);
        for (uint64_t offset : offsets) appendBigEndian(offset, offsetSize);
        const uint8_t trailer[6] = {};
        m_out.insert(m_out.end(), trailer, trailer + sizeof trailer);
        m_out.push_back(offsetSize);
        m_out.push_back(m_refSize);
        appendBigEndian(m_objects.size(), 8);
        appendBigEndian(0, 8);  // the root is the first object
        appendBigEndian(tableOffset, 8);
        return std::move(m_out);
    }

    ErrorOr<void> encodeObject(const Object& object) {
        if (!object.node) {
            encodeText(object.text);
            return {};
        }
        switch (plist_get_node_type(object.node)) {
            case PLIST_BOOLEAN: {
                uint8_t flag = 0;
                plist_get_bool_val(object.node, &flag);
                m_out.push_back(flag ? TrueMarker : FalseMarker);
                return {};
            }
            case PLIST_UINT: {
                uint64_t bits = 0;
                plist_get_uint_val(object.node, &bits);
                encodeInteger(bits);
                return {};
            }
            case PLIST_UID: {
                uint64_t uid = 0;
                plist_get_uid_val(object.node, &uid);
                const uint8_t size = bytesFor(uid);
                m_out.push_back(static_cast<uint8_t>(UidMarker | (size - 1)));
                appendBigEndian(uid, size);
                return {};
            }
            case PLIST_REAL: {
                double real = 0;
                plist_get_real_val(object.node, &real);
                m_out.push_back(RealMarker);
                appendBigEndian(std::bit_cast<uint64_t>(real), 8);
                return {};
            }
            case PLIST_DATE: {
                // The seconds exactly as the node holds them, so what was read writes back unchanged.
                const std::optional<double> since = PlistTree::dateSecondsOf(object.node);
                if (!since) return writeError("a date node cannot be read");
                m_out.push_back(DateMarker);
                appendBigEndian(std::bit_cast<uint64_t>(*since), 8);
                return {};
            }
            case PLIST_DATA: {
                uint64_t length = 0;
                const char* bytes = plist_get_data_ptr(object.node, &length);
                encodeHeader(DataMarker, length);
                if (bytes) m_out.insert(m_out.end(), bytes, bytes + length);
                return {};
            }
            case PLIST_ARRAY:
                encodeHeader(ArrayMarker, object.refCount);
                break;
            case PLIST_DICT:
                encodeHeader(DictMarker, object.refCount / 2);
                break;
            default:
                return writeError("a node of an unsupported kind stands in the tree");
        }
        for (size_t i = 0; i < object.refCount; ++i) appendBigEndian(m_refs[object.firstRef + i], m_refSize);
        return {};
    }

    void encodeInteger(uint64_t bits) {
        const uint8_t size = bytesFor(bits);
        m_out.push_back(static_cast<uint8_t>(IntMarker | log2Of(size)));
        appendBigEndian(bits, size);
    }

    void encodeHeader(uint8_t marker, uint64_t count) {
        if (count < LongCount) {
            m_out.push_back(static_cast<uint8_t>(marker | count));
            return;
        }
        m_out.push_back(static_cast<uint8_t>(marker | LongCount));
        encodeInteger(count);
    }

    // ASCII text is stored as bytes, anything else as UTF-16 (big-endian), as the binary form requires.
    void encodeText(const std::string& text) {
        bool ascii = true;
        for (unsigned char c : text) ascii = ascii && c < 0x80;
        if (ascii) {
            encodeHeader(AsciiMarker, text.size());
            m_out.insert(m_out.end(), text.begin(), text.end());
            return;
        }
        const std::vector<uint16_t> units = utf16(text);
        encodeHeader(Utf16Marker, units.size());
        for (uint16_t unit : units) appendBigEndian(unit, 2);
    }

    // Texts reaching the tree were checked to be UTF-8; a malformed byte becomes U+FFFD all the same.
    static std::vector<uint16_t> utf16(const std::string& text) {
        std::vector<uint16_t> units;
        const auto* p = reinterpret_cast<const unsigned char*>(text.data());
        const auto* end = p + text.size();
        while (p < end) {
            uint32_t code = *p;
            int extra = code < 0x80             ? 0
                        : (code & 0xE0) == 0xC0 ? 1
                        : (code & 0xF0) == 0xE0 ? 2
                        : (code & 0xF8) == 0xF0 ? 3
                                                : -1;
            if (extra < 0 || end - p <= extra) {
                units.push_back(0xFFFD);
                ++p;
                continue;
            }
            if (extra > 0) code &= 0x3Fu >> extra;
            for (int i = 1; i <= extra; ++i) code = (code << 6) | (p[i] & 0x3F);
            p += extra + 1;
            if (code >= 0x10000) {
                code -= 0x10000;
                units.push_back(static_cast<uint16_t>(0xD800 | (code >> 10)));
                units.push_back(static_cast<uint16_t>(0xDC00 | (code & 0x3FF)));
            } else {
                units.push_back(static_cast<uint16_t>(code));
            }
        }
        return units;
    }

    void appendBigEndian(uint64_t value, uint8_t size) {
        for (int shift = (size - 1) * 8; shift >= 0; shift -= 8)
            m_out.push_back(static_cast<uint8_t>(value >> shift));
    }

    std::vector<Object> m_objects;
    std::vector<uint64_t> m_refs;
    std::unordered_map<std::string, uint64_t> m_texts;
    std::unordered_map<uint64_t, uint64_t> m_integers;
    std::unordered_map<uint64_t, uint64_t> m_uids;
    uint64_t m_true = 0;
    uint64_t m_false = 0;
    uint8_t m_refSize = 1;
    Data m_out;
};

}  // namespace

ErrorOr<Data> writeBinaryPlist(plist_t root) {
    return Writer().write(root);
}

}  // namespace kit
