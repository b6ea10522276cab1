/*
 * Runs the conversion of the old list files in Documents against a live store and checks the
 * result in three places: the store in memory, the files on disk, and the archive read back. A
 * list file may go once what it held is archived, so the tests follow both the ordinary run and
 * runs where archiving or reading fails. Each test sets up a temporary home first, then the store,
 * then a StoreArchiver for that store, and converts last. The helpers build the records as plain
 * dictionaries, which lets a case leave out a key or give it a value of the wrong type.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string_view>

#include "app/Catalogue/FormatConverter.h"
#include "app/Catalogue/StoreArchiver.h"
#include "app/Catalogue/tests/CatalogueTestSupport.h"
#include "kit/base/Log.h"
#include "kit/foundation/data/PropertyList.h"
#include "kit/foundation/system/FileManager.h"

namespace tunavo {
namespace {

using namespace tunavo::testing;
using kit::Array;
using kit::Dictionary;
using kit::Value;

// The ASSERT macros need a function returning void and leave just this helper, so after a failed
// write the calling test still goes on to its conversion.
void writeListFile(const std::string& name, const Value& root, kit::PropertyList::Format format) {
    auto bytes = kit::PropertyList::write(root, format);
    ASSERT_TRUE(bytes.has_value());
    ASSERT_TRUE(kit::FileManager::writeAtomically(documentsFile(name), *bytes).has_value());
}

// The content is no playable audio. The saved-sound cases accept such a file, so they show that
// the conversion asks for a file of the right name and not for a valid one.
void touch(const std::string& path) {
    ASSERT_TRUE(kit::FileManager::writeAtomically(path, std::string("m4a")).has_value());
}

// Holds the two keys a record needs to become a sound. Cases that leave one out, or give the ID as
// text, build their dictionary by hand.
Dictionary soundRecord(int64_t id, std::string title) {
    return {{"uniqueId", id}, {"title", std::move(title)}};
}

// Both arguments are copies, so the caller's record stays as it was. A key present in both takes
// its value from `more`.
Dictionary with(Dictionary record, Dictionary more) {
    for (auto& [key, value] : more) record[key] = value;
    return record;
}

// Keeps the list's own order, which the tests compare, newest first. The title has to be one the
// store knows, because the collection is used without a null check.
std::vector<int32_t> listIDs(const ListsBase& store, const char* title) {
    return idsOf(store.collectionForTitle(title)->soundsID());
}

// Turns an empty result into null, so a check can state that an ID did not arrive as well as look
// at one that did.
std::shared_ptr<Sound> storedSound(const ListsBase& store, int32_t id) {
    auto sounds = store.soundsForIDS(SoundIDList{id});
    return sounds.empty() ? nullptr : sounds.front();
}

// Every case runs from a fresh home in both property list formats, and its check is applied to the
// live store and again to the store read from the archive.
TEST(FormatConverter, OlderListFilesConvertAsTheirRecordsSay) {
    struct Case {
        std::string name;
        std::function<void(ListsBase&)> before;  // the store before the migration
        std::vector<std::pair<std::string, Value>> files;
        std::function<void(ListsBase&)> check;
    };
    // `before` may be null when the store starts empty. `check` runs twice on different stores, so
    // it can only expect what survives archiving.
    const std::vector<Case> cases = {
        {"favourites arrive newest first ahead of the old ones; a listed ID is left alone",
         [](ListsBase& store) {
             // Sound 9 is both stored and a favourite before the file is read, so its record must
             // neither toggle it off nor change its title.
             store.addSound(makeSound(9, "Mine"));
             store.favoriteSound(makeSound(9, "Mine"));
         },
         {{".Favorites.plist", Array{soundRecord(1, "One"), soundRecord(2, "Two"), soundRecord(3, "Three"),
                                     soundRecord(9, "Theirs"), soundRecord(1, "One again")}}},
         [](ListsBase& store) {
             // Each new favourite goes to the front: 1, then 2 and 3 before it, all ahead of the
             // old 9. The records for 9 and the second 1 find their ID already listed; toggling
             // them would have taken both off the list.
             EXPECT_EQ(listIDs(store, "Favorites"), (std::vector<int32_t>{3, 2, 1, 9}));
             EXPECT_EQ(storedSound(store, 9)->title(), "Mine");
             EXPECT_EQ(storedSound(store, 1)->title(), "One");
             EXPECT_EQ(storedSound(store, 1)->type(), std::nullopt);
         }},
        {"a favourite of a stored sound is toggled without replacing the sound",
         [](ListsBase& store) { store.addSound(makeSound(4, "Stored")); },
         {{".Favorites.plist", Array{soundRecord(4, "From file")}}},
         [](ListsBase& store) {
             // Sound 4 was stored but not listed, so the record adds it to the favourites while
             // the stored title wins over "From file".
             EXPECT_EQ(listIDs(store, "Favorites"), (std::vector<int32_t>{4}));
             EXPECT_EQ(storedSound(store, 4)->title(), "Stored");
         }},
        {"saved sounds need their file on disk and become type s",
         [](ListsBase&) {
             // The file name is the record's title plus ".m4r", and either folder will do. Record
             // 2 gets no file in either place and must be dropped.
             touch(documentsFile("InDocuments.m4r"));
             touch(kit::Sandbox::libraryPath() + "/InLibrary.m4r");
         },
         {{".Saved.plist",
           Array{soundRecord(1, "InDocuments"), soundRecord(2, "Nowhere"), soundRecord(3, "InLibrary")}}},
         [](ListsBase& store) {
             EXPECT_EQ(listIDs(store, "Saved"), (std::vector<int32_t>{3, 1}));
             EXPECT_EQ(storedSound(store, 1)->type(), "s");
             EXPECT_EQ(storedSound(store, 2), nullptr);
         }},
        {"records without a number ID or a title, and entries that are no records, make no sound",
         nullptr,
         {{".Favorites.plist",
           Array{Dictionary{{"title", "No ID"}}, soundRecord(0, "x") /* kept: 0 is an ID */,
                 Dictionary{{"uniqueId", "5"}, {"title", "Text ID"}}, Dictionary{{"uniqueId", 6}},
                 Value("not a record"), Value(7)}}},
         [](ListsBase& store) { EXPECT_EQ(listIDs(store, "Favorites"), (std::vector<int32_t>{0})); }},
        {"duration, url, local path and affiliate links",
         nullptr,
         {{".Favorites.plist",
           Array{with(soundRecord(1, "Bell"),
                      {{"duration", 0}, {"localPath", "/old/Documents/Bell 02.m4r"}, {"url", ""}}),
                 with(soundRecord(2, "Horn"), {{"duration", 12},
                                               {"localPath", "/old/Other.m4r"},
                                               {"url", "http://a/h"},
                                               {"affilateImageURL", "img"},
                                               {"affilateRingtoneURL", "ring"}}),
                 with(soundRecord(3, "Drum"), {{"duration", 1}, {"affilateAuthorInfoURL", "author"}}),
                 with(soundRecord(4, "Pipe"), {{"affilateImageURL", "img"}, {"affilateSoundInfoURL", ""}})}}},
         [](ListsBase& store) {
             auto bell = storedSound(store, 1);
             // The stem of the local path, "Bell 02", takes the place of the record's title
             // "Bell". Horn below keeps its title although its path ends in "Other.m4r".
             EXPECT_EQ(bell->title(), "Bell 02");
             // A duration of 0 and an empty url both arrive as absent values, not as 0 or "".
             EXPECT_EQ(bell->duration(), std::nullopt);
             EXPECT_EQ(bell->url(), std::nullopt);
             auto horn = storedSound(store, 2);
             EXPECT_EQ(horn->title(), "Horn");
             EXPECT_EQ(horn->duration(), 12);
             EXPECT_EQ(horn->url(), "http://a/h");
             // Horn is the one record here with a ringtone link, and the one whose affiliate links
             // arrive. Drum has just an author link and Pipe an image link beside an empty one,
             // and both end up without any.
             EXPECT_EQ(horn->affilateImageURL(), "img");
             EXPECT_EQ(horn->affilateRingtoneURL(), "ring");
             EXPECT_EQ(horn->affilateAuthorInfoURL(), std::nullopt);
             EXPECT_EQ(horn->affilateSoundInfoURL(), std::nullopt);
             EXPECT_EQ(storedSound(store, 3)->duration(), 1) << "only 0 leaves the duration absent";
             EXPECT_EQ(storedSound(store, 3)->affilateAuthorInfoURL(), std::nullopt);
             EXPECT_EQ(storedSound(store, 4)->affilateImageURL(), std::nullopt);
         }},
        {"themes: slots, their sounds, a taken title and unusable slots",
         [](ListsBase& store) { store.addTheme(makeTheme("Taken")); },
         {{".Themes.plist",
           Array{Dictionary{
                     {"name", "Home"},
                     {"amazonURL", "http://a/t"},
                     {"soundTypes",
                      Array{Dictionary{{"name", "Ring"}, {"themeSound", soundRecord(1, "One")}},
                            Dictionary{{"name", "Alarm"}, {"themeSound", Dictionary{{"title", "No ID"}}}},
                            Dictionary{{"themeSound", soundRecord(2, "Nameless")}}, Value("not a slot"),
                            Dictionary{{"name", "Ring"}, {"themeSound", soundRecord(3, "Three")}}}}},
                 Dictionary{{"name", "Taken"},
                            {"soundTypes",
                             Array{Dictionary{{"name", "Ring"}, {"themeSound", soundRecord(4, "Four")}}}}},
                 Dictionary{{"name", ""},
                            {"soundTypes",
                             Array{Dictionary{{"name", "Ring"}, {"themeSound", soundRecord(5, "Five")}}}}}}}},
         [](ListsBase& store) {
             const auto themes = store.treeForTitle("UserThemes")->collectionsList();
             // "Taken" was there before and is not added a second time, "Home" follows it, and the
             // theme with the empty name is left out. That puts Home at index 1 below.
             EXPECT_EQ(titlesOf(themes), (std::vector<std::string>{"Taken", "Home"}));
             auto home = objectCast<Theme>(themes->at(1));
             EXPECT_EQ(home->url(), "http://a/t");
             // Two slots are called "Ring" and the later one wins, so the slot holds 3. Sound 1
             // from the first is stored all the same. "Alarm" has no entry because its record has
             // no ID.
             EXPECT_EQ(home->collectionToSound(), (CollectionToSound{{"Ring", 3}}));
             EXPECT_NE(storedSound(store, 1), nullptr);
             // A slot without a name loses its sound too, unlike a slot that is merely overridden.
             EXPECT_EQ(storedSound(store, 2), nullptr);
             EXPECT_NE(storedSound(store, 4), nullptr);  // the taken theme's sounds still arrive
             // A theme without a name brings in none of its sounds, whereas the theme whose title
             // was taken still does.
             EXPECT_EQ(storedSound(store, 5), nullptr);
         }},
        {"a file whose root is no list converts nothing",
         nullptr,
         {{".Favorites.plist", Dictionary{{"0", soundRecord(1, "One")}}}, {".Saved.plist", Value("text")}},
         [](ListsBase& store) {
             // The dictionary holds a perfectly good record, but the root must be an array for its
             // records to count. The file was readable, so the loop below still expects it to be
             // gone.
             EXPECT_TRUE(listIDs(store, "Favorites").empty());
             EXPECT_EQ(store.soundsCount(), 0u);
         }},
    };
    for (const auto& c : cases) {
        for (auto format : {kit::PropertyList::Format::Xml, kit::PropertyList::Format::Binary}) {
            SCOPED_TRACE(c.name + (format == kit::PropertyList::Format::Xml ? " (XML)" : " (binary)"));
            TemporaryHome home;
            auto store = ListsBase::create();
            // The archiver is in place before `before` touches the store and stays alive through
            // the conversion, which has to end with an archive on disk.
            auto archiver = StoreArchiver::create(store);
            if (c.before) c.before(*store);
            for (const auto& [name, root] : c.files) writeListFile(name, root, format);
            FormatConverter::convertOldFormatFiles(store);
            c.check(*store);
            for (const auto& [name, root] : c.files)
                EXPECT_FALSE(kit::FileManager::fileExists(documentsFile(name))) << name;
            // What was converted is in the archive already.
            auto archived = ListsBase::attemptToInitWithArchive();
            // Stops before a null store is used; the failure also ends the remaining cases of this
            // test.
            ASSERT_NE(archived, nullptr);
            c.check(*archived);
        }
    }
}

