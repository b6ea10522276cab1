// Keyed archives: object graphs with shared references and class chains round-trip; typed reads refuse
// wrong types; broken or hostile archives end in an error; the output is a property list other tools read.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>

#include "kit/foundation/data/KeyedArchiver.h"
#include "kit/foundation/data/KeyedUnarchiver.h"
#include "kit/foundation/data/PlistTree.h"
#include "kit/foundation/data/PropertyList.h"
#include "kit/runtime/Class.h"
#include "tests/support/TestFiles.h"

namespace {

using kit::Array;
using kit::Data;
using kit::Dictionary;
using kit::KeyedArchiver;
using kit::KeyedUnarchiver;
using kit::Value;

// A part with a name, a free-form tag and an optional partner part.
class Part : public kit::Object, public kit::Coding {
    KIT_OBJECT(Part, kit::Object)
public:
    explicit Part(std::optional<std::string> partName = std::nullopt) : name(std::move(partName)) {}
    void encodeWithCoder(KeyedArchiver& coder) const override {
        // A part without a name leaves the key out altogether, while an empty tag or partner is
        // still written under its key. Both read back as absent.
        if (name) coder.encodeObject(*name, "name");
        coder.encodeObject(tag, "tag");
        coder.encodeObject(partner, "partner");
    }
    // Creating the object and reading its fields are separate steps, so that Assembly can fill the
    // inherited fields of its own instance. Calling this from there would produce a plain Part.
    static std::shared_ptr<Part> initWithCoder(KeyedUnarchiver& coder) {
        auto part = Part::create();
        part->decodeFields(coder);
        return part;
    }
    void decodeFields(KeyedUnarchiver& coder) {
        name = coder.decodeString("name");
        tag = coder.decodeObject("tag");
        // The partner is decoded as a Part or a subclass of it; anything else under the key gives
        // null.
        partner = coder.decodeObjectOf<Part>("partner");
    }

    std::optional<std::string> name;
    Value tag;
    std::shared_ptr<Part> partner;
};
// The quoted name is what the archive stores as the class name. The hand-built archives further
// down spell it out, so renaming it here breaks them.
KIT_DEFINE_CLASS(Part, "DataTestPart")
KIT_REGISTER_CODING(Part)

// A part made of parts, plus a map keyed by numbers and a counter written inline.
class Assembly : public Part {
    KIT_OBJECT(Assembly, Part)
public:
    Assembly() = default;
    void encodeWithCoder(KeyedArchiver& coder) const override {
        // The inherited fields go into the same keyed entry as the ones below, so a subclass must
        // not reuse "name", "tag" or "partner".
        Part::encodeWithCoder(coder);
        Array items;
        // The list is built as Values that share the parts' pointers. A part listed twice
        // therefore reaches the archiver as the same object both times.
        for (const auto& part : parts) items.emplace_back(part);
        coder.encodeObject(items, "parts");
        // Dictionary has string keys, so a map keyed by numbers is passed as a list of key and
        // value pairs instead.
        coder.encodeDictionaryEntries(byNumber, "byNumber");
        coder.encodeInt64(count, "count");
        // The archive keeps its own "$class" reference in each object's entry. Writing a field of
        // the same name checks that the two do not collide, and the decoder asks for it under the
        // same unescaped name.
        coder.encodeObject("escaped", "$class");
    }
    static std::shared_ptr<Assembly> initWithCoder(KeyedUnarchiver& coder) {
        auto assembly = Assembly::create();
        assembly->decodeFields(coder);
        // An absent list reads as an empty one, so a missing key does not stop the decoding.
        assembly->parts = coder.decodeArrayOf<Part>("parts").value_or(std::vector<std::shared_ptr<Part>>{});
        assembly->byNumber = coder.decodeDictionaryEntries("byNumber").value_or(kit::KeyedEntries{});
        // The fallback of -1 differs from the field's initial 0, so a lost count cannot pass for a
        // count of zero.
        assembly->count = coder.decodeInt64("count").value_or(-1);
        assembly->ownDollarKey = coder.decodeString("$class");
        return assembly;
    }

