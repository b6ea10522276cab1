#include <gtest/gtest.h>

#include <functional>

#include "app/Catalogue/Collection.h"
#include "app/Catalogue/Sound.h"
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