TEST(FormatConverter, NoOlderFilesLeavesEverythingAlone) {
    TemporaryHome home;
    auto store = ListsBase::create();
    auto archiver = StoreArchiver::create(store);
    FormatConverter::convertOldFormatFiles(store);
    // With nothing to convert, not even an archive of the empty store is written.
    EXPECT_FALSE(kit::FileManager::fileExists(ListsBase::pathToArchive()));
}

TEST(FormatConverter, FilesStayUntilTheStoreIsArchivedAndASecondRunAddsNothing) {
    TemporaryHome home;
    // Without this file the saved record 3 would be dropped and the count of four sounds below
    // would not be reached.
    touch(documentsFile("Saved One.m4r"));
    const auto format = kit::PropertyList::Format::Binary;
    writeListFile(".Favorites.plist", Array{soundRecord(1, "One"), soundRecord(2, "Two")}, format);
    writeListFile(".Saved.plist", Array{soundRecord(3, "Saved One")}, format);
    writeListFile(
        ".Themes.plist",
        Array{Dictionary{
            {"name", "Home"},
            {"soundTypes", Array{Dictionary{{"name", "Ring"}, {"themeSound", soundRecord(4, "Four")}}}}}},
        format);
    auto store = ListsBase::create();
    auto archiver = StoreArchiver::create(store);
    auto listener = std::make_shared<RecordingListener>();
    store->setListener(listener);
    {
        // While the limit holds, the archive cannot be written, so the list files have to stay as
        // the sole lasting copy. The list files were written before it, and the block ends it
        // before the second run.
        FileSizeLimit limit(64);
        FormatConverter::convertOldFormatFiles(store);
    }
    for (const char* name : {".Favorites.plist", ".Saved.plist", ".Themes.plist"}) {
        EXPECT_TRUE(kit::FileManager::fileExists(documentsFile(name))) << name;
    }
    // The store in memory has the favourites although archiving failed, which is what makes the
    // second run meet IDs that are already listed.
    EXPECT_EQ(listIDs(*store, "Favorites"), (std::vector<int32_t>{2, 1}));
    // Drops what the first run reported, so the next take shows the second run alone.
    listener->take();

    // The next launch converts the same files into the same store: nothing is toggled back or added twice.
    FormatConverter::convertOldFormatFiles(store);
    EXPECT_TRUE(listener->take().empty());
    EXPECT_EQ(listIDs(*store, "Favorites"), (std::vector<int32_t>{2, 1}));
    EXPECT_EQ(listIDs(*store, "Saved"), (std::vector<int32_t>{3}));
    EXPECT_EQ(titlesOf(store->treeForTitle("UserThemes")->collectionsList()),
              (std::vector<std::string>{"Home"}));
    // Two favourites, one saved sound and one theme sound, each stored once after two runs.
    EXPECT_EQ(store->soundsCount(), 4u);
    for (const char* name : {".Favorites.plist", ".Saved.plist", ".Themes.plist"}) {
        EXPECT_FALSE(kit::FileManager::fileExists(documentsFile(name))) << name;
    }
    // The second run changed nothing in the store, yet it must still have archived it, or removing
    // the files would lose what the first run converted.
    auto archived = ListsBase::attemptToInitWithArchive();
    ASSERT_NE(archived, nullptr);
    EXPECT_EQ(listIDs(*archived, "Favorites"), (std::vector<int32_t>{2, 1}));
}