    std::vector<std::shared_ptr<Part>> parts;
    kit::KeyedEntries byNumber;
    int64_t count = 0;
    // Filled by decoding alone: the encoder writes a fixed text under "$class" and does not look
    // at this field.
    std::optional<std::string> ownDollarKey;
};
KIT_DEFINE_CLASS(Assembly, "DataTestAssembly")
KIT_REGISTER_CODING(Assembly)

// Not archivable: a plain object.
class Plain : public kit::Object {
    // Lacks the Coding base that the other classes here have, which is what makes the archiver
    // refuse it.
    KIT_OBJECT(Plain, kit::Object)
};
KIT_DEFINE_CLASS(Plain, "DataTestPlain")

// Reads one key with every typed read and records what each answered.
class Probe : public kit::Object, public kit::Coding {
    KIT_OBJECT(Probe, kit::Object)
public:
    void encodeWithCoder(KeyedArchiver& coder) const override {
        // The keys cover the ways a value can be stored: 7 is written inline as an integer, while
        // 5 goes through encodeObject and is reached by a reference.
        coder.encodeObject("hello", "text");
        coder.encodeInt64(7, "number");
        coder.encodeObject(5, "boxed");
        coder.encodeBool(true, "flag");
        coder.encodeDouble(2.5, "real");
        coder.encodeObject(Assembly::create(), "assembly");
        // Two of the four entries are parts, since an Assembly is also a Part. Reading this as an
        // array of Part gives 2: the text and the number are dropped and the read still succeeds.
        coder.encodeObject(Array{Part::create("a"), "text", Assembly::create(), 5}, "mixed");
        // A null value still creates its key, so "contains" answers yes while the typed reads
        // answer absent.
        coder.encodeObject(Value(), "nothing");
    }
    // The coder is at hand only while an object is being decoded, so all reads happen here and
    // their answers are kept as text for the test to look up afterwards.
    static std::shared_ptr<Probe> initWithCoder(KeyedUnarchiver& coder) {
        auto probe = Probe::create();
        for (const char* key :
             {"text", "number", "boxed", "flag", "real", "assembly", "mixed", "nothing", "missing"}) {
            auto& answers = probe->answers[key];
            answers["contains"] = coder.containsValueForKey(key) ? "yes" : "no";
            answers["string"] = show(coder.decodeString(key));
            answers["int64"] = show(coder.decodeInt64(key));
            answers["bool"] = show(coder.decodeBool(key));
            answers["double"] = show(coder.decodeDouble(key));
            // An object read reports absence as a Null value, not as an empty optional, hence the
            // different check.
            answers["object"] = coder.decodeObject(key).isNull() ? "absent" : "present";
            answers["objectOfAssembly"] = coder.decodeObjectOf<Assembly>(key) ? "present" : "absent";
            auto parts = coder.decodeArrayOf<Part>(key);
            answers["arrayOfPart"] = parts ? std::to_string(parts->size()) : "absent";
        }
        return probe;
    }
    template <class T>
    static std::string show(const std::optional<T>& value) {
        // Turns an optional into text so that answers of different types fit one table. Default
        // stream formatting drops a zero fraction: the double 7.0 shows as "7", and 2.5 stays
        // "2.5".
        if (!value) return "absent";
        std::ostringstream out;
        out << std::boolalpha << *value;
        return out.str();
    }

    std::map<std::string, std::map<std::string, std::string>> answers;
};
KIT_DEFINE_CLASS(Probe, "DataTestProbe")
KIT_REGISTER_CODING(Probe)

// Encodes objects and containers that live only for the call that writes them.
class Temporaries : public kit::Object, public kit::Coding {
    KIT_OBJECT(Temporaries, kit::Object)
public:
    void encodeWithCoder(KeyedArchiver& coder) const override {
        // Each part and list is destroyed when its call returns, so the next one may be given the
        // same address. An archiver that recognised objects by address without keeping them alive
        // would write a reference to the earlier one.
        for (int i = 0; i < 4; ++i) {
            coder.encodeObject(Part::create("part" + std::to_string(i)), "part" + std::to_string(i));
            coder.encodeObject(Array{i}, "list" + std::to_string(i));
        }
    }
    static std::shared_ptr<Temporaries> initWithCoder(KeyedUnarchiver& coder) {
        auto made = Temporaries::create();
        for (int i = 0; i < 4; ++i) {
            // A part that cannot be read is stored as null, which keeps index i matched to the key
            // "part" + i.
            made->parts.push_back(coder.decodeObjectOf<Part>("part" + std::to_string(i)));
            made->lists.push_back(coder.decodeObject("list" + std::to_string(i)));
        }
        return made;
    }

