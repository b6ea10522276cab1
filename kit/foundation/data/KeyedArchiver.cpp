#include "kit/foundation/data/KeyedArchiver.h"

#include <map>
#include <optional>
#include <set>
#include <vector>

#include "kit/foundation/data/KeyedArchiveFormat.h"
#include "kit/foundation/data/PlistTree.h"
#include "kit/foundation/system/FileManager.h"
#include "kit/runtime/Class.h"

namespace kit {

using namespace keyed_archive;

namespace {

// Scopes one level of nesting while a container or an object is written.
class DepthScope {
public:
    explicit DepthScope(int& depth) : m_depth(depth) { ++m_depth; }
    ~DepthScope() { --m_depth; }
    DepthScope(const DepthScope&) = delete;
    DepthScope& operator=(const DepthScope&) = delete;

private:
    int& m_depth;
};

}  // namespace

struct KeyedArchiver::State {
    explicit State(KeyedArchiver& owner) : archiver(owner) {}

    KeyedArchiver& archiver;
    // Entry i of "$objects"; entry 0 is the null marker.
    std::vector<PlistTree> entries;
    std::map<std::string, uint64_t> strings;
    std::map<std::string, uint64_t> classes;
    // Objects by identity. Each is retained until the archive is done, so that an object made for one
    // encodeWithCoder call and released after it cannot leave its address to a later, different one.
    std::map<const Object*, uint64_t> archivedObjects;
    std::vector<std::shared_ptr<Object>> retainedObjects;
    // A container held in several places is written once, so a graph that shares containers stays small;
    // containers are retained for the same reason as objects.
    std::map<const void*, uint64_t> archivedContainers;
    std::vector<Value> retainedContainers;
    std::set<const Object*> objectsInProgress;
    // The dictionaries being filled; the bottom one is "$top".
    std::vector<plist_t> frames;
    PlistTree top{plist_new_dict()};
    int depth = 0;
    std::optional<Error> error;

    uint64_t add(PlistTree entry) {
        entries.push_back(std::move(entry));
        return entries.size() - 1;
    }
    plist_t entry(uint64_t uid) const { return entries[uid].get(); }

    void fail(const std::string& why) {
        if (!error) error = Error{ErrorDomain, InvalidValueError, "The archive cannot be written: " + why};
    }

    // Sets one key of the object being written.
    void set(const std::string& key, plist_t node) {
        plist_dict_set_item(frames.back(), escapedKey(key).c_str(), node);
    }

    // Runs one level of nesting, refusing graphs deeper than a reader would accept.
    template <class Encode>
    uint64_t nested(Encode&& encode) {
        if (error) return 0;
        if (depth >= PlistTree::MaxDepth) {
            fail("values are nested too deeply");
            return 0;
        }
        DepthScope scope(depth);
        return encode();
    }

    uint64_t classEntry(const std::string& name, const std::vector<std::string>& chain) {
        if (auto it = classes.find(name); it != classes.end()) return it->second;
        PlistTree entry(plist_new_dict());
        plist_dict_set_item(entry.get(), ClassNameKey, plist_new_string(name.c_str()));
        plist_t names = plist_new_array();
        for (const std::string& link : chain) plist_array_append_item(names, plist_new_string(link.c_str()));
        plist_dict_set_item(entry.get(), ClassesKey, names);
        const uint64_t uid = add(std::move(entry));
        classes.emplace(name, uid);
        return uid;
    }

    uint64_t builtinClass(const char* name) { return classEntry(name, {name, RootClassName}); }

    // A new dictionary entry of a class; its fields are set by the caller.
    uint64_t addInstance(uint64_t classUid) {
        PlistTree entry(plist_new_dict());
        plist_dict_set_item(entry.get(), ClassKey, plist_new_uid(classUid));
        return add(std::move(entry));
    }

    uint64_t encodeValue(const Value& value) {
        return nested([&]() -> uint64_t {
            switch (value.type()) {
                case Value::Type::Null:
                    return 0;
                case Value::Type::String:
                    return encodeString(*value.string());
                case Value::Type::Date:
                    return encodeDate(*value.date());
                case Value::Type::List:
                    return once(value, value.array(), [&] { return encodeArray(*value.array()); });
                case Value::Type::Map:
                    return once(value, value.dictionary(), [&] {
                        KeyedEntries pairs;
                        for (const auto& [key, item] : *value.dictionary())
                            pairs.emplace_back(Value(key), item);
                        return encodeEntries(pairs);
                    });
                case Value::Type::Object:
                    return encodeInstance(value.object());
                default:
                    return encodeScalar(value);
            }
        });
    }

    template <class Encode>
    uint64_t once(const Value& container, const void* identity, Encode&& encode) {
        if (auto it = archivedContainers.find(identity); it != archivedContainers.end()) return it->second;
        const uint64_t uid = encode();
        if (!error) {
            archivedContainers.emplace(identity, uid);
            retainedContainers.push_back(container);
        }
        return uid;
    }

    uint64_t encodeScalar(const Value& value) {
        auto node = PlistTree::fromScalar(value);
        if (!node) {
            fail(node.error().description);
            return 0;
        }
        return add(std::move(*node));
    }

