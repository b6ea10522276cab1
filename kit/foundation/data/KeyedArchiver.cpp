#include "kit/foundation/data/KeyedArchiver.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kit/foundation/data/BinaryPlistEncoder.h"
#include "kit/foundation/data/HeapTrim.h"
#include "kit/foundation/data/KeyedArchiveFormat.h"
#include "kit/foundation/data/PlistTree.h"
#include "kit/foundation/data/Utf8.h"
#include "kit/foundation/system/FileManager.h"
#include "kit/runtime/Class.h"

namespace kit {

namespace {

constexpr uint32_t None = std::numeric_limits<uint32_t>::max();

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

// One value of the property list the archive is: a leaf, or a container whose items lie in one of the
// archiver's pools. `Entries` is the "$objects" array itself, whose items are the archiver's entries.
enum class Kind : uint8_t { Text, Boolean, Integer, Real, Bytes, Uid, Array, Dictionary, Entries };

struct Node {
    Kind kind = Kind::Text;
    uint32_t count = 0;    // a container's items (a dictionary's pairs)
    uint64_t payload = 0;  // a text's or a data's number, a number's bits, a container's first item
};

// Containers hold fewer items than this, so a count leaves room for a kind beside it.
constexpr size_t MostItems = size_t{1} << 28;

// A dictionary's key (a text number) and its value in 16 bytes: the value's kind sits below its count.
class Field {
public:
    Field(uint32_t key, const Node& value) : m_key(key) { setValue(value); }
    uint32_t key() const { return m_key; }
    Node value() const {
        return Node{static_cast<Kind>(m_countAndKind & 0xF), m_countAndKind >> 4, m_payload};
    }
    void setValue(const Node& value) {
        m_payload = value.payload;
        m_countAndKind = value.count << 4 | static_cast<uint32_t>(value.kind);
    }

private:
    uint64_t m_payload = 0;
    uint32_t m_key = 0;
    uint32_t m_countAndKind = 0;
};

// A growing list of plain values in blocks of 64 KB: it grows without moving what it holds, without
// spare capacity, and with one allocation per few thousand values (a deque takes one per 512 bytes, tens of
// thousands for a large archive, each a search through a heap that a large store has left fragmented).
// Values taken from the front are let go block by block.
template <class T>
class BlockList {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    static constexpr size_t BlockBytes = 64 * 1024;
    static constexpr size_t BlockItems = std::bit_floor(BlockBytes / sizeof(T));

    // The values held: those added less those taken from the front.
    size_t size() const { return m_size - m_taken; }
    // By the value's number in the order of adding (none taken from the front yet).
    T& operator[](size_t index) { return slot(index); }
    const T& operator[](size_t index) const { return const_cast<BlockList&>(*this).slot(index); }

    void push_back(const T& value) {
        if (m_size % BlockItems == 0)
            m_blocks.push_back(std::make_unique_for_overwrite<std::byte[]>(BlockItems * sizeof(T)));
        std::memcpy(static_cast<void*>(&slot(m_size)), &value, sizeof(T));
        ++m_size;
    }
    template <class Iterator>
    void append(Iterator first, Iterator last) {
        for (; first != last; ++first) push_back(*first);
    }
    // Adds `count` zero values.
    void grow(size_t count) {
        for (size_t i = 0; i < count; ++i) push_back(T{});
    }

    const T& front() const { return (*this)[m_taken]; }
    void pop_front() {
        ++m_taken;
        if (m_taken % BlockItems == 0) m_blocks[m_taken / BlockItems - 1].reset();
    }

    void swap(BlockList& other) noexcept {
        m_blocks.swap(other.m_blocks);
        std::swap(m_size, other.m_size);
        std::swap(m_taken, other.m_taken);
    }

private:
    T& slot(size_t index) {
        return reinterpret_cast<T*>(m_blocks[index / BlockItems].get())[index % BlockItems];
    }

    std::vector<std::unique_ptr<std::byte[]>> m_blocks;
    size_t m_size = 0;
    size_t m_taken = 0;
};

// The archive's texts: the characters in blocks of one arena, each text a view into them and known by its
// number. Keys and class names are looked up as they come (`intern`), through an open-addressing table of
// numbers with a part of each text's hash beside them. The texts of string values are only added as they
// come (`add`) and looked up all together once the archive's objects are in (`settle`): a large archive
// has hundreds of thousands of them, nearly all met once, and looking each up as it came cost a wait on
// memory for each, as the table outgrows the processor's caches. Together, the look-ups are read ahead and
// their waits overlap. After settle, `canonical` gives every text the number of one text equal to it.
class TextTable {
public:
    // The text's number, the next one when it is new.
    uint32_t intern(std::string_view text) {
        growIfFull();
        const uint64_t hash = std::hash<std::string_view>{}(text);
        const size_t slot = find(hash, text);
        if (m_slots[slot] != 0) return numberIn(m_slots[slot]);
        const auto number = static_cast<uint32_t>(m_texts.size());
        m_texts.push_back(stored(text));
        m_slots[slot] = slotEntry(hash, number);
        ++m_inTable;
        return number;
    }

