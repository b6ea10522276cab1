#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "app/Catalogue/Collection.h"
#include "app/Catalogue/Sound.h"
#include "app/Catalogue/SoundFileOwners.h"
#include "app/Catalogue/SoundFiles.h"
#include "app/Catalogue/Theme.h"
#include "app/Catalogue/Tree.h"
#include "app/Catalogue/tests/CatalogueTestSupport.h"
#include "app/Catalogue/tests/ForgedRecord.h"
#include "kit/base/Log.h"
#include "kit/foundation/data/KeyedArchiver.h"
#include "kit/foundation/data/KeyedUnarchiver.h"

namespace tunavo {
namespace {

using namespace tunavo::testing;

template <class T>
std::shared_ptr<T> roundTrip(const std::shared_ptr<T>& object) {
    auto bytes = kit::KeyedArchiver::archivedData(kit::Value(object));
    EXPECT_TRUE(bytes.has_value()) << (bytes ? "" : bytes.error().toString());
    if (!bytes) return nullptr;
    auto root = kit::KeyedUnarchiver::unarchive(*bytes);
    EXPECT_TRUE(root.has_value()) << (root ? "" : root.error().toString());
    return root ? root->objectAs<T>() : nullptr;
}

TEST(Entities, LocalizedTitlePrefersANonEmptyTranslation) {
    struct Case {
        std::optional<std::string> title;
        std::optional<std::string> translation;
        std::optional<std::string> shown;
    };
    for (const auto& c : std::vector<Case>{{"Rock", std::nullopt, "Rock"},
                                           {"Rock", "", "Rock"},
                                           {"Rock", "Roche", "Roche"},
                                           {std::nullopt, std::nullopt, std::nullopt}}) {
        auto collection = Collection::create();
        collection->setTitle(c.title);
        collection->setTitleTranslate(c.translation);
        EXPECT_EQ(collection->localizedTitle(), c.shown);
    }
    auto rock = Collection::create();
    rock->setTitle("Rock");
    EXPECT_EQ(rock->description(),
              kit::format("<Collection %p | title Rock >,", static_cast<void*>(rock.get())));
}

// A title that can name a file keeps its name byte for byte (the files already on disk go on being found);
// any other is repaired, so every titled sound has one file name inside its folder.
TEST(Entities, FileNamesAndPathsStayInsideTheirFolders) {
    TemporaryHome home;
    const std::string library = home.path() + "/Library/";
    const std::string documents = home.path() + "/Documents/";
    const std::string cjk = "\xe9\x9f\xb3";  // one CJK character, three bytes
    auto repeat = [](const std::string& unit, size_t times) {
        std::string text;
        for (size_t i = 0; i < times; ++i) text += unit;
        return text;
    };
    struct Case {
        std::optional<std::string> title;
        std::optional<std::string> stem;       // the sound's name below Library and Documents, less ".m4r"
        std::optional<std::string> themeStem;  // the theme's archive below Library, less ".zip"
    };
    const std::vector<Case> cases = {
        {"Bell", "Bell", "Bell"},
        {"AC/DC", "AC_DC", "AC_DC"},
        {"/x", "_x", "_x"},
        {"../../x", "_._.._x", "_._.._x"},
        {"a/../../b", "a_.._.._b", "a_.._.._b"},
        // Names that would be hidden or blank get a visible one.
        {"..", "_.", "_."},
        {"..Bell", "_.Bell", "_.Bell"},
        {"", "_", "_"},
        {"   ", "___", "___"},
        {"Tab\tName", "Tab_Name", "Tab_Name"},
        {std::string(1, '\0'), "_", "_"},
        {std::string("Home\0x", 6), "Home_x", "Home_x"},
        // The sound's longest name is "<stem>.download" (255 bytes at most); the theme's "<stem>.zip".
        {repeat(cjk, 82), repeat(cjk, 82), repeat(cjk, 82)},
        {repeat(cjk, 90), repeat(cjk, 82), repeat(cjk, 83)},
        {repeat(cjk, 84), repeat(cjk, 82), repeat(cjk, 83)},
        {std::string(246, 'a'), std::string(246, 'a'), std::string(246, 'a')},
        {std::string(247, 'a'), std::string(246, 'a'), std::string(247, 'a')},
        {std::string(251, 'a'), std::string(246, 'a'), std::string(251, 'a')},
        {std::string(252, 'a'), std::string(246, 'a'), std::string(251, 'a')},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title ? std::to_string(c.title->size()) + " bytes: " + *c.title : "(no title)");
        auto sound = Sound::create();
        sound->setTitle(c.title);
        auto theme = Theme::create();
        theme->setTitle(c.title);
        const auto name = c.stem ? std::optional(*c.stem + ".m4r") : std::nullopt;
        EXPECT_EQ(sound->fileStem(), c.stem);
        EXPECT_EQ(sound->fileName(), name);
        EXPECT_EQ(sound->soundLibraryPath(), name ? std::optional(library + *name) : std::nullopt);
        EXPECT_EQ(sound->soundDocumentPath(), name ? std::optional(documents + *name) : std::nullopt);
        EXPECT_EQ(theme->archivePath(),
                  c.themeStem ? std::optional(library + *c.themeStem + ".zip") : std::nullopt);
        if (name) {
            EXPECT_LE(name->size() - 4 + std::string(".download").size(), 255u);
        }
    }
}

std::shared_ptr<Sound> titledSound(std::optional<int32_t> id, const std::string& title) {
    auto sound = Sound::create();
    sound->setID(id);
    sound->setTitle(title);
    return sound;
}

// Two sounds never share a file: a title that names a file as it stands keeps that name, and a repaired
// one carries its sound's ID, so titles that repair to the same text (or to another title) part.
TEST(Entities, SoundsWhoseTitlesRepairAlikeHaveFilesOfTheirOwn) {
    TemporaryHome home;
    const std::string long246(246, 'a');
    struct Case {
        const char* name;
        std::optional<int32_t> id;
        std::string title;
        std::string stem;
    };
    const std::vector<Case> cases = {
        {"a title as it stands", 1, "a_b", "a_b"},
        {"a separator", 2, "a/b", "a_b ~2"},
        {"the same title, another sound", 3, "a/b", "a_b ~3"},
        {"a control character", 4,
         "a\x01"
         "b",
         "a_b ~4"},
        {"a direction mark", 5,
         "a\xE2\x80\x8F"
         "b",
         "a_b ~5"},
        {"a negative ID", -6, "a/b", "a_b ~-6"},
        {"no ID: nothing to tell it by", std::nullopt, "a/b", "a_b"},
        {"the longest title as it stands", 7, long246, long246},
        {"a byte over: cut to leave room for the ID", 8, long246 + "b", std::string(243, 'a') + " ~8"},
        {"alike up to the cut", 9, long246 + "c", std::string(243, 'a') + " ~9"},
        {"a largest ID", INT32_MAX, long246 + "c", std::string(234, 'a') + " ~2147483647"},
        {"the cut falls inside a character", 10, std::string(241, 'a') + "\xe9\x9f\xb3" + "/",
         std::string(241, 'a') + " ~10"},
    };
    std::set<std::string> names;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto sound = titledSound(c.id, c.title);
        EXPECT_EQ(sound->fileStem(), c.stem);
        EXPECT_LE(sound->fileStem()->size(), Sound::MaxFileStemBytes);
        EXPECT_EQ(sound->soundDocumentPath(), home.path() + "/Documents/" + c.stem + ".m4r");
        if (c.id) EXPECT_TRUE(names.insert(*sound->fileName()).second) << "a name of its own";
    }
}

