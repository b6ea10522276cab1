/*
 * Checks ListsBase, the store of sounds, collections and trees, by driving it through its public
 * calls and reading back its lists. A fixture gives each test a fresh store with a recording
 * listener attached, so results are seen on two sides: the state the store returns and the notices
 * it sent. Taking the notices also empties the recorder, so tests take them once after their setup
 * to leave only those of the step being checked. Sounds are held by ID, collections and trees by
 * title, and a collection's tag decides which tree it is listed under.
 */
#include <gtest/gtest.h>

#include "app/Catalogue/CatalogueLock.h"
#include "app/Catalogue/ListsBase.h"
#include "app/Catalogue/tests/CatalogueTestSupport.h"
#include "kit/base/Log.h"

namespace tunavo {
namespace {

using namespace tunavo::testing;
using Notices = std::vector<std::string>;

// The home is declared before the store, so it is constructed first and destroyed last: the store
// never outlives the folder it was created under.
class Store : public ::testing::Test {
protected:
    void SetUp() override { store->setListener(listener); }
    TemporaryHome home;
    std::shared_ptr<ListsBase> store = ListsBase::create();
    std::shared_ptr<RecordingListener> listener = std::make_shared<RecordingListener>();
};

TEST_F(Store, NewStoreHoldsTheBasicTreesAndCollectionsOnly) {
    std::vector<std::string> trees;
    for (const auto& [title, tree] : store->treeList()) {
        trees.push_back(title);
        EXPECT_EQ(tree->title(), title);
        // A tree that has received nothing has a null list, while a collection without sounds has
        // an empty, non-null one. Callers must test a tree's list for null before reading it.
        EXPECT_EQ(tree->collectionsList(), nullptr);
    }
    EXPECT_EQ(trees, (std::vector<std::string>{"Category", "Type", "UserThemes"}));
    std::vector<std::string> collections;
    for (const auto& [title, collection] : store->collectionList()) {
        collections.push_back(title);
        // This has to be an ASSERT, because the next line dereferences the list.
        ASSERT_NE(collection->soundsID(), nullptr);
        EXPECT_TRUE(collection->soundsID()->empty());
        EXPECT_FALSE(collection->tag().has_value());
    }
    EXPECT_EQ(collections, (std::vector<std::string>{"Favorites", "Loaded", "Saved"}));
    EXPECT_EQ(store->soundsCount(), 0u);
    EXPECT_TRUE(store->isThemeTreeEmpty());
}

TEST(ListsBaseNames, FixedEntityNamesByNumber) {
    // The position in this vector is the number passed in: 0 gives "Favorites", 7 gives "Loaded",
    // and 8, the first number past the names, gives none.
    const std::vector<std::optional<std::string>> expected = {
        "Favorites", "Saved", "New", "Popular", "Category", "Type", "UserThemes", "Loaded", std::nullopt};
    for (uint32_t type = 0; type < expected.size(); ++type) {
        EXPECT_EQ(ListsBase::listsBaseInnerEntitiesNameWithType(type), expected[type]) << type;
    }
    // The largest uint32_t must give no name either; it would turn into -1 if the number were ever
    // narrowed to a signed int.
    EXPECT_EQ(ListsBase::listsBaseInnerEntitiesNameWithType(0xFFFFFFFFu), std::nullopt);
}

TEST_F(Store, TogglingTwiceRestoresTheListAndNoticesInOrder) {
    auto bell = makeSound(7, "Bell");
    store->addSound(bell);
    // Drops the notice that addSound sent, so the comparisons below see the toggles alone.
    listener->take();
    auto before = store->collectionForTitle("Favorites")->soundsID();

    store->favoriteSound(bell);
    auto during = store->collectionForTitle("Favorites")->soundsID();
    EXPECT_EQ(idsOf(during), (std::vector<int32_t>{7}));
    // The index update comes before the load notice, and the comparison is of the whole sequence,
    // so swapping the two fails the test.
    EXPECT_EQ(listener->take(), (Notices{"updateObserverIndexes Favorites Bell", "soundLoaded Bell"}));

    store->favoriteSound(bell);
    EXPECT_TRUE(idsOf(store->collectionForTitle("Favorites")->soundsID()).empty());
    EXPECT_EQ(listener->take(), (Notices{"updateObserverIndexes Favorites Bell", "soundDeleted Bell"}));
    // Lists are replaced, never edited: what a reader held stays as it was.
    EXPECT_TRUE(before->empty());
    EXPECT_EQ(*during, (std::vector<int32_t>{7}));
}

TEST_F(Store, TogglesListTheNewestFirstAndIgnoreSoundsWithoutID) {
    store->saveSound(makeSound(1));
    store->saveSound(makeSound(2));
    store->loadSound(makeSound(3));
    auto noID = Sound::create();
    store->saveSound(noID);
    // With no collection to toggle in, the call does nothing and sends no notice, like the save of
    // a sound without an ID above it.
    store->toggleAddSound(makeSound(4), nullptr);
    // 1 was saved before 2, so a new ID goes in at the front.
    EXPECT_EQ(idsOf(store->collectionForTitle("Saved")->soundsID()), (std::vector<int32_t>{2, 1}));
    EXPECT_EQ(idsOf(store->collectionForTitle("Loaded")->soundsID()), (std::vector<int32_t>{3}));
    // Five toggles were asked for; the ones for 1, 2 and 3 took effect, which gives 3 x 2 = 6.
    EXPECT_EQ(listener->take().size(), 6u);  // two notices per toggle that happened
}

TEST_F(Store, TogglingOutRemovesEveryOccurrence) {
    // 5 stands at the front and twice more after 6. Removing just the first match would leave 6,
    // 5, 5, and the sound would still count as listed.
    auto collection = makeCollection("Mixed", std::nullopt, {5, 6, 5, 5});
    store->toggleAddSound(makeSound(5), collection);
    EXPECT_EQ(idsOf(collection->soundsID()), (std::vector<int32_t>{6}));
}

TEST_F(Store, FeedCollectionsAreRoutedByTagAndKeepTheirPlace) {
    struct Step {
        std::string title;
        std::optional<std::string> tag;
    };
    // "t" and "c" find "Type" and "Category" ignoring case; "É" folds to "e" and starts no tree; "x" none.
    for (const Step& step : std::vector<Step>{{"Rock", "t"},
                                              {"Jazz", "T"},
                                              {"Pop", "c"},
                                              {"Odd", "x"},
                                              {"Accent", "É"},
                                              {"Loose", std::nullopt}}) {
        // The tag is matched against the start of a tree's title, not anywhere in it: "e" occurs
        // inside both "Type" and "Category", yet "É" must reach neither.
        store->addCollection(makeCollection(step.title, step.tag));
    }
    EXPECT_EQ(titlesOf(store->treeForTitle("Type")->collectionsList()),
              (std::vector<std::string>{"Rock", "Jazz"}));
    EXPECT_EQ(titlesOf(store->treeForTitle("Category")->collectionsList()),
              (std::vector<std::string>{"Pop"}));
    EXPECT_EQ(store->treeForTitle("UserThemes")->collectionsList(), nullptr);
    // Routing replaces the feed's short tag with the full title of the tree it found, so "t" reads
    // "Type" afterwards.
    EXPECT_EQ(store->collectionForTitle("Rock")->tag(), "Type");
    EXPECT_EQ(store->collectionForTitle("Pop")->tag(), "Category");
    // A tag that finds no tree is left as it came, and the collection can still be looked up by
    // title.
    EXPECT_EQ(store->collectionForTitle("Odd")->tag(), "x");
    ASSERT_NE(store->collectionForTitle("Loose"), nullptr);
    EXPECT_EQ(listener->take(),
              (Notices{"collectionLoaded Rock", "collectionLoaded Jazz", "collectionLoaded Pop",
                       "collectionLoaded Odd", "collectionLoaded Accent", "collectionLoaded Loose"}));

    // A later feed's object of the same title takes the old one's place and keeps the feed's letter.
    auto newRock = makeCollection("Rock", "t", {1});
    store->addCollection(newRock);
    auto typeList = store->treeForTitle("Type")->collectionsList();
    // Still two entries: the new "Rock" was not appended after "Jazz".
    ASSERT_EQ(typeList->size(), 2u);
    EXPECT_EQ(typeList->at(0), newRock);
    EXPECT_EQ(newRock->tag(), "t");
    EXPECT_EQ(store->collectionForTitle("Rock"), newRock);
    EXPECT_EQ(listener->take(), (Notices{"collectionLoaded Rock"}));
}

TEST_F(Store, DiacriticsAndCaseAreIgnoredWhenRouting) {
    auto tree = Tree::create();
    tree->setTitle("Éclair");
    // The tree goes in before the collection, so that it is there to be found when the
    // collection's tag is looked up.
    store->addTree(tree);
    store->addCollection(makeCollection("Cake", "ec"));
    EXPECT_EQ(titlesOf(tree->collectionsList()), (std::vector<std::string>{"Cake"}));
    // Folding serves the comparison only; the tag written back is the tree's title with its accent
    // and capital.
    EXPECT_EQ(store->collectionForTitle("Cake")->tag(), "Éclair");
}

TEST_F(Store, FeedCollectionsCannotReplaceTheUsersLists) {
    store->favoriteSound(makeSound(1));
    store->saveSound(makeSound(2));
    store->loadSound(makeSound(3));
    listener->take();
    // Capturing starts after the setup, so the three lines counted below are one for each refused
    // collection.
    kit::LogCapture log;
    for (const char* title : {"Favorites", "Saved", "Loaded"}) {
        store->addCollection(makeCollection(title, "c", {99}));
    }
    EXPECT_EQ(idsOf(store->collectionForTitle("Favorites")->soundsID()), (std::vector<int32_t>{1}));
    EXPECT_EQ(idsOf(store->collectionForTitle("Saved")->soundsID()), (std::vector<int32_t>{2}));
    EXPECT_EQ(idsOf(store->collectionForTitle("Loaded")->soundsID()), (std::vector<int32_t>{3}));
    // The tag "c" would have led to "Category", so a null list here shows that a refused
    // collection is not routed either.
    EXPECT_EQ(store->treeForTitle("Category")->collectionsList(), nullptr);
    EXPECT_TRUE(listener->take().empty());
    EXPECT_EQ(log.lines().size(), 3u);

    // "New" and "Popular" are the feed's own.
    store->addCollection(makeCollection("New", std::nullopt, {4}));
    EXPECT_EQ(idsOf(store->collectionForTitle("New")->soundsID()), (std::vector<int32_t>{4}));
}

TEST_F(Store, AddingIgnoresEntitiesWithoutTheirKey) {
    store->addSound(nullptr);
    store->addSound(Sound::create());
    store->addCollection(nullptr);
    // A collection without a title and, below, a tree without one have nothing to be filed under,
    // as a sound without an ID has not.
    store->addCollection(Collection::create());
    store->addTree(Tree::create());
    EXPECT_EQ(store->soundsCount(), 0u);
    EXPECT_EQ(store->collectionList().size(), 3u);
    EXPECT_EQ(store->treeList().size(), 3u);
    EXPECT_TRUE(listener->take().empty());

    auto first = makeSound(1, "First");
    auto second = makeSound(1, "Second");
    store->addSound(first);
    store->addSound(second);
    // The later sound of the same ID replaces the earlier one, and both additions are announced.
    EXPECT_EQ(store->soundsForIDS(SoundIDList{1}).at(0), second);
    EXPECT_EQ(listener->take(), (Notices{"soundLoaded First", "soundLoaded Second"}));
}

TEST_F(Store, ThemesAreAddedOncePerTitleAndDeletedOnlyWhenListed) {
    auto homeTheme = makeTheme("Home");
    store->addTheme(homeTheme);
    EXPECT_EQ(homeTheme->tag(), kit::Value("UserThemes"));
    EXPECT_FALSE(store->isThemeTreeEmpty());
    EXPECT_TRUE(store->isThemeWithTitleExists("Home"));
    // Theme titles are compared exactly, unlike the tags used for routing, which ignore case.
    EXPECT_FALSE(store->isThemeWithTitleExists("home"));
    EXPECT_FALSE(store->isThemeWithTitleExists(std::nullopt));
    EXPECT_EQ(listener->take(), (Notices{"collectionLoaded Home"}));

    auto twin = makeTheme("Home");
    store->addTheme(twin);
    EXPECT_EQ(titlesOf(store->treeForTitle("UserThemes")->collectionsList()),
              (std::vector<std::string>{"Home"}));
    // The second "Home" is turned away before it is tagged, so a refused theme is left unchanged.
    EXPECT_TRUE(twin->tag().isNull());

    auto untagged = makeTheme("Other");
    auto taggedElsewhere = makeTheme("Else");
    // Carrying the right tag is not enough to be deleted: this theme was never added to the tree.
    taggedElsewhere->setTag(kit::Value("UserThemes"));
    store->deleteTheme(twin);
    store->deleteTheme(untagged);
    store->deleteTheme(taggedElsewhere);
    // Covers the refused addition of the twin as well as the three deletions, since nothing was
    // taken in between.
    EXPECT_TRUE(listener->take().empty());

    store->deleteTheme(homeTheme);
    EXPECT_EQ(listener->take(), (Notices{"themeDeleted Home"}));
    // The list model that gets the notice removes the theme; the store leaves the list alone.
    EXPECT_EQ(titlesOf(store->treeForTitle("UserThemes")->collectionsList()),
              (std::vector<std::string>{"Home"}));
}

TEST_F(Store, DeletingASoundAnnouncesItAndKeepsIt) {
    auto bell = makeSound(3, "Bell");
    store->addSound(bell);
    listener->take();
    // No sound with ID 4 was added, so there is nothing to announce.
    store->deleteSound(makeSound(4, "Stranger"));
    EXPECT_TRUE(listener->take().empty());
    store->deleteSound(bell);
    EXPECT_EQ(listener->take(), (Notices{"soundDeleted Bell"}));
    EXPECT_EQ(store->soundsForIDS(SoundIDList{3}).size(), 1u);
}

TEST_F(Store, SoundsForIDsKeepsOrderAndSkipsUnknownIDs) {
    for (int32_t id : {1, 2, 3}) store->addSound(makeSound(id));
    struct Case {
        SoundIDList ids;
        std::vector<std::string> titles;
    };
    // An unknown ID is dropped without leaving a gap, so 3, 9, 1 gives two sounds, while a
    // repeated ID gives its sound each time. A result's position therefore need not match the
    // position of its ID.
    for (const auto& c : std::vector<Case>{
             {{3, 9, 1}, {"Sound 3", "Sound 1"}}, {{2, 2}, {"Sound 2", "Sound 2"}}, {{8, 9}, {}}, {{}, {}}}) {
        std::vector<std::string> titles;
        for (const auto& sound : store->soundsForIDS(c.ids)) titles.push_back(*sound->title());
        EXPECT_EQ(titles, c.titles);
    }
    EXPECT_TRUE(store->soundsForIDS(SoundIDs{}).empty());
}

TEST_F(Store, SaveTitleIsTakenOnlyByAnExactSavedTitle) {
    store->addSound(makeSound(1, "Bell"));
    store->addSound(makeSound(2, "Chime"));
    // Both sounds are in the store but only "Bell" is saved, so "Chime" stays available: being
    // known to the store does not take a title.
    store->saveSound(makeSound(1, "Bell"));
    struct Case {
        std::optional<std::string> title;
        bool available;
    };
    for (const auto& c : std::vector<Case>{
             {"Bell", false}, {"bell", true}, {"Bell ", true}, {"Chime", true}, {std::nullopt, true}}) {
        // The comparison neither folds case nor trims blanks, so "bell" and "Bell " are free, and
        // an absent title counts as available.
        EXPECT_EQ(store->isSaveTitleAvailable(c.title), c.available) << c.title.value_or("(absent)");
    }
}

}  // namespace
}  // namespace tunavo