    // A new number for the text, whose hash is given, with no look-up: an equal text may have one already.
    uint32_t add(std::string_view text, uint64_t hash) {
        const auto number = static_cast<uint32_t>(m_texts.size());
        m_texts.push_back(stored(text));
        m_added.push_back(Added{hash, number});
        return number;
    }

    // Looks up the added texts, in the order they came, so that equal texts share one canonical number.
    // Each added text is let go once looked up, and the table doubles as it fills, so the list of added
    // texts and the largest table are not held together.
    void settle() {
        const size_t count = m_added.size();
        for (size_t i = 0; i < count; ++i) {
            growIfFull();
            const size_t mask = m_slots.size() - 1;
            if (i + ReadAhead < count)
                __builtin_prefetch(&m_slots[slotOf(m_added[i + ReadAhead].hash, mask)]);
            const Added added = m_added.front();
            m_added.pop_front();
            const size_t slot = find(added.hash, m_texts[added.number]);
            if (m_slots[slot] == 0) {
                m_slots[slot] = slotEntry(added.hash, added.number);
                ++m_inTable;
                continue;
            }
            // The first text met twice: from here on the canonical numbers are kept, every other text's
            // being its own.
            if (m_canonical.empty()) {
                m_canonical.resize(m_texts.size());
                for (uint32_t number = 0; number < m_canonical.size(); ++number) m_canonical[number] = number;
            }
            m_canonical[added.number] = numberIn(m_slots[slot]);
        }
        BlockList<Added>().swap(m_added);
    }
    // The number of one text equal to this one, the same for all of them (after settle).
    uint32_t canonical(uint32_t number) const { return m_canonical.empty() ? number : m_canonical[number]; }

    std::string_view operator[](uint32_t number) const { return m_texts[number]; }
    size_t size() const { return m_texts.size(); }
    // Once every text is in and settled, only the texts themselves and their canonical numbers are needed.
    void releaseLookup() { std::vector<uint64_t>().swap(m_slots); }
    // Once the numbers that refer to texts are canonical.
    void releaseCanonical() { std::vector<uint32_t>().swap(m_canonical); }

private:
    static constexpr size_t BlockSize = 64 * 1024;
    // How many texts ahead settle reads the table.
    static constexpr size_t ReadAhead = 16;

    struct Added {
        uint64_t hash;
        uint32_t number;
    };

    static uint64_t slotEntry(uint64_t hash, uint32_t number) {
        return (hash & ~uint64_t{0xFFFFFFFF}) | (number + 1u);
    }
    static uint32_t numberIn(uint64_t entry) { return static_cast<uint32_t>(entry) - 1; }

    // The table is kept at most half full.
    void growIfFull() {
        if ((m_inTable + 1) * 2 > m_slots.size()) grow();
    }

    // The slot holding the text, or else the free slot where it goes.
    size_t find(uint64_t hash, std::string_view text) const {
        const size_t mask = m_slots.size() - 1;
        for (size_t slot = slotOf(hash, mask);; slot = (slot + 1) & mask) {
            const uint64_t entry = m_slots[slot];
            if (entry == 0) return slot;
            if ((entry >> 32) == (hash >> 32) && m_texts[numberIn(entry)] == text) return slot;
        }
    }

    std::string_view stored(std::string_view text) {
        if (text.empty()) return {};
        if (text.size() > BlockSize / 4) {
            m_blocks.push_back(std::make_unique<char[]>(text.size()));
            std::memcpy(m_blocks.back().get(), text.data(), text.size());
            return {m_blocks.back().get(), text.size()};
        }
        if (m_blockLeft < text.size()) {
            m_blocks.push_back(std::make_unique<char[]>(BlockSize));
            m_blockNext = m_blocks.back().get();
            m_blockLeft = BlockSize;
        }
        char* at = m_blockNext;
        std::memcpy(at, text.data(), text.size());
        m_blockNext += text.size();
        m_blockLeft -= text.size();
        return {at, text.size()};
    }

    // A text's slot comes from the part of its hash kept in the entry, so the table doubles without reading
    // a text again (at tens of thousands of texts, those reads were cache misses all over the arena).
    static size_t slotOf(uint64_t hash, size_t mask) { return static_cast<size_t>(hash >> 32) & mask; }