// Two catalogue sounds of one title: the first whose file is asked for keeps the title as its name, the
// other names its files with its ID. The claims outlive the run (the record is read again from Library). A
// sound the user made keeps its title, its file's name.
TEST(Entities, SoundsOfOneTitleNameFilesApartOnceOneHasClaimedTheName) {
    TemporaryHome home;
    auto first = titledSound(5, "Gong");
    auto second = titledSound(9, "Gong");
    auto made = titledSound(-3, "Gong");
    EXPECT_EQ(first->fileStem(), "Gong");
    EXPECT_EQ(second->fileStem(), "Gong") << "nobody has claimed it yet";
    EXPECT_TRUE(SoundFiles::claimDownloadName(*first));
    EXPECT_TRUE(SoundFiles::claimDownloadName(*second)) << "it names its file apart";
    EXPECT_FALSE(SoundFiles::claimDownloadName(*made)) << "a made sound is never downloaded";
    EXPECT_EQ(first->fileStem(), "Gong");
    EXPECT_EQ(second->fileStem(), "Gong ~9");
    EXPECT_EQ(made->fileStem(), "Gong");
    EXPECT_EQ(second->soundLibraryPath(), home.path() + "/Library/Gong ~9.m4r");
    EXPECT_EQ(titledSound(9, "Gong2")->fileStem(), "Gong2") << "another title";
    {
        TemporaryHome elsewhere;
        EXPECT_EQ(second->fileStem(), "Gong") << "another home, no claims";
    }
    kit::Sandbox::setHome(home.path());
    EXPECT_EQ(first->fileStem(), "Gong");
    EXPECT_EQ(second->fileStem(), "Gong ~9");
    // Repaired titles carry their ID whoever claims, and note nothing.
    EXPECT_TRUE(SoundFiles::claimDownloadName(*titledSound(1, "a/b")));
    EXPECT_EQ(titledSound(1, "a/b")->fileStem(), "a_b ~1");
    EXPECT_EQ(SoundFileOwners::holdOf("a_b.m4r", 2), SoundFileOwners::Hold::Free);
}