// A binary list file of one favourite record titled `title`, with the first `from` in its bytes replaced.
kit::Data patchedListFile(const std::string& title, std::string_view from, std::string_view to) {
    // The replacement is copied over the match in place, so `to` must be no longer than `from`.
    // Both callers pass equal lengths, which leaves the offsets inside the binary list valid.
    kit::Data bytes = kit::PropertyList::write(Value(Array{soundRecord(1, title)})).value_or(kit::Data{});
    auto at = std::search(bytes.begin(), bytes.end(), from.begin(), from.end());
    // A function that returns a value cannot use ASSERT, so a missing match is reported here and
    // the copy below is skipped. A failed write gives empty data and ends up here as well.
    EXPECT_NE(at, bytes.end());
    if (at != bytes.end()) std::copy(to.begin(), to.end(), at);
    return bytes;
}

TEST(FormatConverter, UnreadableFilesStayForTheNextLaunchAndBrokenTextIsRepaired) {
    using namespace std::string_view_literals;
    TemporaryHome home;
    // "ĀĀ" is written as UTF-16; its first unit becomes U+0000, on which libplist 2.2 aborts.
    const kit::Data withNul = patchedListFile("\u0100\u0100", "\x62\x01\x00"sv, "\x62\x00\x00"sv);
    ASSERT_TRUE(kit::FileManager::writeAtomically(documentsFile(".Favorites.plist"), withNul));
    writeListFile(".Saved.plist", Value("not a list"), kit::PropertyList::Format::Binary);
    auto store = ListsBase::create();
    auto archiver = StoreArchiver::create(store);
    {
        kit::LogCapture log;
        FormatConverter::convertOldFormatFiles(store);
        EXPECT_TRUE(log.contains(".Favorites.plist is not readable"))
            << ::testing::PrintToString(log.lines());
    }
    EXPECT_TRUE(listIDs(*store, "Favorites").empty());
    // The unreadable file must stay byte for byte as it was; if it were gone, the empty fallback
    // would differ from the expected bytes.
    EXPECT_EQ(kit::FileManager::readFile(documentsFile(".Favorites.plist")).value_or(kit::Data{}), withNul);
    EXPECT_FALSE(kit::FileManager::fileExists(documentsFile(".Saved.plist"))) << "readable, so done with";

    // A title that is not UTF-8 converts repaired, and the file goes once the store is archived.
    ASSERT_TRUE(kit::FileManager::writeAtomically(documentsFile(".Favorites.plist"),
                                                  patchedListFile("QZ", "\x52QZ"sv, "\x52\xFFZ"sv)));
    FormatConverter::convertOldFormatFiles(store);
    EXPECT_EQ(listIDs(*store, "Favorites"), (std::vector<int32_t>{1}));
    ASSERT_NE(storedSound(*store, 1), nullptr);
    // The one broken byte in place of "Q" becomes U+FFFD, three bytes in UTF-8, and the "Z" after
    // it is kept.
    EXPECT_EQ(storedSound(*store, 1)->title(), "\xEF\xBF\xBDZ");
    EXPECT_FALSE(kit::FileManager::fileExists(documentsFile(".Favorites.plist")));
    auto archived = ListsBase::attemptToInitWithArchive();
    ASSERT_NE(archived, nullptr);
    EXPECT_EQ(storedSound(*archived, 1)->title(), "\xEF\xBF\xBDZ");
}

}  // namespace
}  // namespace tunavo
