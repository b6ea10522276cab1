// The in-place binary reader against libplist's tree (behind the guards): for hostile and unusual input and
// for every seed, reproducer and archive the tree's writers make, both refuse the same bytes or read the
// same graph. And the keyed archive reads its binary and XML forms to the same values.
#include <gtest/gtest.h>

#include <bit>
#include <filesystem>
#include <string>
#include <vector>

#include "kit/foundation/data/BinaryPlistReader.h"
#include "kit/foundation/data/KeyedArchiver.h"
#include "kit/foundation/data/KeyedUnarchiver.h"
#include "kit/foundation/data/PlistTree.h"
#include "kit/foundation/data/PropertyList.h"
#include "tests/support/TestFiles.h"

namespace {

using kit::Data;
using kit::Value;

// A binary property list laid out by hand: objects at the offsets given, the offset table right after
// them (or at `tableAt`), one-byte references unless told.
struct Layout {
    // Entry 0 lands at byte 8, right behind the eight-byte header, and each later entry starts
    // where the one before it ends. The bytes are copied as given, so a case can leave an object
    // cut short.
    std::vector<std::vector<uint8_t>> objects;
    // Width in bytes of each offset table entry. One byte reaches offsets up to 255, so a layout
    // that grows past that must widen it.
    uint8_t offsetSize = 1;
    // This is only declared in the trailer. The references inside the objects are written by the
    // caller, who must give them the same width.
    uint8_t refSize = 1;
    // An index into the offset table, not a byte position. It is written without a range check, so
    // a case can name an object that does not exist.
    uint64_t root = 0;
    std::vector<uint64_t> offsets;  // empty: each object where it was laid out