    void grow() {
        std::vector<uint64_t> slots(std::max<size_t>(1024, m_slots.size() * 2), 0);
        const size_t mask = slots.size() - 1;
        for (const uint64_t entry : m_slots) {
            if (entry == 0) continue;
            size_t slot = slotOf(entry, mask);
            while (slots[slot] != 0) slot = (slot + 1) & mask;
            slots[slot] = entry;
        }
        m_slots.swap(slots);
    }

    BlockList<std::string_view> m_texts;
    std::vector<std::unique_ptr<char[]>> m_blocks;
    char* m_blockNext = nullptr;
    size_t m_blockLeft = 0;
    std::vector<uint64_t> m_slots;  // 0: free; otherwise the hash's upper half and the number + 1
    size_t m_inTable = 0;
    BlockList<Added> m_added;
    std::vector<uint32_t> m_canonical;
};

// A map from 64-bit keys (an object's address, a number's bits) in one flat open-addressing table:
// a look-up reads a slot or a few neighbouring ones, and an entry allocates nothing until the table doubles,
// where a node map would allocate a node for each of the tens of thousands of objects or numbers of a
// large archive. Entries are never removed. A pointer handed out stays valid until the next insertion.
template <class Mapped>
class FlatMap {
public:
    Mapped* find(uint64_t key) {
        if (m_slots.empty()) return nullptr;
        Slot& slot = m_slots[probe(key)];
        return slot.used ? &slot.value : nullptr;
    }

    // The entry of the key, made with `value` when there was none, and whether it was made.
    std::pair<Mapped*, bool> tryEmplace(uint64_t key, Mapped value) {
        if ((m_used + 1) * 2 > m_slots.size()) grow();
        Slot& slot = m_slots[probe(key)];
        if (slot.used) return {&slot.value, false};
        slot = Slot{key, value, true};
        ++m_used;
        return {&slot.value, true};
    }

    void swap(FlatMap& other) noexcept {
        m_slots.swap(other.m_slots);
        std::swap(m_used, other.m_used);
        std::swap(m_mask, other.m_mask);
    }

private:
    struct Slot {
        uint64_t key = 0;
        Mapped value{};
        bool used = false;
    };

    size_t probe(uint64_t key) const {
        uint64_t hash = key * 0x9E3779B97F4A7C15ull;
        size_t at = static_cast<size_t>(hash ^ (hash >> 29)) & m_mask;
        while (m_slots[at].used && m_slots[at].key != key) at = (at + 1) & m_mask;
        return at;
    }

    void grow() {
        std::vector<Slot> old;
        old.swap(m_slots);
        m_slots.assign(std::max<size_t>(64, old.size() * 2), Slot{});
        m_mask = m_slots.size() - 1;
        for (const Slot& slot : old) {
            if (slot.used) m_slots[probe(slot.key)] = slot;
        }
    }

    std::vector<Slot> m_slots;
    size_t m_used = 0;
    size_t m_mask = 0;
};

uint64_t identityKey(const Object* object) {
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(object));
}

}  // namespace

// The entries' numbers once repeated strings are dropped (KeyedArchiver::State::dropRepeatedStrings), by
// their number as they were made, and the dropped ones in order; both empty when every entry stays.
struct Renumbering {
    std::vector<uint32_t> numbers;
    std::vector<uint32_t> dropped;
};

// The archive is kept as a compact table: the texts in one table (TextTable), each entry of "$objects" a node
// whose fields and items lie in shared pools. When it is done, the binary form's object table is numbered by
// one walk over it (the order a depth-first writer of the whole property list would give, with equal texts,
// integers, booleans and references stored once) and the bytes are written in one pass into an output
// sized beforehand.
struct KeyedArchiver::State {
    explicit State(KeyedArchiver& owner) : archiver(owner) {}

