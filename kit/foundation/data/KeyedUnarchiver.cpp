#include "kit/foundation/data/KeyedUnarchiver.h"

#include <map>
#include <mutex>
#include <vector>

#include "kit/base/Log.h"
#include "kit/foundation/data/HeapTrim.h"
#include "kit/foundation/data/KeyedArchiveFormat.h"
#include "kit/foundation/data/PlistTree.h"
#include "kit/foundation/system/FileManager.h"

namespace kit {

using namespace keyed_archive;

namespace {

struct DecoderRegistry {
    std::mutex mutex;
    std::map<std::string, KeyedUnarchiver::Decoder> decoders;
};

DecoderRegistry& registry() {
    static DecoderRegistry instance;
    return instance;
}

KeyedUnarchiver::Decoder decoderFor(const std::string& className) {
    DecoderRegistry& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.decoders.find(className);
    return it == r.decoders.end() ? KeyedUnarchiver::Decoder{} : it->second;
}

bool isOneOf(const std::string& name, const char* a, const char* b) {
    return name == a || name == b;
}

}  // namespace

struct KeyedUnarchiver::State {
    enum class Progress : uint8_t { Unvisited, InProgress, Done };

    explicit State(KeyedUnarchiver& owner) : unarchiver(owner) {}

    KeyedUnarchiver& unarchiver;
    PlistTree tree;
    // The entries of "$objects", taken out of the tree once: libplist finds an array item by walking it.
    std::vector<plist_t> objects;
    uint64_t count = 0;
    uint64_t rootUid = 0;
    std::vector<Progress> progress;
    // How many values each decoded entry stands for once its containers are expanded; shared containers
    // must not add up to more than a walk over the result (a comparison, a log line) could handle.
    std::vector<uint64_t> weights;
    uint64_t weightLimit = 0;
    std::vector<Value> decoded;
    // The dictionaries of the objects whose decoders are running; the innermost is last.
    std::vector<plist_t> frames;
    int depth = 0;
    std::optional<Error> error;

    void fail(const std::string& why) {
        if (!error) error = Error{ErrorDomain, ReadCorruptError, "The archive cannot be read: " + why};
    }

    plist_t entry(uint64_t uid) const { return objects[uid]; }

    ErrorOr<void> open(const Data& bytes) {
        auto parsed = PlistTree::parse(bytes);
        if (!parsed) {
            fail(parsed.error().description);
            return std::unexpected(*error);
        }
        tree = std::move(*parsed);
        auto checked = checkStructure();
        if (!checked) fail(checked.error());
        if (error) return std::unexpected(*error);
        progress.assign(count, Progress::Unvisited);
        weights.assign(count, 1);
        weightLimit = 16 * count + 65536;
        decoded.assign(count, Value());
        return {};
    }

    std::expected<void, std::string> checkStructure() {
        plist_t archive = tree.get();
        if (plist_get_node_type(archive) != PLIST_DICT)
            return std::unexpected("the top level is not a dictionary");
        if (PlistTree::stringOf(plist_dict_get_item(archive, ArchiverKey)) != ArchiverName) {
            return std::unexpected(std::string("\"") + ArchiverKey + "\" is not \"" + ArchiverName + "\"");
        }
        plist_t list = plist_dict_get_item(archive, ObjectsKey);
        if (!list || plist_get_node_type(list) != PLIST_ARRAY) {
            return std::unexpected(std::string("\"") + ObjectsKey + "\" is missing or not an array");
        }
        objects = PlistTree::arrayItems(list);
        count = objects.size();
        if (count == 0 || PlistTree::stringOf(entry(0)) != NullEntry) {
            return std::unexpected(std::string("\"") + ObjectsKey + "\" does not start with \"" + NullEntry +
                                   "\"");
        }
        plist_t top = plist_dict_get_item(archive, TopKey);
        if (!top || plist_get_node_type(top) != PLIST_DICT) {
            return std::unexpected(std::string("\"") + TopKey + "\" is missing or not a dictionary");
        }
        auto root = PlistTree::uidOf(plist_dict_get_item(top, RootKey));
        if (!root) return std::unexpected(std::string("\"") + TopKey + "\" has no root reference");
        rootUid = *root;
        return {};
    }

    // Runs one level of nesting, refusing graphs deeper than the reader accepts.
    template <class Decode>
    auto nested(Decode&& decode) -> decltype(decode()) {
        if (error) return {};
        if (depth >= PlistTree::MaxDepth) {
            fail("objects are nested too deeply");
            return {};
        }
        ++depth;
        auto result = decode();
        --depth;
        return result;
    }

    // The value stored inline under a key, or the one its reference points at.
    Value valueOfNode(plist_t node) {
        if (!node || error) return Value();
        if (auto uid = PlistTree::uidOf(node)) return decodeReference(*uid);
        return PlistTree::scalarValue(node).value_or(Value());
    }