    uint64_t encodeString(const std::string& text) {
        if (auto it = strings.find(text); it != strings.end()) return it->second;
        const uint64_t uid = encodeScalar(Value(text));
        if (!error) strings.emplace(text, uid);
        return uid;
    }

    uint64_t encodeArray(const Array& items) {
        const uint64_t uid = addInstance(builtinClass(ArrayClass));
        plist_t references = plist_new_array();
        plist_dict_set_item(entry(uid), ObjectsField, references);
        for (const Value& item : items) plist_array_append_item(references, plist_new_uid(encodeValue(item)));
        return uid;
    }

    uint64_t encodeEntries(const KeyedEntries& pairs) {
        const uint64_t uid = addInstance(builtinClass(DictionaryClass));
        plist_t keys = plist_new_array();
        plist_t objects = plist_new_array();
        plist_dict_set_item(entry(uid), KeysField, keys);
        plist_dict_set_item(entry(uid), ObjectsField, objects);
        for (const auto& [key, item] : pairs) {
            if (key.isNull()) fail("a dictionary key is null");
            plist_array_append_item(keys, plist_new_uid(encodeValue(key)));
            plist_array_append_item(objects, plist_new_uid(encodeValue(item)));
        }
        return uid;
    }

    uint64_t encodeDate(Date date) {
        const uint64_t uid = addInstance(builtinClass(DateClass));
        plist_dict_set_item(entry(uid), TimeField, plist_new_real(date.sinceReferenceDate()));
        return uid;
    }

    uint64_t encodeInstance(const std::shared_ptr<Object>& object) {
        const Object* identity = object.get();
        if (auto it = archivedObjects.find(identity); it != archivedObjects.end()) return it->second;
        if (objectsInProgress.contains(identity)) {
            fail("an object of class " + object->className() + " contains itself");
            return 0;
        }
        const auto* coding = dynamic_cast<const Coding*>(identity);
        if (!coding) {
            fail("objects of class " + object->className() + " cannot be archived");
            return 0;
        }
        const uint64_t uid = addInstance(classEntry(object->className(), object->objectClass().classChain()));
        objectsInProgress.insert(identity);
        frames.push_back(entry(uid));
        coding->encodeWithCoder(archiver);
        frames.pop_back();
        objectsInProgress.erase(identity);
        archivedObjects.emplace(identity, uid);
        retainedObjects.push_back(object);
        return uid;
    }
};

KeyedArchiver::KeyedArchiver() : m_state(std::make_unique<State>(*this)) {
    m_state->add(PlistTree(plist_new_string(NullEntry)));
    m_state->frames.push_back(m_state->top.get());
}

KeyedArchiver::~KeyedArchiver() = default;

ErrorOr<Data> KeyedArchiver::archivedData(const Value& root) {
    KeyedArchiver archiver;
    archiver.encodeObject(root, RootKey);
    return archiver.finish();
}

ErrorOr<void> KeyedArchiver::archiveToFile(const Value& root, const std::string& path) {
    KIT_TRY(auto bytes, archivedData(root));
    return FileManager::writeAtomically(path, bytes);
}

ErrorOr<Data> KeyedArchiver::finish() {
    if (m_state->error) return std::unexpected(*m_state->error);
    PlistTree archive(plist_new_dict());
    plist_dict_set_item(archive.get(), ArchiverKey, plist_new_string(ArchiverName));
    plist_dict_set_item(archive.get(), VersionKey, plist_new_uint(Version));
    plist_dict_set_item(archive.get(), TopKey, m_state->top.release());
    plist_t objects = plist_new_array();
    for (PlistTree& entry : m_state->entries) plist_array_append_item(objects, entry.release());
    plist_dict_set_item(archive.get(), ObjectsKey, objects);
    return archive.serialise(PropertyList::Format::Binary);
}

void KeyedArchiver::encodeObject(const Value& value, const std::string& key) {
    const uint64_t uid = m_state->encodeValue(value);
    if (!m_state->error) m_state->set(key, plist_new_uid(uid));
}

void KeyedArchiver::encodeDictionaryEntries(const KeyedEntries& entries, const std::string& key) {
    const uint64_t uid = m_state->nested([&] { return m_state->encodeEntries(entries); });
    if (!m_state->error) m_state->set(key, plist_new_uid(uid));
}

void KeyedArchiver::encodeInt(int32_t value, const std::string& key) {
    encodeInt64(value, key);
}

void KeyedArchiver::encodeInt64(int64_t value, const std::string& key) {
    if (!m_state->error) m_state->set(key, plist_new_uint(static_cast<uint64_t>(value)));
}

void KeyedArchiver::encodeBool(bool value, const std::string& key) {
    if (!m_state->error) m_state->set(key, plist_new_bool(value ? 1 : 0));
}

void KeyedArchiver::encodeDouble(double value, const std::string& key) {
    if (!m_state->error) m_state->set(key, plist_new_real(value));
}

void KeyedArchiver::failWithError(Error error) {
    if (!m_state->error) m_state->error = std::move(error);
}

}  // namespace kit