    KeyedArchiver& archiver;
    TextTable texts;
    std::vector<Data> blobs;
    // Entry i of "$objects" (entry 0 is the null marker), and the pools of the entries' fields and list
    // items, growing in blocks (BlockList).
    BlockList<Node> entries;
    BlockList<Node> arrayItems;
    BlockList<Field> dictionaryFields;
    // The entries of string values. A string met again while it is among the recent ones takes the entry it
    // has; any other gets an entry as it comes (its text added to the table without a look-up), and once
    // the objects are in, the later entries of equal strings are dropped and references to them go to the
    // first one (dropRepeatedStrings). A recent string met often keeps its place against strings met once
    // that fall on the same place.
    struct RecentString {
        uint64_t hash = 0;
        uint64_t uid = 0;  // 0: none
        uint32_t number = 0;
        uint32_t hits = 0;
    };
    static constexpr size_t RecentStrings = 1024;
    static constexpr uint32_t MostHits = 16;
    std::vector<RecentString> recentStrings = std::vector<RecentString>(RecentStrings);
    BlockList<uint32_t> stringUids;  // entry numbers fit 32 bits, as the binary form's object numbers do
    // The entries of classes by the text number of their name.
    std::unordered_map<uint32_t, uint64_t> classes;
    // Objects by identity (InProgress while the object's own keys are being written, so one reached again
    // from inside itself is found). Each is retained until the archive is done, so that an object made for
    // one encodeWithCoder call and released after it cannot leave its address to a later, different one.
    static constexpr uint64_t InProgress = std::numeric_limits<uint64_t>::max();
    FlatMap<uint64_t> archivedObjects;
    std::vector<std::shared_ptr<Object>> retainedObjects;
    // A container held in several places is written once, so a graph that shares containers stays small;
    // containers are retained for the same reason as objects.
    std::unordered_map<const void*, uint64_t> archivedContainers;
    std::vector<Value> retainedContainers;
    // The fields of the dictionaries being filled; the bottom one is "$top". Kept for reuse.
    std::vector<std::vector<Field>> frames;
    size_t frameCount = 0;
    static constexpr size_t KeyCacheSize = 64;
    std::array<std::pair<std::string, uint32_t>, KeyCacheSize> keyCache = [] {
        std::array<std::pair<std::string, uint32_t>, KeyCacheSize> empty;
        empty.fill({std::string(), None});
        return empty;
    }();
    int depth = 0;
    std::optional<Error> error;

    uint32_t text(std::string_view value) { return texts.intern(value); }

    uint64_t add(Node entry) {
        entries.push_back(entry);
        return entries.size() - 1;
    }

    void fail(const std::string& why) {
        if (!error) error = Error{ErrorDomain, InvalidValueError, "The archive cannot be written: " + why};
    }

    Node arrayOf(const std::vector<Node>& items) {
        if (items.size() >= MostItems) fail("a list holds too many items");
        Node node{Kind::Array, static_cast<uint32_t>(items.size()), arrayItems.size()};
        arrayItems.append(items.begin(), items.end());
        return node;
    }

    Node dictionaryOf(const std::vector<Field>& fields) {
        if (fields.size() >= MostItems) fail("an object holds too many keys");
        Node node{Kind::Dictionary, static_cast<uint32_t>(fields.size()), dictionaryFields.size()};
        dictionaryFields.append(fields.begin(), fields.end());
        return node;
    }

    static Node uid(uint64_t value) { return Node{Kind::Uid, 0, value}; }

    std::vector<Field>& pushFrame() {
        if (frames.size() == frameCount) frames.emplace_back();
        auto& frame = frames[frameCount++];
        frame.clear();
        return frame;
    }

    // Sets one key of the object being written; a key set twice keeps its first place and its last value.
    // A key is cut at a NUL character, as a C string would be.
    void set(const std::string& key, Node value) {
        const uint32_t number = keyNumber(key);
        auto& frame = frames[frameCount - 1];
        for (Field& field : frame) {
            if (field.key() == number) {
                field.setValue(value);
                return;
            }
        }
        frame.push_back(Field{number, value});
    }

