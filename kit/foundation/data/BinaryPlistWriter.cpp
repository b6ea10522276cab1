/*
 * Turns a libplist tree into binary property-list bytes in two passes. The first walks the tree
 * depth first and gives every object an index in one table, while the references of containers
 * gather in one shared list. The second encodes the table in index order and writes out those
 * references. Both passes read the caller's nodes, so the tree must stay alive and unchanged until
 * the bytes are returned.
 */
#include "kit/foundation/data/BinaryPlistWriter.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "kit/foundation/data/BinaryPlistEncoder.h"
#include "kit/foundation/data/PlistTree.h"
#include "kit/foundation/data/Utf8.h"

namespace kit {

namespace {

// The recursion below is bounded well past what the readers and writers of the data folder accept, so a
// tree built by hand cannot overflow the stack.
constexpr int MaxWriteDepth = 1024;

using plist_errors::writeError;

// One object of the table: a node written as it is, or a text (a string or a dictionary key).
struct TableObject {
    // Null marks a text object, for which encodeObject takes `text` instead. The node is borrowed
    // from the caller's tree.
    plist_t node = nullptr;
    std::string text;
    // Containers: their references in the shared list (a dictionary's keys, then its values).
    size_t firstRef = 0;
    // For a dictionary this is twice its pairs: three pairs give 6, and encodeObject halves it
    // again.
    size_t refCount = 0;
};

class Writer {
public:
    ErrorOr<Data> write(plist_t root) {
        // The root is the first object added, so it gets index 0.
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
                // A tree read from XML may hold text that is not UTF-8; it is written repaired, as it reads.
                return addText(repairedUtf8(std::string(text ? text : "", text ? length : 0)));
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
                // A map apart from the integers' keeps UID 5 and integer 5 two objects.
                return shared(m_uids[uid], node);
            }
            case PLIST_REAL:
            case PLIST_DATE:
            case PLIST_DATA:
                return addObject(TableObject{node});
            case PLIST_ARRAY:
                return addArray(node, depth);
            case PLIST_DICT:
                return addDict(node, depth);
            default:
                return writeError("a node of an unsupported kind stands in the tree");
        }
    }

    uint64_t addObject(TableObject object) {
        m_objects.push_back(std::move(object));
        return m_objects.size() - 1;
    }

    // The index of an equal leaf written before, or a new one; `slot` holds index + 1 once taken.
    uint64_t shared(uint64_t& slot, plist_t node) {
        // Index 0 is a valid place in the table, so a slot cannot hold the bare index: a leaf
        // placed at 4 stores 5, and later equal leaves get 4 back.
        if (slot == 0) slot = addObject(TableObject{node}) + 1;
        return slot - 1;
    }

    uint64_t addText(std::string text) {
        // The table's size is the index the next object will get, so the entry is right before
        // addObject runs. For a known text nothing is inserted and its earlier index is returned.
        // Values and keys share the map, so a string equal to a key is the same object.
        auto [it, inserted] = m_texts.try_emplace(std::move(text), m_objects.size());
        if (inserted) addObject(TableObject{nullptr, it->first});
        return it->second;
    }

    ErrorOr<uint64_t> addArray(plist_t node, int depth) {
        // The array takes its index before its children take theirs. Only the index is kept,
        // because adding children can reallocate m_objects.
        const uint64_t index = addObject(TableObject{node});
        std::vector<uint64_t> children;
        plist_array_iter iter = nullptr;
        plist_array_new_iter(node, &iter);
        for (;;) {
            plist_t item = nullptr;
            plist_array_next_item(node, iter, &item);
            if (!item) break;
            auto child = add(item, depth + 1);
            if (!child) {
                // libplist allocates the iterator and leaves freeing it to the caller, on this
                // early exit as on the normal one.
                std::free(iter);
                return child;
            }
            children.push_back(*child);
        }
        std::free(iter);
        // References go in only once all children are done, since nested containers append their
        // own runs meanwhile. For [[a, b], c] the outer array is 0, the inner 1, a 2, b 3 and c 4;
        // the list becomes 2, 3, 1, 4, with the outer run starting at 2.
        setRefs(index, children);
        return index;
    }

    ErrorOr<uint64_t> addDict(plist_t node, int depth) {
        const uint64_t index = addObject(TableObject{node});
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
            keys.push_back(addText(repairedUtf8(key)));
            // The key is ours to free; doing it before the value is added leaves only the iterator
            // to free on failure.
            std::free(key);
            auto child = add(item, depth + 1);
            if (!child) {
                std::free(iter);
                return child;
            }
            values.push_back(*child);
        }
        std::free(iter);
        // With n pairs, the key of pair i stands at firstRef + i and its value at firstRef + n +
        // i.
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
        bplist::Encoder out(m_objects.size());
        // References are positions in m_objects, so the objects must be encoded in just this
        // order.
        for (const TableObject& object : m_objects) {
            KIT_TRY_VOID(encodeObject(out, object));
        }
        return out.finish();
    }

    ErrorOr<void> encodeObject(bplist::Encoder& out, const TableObject& object) {
        if (!object.node) {
            out.text(object.text);
            return {};
        }
        switch (plist_get_node_type(object.node)) {
            case PLIST_BOOLEAN: {
                uint8_t flag = 0;
                plist_get_bool_val(object.node, &flag);
                out.boolean(flag != 0);
                return {};
            }
            case PLIST_UINT: {
                uint64_t bits = 0;
                plist_get_uint_val(object.node, &bits);
                out.integer(bits);
                return {};
            }
            case PLIST_UID: {
                uint64_t uid = 0;
                plist_get_uid_val(object.node, &uid);
                out.uid(uid);
                return {};
            }
            case PLIST_REAL: {
                double real = 0;
                plist_get_real_val(object.node, &real);
                out.real(real);
                return {};
            }
            case PLIST_DATE: {
                // The seconds exactly as the node holds them, so what was read writes back unchanged.
                const std::optional<double> since = PlistTree::dateSecondsOf(object.node);
                if (!since) return writeError("a date node cannot be read");
                out.date(*since);
                return {};
            }
            case PLIST_DATA: {
                uint64_t length = 0;
                const char* bytes = plist_get_data_ptr(object.node, &length);
                out.data(reinterpret_cast<const uint8_t*>(bytes), length);
                return {};
            }
            case PLIST_ARRAY:
                out.array(object.refCount);
                break;
            case PLIST_DICT:
                out.dictionary(object.refCount / 2);
                break;
            default:
                return writeError("a node of an unsupported kind stands in the tree");
        }
        for (size_t i = 0; i < object.refCount; ++i) out.ref(m_refs[object.firstRef + i]);
        return {};
    }

    std::vector<TableObject> m_objects;
    std::vector<uint64_t> m_refs;
    // Holds plain indexes, unlike the slots below, because try_emplace tells a new text from a
    // known one.
    std::unordered_map<std::string, uint64_t> m_texts;
    std::unordered_map<uint64_t, uint64_t> m_integers;
    std::unordered_map<uint64_t, uint64_t> m_uids;
    uint64_t m_true = 0;
    uint64_t m_false = 0;
};

}  // namespace

ErrorOr<Data> writeBinaryPlist(plist_t root) {
    return Writer().write(root);
}

}  // namespace kit