    // The table's position is known only once the objects are laid out, so their offsets are
    // collected on the way. For the single object {0x09}: the object sits at byte 8, the table at
    // byte 9 holds the one entry 8, and the trailer starts at byte 10.
    Data bytes() const {
        Data out{'b', 'p', 'l', 'i', 's', 't', '0', '0'};
        std::vector<uint64_t> laidOut;
        for (const auto& object : objects) {
            laidOut.push_back(out.size());
            out.insert(out.end(), object.begin(), object.end());
        }
        const uint64_t tableOffset = out.size();
        // Given offsets replace the measured ones as a whole, and their number becomes the object
        // count in the trailer. {8, 200} over one object therefore declares two objects, the
        // second outside the file.
        const auto& table = offsets.empty() ? laidOut : offsets;
        // A width of 0 writes no table bytes, while the trailer still counts the entries.
        for (uint64_t offset : table) appendBig(out, offset, offsetSize);
        // Six zero bytes, two one-byte widths and three eight-byte numbers make up the 32 bytes
        // that end a binary property list. The order of the numbers is fixed by the format: object
        // count, root index, table position.
        Data trailer(6, 0);
        trailer.push_back(offsetSize);
        trailer.push_back(refSize);
        appendBig(trailer, table.size(), 8);
        appendBig(trailer, root, 8);
        appendBig(trailer, tableOffset, 8);
        out.insert(out.end(), trailer.begin(), trailer.end());
        return out;
    }
    // Writes the low `size` bytes of the value, highest first; higher bytes are dropped without
    // notice.
    static void appendBig(Data& out, uint64_t value, int size) {
        // Sizes above 8 are allowed, and shifting a 64-bit value by 64 bits or more is undefined
        // in C++, so those leading bytes are written as zero. Value 3 at size 16 gives fifteen
        // zero bytes and then 3.
        for (int i = size - 1; i >= 0; --i)
            out.push_back(i >= 8 ? 0 : static_cast<uint8_t>(value >> (8 * i)));
    }
};

Data one(std::vector<uint8_t> object) {
    // Object 0 is the root by default, so the object under test is the whole graph. References
    // inside it could name nothing but itself.
    return Layout{{std::move(object)}}.bytes();
}

std::vector<uint8_t> utf16(const std::vector<uint16_t>& units) {
    // The marker's low four bits count 16-bit units, not bytes, so the pair 0xD83D 0xDE00 becomes
    // 0x62 and four bytes. Keep to 14 units at most: 15 would make 0x6F, which announces a
    // separate length object.
    std::vector<uint8_t> out{static_cast<uint8_t>(0x60 | units.size())};
    for (uint16_t unit : units) Layout::appendBig(out, unit, 2);
    return out;
}

// Takes the head by value and returns it, so calls can nest. Marker 0x14 followed by 7 and then 5,
// each eight bytes wide, makes a sixteen-byte integer whose high half is not zero.
std::vector<uint8_t> withBig(std::vector<uint8_t> head, uint64_t value, int size) {
    Layout::appendBig(head, value, size);
    return head;
}

// Arrays nested `depth` deep, the innermost holding a leaf when asked.
Data nested(uint32_t depth, bool leaf) {
    Layout layout;
    // Each array takes three bytes, so at a depth of 256 both the offsets and the references
    // outgrow a single byte.
    layout.offsetSize = 2;
    layout.refSize = 2;
    // Array i holds object i + 1 and nothing else. For depth 3 without a leaf this writes objects
    // 0 and 1, and the empty array below becomes object 2.
    for (uint32_t i = 0; i + 1 < depth; ++i) layout.objects.push_back(withBig({0xA1}, i + 1, 2));
    // With a leaf the innermost array refers to index `depth`, the object appended next. The leaf
    // counts as a level too: 255 arrays with a leaf are read, 256 with a leaf are refused.
    layout.objects.push_back(leaf ? withBig({0xA1}, depth, 2) : std::vector<uint8_t>{0xA0});
    if (leaf) layout.objects.push_back({0x09});
    return layout.bytes();
}

// Whether each side read the bytes is kept apart from what it read. A refusal leaves the matching
// text empty.
struct Outcome {
    bool treeRead = false;
    bool readerRead = false;
    std::string tree;
    std::string reader;
};

// Runs both parsers over the same bytes and renders each graph as text, which makes two unrelated
// representations comparable.
Outcome readBoth(const Data& bytes) {
    Outcome outcome;
    auto tree = kit::PlistTree::parse(bytes);
    auto reader = kit::bplist::Reader::open(bytes);
    outcome.treeRead = tree.has_value();
    outcome.readerRead = reader.has_value();
    if (tree) outcome.tree = kit::PlistTree::describe(tree->get());
    if (reader) outcome.reader = reader->describe(reader->root());
    return outcome;
}

void expectAgreement(const std::string& name, const Data& bytes) {
    // When both sides refuse, two empty texts are compared and agree. The checks do not abort, so
    // one disagreement does not hide the cases that follow it.
    const Outcome outcome = readBoth(bytes);
    EXPECT_EQ(outcome.treeRead, outcome.readerRead)
        << name << ": libplist's tree " << (outcome.treeRead ? "reads " + outcome.tree : "refuses")
        << ", the reader " << (outcome.readerRead ? "reads " + outcome.reader : "refuses");
    EXPECT_EQ(outcome.tree, outcome.reader) << name;
}

TEST(BinaryPlistReader, AgreesWithLibplistOnUnusualAndHostileInput) {
    struct Case {
        const char* name;
        Data bytes;
        bool reads;  // what both readers must do
    };
    // The first values of the high and low surrogate ranges. Next to each other they encode
    // U+10000; alone, neither is a character.
    const uint16_t hi = 0xD800;
    const uint16_t lo = 0xDC00;
    const Case cases[] = {
        // UTF-16 text: unpaired surrogates are dropped, a remembered high one pairs with a later low one.
        {"surrogate pair", one(utf16({0xD83D, 0xDE00})), true},
        {"high surrogate at the end", one(utf16({0x61, hi})), true},
        {"low surrogate alone", one(utf16({0x61, lo, 0x62})), true},
        {"two high surrogates, then a low one", one(utf16({hi, hi, lo})), true},
        {"high surrogate, a letter, a low surrogate", one(utf16({hi, 0x41, lo})), true},
        {"non-characters", one(utf16({0xFFFE, 0xFFFF})), true},
        {"empty UTF-16 text", one({0x60}), false},
        {"UTF-16 text holding U+0000", one(utf16({0x61, 0x0000})), false},
        {"ASCII text holding a NUL", one({0x53, 'a', 0, 'b'}), false},
        {"ASCII text with a high byte", one({0x53, 'a', 0xFF, 'b'}), true},
        {"empty ASCII text", one({0x50}), true},
        {"text with a two-byte length", one({0x5F, 0x11, 0x00, 0x03, 'a', 'b', 'c'}), true},
        {"text with a sixteen-byte length", one(withBig({0x5F, 0x14}, 3, 16)), false},
        {"data with a sixteen-byte length", Layout{{withBig({0x4F, 0x14}, 3, 16), {'a', 'b', 'c'}}}.bytes(), true},
        {"length that is not an integer", one({0x5F, 0x20, 0x03, 'a', 'b', 'c'}), false},
        // Numbers, dates and UIDs of every width.
        {"one-byte integer", one({0x10, 0xFF}), true},
        {"eight-byte negative integer", one(withBig({0x13}, ~uint64_t{1}, 8)), true},
        {"sixteen-byte integer", one(withBig(withBig({0x14}, 7, 8), 5, 8)), true},
        {"thirty-two-byte integer", one(withBig({0x15}, 5, 32)), false},
        {"four-byte real", one(withBig({0x22}, std::bit_cast<uint32_t>(1.5f), 4)), true},
        {"two-byte real", one({0x21, 1, 2}), false},
        {"date", one(withBig({0x33}, std::bit_cast<uint64_t>(1.5), 8)), true},
        {"four-byte date", one(withBig({0x32}, std::bit_cast<uint32_t>(1.5f), 4)), false},
        {"three-byte UID", one({0x82, 0x00, 0x01, 0x05}), true},
        {"sixteen-byte UID", one(withBig(withBig({0x8F}, 7, 8), 5, 8)), true},
        {"UID of 32 bits", one(withBig({0x87}, 0xFFFFFFFF, 8)), true},
        {"UID past 32 bits", one(withBig({0x87}, uint64_t{1} << 32, 8)), false},
        // Markers.
        {"null", one({0x00}), false},
        {"fill byte", one({0x0F}), false},
        {"unknown marker 0x70", one({0x70}), false},
        {"set", Layout{{{0xC1, 0x01}, {0x09}}}.bytes(), true},
        {"ordered set marker 0xB", Layout{{{0xB1, 0x01}, {0x09}}}.bytes(), false},
        // Dictionaries.
        {"a key given twice", Layout{{{0xD2, 1, 1, 2, 3}, {0x51, 'a'}, {0x10, 1}, {0x10, 2}}}.bytes(), true},
        {"a UTF-16 key", Layout{{{0xD1, 1, 2}, utf16({0x61}), {0x09}}}.bytes(), true},
        {"an empty UTF-16 key", Layout{{{0xD1, 1, 2}, {0x60}, {0x09}}}.bytes(), false},
        {"an integer key", Layout{{{0xD1, 1, 2}, {0x10, 1}, {0x09}}}.bytes(), false},
        {"a UID key", Layout{{{0xD1, 1, 2}, {0x80, 1}, {0x09}}}.bytes(), false},
        // Where objects lie.
        {"objects sharing bytes", Layout{{{0xA2, 1, 2}, {0x53, 'a', 'b', 0x09}}, 1, 1, 0, {8, 11, 14}}.bytes(),
         true},
        {"text running into the offset table", Layout{{{0x52, 'a'}}}.bytes(), false},
        {"references running into the offset table",
         Layout{{{0x09}, {0xA2, 0x00}}, 2, 1, 1}.bytes(), false},
        {"an offset inside the offset table", Layout{{{0x09}}, 1, 1, 1, {8, 9}}.bytes(), false},
        {"an unreachable object that is broken", Layout{{{0x09}, {0x70}}}.bytes(), true},
        {"an unreachable offset past the data", Layout{{{0x09}}, 1, 1, 0, {8, 200}}.bytes(), true},
        {"three-byte offsets and references", Layout{{{0xA1, 0, 0, 1}, {0x09}}, 3, 3}.bytes(), true},
        {"a root past the objects", Layout{{{0x09}}, 1, 1, 1}.bytes(), false},
        {"offset size zero", Layout{{{0x09}}, 0}.bytes(), false},
        // The graph.
        {"nested 256 deep", nested(256, false), true},
        {"nested 257 deep", nested(257, false), false},
        {"nested 255 deep with a leaf", nested(255, true), true},
        {"nested 256 deep with a leaf", nested(256, true), false},
        {"a container that contains itself", Layout{{{0xA1, 0}}}.bytes(), false},
        {"one text shared a thousand times", [] {
             // 0xAF is an array whose length follows as an integer object: 0x11 announces two
             // bytes, and 0x03E8 is 1000.
             std::vector<uint8_t> array{0xAF, 0x11, 0x03, 0xE8};
             array.resize(array.size() + 2000, 0);
             // References are two bytes, high byte first, so setting the second byte of each pair
             // makes all thousand of them name object 1.
             for (size_t i = 4; i < array.size(); i += 2) array[i + 1] = 1;
             // The array fills 2004 bytes and puts the text at offset 2012, which needs two-byte
             // offsets.
             return Layout{{array, {0x51, 'x'}}, 2, 2}.bytes();
         }(),
         true},
        {"shared arrays expanding exponentially", [] {
             // Each of the 59 arrays names the next one twice, so fewer than 200 bytes of objects
             // stand for 2^59 empty arrays once expanded. With just 60 levels the nesting stays
             // well under the depth that is read above, so depth is not the reason for the
             // refusal.
             Layout layout;
             for (uint8_t i = 0; i < 59; ++i)
                 layout.objects.push_back({0xA2, static_cast<uint8_t>(i + 1), static_cast<uint8_t>(i + 1)});
             layout.objects.push_back({0xA0});
             return layout.bytes();
         }(),
         false},
    };
    for (const auto& c : cases) {
        expectAgreement(c.name, c.bytes);
        // Agreement alone would also hold if both sides were wrong in the same way, so the
        // expected answer is checked as well.
        EXPECT_EQ(readBoth(c.bytes).readerRead, c.reads) << c.name;
    }
}

// Lists the regular files directly inside each folder, without descending further. The order is
// whatever the file system gives.
std::vector<std::filesystem::path> filesUnder(const std::vector<std::string>& folders) {
    std::vector<std::filesystem::path> files;
    for (const auto& folder : folders) {
        const std::filesystem::path path = std::filesystem::path(TUNAVO_SOURCE_DIR) / folder;
        // A folder that does not exist is passed over; opening an iterator on it would throw.
        if (!std::filesystem::is_directory(path)) continue;
        for (const auto& entry : std::filesystem::directory_iterator(path))
            if (entry.is_regular_file()) files.push_back(entry.path());
    }
    return files;
}

TEST(BinaryPlistReader, AgreesWithLibplistOnEverySeedAndReproducer) {
    const auto files = filesUnder({"fuzz/corpus/property_list", "fuzz/reproducers/property_list",
                                   "fuzz/corpus/store_archive", "fuzz/reproducers/store_archive",
                                   "fuzz/corpus/wall_cache_archive", "fuzz/reproducers/wall_cache_archive"});
    // Missing folders are skipped silently, so without this check a wrong source path would let
    // the test pass with nothing compared.
    ASSERT_FALSE(files.empty());
    for (const auto& file : files) {
        const std::string text = kit::testing::readText(file.string());
        const Data bytes(text.begin(), text.end());
        // The folders may hold other forms as well, and the reader under test takes binary
        // property lists alone.
        if (!kit::PlistTree::isBinary(bytes)) continue;
        expectAgreement(file.filename().string(), bytes);
    }
}

TEST(BinaryPlistReader, AgreesWithLibplistOnWhatTheWritersMake) {
    // The first value mixes kinds and number widths: 2^40 does not fit in four bytes. The second
    // has 300 entries, too many for the marker's four-bit count, so the array needs a separate
    // length object.
    const Value values[] = {
        Value(kit::Dictionary{{"text", "Klingelt\xC3\xB6ne \xF0\x9F\x94\x94"},
                              {"numbers", kit::Array{int64_t{-1}, int64_t{1} << 40, 0.1, true}},
                              {"when", kit::Date{1700000000.25}},
                              {"bytes", Data{0, 1, 0xFF}}}),
        Value(kit::Array(300, Value("the same text"))),
    };
    for (const Value& value : values) {
        auto plist = kit::PropertyList::write(value);
        ASSERT_TRUE(plist) << plist.error().toString();
        expectAgreement("property list " + value.description().substr(0, 40), *plist);
        // The same value is written again as an archive, which links its parts by UIDs and so
        // exercises an object kind that the plain property list above does not contain.
        auto archive = kit::KeyedArchiver::archivedData(value);
        ASSERT_TRUE(archive) << archive.error().toString();
        expectAgreement("archive " + value.description().substr(0, 40), *archive);
    }
}

// The archive's XML form is rewritten in the binary form before it is read: both read to the same values,
// and text that is not UTF-8 in the XML is repaired as the property-list reader repairs it.
TEST(BinaryPlistReader, KeyedArchiveReadsItsXmlFormAsItsBinaryForm) {
    const Value root(
        kit::Dictionary{{"name", "Klingelt\xC3\xB6ne \xF0\x9F\x94\x94"},
                        {"items", kit::Array{int64_t{-7}, 2.5, kit::Date{-86400.25}, Data{1, 2}}}});
    auto binary = kit::KeyedArchiver::archivedData(root);
    ASSERT_TRUE(binary) << binary.error().toString();
    // The XML is made from the binary archive's own tree, so both inputs describe one graph and
    // differ in form alone.
    auto tree = kit::PlistTree::parse(*binary);
    ASSERT_TRUE(tree);
    auto xml = tree->serialise(kit::PropertyList::Format::Xml);
    ASSERT_TRUE(xml);
    auto fromBinary = kit::KeyedUnarchiver::unarchive(*binary);
    auto fromXml = kit::KeyedUnarchiver::unarchive(*xml);
    ASSERT_TRUE(fromBinary) << fromBinary.error().toString();
    ASSERT_TRUE(fromXml) << fromXml.error().toString();
    // Both results are compared with the source value and not with each other, so a mistake common
    // to both paths would still show.
    EXPECT_EQ(*fromBinary, root);
    EXPECT_EQ(*fromXml, root);

    // "\xC0\x80" is an overlong NUL: repaired, never read as a NUL.
    std::string text(xml->begin(), xml->end());
    const std::string name = "Klingelt\xC3\xB6ne \xF0\x9F\x94\x94";
    // If the name were not in the XML as plain UTF-8, find would return npos and replace would
    // throw, failing the test before it could check an unchanged text.
    text.replace(text.find(name), name.size(), "a\xC0\x80z");
    auto broken = kit::KeyedUnarchiver::unarchive(Data(text.begin(), text.end()));
    ASSERT_TRUE(broken) << broken.error().toString();
    // Each of the two bad bytes becomes its own U+FFFD, and the letters on both sides stay.
    EXPECT_EQ((*broken)["name"], Value("a" + std::string("\xEF\xBF\xBD\xEF\xBF\xBD") + "z"));
}

}  // namespace