    // The text number of an object's key. Objects of one class repeat the same few keys, so the last keys
    // seen sit in a small cache compared by content, sparing the lookup in the table of every text.
    uint32_t keyNumber(const std::string& key) {
        const std::string_view name(key.c_str());  // a key is cut at a NUL character, as a C string would be
        if (!name.empty() && name[0] == '$') return text(keyed_archive::escapedKey(std::string(name)));
        const size_t slot =
            name.empty()
                ? 0
                : (name.size() * 131 + static_cast<unsigned char>(name.back()) * 7 + name[0]) % KeyCacheSize;
        auto& cached = keyCache[slot];
        if (cached.second != None && cached.first == name) return cached.second;
        cached = {std::string(name), text(name)};
        return cached.second;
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

    // The entry of the class named; `chainOf` gives its class chain and is called only the first time.
    template <class Chain>
    uint64_t classEntry(const std::string& name, Chain&& chainOf) {
        const uint32_t nameNumber = text(name);
        if (auto it = classes.find(nameNumber); it != classes.end()) return it->second;
        const std::vector<std::string> chain = chainOf();
        std::vector<Node> names;
        names.reserve(chain.size());
        for (const std::string& link : chain) names.push_back(Node{Kind::Text, 0, text(link)});
        const Node namesNode = arrayOf(names);
        const uint64_t uid =
            add(dictionaryOf({Field{text(keyed_archive::ClassNameKey), Node{Kind::Text, 0, nameNumber}},
                              Field{text(keyed_archive::ClassesKey), namesNode}}));
        classes.emplace(nameNumber, uid);
        return uid;
    }

    uint64_t builtinClass(const char* name) {
        return classEntry(name, [name] {
            return std::vector<std::string>{name, keyed_archive::RootClassName};
        });
    }

    // A new entry of a class whose other fields the caller sets.
    uint64_t addInstance() { return add(Node{Kind::Dictionary, 0, 0}); }
    Field classField(uint64_t classUid) { return Field{text(keyed_archive::ClassKey), uid(classUid)}; }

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
                        pairs.reserve(value.dictionary()->size());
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

    // The same errors as a property-list tree would give for the value.
    void failAsTree(const Value& value) {
        auto node = PlistTree::fromScalar(value);
        fail(node ? std::string("the value is not a single property-list value") : node.error().description);
    }

    uint64_t encodeScalar(const Value& value) {
        switch (value.type()) {
            case Value::Type::Boolean:
                return add(Node{Kind::Boolean, 0, *value.asBool() ? 1u : 0u});
            case Value::Type::Integer:
                return add(Node{Kind::Integer, 0, static_cast<uint64_t>(*value.asInteger())});
            case Value::Type::Real:
                return add(Node{Kind::Real, 0, std::bit_cast<uint64_t>(*value.asReal())});
            case Value::Type::String: {
                const std::string& string = *value.string();
                if (string.find('\0') != std::string::npos || !isValidUtf8(string)) {
                    failAsTree(value);
                    return 0;
                }
                return add(Node{Kind::Text, 0, text(string)});
            }
            case Value::Type::Bytes:
                blobs.push_back(*value.data());
                return add(Node{Kind::Bytes, 0, blobs.size() - 1});
            default:
                failAsTree(value);
                return 0;
        }
    }

    // Equal strings share one entry: at once when the string is among the recent ones, otherwise once the
    // objects are in (see recentStrings).
    uint64_t encodeString(const std::string& string) {
        const uint64_t hash = std::hash<std::string_view>{}(string);
        RecentString& recent = recentStrings[hash & (RecentStrings - 1)];
        if (recent.uid != 0 && recent.hash == hash && texts[recent.number] == string) {
            recent.hits = std::min(recent.hits + 1, MostHits);
            return recent.uid;
        }
        if (string.find('\0') != std::string::npos || !isValidUtf8(string)) {
            failAsTree(Value(string));
            return 0;
        }
        const uint32_t number = texts.add(string, hash);
        const uint64_t uid = add(Node{Kind::Text, 0, number});
        stringUids.push_back(static_cast<uint32_t>(uid));
        if (recent.hits > 0) {
            --recent.hits;
        } else {
            recent = RecentString{hash, uid, number, 1};
        }
        return uid;
    }

    // Once the texts are settled: each string entry takes its text's canonical number, and every string
    // entry after the first of equal strings is dropped. Returns the entries' numbers once the dropped
    // ones are gone (a dropped one's being the first entry of its string), and the dropped ones in order;
    // both empty when none is dropped.
    Renumbering dropRepeatedStrings() {
        Renumbering renumbering;
        std::vector<uint32_t> firstEntry(texts.size(), 0);   // by canonical text number
        std::vector<std::pair<uint32_t, uint32_t>> dropped;  // (entry, the first entry of its string)
        for (size_t i = 0; i < stringUids.size(); ++i) {
            const uint32_t uid = stringUids[i];
            Node& entry = entries[uid];
            entry.payload = texts.canonical(static_cast<uint32_t>(entry.payload));
            uint32_t& first = firstEntry[entry.payload];
            if (first == 0) {
                first = uid;
            } else {
                dropped.emplace_back(uid, first);
            }
        }
        if (dropped.empty()) return renumbering;
        renumbering.numbers.resize(entries.size());
        uint32_t kept = 0;
        auto next = dropped.begin();
        for (size_t uid = 0; uid < entries.size(); ++uid) {
            if (next != dropped.end() && next->first == uid) {
                renumbering.numbers[uid] = renumbering.numbers[next->second];
                renumbering.dropped.push_back(next->first);
                ++next;
            } else {
                renumbering.numbers[uid] = kept++;
            }
        }
        return renumbering;
    }

    uint64_t encodeArray(const Array& items) {
        const uint64_t classUid = builtinClass(keyed_archive::ArrayClass);
        const uint64_t uid = addInstance();
        std::vector<Node> references;
        references.reserve(items.size());
        for (const Value& item : items) references.push_back(State::uid(encodeValue(item)));
        entries[uid] = dictionaryOf(
            {classField(classUid), Field{text(keyed_archive::ObjectsField), arrayOf(references)}});
        return uid;
    }

    uint64_t encodeEntries(const KeyedEntries& pairs) {
        const uint64_t classUid = builtinClass(keyed_archive::DictionaryClass);
        const uint64_t uid = addInstance();
        std::vector<Node> keys;
        std::vector<Node> objects;
        keys.reserve(pairs.size());
        objects.reserve(pairs.size());
        for (const auto& [key, item] : pairs) {
            if (key.isNull()) fail("a dictionary key is null");
            keys.push_back(State::uid(encodeValue(key)));
            objects.push_back(State::uid(encodeValue(item)));
        }
        const Node keysNode = arrayOf(keys);
        entries[uid] = dictionaryOf({classField(classUid), Field{text(keyed_archive::KeysField), keysNode},
                                     Field{text(keyed_archive::ObjectsField), arrayOf(objects)}});
        return uid;
    }

    uint64_t encodeDate(Date date) {
        const uint64_t classUid = builtinClass(keyed_archive::DateClass);
        const uint64_t uid = addInstance();
        entries[uid] =
            dictionaryOf({classField(classUid),
                          Field{text(keyed_archive::TimeField),
                                Node{Kind::Real, 0, std::bit_cast<uint64_t>(date.sinceReferenceDate())}}});
        return uid;
    }

    uint64_t encodeInstance(const std::shared_ptr<Object>& object) {
        const Object* identity = object.get();
        if (const uint64_t* archived = archivedObjects.find(identityKey(identity))) {
            if (*archived != InProgress) return *archived;
            fail("an object of class " + object->className() + " contains itself");
            return 0;
        }
        const auto* coding = dynamic_cast<const Coding*>(identity);
        if (!coding) {
            fail("objects of class " + object->className() + " cannot be archived");
            return 0;
        }
        const uint64_t classUid =
            classEntry(object->className(), [&] { return object->objectClass().classChain(); });
        const uint64_t uid = addInstance();
        archivedObjects.tryEmplace(identityKey(identity), InProgress);
        pushFrame().push_back(classField(classUid));
        coding->encodeWithCoder(archiver);
        entries[uid] = dictionaryOf(frames[--frameCount]);
        *archivedObjects.find(identityKey(identity)) = uid;
        retainedObjects.push_back(object);
        return uid;
    }

    ErrorOr<Data> write();
};

namespace {

// Numbers the objects of the binary form by one depth-first walk from the archive's root dictionary, as a
// writer of the whole tree would: a container's number comes before its items', a dictionary's keys are
// taken pair by pair with their values. Equal texts, integers, booleans and references share one object;
// reals and data are stored where they stand. Each container's references are laid out in the order the
// containers are numbered, so the output walks them front to back.
class ObjectTable {
public:
    // The texts of `entries` and of their fields and items are canonical (equal texts, one number).
    ObjectTable(BlockList<Node>& entries, const BlockList<Node>& arrayItems,
                const BlockList<Field>& dictionaryFields, size_t textCount, const Renumbering& renumbering)
        : m_entries(entries),
          m_arrayItems(arrayItems),
          m_dictionaryFields(dictionaryFields),
          m_renumbering(renumbering),
          m_textNumbers(textCount, None),
          m_uidNumbers(entries.size(), None),
          m_smallIntegers(entries.size(), None) {}