    bool checkReference(uint64_t uid) {
        if (uid >= count) {
            fail("reference " + std::to_string(uid) + " is out of range");
            return false;
        }
        if (progress[uid] == Progress::InProgress) {
            fail("entry " + std::to_string(uid) + " contains itself");
            return false;
        }
        return true;
    }

    Value decodeReference(uint64_t uid) {
        if (error || uid == 0 || !checkReference(uid)) return Value();
        if (progress[uid] == Progress::Done) return decoded[uid];
        progress[uid] = Progress::InProgress;
        weights[uid] = 1;
        Value value = nested([&] { return decodeEntry(uid); });
        progress[uid] = Progress::Done;
        decoded[uid] = value;
        return value;
    }

    Value decodeEntry(uint64_t uid) {
        plist_t node = entry(uid);
        if (auto scalar = PlistTree::scalarValue(node)) return *scalar;
        if (plist_get_node_type(node) != PLIST_DICT || PlistTree::uidOf(node)) {
            fail("entry " + std::to_string(uid) + " is neither a value nor an object");
            return Value();
        }
        auto className = classNameOf(uid, node);
        if (!className) return Value();
        return decodeInstance(uid, node, *className);
    }

    std::optional<std::string> classNameOf(uint64_t uid, plist_t node) {
        const std::string where = "the \"" + std::string(ClassKey) + "\" of entry " + std::to_string(uid);
        auto classUid = PlistTree::uidOf(plist_dict_get_item(node, ClassKey));
        if (!classUid) {
            fail(where + " is missing or not a reference");
            return std::nullopt;
        }
        if (*classUid >= count) {
            fail(where + " is out of range");
            return std::nullopt;
        }
        plist_t classEntry = entry(*classUid);
        auto name = plist_get_node_type(classEntry) == PLIST_DICT
                        ? PlistTree::stringOf(plist_dict_get_item(classEntry, ClassNameKey))
                        : std::nullopt;
        if (!name) fail(where + " does not point at a class entry");
        return name;
    }

    Value decodeInstance(uint64_t uid, plist_t node, const std::string& className) {
        if (isOneOf(className, ArrayClass, MutableArrayClass)) return decodeArray(uid, node);
        if (isOneOf(className, DictionaryClass, MutableDictionaryClass)) return decodeDictionary(uid, node);
        if (className == DateClass) return field(uid, node, TimeField, Value::Type::Real, className);
        if (isOneOf(className, StringClass, MutableStringClass)) {
            return field(uid, node, StringField, Value::Type::String, className);
        }
        if (isOneOf(className, DataClass, MutableDataClass)) {
            return field(uid, node, DataField, Value::Type::Bytes, className);
        }
        Decoder decoder = decoderFor(className);
        if (!decoder) {
            fail("no class is known to decode objects of class \"" + className + "\"");
            return Value();
        }
        frames.push_back(node);
        std::shared_ptr<Object> object = decoder(unarchiver);
        frames.pop_back();
        return error ? Value() : Value(std::move(object));
    }

    // One inline field of a platform class: the date's time, the string's text, the data's bytes.
    Value field(uint64_t uid, plist_t node, const char* key, Value::Type type, const std::string& className) {
        auto value = PlistTree::scalarValue(plist_dict_get_item(node, key));
        if (type == Value::Type::Real && value && value->asReal())
            return Date::fromReferenceDate(*value->asReal());
        if (!value || value->type() != type) {
            fail("entry " + std::to_string(uid) + " of class " + className + " has no valid \"" + key + "\"");
            return Value();
        }
        return *value;
    }

    std::optional<std::vector<Value>> references(uint64_t uid, plist_t node, const char* key) {
        plist_t list = plist_dict_get_item(node, key);
        if (!list || plist_get_node_type(list) != PLIST_ARRAY) {
            fail("entry " + std::to_string(uid) + " has no \"" + key + "\" list");
            return std::nullopt;
        }
        std::vector<Value> values;
        const std::vector<plist_t> items = PlistTree::arrayItems(list);
        values.reserve(items.size());
        for (size_t i = 0; i < items.size() && !error; ++i) {
            auto itemUid = PlistTree::uidOf(items[i]);
            if (!itemUid) {
                fail("entry " + std::to_string(uid) + " lists something that is not a reference");
                return std::nullopt;
            }
            values.push_back(decodeReference(*itemUid));
            if (!error) addWeight(uid, weights[*itemUid]);
        }
        if (error) return std::nullopt;
        return values;
    }

    void addWeight(uint64_t uid, uint64_t childWeight) {
        weights[uid] += childWeight;
        if (weights[uid] > weightLimit) fail("shared containers expand too far");
    }

    Value decodeArray(uint64_t uid, plist_t node) {
        auto items = references(uid, node, ObjectsField);
        return items ? Value(std::move(*items)) : Value();
    }