// A title that reads like another sound's repaired name ("a_b ~2", the name of "a/b" with ID 2) is repaired
// itself, whichever of the two claims its name first: the two never name one file.
TEST(Entities, ATitleLikeAnotherSoundsRepairedNameIsRepairedItself) {
    for (const bool markLikeFirst : {false, true}) {
        SCOPED_TRACE(markLikeFirst);
        TemporaryHome home;
        auto slashed = titledSound(2, "a/b");
        auto markLike = titledSound(7, "a_b ~2");
        EXPECT_EQ(markLike->fileStem(), "a_b ~2 ~7") << "before any claim";
        for (const auto& sound :
             markLikeFirst ? std::vector{markLike, slashed} : std::vector{slashed, markLike})
            ASSERT_TRUE(SoundFiles::claimDownloadName(*sound));
        EXPECT_EQ(slashed->fileStem(), "a_b ~2");
        EXPECT_EQ(markLike->fileStem(), "a_b ~2 ~7");
    }
}

// A file that an earlier version named stays the sound's when no title is given that name today: a title
// holding a bidirectional format character (named before those were replaced) or a direction mark (named
// before the marks joined). The earlier name of a title repaired for any other reason may be another
// sound's file today, and is not taken.
TEST(Entities, FilesUnderEarlierNamesAreFoundWhenNoOtherSoundCanOwnThem) {
    const std::string rlo = "\xE2\x80\xAE";  // a right-to-left override
    const std::string lrm = "\xE2\x80\x8E";  // a left-to-right mark
    const std::string alm = "\xD8\x9C";      // the Arabic letter mark
    struct Case {
        const char* name;
        std::string title;
        std::string stem;                  // today's
        std::vector<std::string> earlier;  // earlierFileStems
        std::string onDisk;                // the stem of the file planted, in Library and in Documents
        bool found;
    };
    const std::vector<Case> cases = {
        {"an override, named before overrides were replaced",
         "Ring" + rlo + "Tone",
         "Ring_Tone ~1",
         {"Ring" + rlo + "Tone"},
         "Ring" + rlo + "Tone",
         true},
        {"a mark, named before marks joined",
         "Ring" + lrm + "Tone",
         "Ring_Tone ~1",
         {"Ring" + lrm + "Tone"},
         "Ring" + lrm + "Tone",
         true},
        {"the Arabic letter mark", alm + "Ring", "_Ring ~1", {alm + "Ring"}, alm + "Ring", true},
        {"a mark and an override: each earlier name",
         lrm + rlo + "x",
         "__x ~1",
         {lrm + "_x", lrm + rlo + "x"},
         lrm + rlo + "x",
         true},
        {"a mark and a separator", "a/b" + lrm, "a_b_ ~1", {"a_b" + lrm}, "a_b" + lrm, true},
        {"a mark at the end", "Ring" + lrm, "Ring_ ~1", {"Ring" + lrm}, "Ring" + lrm, true},
        {"a separator: the earlier name is the title \"a_b\"'s", "a/b", "a_b ~1", {}, "a_b", false},
        {"a control character", "a\tb", "a_b ~1", {}, "a_b", false},
        {"a hidden name", ".Ring", "_Ring ~1", {}, "_Ring", false},
        {"a title as it stands has no other name", "Ring", "Ring", {}, "Ring", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryHome home;
        auto sound = titledSound(1, c.title);
        EXPECT_EQ(sound->fileStem(), c.stem);
        EXPECT_EQ(sound->earlierFileStems(), c.earlier);
        const std::string library = home.path() + "/Library/";
        const std::string documents = home.path() + "/Documents/";
        EXPECT_EQ(sound->soundLibraryPath(), library + c.stem + ".m4r") << "nothing on disk yet";
        for (const std::string& folder : {library, documents}) {
            kit::testing::writeText(folder + c.onDisk + ".m4r", "kept");
            if (c.onDisk == c.stem)
                for (const auto& stem : c.earlier) kit::testing::writeText(folder + stem + ".m4r", "earlier");
        }
        EXPECT_EQ(sound->soundLibraryPath(), library + c.stem + ".m4r") << "not adopted yet";
        ASSERT_TRUE(SoundFileOwners::load(Sound::fileClaimants({{1, sound}})));
        EXPECT_NE(sound->soundLibraryPath(), library + c.onDisk + ".m4r") << "a name alone proves nothing";
        // Its download finds the file under an earlier name has the served bytes, and notes them
        // (SoundFiles::landingName).
        if (c.found) {
            const auto bytes = SoundFileOwners::bytesOf(library + c.onDisk + ".m4r", 1);
            ASSERT_TRUE(bytes);
            ASSERT_TRUE(SoundFileOwners::noteBytes(c.onDisk + ".m4r", 1, *bytes));
        }
        const std::string expected = c.found ? c.onDisk : c.stem;
        EXPECT_EQ(sound->soundLibraryPath(), library + expected + ".m4r");
        EXPECT_EQ(sound->soundDocumentPath(), documents + expected + ".m4r");
    }
}

TEST(Entities, EveryArchivedFieldSurvivesARoundTrip) {
    auto sound = Sound::create();
    sound->setID(-12);
    sound->setTitle("Bell");
    sound->setUrl("http://127.0.0.1/Bell.m4r");
    sound->setType("Classic");
    sound->setDuration(31);
    sound->setInfo("info");
    sound->setInfoTranslate("");
    sound->setIsCashed(kit::Value(true));
    sound->setAffilateImageURL("i");
    sound->setAffilateAuthorInfoURL("a");
    sound->setAffilateSoundInfoURL("s");
    sound->setAffilateRingtoneURL("r");
    auto soundBack = roundTrip(sound);
    ASSERT_NE(soundBack, nullptr);
    EXPECT_EQ(soundBack->ID(), -12);
    EXPECT_EQ(soundBack->title(), "Bell");
    EXPECT_EQ(soundBack->url(), "http://127.0.0.1/Bell.m4r");
    EXPECT_EQ(soundBack->type(), "Classic");
    EXPECT_EQ(soundBack->duration(), 31);
    EXPECT_EQ(soundBack->info(), "info");
    EXPECT_EQ(soundBack->infoTranslate(), "");  // empty stays empty, not absent
    EXPECT_EQ(soundBack->isCashed(), kit::Value(true));
    EXPECT_EQ(soundBack->affilateImageURL(), "i");
    EXPECT_EQ(soundBack->affilateAuthorInfoURL(), "a");
    EXPECT_EQ(soundBack->affilateSoundInfoURL(), "s");
    EXPECT_EQ(soundBack->affilateRingtoneURL(), "r");

    auto collection = makeCollection("Rock", "Type", {3, 1, 2});
    collection->setTitleTranslate("Roche");
    auto collectionBack = roundTrip(collection);
    ASSERT_NE(collectionBack, nullptr);
    EXPECT_EQ(collectionBack->title(), "Rock");
    EXPECT_EQ(collectionBack->titleTranslate(), "Roche");
    EXPECT_EQ(idsOf(collectionBack->soundsID()), (std::vector<int32_t>{3, 1, 2}));
    EXPECT_EQ(collectionBack->tag(), std::nullopt);  // where it came from is not archived

    for (const kit::Value& tag : {kit::Value("UserThemes"), kit::Value(7), kit::Value(kit::Array{1, "two"}),
                                  kit::Value(kit::Dictionary{{"k", "v"}})}) {
        auto theme = makeTheme("Home");
        theme->setUrl("http://127.0.0.1/t/1");
        theme->setCollectionToSound(CollectionToSound{{"Ring", 4}, {"Alarm", -2}});
        theme->setTag(tag);
        auto themeBack = roundTrip(theme);
        ASSERT_NE(themeBack, nullptr);
        EXPECT_EQ(themeBack->title(), "Home");
        EXPECT_EQ(themeBack->url(), "http://127.0.0.1/t/1");
        EXPECT_EQ(themeBack->collectionToSound(), (CollectionToSound{{"Ring", 4}, {"Alarm", -2}}));
        EXPECT_EQ(themeBack->tag(), tag) << tag.description();
    }
}

// The affiliate links and isCashed are kept apart from the other fields, made on first use: each one set
// alone is the only one present, before and after a round trip, and one set and then cleared is absent.
TEST(Entities, EachSeldomFieldSetAloneStaysAlone) {
    struct Field {
        const char* name;
        std::function<void(Sound&, bool)> set;  // sets a value, or clears it
        std::function<bool(const Sound&)> present;
    };
    auto text = [](void (Sound::*setter)(std::optional<std::string>),
                   const std::optional<std::string>& (Sound::*getter)() const, const char* name) {
        return Field{name,
                     [setter, name](Sound& sound, bool value) {
                         (sound.*setter)(value ? std::optional<std::string>(name) : std::nullopt);
                     },
                     [getter, name](const Sound& sound) { return (sound.*getter)() == name; }};
    };
    const Field fields[] = {
        {"isCashed",
         [](Sound& sound, bool value) { sound.setIsCashed(value ? kit::Value(1) : kit::Value()); },
         [](const Sound& sound) { return sound.isCashed() == kit::Value(1); }},
        text(&Sound::setAffilateImageURL, &Sound::affilateImageURL, "image"),
        text(&Sound::setAffilateAuthorInfoURL, &Sound::affilateAuthorInfoURL, "author"),
        text(&Sound::setAffilateSoundInfoURL, &Sound::affilateSoundInfoURL, "track"),
        text(&Sound::setAffilateRingtoneURL, &Sound::affilateRingtoneURL, "ringtone"),
    };
    auto presentOnes = [&](const Sound& sound) {
        std::vector<std::string> names;
        for (const Field& field : fields)
            if (field.present(sound)) names.push_back(field.name);
        return names;
    };
    for (const Field& field : fields) {
        SCOPED_TRACE(field.name);
        auto sound = Sound::create();
        sound->setID(1);
        field.set(*sound, true);
        EXPECT_EQ(presentOnes(*sound), std::vector<std::string>{field.name});
        auto back = roundTrip(sound);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(presentOnes(*back), std::vector<std::string>{field.name});
        EXPECT_EQ(back->isAffilate(), std::string(field.name) == "image");

        field.set(*sound, false);
        EXPECT_EQ(presentOnes(*sound), std::vector<std::string>{});
        EXPECT_EQ(sound->affilateImageURL(), std::nullopt);
        EXPECT_TRUE(sound->isCashed().isNull());
        back = roundTrip(sound);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(presentOnes(*back), std::vector<std::string>{});
    }
}

TEST(Entities, MissingOrWronglyTypedValuesReadAsAbsent) {
    // Nothing but an ID: every other field reads back absent, not empty.
    auto bare = Sound::create();
    bare->setID(1);
    auto bareBack = roundTrip(bare);
    ASSERT_NE(bareBack, nullptr);
    EXPECT_EQ(bareBack->title(), std::nullopt);
    EXPECT_EQ(bareBack->duration(), std::nullopt);
    EXPECT_TRUE(bareBack->isCashed().isNull());

    auto sound = decodeForged<Sound>({{"ID", "12"},
                                      {"title", 42},
                                      {"duration", 1.5},
                                      {"isCashed", "yes"},
                                      {"url", kit::Array{"a"}},
                                      {"info", "kept"}});
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->ID(), std::nullopt);
    EXPECT_EQ(sound->title(), std::nullopt);
    EXPECT_EQ(sound->duration(), std::nullopt);
    EXPECT_TRUE(sound->isCashed().isNull());
    EXPECT_EQ(sound->url(), std::nullopt);
    EXPECT_EQ(sound->info(), "kept");
    EXPECT_EQ(decodeForged<Sound>({{"ID", int64_t{1} << 40}})->ID(), std::nullopt);  // not a 32-bit number

    auto collection = decodeForged<Collection>({{"title", "Rock"}, {"soundsID", kit::Array{1, "2", 3}}});
    EXPECT_EQ(idsOf(collection->soundsID()), (std::vector<int32_t>{1, 3}));
    EXPECT_EQ(decodeForged<Collection>({{"soundsID", "1,2"}})->soundsID(), nullptr);

    auto theme = decodeForged<Theme>(
        {{"title", "Home"}, {"collectionToSound", kit::Dictionary{{"Ring", 4}, {"Alarm", "x"}}}});
    EXPECT_EQ(theme->collectionToSound(), (CollectionToSound{{"Ring", 4}}));

    auto tree = decodeForged<Tree>(
        {{"title", "Type"},
         {"collectionsList", kit::Array{Sound::create(), makeCollection("Rock", std::nullopt), 5}}});
    EXPECT_EQ(titlesOf(tree->collectionsList()), (std::vector<std::string>{"Rock"}));
}

}  // namespace
}  // namespace tunavo
