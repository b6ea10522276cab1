// Writes the seed corpora: a few small, valid inputs per fuzz target, made with the tree's own writers
// (property lists, JSON, the keyed archive of a store) or written out as the feed, string-table and
// signed-query texts the application and the content server exchange.
//   fuzz-seeds <fuzz/corpus folder>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/Catalogue/Collection.h"
#include "app/Catalogue/ListsBase.h"
#include "app/Catalogue/Sound.h"
#include "app/Catalogue/Theme.h"
#include "fuzz/FuzzSupport.h"
#include "kit/crypto/Base64.h"
#include "kit/foundation/data/Date.h"
#include "kit/foundation/data/JSON.h"
#include "kit/foundation/data/KeyedArchiver.h"
#include "kit/foundation/data/PropertyList.h"

namespace {

using kit::PropertyList;
using tunavo::fuzz::require;

// The root folder of all seeds. main sets it before the first writer runs, because put builds
// every path from it.
std::filesystem::path corpus;

// Writes one seed to corpus/target/name, making the folders if needed and replacing a file of the
// same name. Binary mode keeps zero bytes and line ends as given. The stream is closed before the
// check so that an error on the final flush also stops the run.
void put(const std::string& target, const std::string& name, const std::string& contents) {
    const auto folder = corpus / target;
    std::filesystem::create_directories(folder);
    std::ofstream file(folder / name, std::ios::binary);
    file << contents;
    file.close();
    require(static_cast<bool>(file), "a seed is written");
}

// Copies byte for byte by length, so zero bytes inside an archive or a binary property list
// survive.
std::string asText(const kit::Data& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

std::string plist(const kit::Value& value, PropertyList::Format format) {
    auto written = PropertyList::write(value, format);
    require(written.has_value(), "a seed property list is written");
    return asText(*written);
}

// Only the id, the title and the local path vary: id 5 with "Bell" gives "/Documents/Bell 02.m4r",
// while the duration and the links stay the same. The keys are data in the seeds, so their
// spelling is kept as it is.
kit::Value soundRecord(int64_t id, const char* title) {
    return kit::Dictionary{{"uniqueId", id},
                           {"title", title},
                           {"duration", int64_t{12}},
                           {"localPath", std::string("/Documents/") + title + " 02.m4r"},
                           {"url", "http://127.0.0.1:8080/sounds/001.m4r"},
                           {"affilateImageURL", "http://127.0.0.1/art/1.png"},
                           {"affilateRingtoneURL", "http://127.0.0.1/buy/1"}};
}

// One settings value goes out in both formats and again inside the archive, so the seeds differ in
// encoding rather than content. It mixes a fractional date, bytes that are not text, an empty
// array and a negative number.
void propertyLists() {
    const kit::Value settings =
        kit::Dictionary{{"launchCount", int64_t{3}},
                        {"volume", 0.75},
                        {"rated", true},
                        {"firstLaunch", kit::Date{1700000000.25}},
                        {"token", kit::Data{0x00, 0x01, 0xfe, 0xff}},
                        {"languages", kit::Array{"en", "de", "Klingelt\xC3\xB6ne"}},
                        {"nested", kit::Dictionary{{"empty", kit::Array{}}, {"negative", int64_t{-42}}}}};
    put("property_list", "settings.bplist", plist(settings, PropertyList::Format::Binary));
    put("property_list", "settings.xml", plist(settings, PropertyList::Format::Xml));
    // Here the root is an array instead of a dictionary, holding an integer, a text and a real.
    put("property_list", "list.bplist",
        plist(kit::Array{int64_t{1}, "two", 3.5}, PropertyList::Format::Binary));
    // A keyed archive: references, shared texts, UTF-16 text with a surrogate pair, every leaf kind.
    auto archive = kit::KeyedArchiver::archivedData(
        kit::Array{settings, "Klingelt\xC3\xB6ne \xF0\x9F\x94\x94", "Klingelt\xC3\xB6ne \xF0\x9F\x94\x94",
                   int64_t{1} << 40, kit::Dictionary{{"$class", "kept apart"}}});
    // The archived array holds the same text twice, to give the archiver something to share, and 1
    // << 40, which does not fit in 32 bits.
    require(archive.has_value(), "the seed archive is written");
    put("property_list", "archive.bplist", asText(*archive));
}

void json() {
    const kit::Value document =
        kit::Dictionary{{"spots", kit::Dictionary{{"StartingAds", "starting"}, {"RateApp", "rate"}}},
                        {"items", kit::Array{int64_t{1}, 2.5, true, nullptr, "t\xC3\xA9xt \"quoted\""}}};
    auto written = kit::JSON::write(document);
    require(written.has_value(), "the seed JSON is written");
    // The zero byte in front is built by count, because a "\0" literal converted to std::string
    // would be empty. The object and number seeds start with byte 0, the bare string in
    // fragment.json with byte 1.
    put("json", "object.json", std::string(1, '\0') + *written);
    put("json", "fragment.json", std::string("\x01") + "\"just a string\"");
    // Written by hand rather than by the JSON writer, which fixes the exact spelling: an exponent,
    // a negative fraction and 9223372036854775807, the largest signed 64-bit integer.
    put("json", "numbers.json", std::string(1, '\0') + "[0,-1,1e3,9223372036854775807,-0.5]");
}

void stringTables() {
    // The doubled backslashes leave single ones in the file, so it contains the escapes
    // themselves. One line carries a letter as raw UTF-8 bytes next to another spelled as a \U
    // escape.
    const std::string table =
        "/* The title of the catalogue. */\n"
        "\"Catalogue\" = \"Katalog\";\n"
        "// a line comment\n"
        "\"Quote \\\"this\\\"\" = \"Line\\nbreak\\tand \\\\ backslash\";\n"
        "\"Unicode\" = \"Klingelt\xC3\xB6ne \\U00e9\";\n";
    put("string_table", "Localizable.strings", table);
    // The same table in UTF-16 with a byte-order mark, as older resources are.
    std::string utf16 = "\xFF\xFE";
    // Each character gets a zero high byte, little-endian as the mark FF FE announces: 'C' becomes
    // 43 00. This holds only for ASCII text; a UTF-8 letter would be split into two wrong units.
    // The 25 characters give 52 bytes with the mark.
    for (char c : std::string("\"Catalogue\" = \"Katalog\";\n")) {
        utf16 += c;
        utf16 += '\0';
    }
    put("string_table", "utf16.strings", utf16);
}

void feeds() {
    // The v lists refer to the ids of the s elements, and id 2 stands in both. Titles come with a
    // space written as %20 and as a plus sign, and the last s has no i attribute.
    put("feed", "catalogue.xml",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>\n"
        "  <t t=\"Ringtones\" lt=\"Klingelt\xC3\xB6ne\" v=\"1,2\"/>\n"
        "  <c t=\"Animals\" v=\"2,3\"/>\n"
        "  <s id=\"1\" d=\"2\" t=\"Bell%20Ring\" i=\"A bell\" c=\"Ringtones\" "
        "u=\"http://127.0.0.1:8080/sounds/001.m4r\"/>\n"
        "  <s id=\"2\" d=\"1\" t=\"Dog+Bark\" i=\"Woof\" c=\"Animals\" "
        "u=\"http://127.0.0.1:8080/sounds/002.m4r\""
        " aiu=\"http%3A%2F%2F127.0.0.1%2Fart%2F2.png\" atu=\"http%3A%2F%2F127.0.0.1%2Ftracks%2F2\""
        " aru=\"http%3A%2F%2F127.0.0.1%2Fbuy%2F2\"/>\n"
        "  <s id=\"3\" d=\"2\" t=\"Cat\" c=\"Animals\" u=\"http://127.0.0.1:8080/sounds/003.m4r\"/>\n"
        "</root>\n");
    // Here the s element comes before the t element, and the v list names 8, an id that no s
    // element has.
    put("feed", "short.xml",
        "<root><s id=\"7\" t=\"Bell%20Ring\" c=\"Ringtone\" d=\"12\"/><t t=\"Ringtone\" v=\"7,8\"/></root>");
    // The reference &#x13; stands for a control character that XML 1.0 does not allow, so this
    // seed is deliberately not well-formed.
    put("feed", "argh.xml", "<root><s id=\"9\" t=\"Odd&#x13;Title\" c=\"x\"/></root>");
}

// Fills a store through its own setters and archives it, so the seed follows whatever format
// archivedData writes. The collection and the theme refer to sounds by id, and those ids are among
// the three added first.
void storeArchives() {
    auto store = tunavo::ListsBase::create();
    for (int32_t id : {1, 2, 3}) {
        auto sound = tunavo::Sound::create();
        sound->setID(id);
        sound->setTitle("Sound " + std::to_string(id));
        sound->setDuration(id);
        // The fixed "00" suits one-digit ids only: 3 gives 003.m4r, but 10 would give 0010.m4r.
        sound->setUrl("http://127.0.0.1:8080/sounds/00" + std::to_string(id) + ".m4r");
        store->addSound(sound);
    }
    auto collection = tunavo::Collection::create();
    collection->setTitle("Animals");
    collection->setTag("Category");
    collection->setSoundsID(tunavo::SoundIDList{1, 3});
    store->addCollection(collection);
    // Takes the first entry of the sound list, so it must come after the loop: begin() of an empty
    // list cannot be dereferenced.
    store->favoriteSound(store->soundList().begin()->second);
    auto theme = tunavo::Theme::create();
    theme->setTitle("Morning");
    theme->setCollectionToSound(tunavo::CollectionToSound{{"Alarm", 1}, {"Ringtone", 2}});
    store->addTheme(theme);
    auto archived = store->archivedData();
    require(archived.has_value(), "the seed store archives");
    put("store_archive", "store.archive", asText(*archived));
    auto empty = tunavo::ListsBase::create()->archivedData();
    require(empty.has_value(), "the empty store archives");
    put("store_archive", "empty.archive", asText(*empty));
}

void olderLists() {
    const kit::Value themes = kit::Array{kit::Dictionary{
        {"name", "Morning"},
        {"amazonURL", "http://127.0.0.1/buy"},
        {"soundTypes",
         kit::Array{kit::Dictionary{{"name", "Alarm"}, {"themeSound", soundRecord(5, "Bell")}},
                    kit::Dictionary{{"name", "Ringtone"}, {"themeSound", soundRecord(6, "Dog")}}}}}};
    // The last element is a text where the others are dictionaries, so both seeds made from this
    // list also hold an entry of the wrong kind.
    const kit::Value sounds = kit::Array{soundRecord(1, "Bell"), soundRecord(2, "Dog"), "not a record"};
    // The first byte differs for each list: 0 for the themes, 1 for the saved sounds, 2 for the
    // favorites. The property list follows it directly.
    put("list_migration", "themes.bplist",
        std::string(1, '\0') + plist(themes, PropertyList::Format::Binary));
    put("list_migration", "saved.xml", std::string(1, '\1') + plist(sounds, PropertyList::Format::Xml));
    put("list_migration", "favorites.bplist",
        std::string(1, '\2') + plist(sounds, PropertyList::Format::Binary));
}

void signedQueries() {
    put("signed_query", "plain", "/sounds/001.m4r");
    put("signed_query", "signed-shape",
        "/sounds/001.m4r?Expires=1700003600&Signature=ZmFrZQ__&Key-Pair-Id=KQZV7RM2XH4TDN9WBJ3P");
    put("signed_query", "query-first", "/sounds/a%20b.m4r?x=1&Expires=12&Signature=a-b~c_&Key-Pair-Id=X");
    // The %00 is three ordinary characters in the file; no zero byte is written.
    put("signed_query", "nul-name", "/sounds/001.m4r%00.png");
}

// A request's head, "Range" headers, a form body and links, as the content server reads them.
void contentRequests() {
    put("content_request", "head-get",
        "GET /sounds/001.m4r?Expires=1 HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nRange: bytes=0-99\r\n\r\n");
    // Content-Length must match the body: "content=" is 8 characters and the encoded value 18,
    // together 26. Change both together.
    put("content_request", "head-share",
        "POST /share?title=a.m4r HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nContent-Type: "
        "application/x-www-form-urlencoded\r\nContent-Length: 26\r\n\r\ncontent=QUJDRA%3D%3D%0D%0A");
    put("content_request", "head-chunked", "PUT /shareTheme HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n");
    // Range ends are inclusive, so 0-99 means 100 bytes; the next seeds ask for the last 500
    // bytes, for everything from offset 100, and for two ranges at once.
    put("content_request", "range-one", "bytes=0-99");
    put("content_request", "range-suffix", "bytes=-500");
    put("content_request", "range-open", "bytes=100-");
    put("content_request", "range-several", "bytes=0-1,5-9");
    put("content_request", "form", "title=a.m4r&content=QUJDRA%3D%3D%0D%0A+x");
    put("content_request", "link", "https://example.com:8443/a?b=c#d");
    put("content_request", "link-user", "http://user@host/");
}

// A shared sound's upload text: Base64 in 64-character lines joined by CR LF.
void base64Lines() {
    std::string sound;
    // The cast keeps the low eight bits, so i = 7 gives 259, stored as 3. As 37 is odd, the 100
    // bytes all differ. They encode to 136 characters, in lines of 64, 64 and 8.
    for (int i = 0; i < 100; ++i) sound.push_back(static_cast<char>(i * 37));
    put("base64_lines", "three-lines.txt", kit::crypto::Base64::encodeInLines(sound));
    // 48 bytes encode to exactly 64 characters, the edge case of one full line with nothing left
    // over.
    put("base64_lines", "one-line.txt", kit::crypto::Base64::encodeInLines(std::string(48, 'a')));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz-seeds <corpus folder>\n");
        return 2;
    }
    // Called once here, so its processor-time limit covers the writing of all seeds together.
    tunavo::fuzz::setUp();
    corpus = argv[1];
    propertyLists();
    json();
    stringTables();
    feeds();
    storeArchives();
    olderLists();
    signedQueries();
    contentRequests();
    base64Lines();
    return 0;
}
