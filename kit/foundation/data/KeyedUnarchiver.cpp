/*
 * Turns the bytes of a keyed archive back into a Value by following references from the root.
 * State::open checks the outer structure, then decodeReference recurses: scalars and platform
 * classes are built here, while other classes go to a decoder registered under their name. Such a
 * decoder calls back into the public decode methods, which look keys up in the dictionary on top
 * of the frames stack. The first error stays in State and turns later decoding into empty results
 * until unarchive returns it. State lives for one unarchive call; the registry is shared by the
 * process and must hold a class before an archive naming it is read.
 */
#include "kit/foundation/data/KeyedUnarchiver.h"

#include <deque>
#include <map>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kit/base/Log.h"
#include "kit/foundation/data/BinaryPlistReader.h"
#include "kit/foundation/data/HeapTrim.h"
#include "kit/foundation/data/KeyedArchiveFormat.h"
#include "kit/foundation/data/PlistTree.h"
#include "kit/foundation/system/FileManager.h"

namespace kit {

namespace {

// Process-wide map from class name to decoder. The mutex guards the map only; no decoder runs
// while it is held.
struct DecoderRegistry {
    std::mutex mutex;
    std::map<std::string, KeyedUnarchiver::Decoder> decoders;
};

DecoderRegistry& decoderRegistry() {
    // Built on first use, so registerClass can run from another file's static initialiser without
    // depending on the order of initialisation.
    static DecoderRegistry instance;
    return instance;
}

// Returns a copy, so the lock is released before the decoder is called and a later registration
// cannot change it mid-call. An unknown name gives an empty Decoder, which decodeInstance reports
// as an error.
KeyedUnarchiver::Decoder decoderFor(const std::string& className) {
    DecoderRegistry& r = decoderRegistry();
    std::lock_guard lock(r.mutex);
    auto it = r.decoders.find(className);
    return it == r.decoders.end() ? KeyedUnarchiver::Decoder{} : it->second;
}

bool isOneOf(const std::string& name, const char* a, const char* b) {
    return name == a || name == b;
}

}  // namespace

// Everything one unarchive call needs: the reader, the records of decoded entries, the caches and
// the first error. The public methods of KeyedUnarchiver forward to it.
struct KeyedUnarchiver::State {
    using Ref = bplist::Reader::Ref;
    static constexpr Ref NoObject = bplist::Reader::NoObject;
    enum class Progress : uint8_t { Unvisited, InProgress, Done };
    // What is kept of an entry that decodes to a container or an object: entries referenced twice decode
    // once and are shared. Scalars are read again from the bytes at each reference instead.
    struct Decoded {
        // Meaningful once progress is Done. Later references to the entry return this value
        // instead of decoding again.
        Value value;
        // How many values the entry stands for once its containers are expanded; shared containers must
        // not add up to more than a walk over the result (a comparison, a log line) could handle.
        uint64_t weight = 1;
        // InProgress marks an entry on the path now being decoded, so meeting it again means that
        // the entry contains itself. Done means it was finished earlier and may be shared.
        Progress progress = Progress::Unvisited;
    };

    explicit State(KeyedUnarchiver& owner) : unarchiver(owner) {}

    KeyedUnarchiver& unarchiver;
    // An archive in the XML form, rewritten in the binary form for the reader.
    Data converted;
    // Empty until open succeeds, and doc() dereferences it unchecked, so open must come first. It
    // reads either the caller's bytes or `converted`, and both have to outlive it.
    std::optional<bplist::Reader> reader;
    Ref objectsList = NoObject;  // the "$objects" array
    uint64_t count = 0;
    uint64_t rootUid = 0;
    // Per entry: 0, or the number (from 1) of its record in `decodedEntries`.
    std::vector<uint32_t> slots;
    std::deque<Decoded> decodedEntries;  // records stay where they are as more are added
    // Keyed by the index of the class entry, not of the object, so a thousand objects of one class
    // resolve its name once.
    std::unordered_map<uint64_t, std::string> classNames;
    std::unordered_map<std::string, Decoder> decoders;
    uint64_t weightLimit = 0;
    // The dictionaries of the objects whose decoders are running; the innermost is last.
    std::vector<Ref> frames;
    int depth = 0;
    std::optional<Error> error;