    std::vector<std::shared_ptr<Part>> parts;
    std::vector<Value> lists;
};
KIT_DEFINE_CLASS(Temporaries, "DataTestTemporaries")
KIT_REGISTER_CODING(Temporaries)

Value roundTrip(const Value& root) {
    auto bytes = KeyedArchiver::archivedData(root);
    EXPECT_TRUE(bytes) << bytes.error().toString();
    // A failed round trip gives Null. objectAs on that gives a null pointer, so the callers'
    // ASSERT_TRUE stops them before they use it.
    if (!bytes) return Value();
    auto back = KeyedUnarchiver::unarchive(*bytes);
    EXPECT_TRUE(back) << back.error().toString();
    return back ? *back : Value();
}

// The archive's own structure as a Value: through the XML form, where each reference reads as a
// dictionary {"CF$UID": n}.
Value structureOf(const Data& archive) {
    auto tree = kit::PlistTree::parse(archive);
    EXPECT_TRUE(tree);
    auto xml = tree->serialise(kit::PropertyList::Format::Xml);
    EXPECT_TRUE(xml);
    auto value = kit::PropertyList::read(*xml);
    EXPECT_TRUE(value) << value.error().toString();
    return value ? *value : Value();
}

// The form in which a reference shows up in structureOf, and the form in which the hand-built
// archives below write one.
Value uid(int64_t n) {
    return Value(Dictionary{{"CF$UID", n}});
}

TEST(KeyedArchive, SharedObjectsRoundTripAsOneObject) {
    auto bell = Part::create("Bell");
    auto horn = Part::create("Horn");
    // The bell is reachable in several ways: through the list twice, as the horn's partner and as
    // a map value. After reading, all of them must lead to one object.
    horn->partner = bell;
    horn->tag = Value(Dictionary{{"color", "red"}, {"size", 3}});  // any value, not only a string
    auto assembly = Assembly::create();
    assembly->name = "Kit";
    assembly->parts = {bell, horn, bell};
    assembly->partner = horn;
    assembly->count = 3;
    // The keys are numbers, one of them negative, and the order of the pairs is checked after
    // reading.
    assembly->byNumber = {{Value(12), Value(bell)}, {Value(-1), Value(horn)}};

    auto back = roundTrip(Value(assembly)).objectAs<Assembly>();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->name, "Kit");
    EXPECT_EQ(back->count, 3);
    ASSERT_EQ(back->parts.size(), 3u);
    EXPECT_EQ(back->parts[0]->name, "Bell");
    EXPECT_EQ(back->parts[1]->name, "Horn");
    // This compares pointers, not contents: two equal copies of the bell would fail.
    EXPECT_EQ(back->parts[0], back->parts[2]) << "one object written twice reads back as one";
    EXPECT_EQ(back->partner, back->parts[1]);
    EXPECT_EQ(back->parts[1]->partner, back->parts[0]);
    EXPECT_EQ(back->parts[1]->tag, horn->tag);
    EXPECT_FALSE(back->parts[0]->partner);
    ASSERT_EQ(back->byNumber.size(), 2u);
    EXPECT_EQ(back->byNumber[0].first, Value(12));
    EXPECT_EQ(back->byNumber[0].second.object(), back->parts[0]);
    EXPECT_EQ(back->byNumber[1].second.object(), back->parts[1]);
    EXPECT_EQ(back->ownDollarKey, "escaped") << "an object's own \"$\" key must not clash with the archive's";
}

TEST(KeyedArchive, ObjectsReleasedDuringTheArchiveAreNotTakenForLaterOnes) {
    // Each part carries its own number in its name and each list holds its own index, so an object
    // mistaken for an earlier one shows up as the wrong number.
    auto back = roundTrip(Value(Temporaries::create())).objectAs<Temporaries>();
    ASSERT_TRUE(back);
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(back->parts[i]);
        EXPECT_EQ(back->parts[i]->name, "part" + std::to_string(i));
        EXPECT_EQ(back->lists[i], Value(Array{i}));
    }
}

