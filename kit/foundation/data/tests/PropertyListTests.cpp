// Property lists: round trips in both forms, and hostile or unsupported input refused with an error.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "kit/foundation/data/PropertyList.h"
#include "kit/foundation/data/tests/PlainObject.h"

namespace {

using kit::testing::PlainObject;

using kit::Data;
using kit::PropertyList;
using kit::Value;

// Sends values through PropertyList::write and PropertyList::read and checks that they come back
// equal, or that the call fails with an error. Input for read comes from three sources: bytes made
// by write, XML joined together as strings, and binary files laid out byte by byte with
// BinaryPlist. Tests mostly loop over a table of named cases and put the name in the failure
// message. An ASSERT comes before a result is dereferenced wherever the test goes on to use it.
// The helpers share no state, so the tests can run in any order.
Value everyKind() {
    // Several entries are easy to lose: 3.0 could come back as the integer 3, 1 << 40 does not fit
    // 32 bits, and 0.1 needs enough digits in XML to give the same double. The date at -86400 *
    // 365 lies 365 days before the reference date, so its seconds are negative.
    return Value(kit::Dictionary{
        {"flag", true},
        {"off", false},
        {"count", int64_t{-42}},
        {"large", int64_t{1} << 40},
        {"smallest", std::numeric_limits<int64_t>::min()},
        {"ratio", 0.1},
        {"wholeReal", 3.0},
        {"title", "Bell \xE2\x99\xAA \xC3\xA9t\xC3\xA9"},
        {"empty", ""},
        {"bytes", Data{0, 1, 2, 255}},
        {"noBytes", Data{}},
        {"when", kit::Date::fromReferenceDate(123456789)},
        {"before2001", kit::Date::fromReferenceDate(-86400 * 365)},
        {"list", kit::Array{1, "two", kit::Array{}, kit::Dictionary{{"k", 2.5}}}},
        {"nested", kit::Dictionary{{"inner", kit::Dictionary{{"deep", kit::Array{true}}}}}},
        {"$dollar", "key starting with a dollar"},
    });
}

TEST(PropertyList, RoundTripsEveryKindInBothForms) {
    for (auto format : {PropertyList::Format::Binary, PropertyList::Format::Xml}) {
        SCOPED_TRACE(format == PropertyList::Format::Binary ? "binary" : "xml");
        auto bytes = PropertyList::write(everyKind(), format);
        ASSERT_TRUE(bytes) << bytes.error().toString();
        // read is not told which form it gets, so it has to recognise it from the bytes.
        auto back = PropertyList::read(*bytes);
        ASSERT_TRUE(back) << back.error().toString();
        EXPECT_EQ(*back, everyKind()) << back->description();
        // Integers stay integers and reals stay reals, whatever their values.
        EXPECT_EQ((*back)["wholeReal"].type(), Value::Type::Real);
        EXPECT_EQ((*back)["count"].type(), Value::Type::Integer);
    }
}

// Values that take the binary form's wider fields: integers of every width, lengths past the one-nibble
// count, references of two and four bytes, and text outside ASCII.
TEST(PropertyList, BinaryFormRoundTripsEveryFieldWidth) {
    // Calls item with 0 to count - 1 and collects the results, so a case can ask for a list of any
    // length with distinct or repeated items.
    auto list = [](int count, auto&& item) {
        kit::Array items;
        for (int i = 0; i < count; ++i) items.push_back(item(i));
        return Value(std::move(items));
    };
    // 255 is the last integer that fits one byte, 65535 two and 0xFFFFFFFF four, so each neighbour
    // above needs a wider field. A count nibble holds at most 14 directly, which sixteen entries
    // exceed. 300 different strings are more objects than one byte can number, and 70000 different
    // integers more than two bytes can. The items differ so that a writer that stores equal values
    // once still needs that many objects.
    const struct {
        const char* name;
        Value value;
    } cases[] = {
        {"integers at each width",
         Value(kit::Array{0, 255, 256, 65535, 65536, int64_t{0xFFFFFFFF}, int64_t{1} << 32, -1,
                          std::numeric_limits<int64_t>::max()})},
        {"text of every UTF-8 length",
         Value(kit::Dictionary{{"\xC3\xA9t\xC3\xA9", "\xE2\x82\xAC 5 \xF0\x9F\x8E\xB5 \xF0\x9F\x94\x94"}})},
        {"long text and data", Value(kit::Array{std::string(300, 'a'), Data(70000, 7)})},
        {"sixteen entries", list(16, [](int i) { return Value(i); })},
        {"two-byte references", list(300, [](int i) { return Value("item " + std::to_string(i)); })},
        {"four-byte references", list(70000, [](int i) { return Value(int64_t{i} * 3); })},
        {"one text many times", list(1000, [](int) { return Value("same"); })},
    };
    for (const auto& c : cases) {
        auto bytes = PropertyList::write(c.value, PropertyList::Format::Binary);
        ASSERT_TRUE(bytes) << c.name << ": " << bytes.error().toString();
        auto back = PropertyList::read(*bytes);
        ASSERT_TRUE(back) << c.name << ": " << back.error().toString();
        // Comparing inside EXPECT_TRUE keeps a failure down to the case name instead of printing
        // two lists of up to 70000 items.
        EXPECT_TRUE(*back == c.value) << c.name;
    }
}

TEST(PropertyList, WritesTheRequestedForm) {
    auto binary = PropertyList::write(Value(kit::Array{1}), PropertyList::Format::Binary);
    auto xml = PropertyList::write(Value(kit::Array{1}), PropertyList::Format::Xml);
    ASSERT_TRUE(binary && xml);
    // The binary form opens with these eight bytes. In the XML the tag is searched for anywhere,
    // because a declaration may come before it.
    EXPECT_EQ(std::string(binary->begin(), binary->begin() + 8), "bplist00");
    EXPECT_NE(std::string(xml->begin(), xml->end()).find("<plist"), std::string::npos);
}

TEST(PropertyList, RefusesValuesItCannotHoldAndNamesWhere) {
    struct Case {
        const char* name;
        Value value;
        // Text the error must contain: the path to the refused value, with keys and array indexes
        // joined by dots. The object in the first slot of the array under "a" is "a.0"; the top
        // value has no path and is named in words.
        const char* where;
    };
    // The string with a NUL is given its length, 3, because a bare literal would end at the NUL.
    // In "\xC3\x28" the first byte announces a two-byte character and the second cannot continue
    // it. 3e11 seconds are about 9500 years after 2001, and -7e10 about 2200 years before it, so
    // both fall outside years 1 to 9999.
    const Case cases[] = {
        {"object in a dictionary", Value(kit::Dictionary{{"a", kit::Array{std::make_shared<PlainObject>()}}}),
         "a.0"},
        {"null in an array", Value(kit::Array{1, Value()}), "1"},
        {"string with a NUL", Value(kit::Dictionary{{"s", std::string("a\0b", 3)}}), "s"},
        {"string not UTF-8", Value(kit::Dictionary{{"s", "\xC3\x28"}}), "s"},
        {"key not UTF-8", Value(kit::Dictionary{{"\xFF", 1}}), "\xFF"},
        {"date after 9999", Value(kit::Dictionary{{"d", kit::Date::fromReferenceDate(3e11)}}), "d"},
        {"date before year 1", Value(kit::Array{kit::Date::fromReferenceDate(-7e10)}), "0"},
        {"date that is not a number", Value(kit::Array{kit::Date{std::nan("")}}), "0"},
        {"bare null", Value(), "the root"},
    };
    for (const auto& c : cases) {
        auto written = PropertyList::write(c.value);
        ASSERT_FALSE(written) << c.name;
        EXPECT_NE(written.error().description.find(c.where), std::string::npos)
            << c.name << ": " << written.error().description;
    }
}

// A binary property list made object by object, for input that no writer would produce.
struct BinaryPlist {
    // Encoded objects in the order they were added. An object's index is the number that
    // references use for it, so changing the order of the add calls changes what the file means.
    std::vector<std::vector<uint8_t>> objects;