    std::optional<KeyedEntries> decodeEntries(uint64_t uid, plist_t node) {
        auto keys = references(uid, node, KeysField);
        if (!keys) return std::nullopt;
        auto values = references(uid, node, ObjectsField);
        if (!values) return std::nullopt;
        if (keys->size() != values->size()) {
            fail("entry " + std::to_string(uid) + " has different numbers of keys and values");
            return std::nullopt;
        }
        KeyedEntries pairs;
        for (size_t i = 0; i < keys->size(); ++i)
            pairs.emplace_back(std::move((*keys)[i]), std::move((*values)[i]));
        return pairs;
    }

    // A dictionary with string keys becomes a Dictionary; one with other keys reads as absent here (such a
    // map is read with decodeDictionaryEntries), except at the root where nothing else could read it.
    Value decodeDictionary(uint64_t uid, plist_t node) {
        auto pairs = decodeEntries(uid, node);
        if (!pairs) return Value();
        Dictionary entries;
        for (auto& [key, value] : *pairs) {
            if (!key.string()) {
                if (uid == rootUid) fail("the root dictionary has keys that are not strings");
                return Value();
            }
            entries.insert_or_assign(*key.string(), std::move(value));
        }
        return Value(std::move(entries));
    }

    std::optional<KeyedEntries> decodeEntriesAt(plist_t node) {
        auto uid = PlistTree::uidOf(node);
        if (!uid || *uid == 0 || error || !checkReference(*uid)) return std::nullopt;
        plist_t target = entry(*uid);
        if (plist_get_node_type(target) != PLIST_DICT || PlistTree::uidOf(target)) return std::nullopt;
        const Progress before = progress[*uid];
        progress[*uid] = Progress::InProgress;
        weights[*uid] = 1;
        auto pairs = nested([&]() -> std::optional<KeyedEntries> {
            auto className = classNameOf(*uid, target);
            if (!className || !isOneOf(*className, DictionaryClass, MutableDictionaryClass))
                return std::nullopt;
            return decodeEntries(*uid, target);
        });
        progress[*uid] = before;
        return error ? std::nullopt : pairs;
    }

    plist_t fieldNode(const std::string& key) const {
        if (frames.empty()) return nullptr;
        return plist_dict_get_item(frames.back(), escapedKey(key).c_str());
    }
};

KeyedUnarchiver::KeyedUnarchiver() : m_state(std::make_unique<State>(*this)) {}

KeyedUnarchiver::~KeyedUnarchiver() = default;

void KeyedUnarchiver::registerClass(const std::string& className, Decoder decoder) {
    DecoderRegistry& r = registry();
    std::lock_guard lock(r.mutex);
    r.decoders.insert_or_assign(className, std::move(decoder));
}

ErrorOr<Value> KeyedUnarchiver::unarchive(const Data& bytes) {
    ErrorOr<Value> root = Value();
    {
        KeyedUnarchiver unarchiver;
        State& state = *unarchiver.m_state;
        if (auto opened = state.open(bytes); !opened) {
            root = std::unexpected(opened.error());
        } else {
            root = state.decodeReference(state.rootUid);
            if (state.error) root = std::unexpected(*state.error);
        }
    }
    // The parsed tree of a large archive leaves many megabytes of small freed blocks; they go back to the
    // system once the tree is gone, off this thread.
    trimHeapAfterArchive(bytes.size());
    return root;
}

ErrorOr<Value> KeyedUnarchiver::unarchiveFile(const std::string& path) {
    KIT_TRY(auto bytes, FileManager::readFile(path));
    auto root = unarchive(bytes);
    if (!root) root.error().description += " (" + path + ")";
    return root;
}

bool KeyedUnarchiver::containsValueForKey(const std::string& key) const {
    return m_state->fieldNode(key) != nullptr;
}

Value KeyedUnarchiver::decodeObject(const std::string& key) {
    return m_state->valueOfNode(m_state->fieldNode(key));
}

std::optional<std::string> KeyedUnarchiver::decodeString(const std::string& key) {
    return decodeObject(key).asString();
}

std::optional<int64_t> KeyedUnarchiver::decodeInt64(const std::string& key) {
    const Value value = decodeObject(key);
    return value.type() == Value::Type::Integer ? value.asInteger() : std::nullopt;
}

std::optional<bool> KeyedUnarchiver::decodeBool(const std::string& key) {
    const Value value = decodeObject(key);
    return value.type() == Value::Type::Boolean ? value.asBool() : std::nullopt;
}

std::optional<double> KeyedUnarchiver::decodeDouble(const std::string& key) {
    return decodeObject(key).asReal();
}

std::optional<KeyedEntries> KeyedUnarchiver::decodeDictionaryEntries(const std::string& key) {
    return m_state->decodeEntriesAt(m_state->fieldNode(key));
}

void KeyedUnarchiver::failWithError(Error error) {
    if (!m_state->error) m_state->error = std::move(error);
}

}  // namespace kit