    // Keeps the first error only. Callers may therefore fail again while the recursion unwinds
    // without hiding the original cause.
    void fail(const std::string& why) {
        if (!error) error = Error{ErrorDomain, ReadCorruptError, "The archive cannot be read: " + why};
    }

    const bplist::Reader& doc() const { return *reader; }
    Ref entry(uint64_t uid) const { return doc().item(objectsList, uid); }
    bool isDictionary(Ref node) const {
        return node != NoObject && doc().kind(node) == bplist::Kind::Dictionary;
    }

    // Must succeed before anything is decoded. The order matters: checkStructure needs the reader,
    // and slots and weightLimit need the count that checkStructure finds. Errors from the parser
    // are rewrapped by fail, so they reach the caller with the archive's own domain and code.
    ErrorOr<void> open(const Data& bytes) {
        auto opened = openReader(bytes);
        if (!opened) {
            fail(opened.error().description);
            return std::unexpected(*error);
        }
        reader.emplace(std::move(*opened));
        auto checked = checkStructure();
        if (!checked) fail(checked.error());
        if (error) return std::unexpected(*error);
        slots.assign(count, 0);
        // The limit grows with the archive and leaves small ones ample room: 20 entries give 16 *
        // 20 + 65536 = 65856.
        weightLimit = 16 * count + 65536;
        return {};
    }

    // The binary form is read in place. The XML form goes through libplist's tree once and is rewritten in
    // the binary form, which reads to the same values (texts are repaired to UTF-8 on the way).
    ErrorOr<bplist::Reader> openReader(const Data& bytes) {
        if (!bytes.empty() && PlistTree::isBinary(bytes)) return bplist::Reader::open(bytes);
        KIT_TRY(auto tree, PlistTree::parse(bytes));
        // Kept in the member rather than a local, because the reader goes on using these bytes
        // after this function returns.
        KIT_TRY(converted, tree.serialise(PropertyList::Format::Binary));
        return bplist::Reader::open(converted);
    }

    // Checks the outer dictionary and fills objectsList, count and rootUid. The messages go back
    // as plain text for open to wrap.
    std::expected<void, std::string> checkStructure() {
        const Ref archive = doc().root();
        if (!isDictionary(archive)) return std::unexpected("the top level is not a dictionary");
        if (doc().textOf(doc().find(archive, keyed_archive::ArchiverKey)) != keyed_archive::ArchiverName) {
            return std::unexpected(std::string("\"") + keyed_archive::ArchiverKey + "\" is not \"" +
                                   keyed_archive::ArchiverName + "\"");
        }
        const Ref list = doc().find(archive, keyed_archive::ObjectsKey);
        if (list == NoObject || doc().kind(list) != bplist::Kind::Array) {
            return std::unexpected(std::string("\"") + keyed_archive::ObjectsKey +
                                   "\" is missing or not an array");
        }
        objectsList = list;
        count = doc().count(list);
        // Entry 0 has to be the null marker, since decodeReference treats reference 0 as an absent
        // value without looking at the entry. It also means count is at least 1 from here on.
        if (count == 0 || doc().textOf(entry(0)) != keyed_archive::NullEntry) {
            return std::unexpected(std::string("\"") + keyed_archive::ObjectsKey +
                                   "\" does not start with \"" + keyed_archive::NullEntry + "\"");
        }
        const Ref top = doc().find(archive, keyed_archive::TopKey);
        if (!isDictionary(top)) {
            return std::unexpected(std::string("\"") + keyed_archive::TopKey +
                                   "\" is missing or not a dictionary");
        }
        auto root = doc().uidOf(doc().find(top, keyed_archive::RootKey));
        if (!root)
            return std::unexpected(std::string("\"") + keyed_archive::TopKey + "\" has no root reference");
        // The range is not checked here; decodeReference does that when unarchive asks for the
        // root.
        rootUid = *root;
        return {};
    }