    void addRoot(const Node& root) { add(root); }
    // Once numbered, only the objects and their references are needed.
    void releaseNumbering() {
        std::vector<uint32_t>().swap(m_textNumbers);
        std::vector<uint32_t>().swap(m_uidNumbers);
        std::vector<uint32_t>().swap(m_smallIntegers);
        FlatMap<uint32_t>().swap(m_integers);
        FlatMap<uint32_t>().swap(m_otherUids);
    }

    BlockList<Node> m_objects;
    BlockList<uint32_t> m_refs;

private:
    uint32_t push(const Node& node) {
        m_objects.push_back(node);
        return static_cast<uint32_t>(m_objects.size() - 1);
    }

    uint32_t shared(uint32_t& slot, const Node& node) {
        if (slot == None) slot = push(node);
        return slot;
    }

    uint32_t addText(uint32_t number) { return shared(m_textNumbers[number], Node{Kind::Text, 0, number}); }

    uint32_t add(const Node& node) {
        switch (node.kind) {
            case Kind::Text:
                return addText(static_cast<uint32_t>(node.payload));
            case Kind::Boolean:
                return shared(m_booleans[node.payload ? 1 : 0], node);
            case Kind::Integer:
                return shared(integerSlot(node.payload), node);
            case Kind::Uid: {
                if (node.payload >= m_uidNumbers.size())
                    return shared(*m_otherUids.tryEmplace(node.payload, None).first, node);
                const uint64_t entry =
                    m_renumbering.numbers.empty() ? node.payload : m_renumbering.numbers[node.payload];
                return shared(m_uidNumbers[entry], Node{Kind::Uid, 0, entry});
            }
            case Kind::Real:
            case Kind::Bytes:
                return push(node);
            case Kind::Array:
                return addItems(node, m_arrayItems, node.payload, node.count);
            case Kind::Entries:
                return addEntries();
            case Kind::Dictionary:
                return addDictionary(node);
        }
        return push(node);
    }