// A list of distinct texts; past 65,536 entries an archive needs its widest references.
Value distinctTexts(int count) {
    // No two texts are equal, so none can share an entry and the archive holds at least `count`
    // objects.
    Array texts;
    for (int i = 0; i < count; ++i) texts.emplace_back("text " + std::to_string(i));
    return Value(std::move(texts));
}

TEST(KeyedArchive, PlainValuesRoundTripAsRoots) {
    // The list covers the value kinds other than objects, with edge cases such as empty text, a
    // key that itself starts with "$", and Null as the root.
    const Value values[] = {
        Value("Bell"),
        Value(""),
        Value("Tune \xF0\x9F\x8E\xB5 \xE2\x82\xAC \xC3\xA9"),
        distinctTexts(300),
        distinctTexts(70000),
        Value(42),
        Value(2.5),
        Value(false),
        Value(Data{1, 2, 3}),
        Value(kit::Date::fromReferenceDate(1000.25)),
        Value(Array{1, "one", Array{}, Dictionary{{"k", Value(Array{true})}}}),
        Value(Dictionary{{"a", 1}, {"$b", "dollar"}}),
        Value(),
    };
    for (const Value& value : values) {
        const Value back = roundTrip(value);
        // Keeps the failure message short: the list of 300 is still described in full, the one of
        // 70,000 is not.
        const bool longList = value.array() && value.array()->size() > 300;
        EXPECT_EQ(back, value) << (longList ? "a long list" : value.description());
    }
}

TEST(KeyedArchive, WritesThePlatformFormWithClassChainsAndStringsOnce) {
    auto bell = Part::create("Bell");
    auto assembly = Assembly::create();
    assembly->name = "Bell";
    // Together with the assembly's own name, the text "Bell" is now used three times by three
    // different objects.
    assembly->parts = {bell, Part::create("Bell")};
    auto bytes = KeyedArchiver::archivedData(Value(assembly));
    ASSERT_TRUE(bytes);
    const Value archive = structureOf(*bytes);
    EXPECT_EQ(archive["$archiver"], Value("NSKeyedArchiver"));
    EXPECT_EQ(archive["$version"], Value(100000));
    // "$top" does not hold the root itself but a reference to it: the number under "CF$UID" is an
    // index into "$objects".
    const Value root = archive["$top"]["root"];
    ASSERT_TRUE(root["CF$UID"].asInteger());
    const Array& objects = *archive["$objects"].array();
    // Index 0 is reserved for the "$null" text, so real objects start at 1.
    EXPECT_EQ(objects[0], Value("$null"));

    const Value rootObject = objects[*root["CF$UID"].asInteger()];
    const Value rootClass = objects[*rootObject["$class"]["CF$UID"].asInteger()];
    EXPECT_EQ(rootClass["$classname"], Value("DataTestAssembly"));
    // The chain runs from the object's own class up to the base, and kit::Object appears in it
    // under the platform's name "NSObject".
    EXPECT_EQ(rootClass["$classes"], Value(Array{"DataTestAssembly", "DataTestPart", "NSObject"}));
    // Following a field takes two steps: read the number of its reference, then take that entry of
    // "$objects". The list's class is reached the same way from the list's entry.
    const Value parts = objects[*rootObject["parts"]["CF$UID"].asInteger()];
    EXPECT_EQ(objects[*parts["$class"]["CF$UID"].asInteger()]["$classname"], Value("NSArray"));
    EXPECT_EQ(rootObject["count"], Value(0)) << "integers are stored inline under their key";

    int bells = 0;
    int classEntries = 0;
    // Entries that are not dictionaries need no special handling here, because looking up a key in
    // them gives Null, which is not equal to the class name.
    for (const Value& entry : objects) {
        bells += entry == Value("Bell");
        classEntries += entry["$classname"] == Value("DataTestPart");
    }
    EXPECT_EQ(bells, 1) << "each distinct string is stored once";
    EXPECT_EQ(classEntries, 1) << "each class entry is stored once";
}