    // Runs one level of nesting, refusing graphs deeper than the reader accepts.
    template <class Decode>
    auto nested(Decode&& decode) -> decltype(decode()) {
        if (error) return {};
        // Each level is real recursion on the thread's stack, so a long chain of containers has to
        // be refused before the stack runs out. The limit is the one PlistTree uses.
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
    Value valueOfNode(Ref node) {
        if (node == NoObject || error) return Value();
        if (auto uid = doc().uidOf(node)) return decodeReference(*uid);
        return doc().scalarValue(node).value_or(Value());
    }

    // What valueOfNode gives as a string, read straight from the bytes when the text is one entry or stands
    // inline (the common case: no Value in between).
    std::optional<std::string> stringOfNode(Ref node) {
        if (node == NoObject || error) return std::nullopt;
        if (auto uid = doc().uidOf(node)) {
            // Null, out-of-range and non-text entries take the general path, which gives the empty
            // result, the error or the decoded string object. The range test must stand before
            // entry(*uid) is called.
            if (*uid == 0 || *uid >= count || doc().kind(entry(*uid)) != bplist::Kind::Text)
                return decodeReference(*uid).asString();
            const Ref text = entry(*uid);
            // Going through nested applies the same depth limit that decodeReference applies to a
            // scalar entry, so the shortcut accepts no deeper graph than the general path.
            return nested([&]() -> std::optional<std::string> { return doc().text(text); });
        }
        if (doc().kind(node) == bplist::Kind::Text) return doc().text(node);
        return std::nullopt;
    }

    Decoded* decodedOf(uint64_t uid) {
        const uint32_t slot = slots[uid];
        return slot == 0 ? nullptr : &decodedEntries[slot - 1];
    }

    // Finds or creates the record. If entry 7 is the first container met, slots[7] becomes 1 and
    // its record is decodedEntries[0]; 0 is left to mean that there is no record.
    Decoded& recordOf(uint64_t uid) {
        if (slots[uid] == 0) {
            decodedEntries.emplace_back();
            slots[uid] = static_cast<uint32_t>(decodedEntries.size());
        }
        return decodedEntries[slots[uid] - 1];
    }

    Progress progressOf(uint64_t uid) {
        const Decoded* decoded = decodedOf(uid);
        return decoded ? decoded->progress : Progress::Unvisited;
    }

    uint64_t weightOf(uint64_t uid) {
        const Decoded* decoded = decodedOf(uid);
        return decoded ? decoded->weight : 1;
    }

    // Must pass before slots or entry is indexed with a number taken from the archive; progressOf
    // itself relies on the range test above it.
    bool checkReference(uint64_t uid) {
        if (uid >= count) {
            fail("reference " + std::to_string(uid) + " is out of range");
            return false;
        }
        if (progressOf(uid) == Progress::InProgress) {
            fail("entry " + std::to_string(uid) + " contains itself");
            return false;
        }
        return true;
    }

    // The central step of the recursion. Reference 0 is a plain absent value, not an error.
    // Scalars get no record, while dictionaries are marked InProgress, decoded and kept, so that
    // two references to one entry yield the same value.
    Value decodeReference(uint64_t uid) {
        if (error || uid == 0 || !checkReference(uid)) return Value();
        const Ref node = entry(uid);
        if (!isDictionary(node)) return nested([&] { return decodeScalarEntry(uid, node); });
        if (const Decoded* done = decodedOf(uid); done && done->progress == Progress::Done)
            return done->value;
        // This reference stays valid while nested entries add their own records, because appending
        // to a deque does not move its elements.
        Decoded& record = recordOf(uid);
        record.progress = Progress::InProgress;
        record.weight = 1;
        Value value = nested([&] { return decodeEntry(uid, node); });
        // Set after a failure too. That does no harm, since the recorded error makes later
        // references return before they look at the record.
        record.progress = Progress::Done;
        record.value = value;
        return value;
    }

    Value decodeScalarEntry(uint64_t uid, Ref node) {
        if (auto scalar = doc().scalarValue(node)) return std::move(*scalar);
        fail("entry " + std::to_string(uid) + " is neither a value nor an object");
        return Value();
    }

    Value decodeEntry(uint64_t uid, Ref node) {
        // A dictionary node that the reader takes for a reference is not an object, so it is
        // refused before a class is looked for in it.
        if (doc().uidOf(node)) {
            fail("entry " + std::to_string(uid) + " is neither a value nor an object");
            return Value();
        }
        auto className = classNameOf(uid, node);
        if (!className) return Value();
        return decodeInstance(uid, node, *className);
    }

    // The class entry's name, looked up once per class entry.
    std::optional<std::string> classNameOf(uint64_t uid, Ref node) {
        auto where = [&] {
            return "the \"" + std::string(keyed_archive::ClassKey) + "\" of entry " + std::to_string(uid);
        };
        auto classUid = doc().uidOf(doc().find(node, keyed_archive::ClassKey));
        if (!classUid) {
            fail(where() + " is missing or not a reference");
            return std::nullopt;
        }
        if (*classUid >= count) {
            fail(where() + " is out of range");
            return std::nullopt;
        }
        if (auto known = classNames.find(*classUid); known != classNames.end()) return known->second;
        const Ref classEntry = entry(*classUid);
        // Only the class entry's own name is used, not its class chain. An object whose class has
        // no decoder fails even if a parent class has one.
        auto name = isDictionary(classEntry)
                        ? doc().textOf(doc().find(classEntry, keyed_archive::ClassNameKey))
                        : std::nullopt;
        if (!name) {
            fail(where() + " does not point at a class entry");
            return std::nullopt;
        }
        classNames.emplace(*classUid, *name);
        return name;
    }

    // The registered decoder of a class, looked up once per unarchive.
    const Decoder& cachedDecoderFor(const std::string& className) {
        auto found = decoders.find(className);
        // An empty decoder is cached as well. A registration made after the first lookup is not
        // seen by this unarchive call.
        if (found == decoders.end()) found = decoders.emplace(className, decoderFor(className)).first;
        return found->second;
    }

    // Platform class names are tested first, so a decoder registered under one of them is not
    // reached from here.
    Value decodeInstance(uint64_t uid, Ref node, const std::string& className) {
        if (isOneOf(className, keyed_archive::ArrayClass, keyed_archive::MutableArrayClass))
            return decodeArray(uid, node);
        if (isOneOf(className, keyed_archive::DictionaryClass, keyed_archive::MutableDictionaryClass))
            return decodeDictionary(uid, node);
        if (className == keyed_archive::DateClass)
            return field(uid, node, keyed_archive::TimeField, Value::Type::Real, className);
        if (isOneOf(className, keyed_archive::StringClass, keyed_archive::MutableStringClass)) {
            return field(uid, node, keyed_archive::StringField, Value::Type::String, className);
        }
        if (isOneOf(className, keyed_archive::DataClass, keyed_archive::MutableDataClass)) {
            return field(uid, node, keyed_archive::DataField, Value::Type::Bytes, className);
        }
        // The reference survives nested lookups made by the running decoder: an unordered_map may
        // rehash on insertion, but its elements stay in place.
        const Decoder& decoder = cachedDecoderFor(className);
        if (!decoder) {
            fail("no class is known to decode objects of class \"" + className + "\"");
            return Value();
        }
        // While the decoder runs, this dictionary is where its keys are looked up. Objects it
        // decodes push and pop their own, so after each nested call the outer object's keys are
        // current again.
        frames.push_back(node);
        std::shared_ptr<Object> object = decoder(unarchiver);
        frames.pop_back();
        // An object built while an error was recorded may be incomplete, so it is dropped.
        return error ? Value() : Value(std::move(object));
    }

    // One inline field of a platform class: the date's time, the string's text, the data's bytes.
    Value field(uint64_t uid, Ref node, const char* key, Value::Type type, const std::string& className) {
        auto value = doc().scalarValue(doc().find(node, key));
        // A date is stored as a number but returned as a Date, so it leaves before the type
        // comparison that the string and data fields go through.
        if (type == Value::Type::Real && value && value->asReal())
            return Date::fromReferenceDate(*value->asReal());
        if (!value || value->type() != type) {
            fail("entry " + std::to_string(uid) + " of class " + className + " has no valid \"" + key + "\"");
            return Value();
        }
        return *value;
    }

    // Decodes a list of references in order and counts each item towards the weight of entry uid.
    // The result is absent as soon as one item fails, never a partial list.
    std::optional<std::vector<Value>> references(uint64_t uid, Ref node, const char* key) {
        const Ref list = doc().find(node, key);
        if (list == NoObject || doc().kind(list) != bplist::Kind::Array) {
            fail("entry " + std::to_string(uid) + " has no \"" + key + "\" list");
            return std::nullopt;
        }
        std::vector<Value> values;
        const uint64_t items = doc().count(list);
        values.reserve(static_cast<size_t>(items));
        for (uint64_t i = 0; i < items && !error; ++i) {
            auto itemUid = doc().uidOf(doc().item(list, i));
            if (!itemUid) {
                fail("entry " + std::to_string(uid) + " lists something that is not a reference");
                return std::nullopt;
            }
            values.push_back(decodeReference(*itemUid));
            // Added after the item is decoded, because a container's weight is complete only then.
            // With no error the index is known to be in range; scalars and null count as 1.
            if (!error) addWeight(uid, weightOf(*itemUid));
        }
        if (error) return std::nullopt;
        return values;
    }

    // Guards against small archives that expand hugely. If each array lists the previous one
    // twice, weights run 1, 3, 7, 15 and so on; the sixteenth array reaches 131071, over the 65856
    // allowed for 20 entries, though every array is decoded only once.
    void addWeight(uint64_t uid, uint64_t childWeight) {
        Decoded& record = recordOf(uid);
        record.weight += childWeight;
        if (record.weight > weightLimit) fail("shared containers expand too far");
    }

    Value decodeArray(uint64_t uid, Ref node) {
        auto items = references(uid, node, keyed_archive::ObjectsField);
        return items ? Value(std::move(*items)) : Value();
    }

    // Pairs keys with values by position and keeps the stored order and any duplicate keys. Both
    // lists add weight, so three scalar pairs make 1 + 3 + 3 = 7.
    std::optional<KeyedEntries> decodeEntries(uint64_t uid, Ref node) {
        auto keys = references(uid, node, keyed_archive::KeysField);
        if (!keys) return std::nullopt;
        auto values = references(uid, node, keyed_archive::ObjectsField);
        if (!values) return std::nullopt;
        if (keys->size() != values->size()) {
            fail("entry " + std::to_string(uid) + " has different numbers of keys and values");
            return std::nullopt;
        }
        KeyedEntries pairs;
        pairs.reserve(keys->size());
        for (size_t i = 0; i < keys->size(); ++i)
            pairs.emplace_back(std::move((*keys)[i]), std::move((*values)[i]));
        return pairs;
    }

    // A dictionary with string keys becomes a Dictionary; one with other keys reads as absent here (such a
    // map is read with decodeDictionaryEntries), except at the root where nothing else could read it.
    Value decodeDictionary(uint64_t uid, Ref node) {
        auto pairs = decodeEntries(uid, node);
        if (!pairs) return Value();
        Dictionary entries;
        for (auto& [key, value] : *pairs) {
            if (!key.string()) {
                if (uid == rootUid) fail("the root dictionary has keys that are not strings");
                return Value();
            }
            // The last of several equal keys wins: keys a, b, a with values 1, 2, 3 give a = 3 and
            // b = 2.
            entries.insert_or_assign(*key.string(), std::move(value));
        }
        return Value(std::move(entries));
    }

    // Reads a dictionary as pairs, whatever its key types. Null, an inline value, a scalar or an
    // object of another class is simply absent; a broken reference or a missing class is an error.
    // The pairs are not stored, so each call decodes the two lists again.
    std::optional<KeyedEntries> decodeEntriesAt(Ref node) {
        auto uid = node == NoObject ? std::nullopt : doc().uidOf(node);
        if (!uid || *uid == 0 || error || !checkReference(*uid)) return std::nullopt;
        const Ref target = entry(*uid);
        if (!isDictionary(target) || doc().uidOf(target)) return std::nullopt;
        Progress before = Progress::Unvisited;
        {
            Decoded& record = recordOf(*uid);
            before = record.progress;
            record.progress = Progress::InProgress;
            // Starts the count afresh, so reading the same dictionary repeatedly does not pile up
            // weight until the limit is hit.
            record.weight = 1;
        }
        auto pairs = nested([&]() -> std::optional<KeyedEntries> {
            auto className = classNameOf(*uid, target);
            if (!className ||
                !isOneOf(*className, keyed_archive::DictionaryClass, keyed_archive::MutableDictionaryClass))
                return std::nullopt;
            return decodeEntries(*uid, target);
        });
        // Restores the earlier state instead of setting Done, because no value was stored here: a
        // later decodeObject of an unvisited entry would otherwise get an empty result. If it was
        // Done already, its stored value stays in use.
        recordOf(*uid).progress = before;
        return error ? std::nullopt : pairs;
    }

    // The field of the object being decoded; a key is compared as a C string, up to a NUL it may hold.
    Ref fieldNode(const std::string& key) const {
        // Outside a running decoder there is no current object, so each key reads as missing.
        if (frames.empty()) return NoObject;
        std::string_view name(key);
        name = name.substr(0, name.find('\0'));
        // The archive's own "$class" sits in the same dictionary as the object's keys. A key that
        // starts with "$" is therefore looked up in its escaped form and cannot match such an
        // entry.
        if (!name.empty() && name[0] == '$')
            return doc().find(frames.back(), keyed_archive::escapedKey(std::string(name)));
        return doc().find(frames.back(), name);
    }
};

KeyedUnarchiver::KeyedUnarchiver() : m_state(std::make_unique<State>(*this)) {}

KeyedUnarchiver::~KeyedUnarchiver() = default;

// Registering a name again replaces its decoder for unarchive calls that have not looked the name
// up yet.
void KeyedUnarchiver::registerClass(const std::string& className, Decoder decoder) {
    DecoderRegistry& r = decoderRegistry();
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
            // decodeReference returns an empty Value both for null and for failure, so only the
            // recorded error tells them apart.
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
    // The path is added to decoding errors only; a failed read has already returned above.
    if (!root) root.error().description += " (" + path + ")";
    return root;
}

// Tells whether the key is present, not whether it holds something: a key that refers to the null
// entry gives true, while decodeObject gives an empty Value.
bool KeyedUnarchiver::containsValueForKey(const std::string& key) const {
    return m_state->fieldNode(key) != State::NoObject;
}

Value KeyedUnarchiver::decodeObject(const std::string& key) {
    return m_state->valueOfNode(m_state->fieldNode(key));
}

std::optional<std::string> KeyedUnarchiver::decodeString(const std::string& key) {
    return m_state->stringOfNode(m_state->fieldNode(key));
}

std::optional<int64_t> KeyedUnarchiver::decodeInt64(const std::string& key) {
    const Value value = decodeObject(key);
    // Only a stored integer is accepted. A real, a boolean or an absent key gives no value and
    // records no error, so the decoder decides whether that matters.
    return value.type() == Value::Type::Integer ? value.asInteger() : std::nullopt;
}

std::optional<bool> KeyedUnarchiver::decodeBool(const std::string& key) {
    const Value value = decodeObject(key);
    // As strict as decodeInt64: a stored integer 1 is not taken as true.
    return value.type() == Value::Type::Boolean ? value.asBool() : std::nullopt;
}

std::optional<double> KeyedUnarchiver::decodeDouble(const std::string& key) {
    return decodeObject(key).asReal();
}

std::optional<KeyedEntries> KeyedUnarchiver::decodeDictionaryEntries(const std::string& key) {
    return m_state->decodeEntriesAt(m_state->fieldNode(key));
}

// Lets a decoder reject its object. It does not interrupt the decoder, but later decode calls come
// back empty and decodeInstance discards what the decoder returns.
void KeyedUnarchiver::failWithError(Error error) {
    if (!m_state->error) m_state->error = std::move(error);
}

}  // namespace kit