    // Returns the number by which other objects can refer to this one. Nothing is checked, so a
    // container may name an object that is added later, or itself.
    size_t add(std::vector<uint8_t> object) {
        objects.push_back(std::move(object));
        return objects.size() - 1;
    }
    // An array of references; references are 4 bytes wide.
    size_t array(const std::vector<uint32_t>& references) {
        std::vector<uint8_t> bytes;
        // The high nibble 0xA marks an array and the low one holds its count. A low nibble of 15
        // means that the count follows separately, so only 0 to 14 fit here.
        if (references.size() < 15) {
            bytes.push_back(static_cast<uint8_t>(0xA0 | references.size()));
        } else {
            // 0x12 starts an integer of 2^2 = 4 bytes that holds the count. 1000 references begin
            // with AF 12 00 00 03 E8.
            bytes = {0xAF, 0x12};
            appendBig(bytes, static_cast<uint32_t>(references.size()), 4);
        }
        for (uint32_t reference : references) appendBig(bytes, reference, 4);
        return add(bytes);
    }
    // Writes the header, the objects, the table of their offsets and the 32-byte trailer, in that
    // order. root is the index of the top object, by default the first one added.
    Data bytes(size_t root = 0) const {
        Data out{'b', 'p', 'l', 'i', 's', 't', '0', '0'};
        std::vector<uint32_t> offsets;
        for (const auto& object : objects) {
            // The offset is taken before the object is appended and counts from the start of the
            // file, so the first object is at 8, just after the header.
            offsets.push_back(static_cast<uint32_t>(out.size()));
            out.insert(out.end(), object.begin(), object.end());
        }
        // Has to be taken before the loop below, which moves the end of out past the start of the
        // table.
        const uint64_t tableOffset = out.size();
        for (uint32_t offset : offsets) appendBig(out, offset, 4);
        Data trailer(32, 0);
        // Byte 6 gives the width of an offset table entry and byte 7 the width of a reference.
        // Both must agree with the size 4 used for the table above, in array() and in the
        // dictionary that utf16Binary spells out by hand.
        trailer[6] = 4;
        trailer[7] = 4;
        // Fills three big-endian 64-bit numbers from their last byte backwards: the object count
        // in bytes 8 to 15, the root in 16 to 23 and the table offset in 24 to 31. A count of 300,
        // 0x12C, puts 2C in byte 15 and 01 in byte 14.
        for (int i = 0; i < 8; ++i) {
            trailer[15 - i] = static_cast<uint8_t>(uint64_t{objects.size()} >> (8 * i));
            trailer[23 - i] = static_cast<uint8_t>(uint64_t{root} >> (8 * i));
            trailer[31 - i] = static_cast<uint8_t>(tableOffset >> (8 * i));
        }
        out.insert(out.end(), trailer.begin(), trailer.end());
        return out;
    }
    static void appendBig(std::vector<uint8_t>& out, uint64_t value, int size) {
        // The highest byte goes first: 0x0102 with size 2 is shifted by 8 and then by 0, giving 01
        // 02. Bits above size bytes are dropped.
        for (int i = size - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
};

// Builds a chain of arrays, each referring to the next, with an empty one at the end. Depth 3
// gives object 0 holding 1, object 1 holding 2, and object 2 empty. The test i + 1 < depth avoids
// depth - 1, which would wrap around for an unsigned 0.
Data deeplyNestedBinary(uint32_t depth) {
    BinaryPlist plist;
    for (uint32_t i = 0; i + 1 < depth; ++i) plist.array({i + 1});
    plist.array({});
    return plist.bytes();
}

// Each array holds the next one twice: a few hundred bytes that would expand to 2^60 nodes.
Data exponentialSharingBinary() {
    BinaryPlist plist;
    // All references point forward, so nothing contains itself and a check for cycles alone would
    // let this through. It takes a limit on the expanded size to refuse it.
    const uint32_t levels = 60;
    for (uint32_t i = 0; i + 1 < levels; ++i) plist.array({i + 1, i + 1});
    plist.array({});
    return plist.bytes();
}

// The root is an array whose only reference is its own number, 0, so following references without
// tracking the containers already open would never end.
Data selfContainingBinary() {
    BinaryPlist plist;
    plist.array({0});
    return plist.bytes();
}

// Copies by length, so NUL bytes inside the string are kept.
Data text(const std::string& s) {
    return Data(s.begin(), s.end());
}

// The innermost array is empty, so the value equals that of deeplyNestedBinary with the same
// depth.
std::string nestedXml(int depth) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\">";
    for (int i = 0; i < depth; ++i) xml += "<array>";
    for (int i = 0; i < depth; ++i) xml += "</array>";
    return xml + "</plist>";
}

// A binary property list whose root is one UTF-16 string, or a dictionary with that string as its key.
Data utf16Binary(const std::vector<uint16_t>& units, bool asKey) {
    BinaryPlist plist;
    // 0xD1 is a dictionary with one pair, followed by the reference of the key, 1, and then of the
    // value, 2. The string and the value must therefore be added next, in that order.
    if (asKey) plist.add({0xD1, 0, 0, 0, 1, 0, 0, 0, 2});
    // The count is in 16-bit units, not bytes, and shares its byte with the marker, so callers may
    // pass at most 14 units.
    std::vector<uint8_t> string{static_cast<uint8_t>(0x60 | units.size())};
    for (uint16_t unit : units) BinaryPlist::appendBig(string, unit, 2);
    plist.add(string);
    // Object 2, the dictionary's value: the single byte that stands for true.
    if (asKey) plist.add({0x09});
    return plist.bytes();
}

Data asciiBinary(const std::string& bytes) {
    BinaryPlist plist;
    // As with UTF-16, the length shares a byte with the marker, so at most 14 bytes fit. They are
    // not checked to be ASCII, which lets a case store 0xFF or a NUL.
    std::vector<uint8_t> string{static_cast<uint8_t>(0x50 | bytes.size())};
    string.insert(string.end(), bytes.begin(), bytes.end());
    plist.add(string);
    return plist.bytes();
}

// inner goes in unescaped, so a case can pass character references or broken bytes as they are.
std::string xmlString(const std::string& inner) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><string>" + inner +
           "</string></plist>";
}

TEST(PropertyList, RefusesBrokenAndHostileInputWithAnError) {
    auto valid = PropertyList::write(everyKind());
    ASSERT_TRUE(valid);
    struct Case {
        const char* name;
        Data bytes;
    };
    // The trailer is located from the end of the file, so losing just the last byte shifts every
    // field in it.
    const Case cases[] = {
        {"empty", Data{}},
        {"not a property list", text("hello, world")},
        {"truncated binary", Data(valid->begin(), valid->begin() + valid->size() / 2)},
        {"binary cut before its trailer", Data(valid->begin(), valid->end() - 1)},
        {"header only", text("bplist00")},
        {"XML cut short", text("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key>")},
        {"a container that contains itself", selfContainingBinary()},
        {"binary nested 100000 deep", deeplyNestedBinary(100000)},
        {"XML nested 200000 deep", text(nestedXml(200000))},
        {"shared containers expanding exponentially", exponentialSharingBinary()},
        // libplist 2.2 aborts the process on these instead of failing.
        {"UTF-16 string holding U+0000", utf16Binary({0x0061, 0x0000, 0x0062}, false)},
        {"UTF-16 key holding U+0000", utf16Binary({0x0000}, true)},
        {"XML string holding a NUL byte", text(xmlString(std::string("a\0b", 3)))},
        {"XML key holding a NUL byte", text("<plist version=\"1.0\"><dict><key>a" + std::string(1, '\0') +
                                            "b</key><true/></dict></plist>")},
        // libplist would cut it short at the NUL without a word.
        {"ASCII string holding a NUL byte", asciiBinary(std::string("a\0b", 3))},
    };
    for (const auto& c : cases) {
        auto read = PropertyList::read(c.bytes);
        // The message is built only when the check fails, so description() is not called on a
        // refused input. It is cut to 80 characters because an accepted case could be huge.
        EXPECT_FALSE(read) << c.name << " was read as " << read->description().substr(0, 80);
    }
}

TEST(PropertyList, ReadsModestNestingAndSharedLeaves) {
    // The limit that refuses 100000 levels must still leave room for ordinary nesting.
    auto nested = PropertyList::read(deeplyNestedBinary(100));
    ASSERT_TRUE(nested) << nested.error().toString();
    auto xml = PropertyList::read(text(nestedXml(100)));
    ASSERT_TRUE(xml) << xml.error().toString();
    EXPECT_EQ(*nested, *xml);

    // One string referenced from many places, as compact writers store it.
    BinaryPlist plist;
    // The array is added first and becomes object 0, so the string added after it is object 1, the
    // number repeated here. Two stored objects expand to 1001 values, which a limit on expansion
    // has to allow.
    std::vector<uint32_t> references(1000, 1);
    plist.array(references);
    plist.add({0x51, 'x'});
    auto shared = PropertyList::read(plist.bytes());
    ASSERT_TRUE(shared) << shared.error().toString();
    ASSERT_EQ(shared->array()->size(), 1000u);
    EXPECT_EQ(shared->array()->back(), Value("x"));
}

// A binary property list whose root is a date holding the double with these bits.
Data binaryDate(uint64_t bits) {
    BinaryPlist plist;
    // 0x33 marks a date, stored as a big-endian double of eight bytes that counts seconds from the
    // start of 2001.
    std::vector<uint8_t> date{0x33};
    BinaryPlist::appendBig(date, bits, 8);
    plist.add(date);
    return plist.bytes();
}

// The argument's type picks the overload: 3e9 is seconds, while uint64_t{...} is a raw bit
// pattern. A plain int converts equally well to both and does not compile.
Data binaryDate(double seconds) {
    return binaryDate(std::bit_cast<uint64_t>(seconds));
}

Data xmlDate(const std::string& when) {
    return text("<plist version=\"1.0\"><date>" + when + "</date></plist>");
}

// A date read writes back in both forms and reads again to the same date, and writing it again gives the
// same bytes: the binary form keeps the seconds as the double they are, the XML form whole seconds.
TEST(PropertyList, DatesReadWriteBackTheSameInBothForms) {
    struct Case {
        const char* name;
        Data bytes;
        double sinceReference;  // as read, within the date's own precision
        // Seconds expected after a trip through XML. The fraction is dropped towards zero, so
        // -86400.25 becomes -86400 and -0.5 becomes 0.
        double xmlSinceReference;
    };
    // 3e9 and -2.5e9 lie outside the signed 32-bit range, which ends at 2147483647. From the first
    // second of year 1 to 2001 there are 730485 days, and times 86400 that is the 63113904000 used
    // below.
    const Case cases[] = {
        {"finer than a microsecond", binaryDate(uint64_t{0x411482c5401fb82c}), 336049.312621, 336049},
        {"a microsecond past a second", binaryDate(123456789.000001), 123456789.000001, 123456789},
        {"half a second before 2001", binaryDate(-0.5), -0.5, 0},
        {"before 2001 with a fraction", binaryDate(-86400.25), -86400.25, -86400},
        {"2096, past 32-bit seconds", binaryDate(3e9), 3e9, 3e9},
        {"1921, before 32-bit seconds", binaryDate(-2.5e9), -2.5e9, -2.5e9},
        {"the first second of year 1", binaryDate(-63113904000.0), -63113904000.0, -63113904000.0},
        {"XML in 1800", xmlDate("1800-01-01T00:00:00Z"), -6342969600.0, -6342969600.0},
        {"XML at the end of 9999", xmlDate("9999-12-31T23:59:59Z"), 252423993599.0, 252423993599.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = PropertyList::read(c.bytes);
        ASSERT_TRUE(read && read->date()) << (read ? read->description() : read.error().toString());
        EXPECT_NEAR(read->date()->sinceReferenceDate(), c.sinceReference, 1e-6);
        for (auto format : {PropertyList::Format::Binary, PropertyList::Format::Xml}) {
            auto written = PropertyList::write(*read, format);
            ASSERT_TRUE(written) << written.error().toString();
            auto again = PropertyList::read(*written);
            ASSERT_TRUE(again && again->date());
            if (format == PropertyList::Format::Binary) {
                EXPECT_EQ(*again, *read);
            } else {
                EXPECT_EQ(again->date()->sinceReferenceDate(), c.xmlSinceReference);
            }
            // Compares bytes, so repeated reading and saving cannot drift. If this write fails,
            // value_or gives empty data, which shows up as a mismatch.
            EXPECT_EQ(PropertyList::write(*again, format).value_or(Data{}), *written);
        }
    }
}

// A date neither form can write again is refused on reading rather than read as another date.
TEST(PropertyList, RefusesDatesThatCannotBeWrittenBack) {
    struct Case {
        const char* name;
        Data bytes;
    };
    // NaN needs its own case because it compares false with both ends of a range, so a test for
    // too small or too large does not catch it.
    const Case cases[] = {
        {"binary date after 9999", binaryDate(3e11)},
        {"binary date before year 1", binaryDate(-7e10)},
        {"binary date that is not a number", binaryDate(std::numeric_limits<double>::quiet_NaN())},
        {"binary date at infinity", binaryDate(-std::numeric_limits<double>::infinity())},
        {"XML date in year 0", xmlDate("0000-12-31T23:59:59Z")},
    };
    for (const auto& c : cases) {
        auto read = PropertyList::read(c.bytes);
        ASSERT_FALSE(read) << c.name << " was read as " << read->description();
        // The files are built by hand, so the error has to mention the date; a refusal for some
        // other defect would not prove the point.
        EXPECT_NE(read.error().description.find("date"), std::string::npos) << read.error().description;
    }
}

// Text that is not UTF-8 is repaired on reading, each bad byte to U+FFFD, so that what was read can be
// written back.
TEST(PropertyList, TextThatIsNotUtf8IsRepairedAndCanBeWrittenBack) {
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        const char* name;
        Data bytes;
        Value expected;
    };
    // The literal "a\xFF" "b" is split because b is a hex digit and would join the escape. In
    // "a\xC3(b" only C3 is replaced, as the parenthesis is a valid character by itself. D800
    // encoded like an ordinary character is the three bytes ED A0 80, none of them accepted, hence
    // three replacements.
    const Case cases[] = {
        {"binary ASCII string with a high byte",
         asciiBinary("a\xFF"
                     "b"),
         Value("a" + fffd + "b")},
        {"XML string with a broken sequence", text(xmlString("a\xC3(b")), Value("a" + fffd + "(b")},
        {"XML string with a surrogate reference", text(xmlString("a&#xD800;")),
         Value("a" + fffd + fffd + fffd)},
        {"XML key that is not UTF-8",
         text("<plist version=\"1.0\"><dict><key>k\xFF</key><string>v</string></dict></plist>"),
         Value(kit::Dictionary{{"k" + fffd, "v"}})},
        {"a lone UTF-16 surrogate is dropped by libplist", utf16Binary({0x0061, 0xD800, 0x0062}, false),
         Value("ab")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = PropertyList::read(c.bytes);
        ASSERT_TRUE(read) << read.error().toString();
        EXPECT_EQ(*read, c.expected);
        for (auto format : {PropertyList::Format::Binary, PropertyList::Format::Xml}) {
            auto written = PropertyList::write(*read, format);
            ASSERT_TRUE(written) << written.error().toString();
            // A failed read turns into a null value, which equals none of the expected ones.
            EXPECT_EQ(PropertyList::read(*written).value_or(Value()), c.expected);
        }
    }
}

}  // namespace