// A string met again long after its first time, when thousands of others came between, still shares the
// first one's entry, and the entries after a dropped repeat are numbered on without a gap.
TEST(KeyedArchive, AStringMetAgainAfterThousandsOfOthersSharesItsFirstEntry) {
    constexpr int Distinct = 5000;
    Array items;
    for (int i = 0; i < Distinct; ++i) items.emplace_back("text " + std::to_string(i));
    // The second pass runs backwards, so the distance between the two uses varies from none at all
    // for "text 4999" to nearly 10,000 entries for "text 0".
    for (int i = Distinct - 1; i >= 0; --i) items.emplace_back("text " + std::to_string(i));
    items.emplace_back("NS.objects");                       // the text of a key, as a string value
    items.emplace_back(kit::Date::fromReferenceDate(7.5));  // an entry after the repeats
    auto bytes = KeyedArchiver::archivedData(Value(items));
    ASSERT_TRUE(bytes);
    EXPECT_EQ(KeyedUnarchiver::unarchive(*bytes).value_or(Value()), Value(items));

    const Value archive = structureOf(*bytes);
    const Array& objects = *archive["$objects"].array();
    // "$null", the list, its class, the distinct strings, the key's text, the date and its class.
    EXPECT_EQ(objects.size(), size_t{Distinct} + 6);
    const Value list = objects[*archive["$top"]["root"]["CF$UID"].asInteger()];
    const Array& references = *list["NS.objects"].array();
    ASSERT_EQ(references.size(), items.size());
    // Item i and item 2 * Distinct - 1 - i hold the same text: item 0 pairs with item 9999, and
    // item 4999 with item 5000.
    for (int i = 0; i < Distinct; ++i) {
        const auto first = *references[i]["CF$UID"].asInteger();
        const auto again = *references[2 * Distinct - 1 - i]["CF$UID"].asInteger();
        ASSERT_EQ(first, again) << "text " << i;
        // Two equal references could still both point at the wrong entry, so the entry itself is
        // compared with the text.
        ASSERT_EQ(objects[first], items[i]);
    }
    // The date was added after 5000 dropped repeats. If those had used up numbers, this reference
    // would point past its entry.
    const auto date = *references.back()["CF$UID"].asInteger();
    EXPECT_EQ(objects[date]["NS.time"], Value(7.5));
}

// The reads happen inside Probe's decoder during the round trip; the table below only looks up
// what was recorded.
TEST(KeyedArchive, TypedReadsGiveAbsentForMissingKeysAndWrongTypes) {
    auto probe = roundTrip(Value(Probe::create())).objectAs<Probe>();
    ASSERT_TRUE(probe);
    struct Case {
        const char* key;
        const char* read;
        const char* answer;
    };
    // Reads convert in one direction: an integer can be read as a double, but 2.5 read as an
    // integer is absent, unlike Value::asInteger, which truncates. A boolean is not a number here,
    // nor a number a boolean.
    const Case cases[] = {
        {"text", "string", "hello"},
        {"text", "int64", "absent"},
        {"text", "bool", "absent"},
        {"text", "double", "absent"},
        {"text", "arrayOfPart", "absent"},
        {"number", "int64", "7"},
        {"number", "string", "absent"},
        {"number", "bool", "absent"},
        {"number", "double", "7"},
        {"boxed", "int64", "5"},
        {"boxed", "object", "present"},
        {"flag", "bool", "true"},
        {"flag", "int64", "absent"},
        {"real", "double", "2.5"},
        {"real", "int64", "absent"},
        {"assembly", "objectOfAssembly", "present"},
        {"assembly", "string", "absent"},
        {"mixed", "objectOfAssembly", "absent"},
        {"mixed", "arrayOfPart", "2"},
        {"nothing", "contains", "yes"},
        {"nothing", "object", "absent"},
        {"nothing", "string", "absent"},
        {"missing", "contains", "no"},
        {"missing", "object", "absent"},
        {"missing", "int64", "absent"},
        {"missing", "bool", "absent"},
        {"missing", "arrayOfPart", "absent"},
    };
    for (const auto& c : cases) {
        // A key or read name that was never recorded gives an empty text, which matches none of
        // the expected answers, so a typing mistake in the table fails.
        EXPECT_EQ(probe->answers[c.key][c.read], c.answer) << c.read << " of \"" << c.key << "\"";
    }
}