    // Small integers (identifiers, counts, durations: no larger than the number of entries) are looked up
    // by value, so identifiers met in order are met in order in the table too; the others through the map.
    uint32_t& integerSlot(uint64_t value) {
        if (value < m_smallIntegers.size()) return m_smallIntegers[value];
        return *m_integers.tryEmplace(value, None).first;
    }

    uint32_t addItems(const Node& node, const BlockList<Node>& pool, size_t from, size_t count) {
        const uint32_t number = push(node);
        const size_t first = m_refs.size();
        m_refs.grow(count);
        for (size_t i = 0; i < count; ++i) m_refs[first + i] = add(pool[from + i]);
        return number;
    }

    // The entries are walked once, front to back, and each is let go once numbered: nothing refers back to
    // an entry's node (references are numbers), so the pool shrinks as the table grows.
    uint32_t addEntries() {
        const size_t all = m_entries.size();
        const size_t count = all - m_renumbering.dropped.size();
        const uint32_t number = push(Node{Kind::Entries, static_cast<uint32_t>(count), 0});
        const size_t first = m_refs.size();
        m_refs.grow(count);
        size_t kept = 0;
        auto dropped = m_renumbering.dropped.begin();
        for (size_t i = 0; i < all; ++i) {
            const Node entry = m_entries.front();
            m_entries.pop_front();
            if (dropped != m_renumbering.dropped.end() && *dropped == i) {
                ++dropped;
                continue;
            }
            m_refs[first + kept++] = add(entry);
        }
        return number;
    }

    uint32_t addDictionary(const Node& node) {
        const uint32_t number = push(node);
        const size_t first = m_refs.size();
        m_refs.grow(2 * size_t{node.count});
        for (size_t i = 0; i < node.count; ++i) {
            const Field& field = m_dictionaryFields[node.payload + i];
            m_refs[first + i] = addText(field.key());
            m_refs[first + node.count + i] = add(field.value());
        }
        return number;
    }