TEST(KeyedArchive, RefusesGraphsItCouldNotReadBack) {
    auto loop = Part::create("loop");
    // The shortest cycle, an object holding itself. The pair below needs two steps to come back to
    // its start, so a check against the direct parent alone would miss it.
    loop->partner = loop;
    auto first = Part::create("first");
    auto second = Part::create("second");
    first->partner = second;
    second->partner = first;
    struct Case {
        const char* name;
        Value root;
        // Part of the message the error must contain, so a refusal for some other reason does not
        // count as a pass.
        const char* why;
    };
    const Case cases[] = {
        {"an object that is not archivable", Value(Array{Plain::create()}), "DataTestPlain"},
        {"an object that is its own partner", Value(loop), "contains itself"},
        {"two objects that hold each other", Value(first), "contains itself"},
        {"a string that is not UTF-8", Value(Array{"\xC3"}), "UTF-8"},
    };
    for (const auto& c : cases) {
        auto bytes = KeyedArchiver::archivedData(c.root);
        ASSERT_FALSE(bytes) << c.name;
        EXPECT_NE(bytes.error().description.find(c.why), std::string::npos)
            << c.name << ": " << bytes.error().description;
    }
    // Shared pointers in a cycle keep each other alive. For the pair it is enough to cut one link:
    // the second part is then no longer held by the first.
    loop->partner.reset();  // let the test's own cycles go
    first->partner.reset();
}

// An archive built by hand: references are {"CF$UID": n}, which the reader accepts as it accepts the XML
// form of an archive.
Dictionary archiveWith(Array objects, Value top = Value(Dictionary{{"root", uid(1)}})) {
    // Unless told otherwise the root is entry 1, the first one after "$null", so callers put the
    // object under test second in their list.
    return Dictionary{
        {"$archiver", "NSKeyedArchiver"}, {"$version", 100000}, {"$top", top}, {"$objects", objects}};
}

Dictionary partClass() {
    // The class name must match the one Part is registered under, or the archive would fail as one
    // of an unknown class.
    return Dictionary{{"$classname", "DataTestPart"}, {"$classes", Array{"DataTestPart", "NSObject"}}};
}

Data bytesOf(const Value& value) {
    auto bytes = kit::PropertyList::write(value);
    EXPECT_TRUE(bytes) << bytes.error().toString();
    return bytes ? *bytes : Data{};
}

Data nestedArrays(int depth) {
    Array objects{"$null"};
    const Dictionary arrayClass{{"$classname", "NSArray"}, {"$classes", Array{"NSArray", "NSObject"}}};
    objects.emplace_back(arrayClass);
    for (int i = 0; i < depth; ++i) {
        Array inner;
        // Entries 0 and 1 are "$null" and the class, so array i is entry i + 2 and its successor
        // is entry i + 3. For depth 3 the chain is 2, 3, 4, and the last array stays empty.
        if (i + 1 < depth) inner.push_back(uid(i + 3));
        objects.emplace_back(Dictionary{{"$class", uid(1)}, {"NS.objects", inner}});
    }
    return bytesOf(archiveWith(objects, Value(Dictionary{{"root", uid(2)}})));
}

// Each array holds the next one twice: small on disk, 2^60 values once expanded.
Data exponentiallySharedArrays() {
    Array objects{"$null", Dictionary{{"$classname", "NSArray"}}};
    const int levels = 60;
    for (int i = 0; i < levels; ++i) {
        // The numbering is the same as in nestedArrays: the next level is entry i + 3. Both
        // elements refer to that one entry, so the file grows by one object per level while the
        // expanded graph doubles.
        const Value next = uid(i + 3);
        objects.emplace_back(
            Dictionary{{"$class", uid(1)}, {"NS.objects", i + 1 < levels ? Array{next, next} : Array{}}});
    }
    return bytesOf(archiveWith(objects, Value(Dictionary{{"root", uid(2)}})));
}

TEST(KeyedArchive, BrokenArchivesEndInAnError) {
    const Data valid = bytesOf(
        archiveWith({"$null", Dictionary{{"$class", uid(2)}, {"name", uid(3)}}, partClass(), "Bell"}));
    {
        // The intact archive is read first. It shows that the hand-built form is accepted, so the
        // failures below come from what each case breaks and not from the form itself.
        auto read = KeyedUnarchiver::unarchive(valid);
        ASSERT_TRUE(read) << read.error().toString();
        ASSERT_TRUE(read->objectAs<Part>());
        EXPECT_EQ(read->objectAs<Part>()->name, "Bell");
    }
    // The archive is taken by value, so the key is erased from a copy and the caller's dictionary
    // stays whole.
    auto withoutKey = [](Dictionary archive, const std::string& key) {
        archive.erase(key);
        return archive;
    };
    struct Case {
        const char* name;
        Data bytes;
    };
    // Entries are numbered by their place in the list. In the case of two objects that hold each
    // other, entries 1 and 2 name each other as partner and both name entry 3 as their class.
    const Case cases[] = {
        {"truncated bytes", Data(valid.begin(), valid.begin() + valid.size() / 2)},
        {"not a property list", Data{'n', 'o', 'p', 'e'}},
        {"top level not a dictionary", bytesOf(Array{1})},
        {"\"$objects\" missing", bytesOf(withoutKey(archiveWith({"$null"}), "$objects"))},
        {"\"$archiver\" missing", bytesOf(withoutKey(archiveWith({"$null", "x"}), "$archiver"))},
        {"\"$objects\" not starting with \"$null\"", bytesOf(archiveWith({"x", "y"}))},
        {"\"$top\" not a dictionary", bytesOf(archiveWith({"$null", "x"}, Value(Array{uid(1)})))},
        {"\"$top\" without a root", bytesOf(archiveWith({"$null", "x"}, Value(Dictionary{})))},
        {"root reference out of range",
         bytesOf(archiveWith({"$null", "x"}, Value(Dictionary{{"root", uid(99)}})))},
        {"field reference out of range",
         bytesOf(archiveWith({"$null", Dictionary{{"$class", uid(2)}, {"name", uid(40)}}, partClass()}))},
        {"\"$class\" missing", bytesOf(archiveWith({"$null", Dictionary{{"name", "x"}}}))},
        {"\"$class\" pointing at a string",
         bytesOf(archiveWith({"$null", Dictionary{{"$class", uid(2)}}, "Part"}))},
        {"\"$class\" pointing at \"$null\"", bytesOf(archiveWith({"$null", Dictionary{{"$class", uid(0)}}}))},
        {"\"$class\" not a reference",
         bytesOf(archiveWith({"$null", Dictionary{{"$class", "DataTestPart"}}}))},
        {"unknown class", bytesOf(archiveWith({"$null", Dictionary{{"$class", uid(2)}},
                                               Dictionary{{"$classname", "NoSuchClass"},
                                                          {"$classes", Array{"NoSuchClass"}}}}))},
        {"an object that is its own partner",
         bytesOf(archiveWith({"$null", Dictionary{{"$class", uid(2)}, {"partner", uid(1)}}, partClass()}))},
        {"two objects that hold each other",
         bytesOf(archiveWith({"$null", Dictionary{{"$class", uid(3)}, {"partner", uid(2)}},
                              Dictionary{{"$class", uid(3)}, {"partner", uid(1)}}, partClass()}))},
        {"an array that contains itself",
         bytesOf(archiveWith({"$null", Dictionary{{"$class", uid(2)}, {"NS.objects", Array{uid(1)}}},
                              Dictionary{{"$classname", "NSArray"}}}))},
        {"array without \"NS.objects\"", bytesOf(archiveWith({"$null", Dictionary{{"$class", uid(2)}},
                                                              Dictionary{{"$classname", "NSArray"}}}))},
        {"dictionary with more keys than values",
         bytesOf(archiveWith(
             {"$null", Dictionary{{"$class", uid(2)}, {"NS.keys", Array{uid(3)}}, {"NS.objects", Array{}}},
              Dictionary{{"$classname", "NSDictionary"}}, "k"}))},
        {"date without its time", bytesOf(archiveWith({"$null", Dictionary{{"$class", uid(2)}},
                                                       Dictionary{{"$classname", "NSDate"}}}))},
        {"a class entry used as an object", bytesOf(archiveWith({"$null", partClass()}))},
        {"arrays nested 1000 deep", nestedArrays(1000)},
        {"shared arrays expanding exponentially", exponentiallySharedArrays()},
    };
    for (const auto& c : cases) {
        auto read = KeyedUnarchiver::unarchive(c.bytes);
        EXPECT_FALSE(read) << c.name << " was read as " << read->description();
        if (!read) {
            // Damage to the property list itself and damage to the archive inside it must be
            // reported under the same error domain, so callers need not tell them apart.
            EXPECT_EQ(read.error().domain, "NSCocoaErrorDomain") << c.name;
        }
    }
    // The counterpart to the 1000 levels above: without it, a reader that refused nested arrays
    // altogether would pass.
    EXPECT_TRUE(KeyedUnarchiver::unarchive(nestedArrays(50))) << "modest nesting reads";
}