    BlockList<Node>& m_entries;
    const BlockList<Node>& m_arrayItems;
    const BlockList<Field>& m_dictionaryFields;
    const Renumbering& m_renumbering;
    std::vector<uint32_t> m_textNumbers;
    std::vector<uint32_t> m_uidNumbers;
    std::vector<uint32_t> m_smallIntegers;
    FlatMap<uint32_t> m_integers;
    FlatMap<uint32_t> m_otherUids;
    uint32_t m_booleans[2] = {None, None};
};

template <class T>
void release(T& container) {
    T().swap(container);
}

}  // namespace

ErrorOr<Data> KeyedArchiver::State::write() {
    // The archive's own dictionary: "$archiver", "$version", "$top" and "$objects", in that order.
    const Node top = dictionaryOf(frames[0]);
    const Node root = dictionaryOf(
        {Field{text(keyed_archive::ArchiverKey), Node{Kind::Text, 0, text(keyed_archive::ArchiverName)}},
         Field{text(keyed_archive::VersionKey),
               Node{Kind::Integer, 0, static_cast<uint64_t>(keyed_archive::Version)}},
         Field{text(keyed_archive::TopKey), top},
         Field{text(keyed_archive::ObjectsKey), Node{Kind::Entries, 0, 0}}});
    // What only the encoding needed goes before the table is built.
    release(archivedObjects);
    release(retainedObjects);
    release(archivedContainers);
    release(retainedContainers);
    release(classes);
    release(frames);
    release(recentStrings);

    texts.settle();
    texts.releaseLookup();
    Renumbering renumbering = dropRepeatedStrings();
    release(stringUids);
    texts.releaseCanonical();
    ObjectTable table(entries, arrayItems, dictionaryFields, texts.size(), renumbering);
    table.addRoot(root);
    release(entries);
    release(arrayItems);
    release(dictionaryFields);
    table.releaseNumbering();
    release(renumbering.numbers);
    release(renumbering.dropped);

    size_t objectBytes = 0;
    const size_t refSize = bplist::bytesFor(table.m_objects.size());
    for (size_t index = 0; index < table.m_objects.size(); ++index) {
        const Node& object = table.m_objects[index];
        switch (object.kind) {
            case Kind::Text:
                objectBytes += bplist::Encoder::textSize(texts[static_cast<uint32_t>(object.payload)]);
                break;
            case Kind::Boolean:
                objectBytes += 1;
                break;
            case Kind::Integer:
                objectBytes += bplist::Encoder::integerSize(object.payload);
                break;
            case Kind::Uid:
                objectBytes += bplist::Encoder::uidSize(object.payload);
                break;
            case Kind::Real:
                objectBytes += 9;
                break;
            case Kind::Bytes:
                objectBytes +=
                    bplist::Encoder::headerSize(blobs[object.payload].size()) + blobs[object.payload].size();
                break;
            case Kind::Array:
            case Kind::Entries:
                objectBytes += bplist::Encoder::headerSize(object.count) + object.count * refSize;
                break;
            case Kind::Dictionary:
                objectBytes += bplist::Encoder::headerSize(object.count) + 2 * size_t{object.count} * refSize;
                break;
        }
    }

    bplist::Encoder out(table.m_objects.size(),
                        bplist::Encoder::totalSize(table.m_objects.size(), objectBytes));
    size_t ref = 0;
    for (size_t index = 0; index < table.m_objects.size(); ++index) {
        const Node& object = table.m_objects[index];
        switch (object.kind) {
            case Kind::Text:
                out.text(texts[static_cast<uint32_t>(object.payload)]);
                break;
            case Kind::Boolean:
                out.boolean(object.payload != 0);
                break;
            case Kind::Integer:
                out.integer(object.payload);
                break;
            case Kind::Uid:
                out.uid(object.payload);
                break;
            case Kind::Real:
                out.real(std::bit_cast<double>(object.payload));
                break;
            case Kind::Bytes: {
                const Data& bytes = blobs[object.payload];
                out.data(bytes.data(), bytes.size());
                break;
            }
            case Kind::Array:
            case Kind::Entries:
                out.array(object.count);
                for (uint32_t i = 0; i < object.count; ++i) out.ref(table.m_refs[ref++]);
                break;
            case Kind::Dictionary:
                out.dictionary(object.count);
                for (uint32_t i = 0; i < 2 * object.count; ++i) out.ref(table.m_refs[ref++]);
                break;
        }
    }
    return out.finish();
}

KeyedArchiver::KeyedArchiver() : m_state(std::make_unique<State>(*this)) {
    m_state->add(Node{Kind::Text, 0, m_state->text(keyed_archive::NullEntry)});
    m_state->pushFrame();
}

KeyedArchiver::~KeyedArchiver() = default;

ErrorOr<Data> KeyedArchiver::archivedData(const Value& root) {
    ErrorOr<Data> bytes;
    {
        KeyedArchiver archiver;
        archiver.encodeObject(root, keyed_archive::RootKey);
        bytes = archiver.finish();
    }
    // A large archive leaves many megabytes of small freed blocks behind; they go back to the system, off
    // this thread.
    if (bytes) trimHeapAfterArchive(bytes->size());
    return bytes;
}

ErrorOr<void> KeyedArchiver::archiveToFile(const Value& root, const std::string& path) {
    KIT_TRY(auto bytes, archivedData(root));
    return FileManager::writeAtomically(path, bytes);
}

ErrorOr<Data> KeyedArchiver::finish() {
    if (m_state->error) return std::unexpected(*m_state->error);
    return m_state->write();
}

void KeyedArchiver::encodeObject(const Value& value, const std::string& key) {
    const uint64_t uid = m_state->encodeValue(value);
    if (!m_state->error) m_state->set(key, State::uid(uid));
}

void KeyedArchiver::encodeDictionaryEntries(const KeyedEntries& entries, const std::string& key) {
    const uint64_t uid = m_state->nested([&] { return m_state->encodeEntries(entries); });
    if (!m_state->error) m_state->set(key, State::uid(uid));
}

void KeyedArchiver::encodeInt(int32_t value, const std::string& key) {
    encodeInt64(value, key);
}

void KeyedArchiver::encodeInt64(int64_t value, const std::string& key) {
    if (!m_state->error) m_state->set(key, Node{Kind::Integer, 0, static_cast<uint64_t>(value)});
}

void KeyedArchiver::encodeBool(bool value, const std::string& key) {
    if (!m_state->error) m_state->set(key, Node{Kind::Boolean, 0, value ? 1u : 0u});
}

void KeyedArchiver::encodeDouble(double value, const std::string& key) {
    if (!m_state->error) m_state->set(key, Node{Kind::Real, 0, std::bit_cast<uint64_t>(value)});
}

void KeyedArchiver::failWithError(Error error) {
    if (!m_state->error) m_state->error = std::move(error);
}

}  // namespace kit