TEST(KeyedArchive, ADecoderMayReadAnObjectAsAbsent) {
    // This decoder gives null for whatever it is asked to read. Null from a registered decoder
    // means an absent object, whereas an unregistered class name is an error.
    KeyedUnarchiver::registerClass("DataTestDeclined",
                                   [](KeyedUnarchiver&) { return std::shared_ptr<kit::Object>(); });
    const Dictionary declined{{"$classname", "DataTestDeclined"},
                              {"$classes", Array{"DataTestDeclined", "NSObject"}}};
    // The list is entry 1 and its class entry 2. Its first element, entry 3, has the declined
    // class in entry 4; its second is the text in entry 5.
    auto read = KeyedUnarchiver::unarchive(bytesOf(archiveWith(
        {"$null", Dictionary{{"$class", uid(2)}, {"NS.objects", Array{uid(3), uid(5)}}},
         Dictionary{{"$classname", "NSArray"}}, Dictionary{{"$class", uid(4)}}, declined, "kept"})));
    ASSERT_TRUE(read) << read.error().toString();
    // The declined object keeps its place as Null and is not removed, so the elements after it
    // keep their index.
    EXPECT_EQ(*read, Value(Array{Value(), "kept"}));
}

TEST(KeyedArchive, FileIsABinaryPropertyListThatPlistutilReads) {
    // Both files go into a temporary folder, so the test does not touch archives elsewhere.
    kit::testing::TemporaryFolder folder("kit-archive");
    const std::string archive = folder.file("store.archive");
    const std::string xml = folder.file("store.xml");
    auto assembly = Assembly::create();
    assembly->parts = {Part::create("Bell"), Part::create("Horn")};
    ASSERT_TRUE(KeyedArchiver::archiveToFile(Value(assembly), archive));

    // The paths are quoted for the shell, and error output is merged into normal output. The test
    // needs plistutil on the search path: if it cannot be run, the exit code is not zero and the
    // test fails.
    const std::string command = "plistutil -i '" + archive + "' -o '" + xml + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::string text = kit::testing::readText(xml);
    // Searching the XML for tagged names shows that a separate tool sees the archive's keys and
    // class names as ordinary property-list entries, independent of this library's own reader.
    EXPECT_NE(text.find("<key>$archiver</key>"), std::string::npos) << text;
    EXPECT_NE(text.find("<string>NSKeyedArchiver</string>"), std::string::npos);
    EXPECT_NE(text.find("<string>DataTestAssembly</string>"), std::string::npos);

    // The binary file is read back too, since plistutil accepting it does not show that the
    // objects in it can be rebuilt.
    auto back = KeyedUnarchiver::unarchiveFile(archive);
    ASSERT_TRUE(back) << back.error().toString();
    auto readAssembly = back->objectAs<Assembly>();
    ASSERT_TRUE(readAssembly);
    ASSERT_EQ(readAssembly->parts.size(), 2u);
    EXPECT_EQ(readAssembly->parts[1]->name, "Horn");

    // The XML form plistutil wrote reads back as the same archive.
    auto fromXml = KeyedUnarchiver::unarchiveFile(xml);
    ASSERT_TRUE(fromXml) << fromXml.error().toString();
    EXPECT_EQ(fromXml->objectAs<Assembly>()->parts[0]->name, "Bell");

    // A file that does not exist gives a failed result, like a broken one, and does not throw.
    EXPECT_FALSE(KeyedUnarchiver::unarchiveFile(folder.file("missing.archive")));
}

}  // namespace
