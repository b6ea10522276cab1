/*
 * Drives the single-section, multi-section and favourites list models through the store and
 * compares their rows and delegate calls with expected ones. A test fills the store, has the
 * dispatcher make a model, attaches a recording delegate, then changes the store or the
 * collection. Arriving sounds are applied on a later turn of the main loop, so the tests turn it
 * before they read the rows and the record. Taking a record also empties it, so a later
 * expectation covers only what came after the last take. The order of the collection's ID list,
 * not the order of arrival, decides where a sound stands.
 */
#include <gtest/gtest.h>

#include "app/Catalogue/Lists/tests/ListsTestSupport.h"
#include "kit/base/Log.h"

using namespace tunavo;
using namespace tunavo::testing;
using Events = std::vector<std::string>;

namespace {

class CollectionFolderKindsTest : public ListsTest {
protected:
    // The collection "Hits" listing `ids`, with the sounds of `stored` already in the store.
    void prepare(SoundIDList ids, const std::vector<std::shared_ptr<Sound>>& stored) {
        // Table-driven tests call this once per case, so the store must start afresh: a sound left
        // from the case before would already hold a row and turn an expected insert into an
        // update.
        restart();
        // Sounds go in before a model or delegate exists, so they count as already stored and
        // leave no callbacks. An ID may be listed without a stored sound: it then has no row until
        // the sound arrives.
        for (const auto& sound : stored) store->addSound(sound);
        addCategory("Hits", std::move(ids));
    }
    template <class Model>
    std::shared_ptr<RecordingCollectionDelegate> watch(const std::shared_ptr<Model>& model) {
        auto delegate = std::make_shared<RecordingCollectionDelegate>();
        model->setDelegate(delegate);
        // A strong reference, so the delegate lives as long as the fixture even when a test drops
        // the returned pointer.
        m_delegates.push_back(delegate);
        return delegate;
    }
    // Reads the model through its public counts, section by section, into one flat list: sections
    // holding 1 and 3, then 2, then 4 give {1, 3, 2, 4}. A row inside the reported counts must
    // hold a sound with an ID, since both are dereferenced unchecked.
    static std::vector<int32_t> idsOfRows(CollectionFolder& model) {
        std::vector<int32_t> ids;
        for (int64_t section = 0; section < model.numberOfSections(); ++section) {
            for (int64_t row = 0; row < model.numberOfRowsForSection(section); ++row) {
                ids.push_back(*model.itemForSection(section, row)->ID());
            }
        }
        return ids;
    }

private:
    std::vector<std::shared_ptr<RecordingCollectionDelegate>> m_delegates;
};

TEST_F(CollectionFolderKindsTest, SingleSectionArrivalsKeepCatalogueOrder) {
    struct Case {
        const char* name;
        std::vector<int32_t> listed;    // already stored when the model is made
        std::vector<int32_t> arriving;  // stored afterwards, in this order
        std::vector<int32_t> rows;
        Events callbacks;
    };
    // The first row of an empty list brings updateSection as well as insertRow; later rows bring
    // insertRow alone. In the shuffled case 3 enters the empty list at row 0, 1 goes before it at
    // row 0, and 2 lands between them at row 1. An ID that already has a row gives updateItem with
    // no insert.
    const std::vector<Case> cases = {
        {"first arrival in an empty list", {}, {2}, {2}, {"insertRow 0 0", "updateSection 0"}},
        {"appends in catalogue order", {1}, {2, 3}, {1, 2, 3}, {"insertRow 1 0", "insertRow 2 0"}},
        {"insert at the front", {2, 3}, {1}, {1, 2, 3}, {"insertRow 0 0"}},
        {"shuffled arrivals",
         {},
         {3, 1, 2},
         {1, 2, 3},
         {"insertRow 0 0", "updateSection 0", "insertRow 0 0", "insertRow 1 0"}},
        {"a listed ID is replaced, not inserted", {2}, {2}, {2}, {"updateItem 0 0"}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        std::vector<std::shared_ptr<Sound>> stored;
        for (int32_t id : test.listed) stored.push_back(typedSound(id, "Funny"));
        // The collection lists 1, 2 and 3 in every case; the cases differ only in which of these
        // sounds are stored before the model is made.
        prepare({1, 2, 3}, stored);
        auto model = dispatcher->dispatchSingleCollectionFolderWithTitle("Hits");
        auto delegate = watch(model);
        std::shared_ptr<Sound> last;
        // All arrivals are stored before the loop turns once, so each row number must be right for
        // the list as it stands when that arrival is applied. The assignment keeps the final
        // object for the identity check below.
        for (int32_t id : test.arriving) store->addSound(last = typedSound(id, "Funny"));
        turnMainLoop();
        EXPECT_EQ(idsOfRows(*model), test.rows);
        EXPECT_EQ(delegate->take(), test.callbacks);
        // Compares objects, not IDs. When a listed sound is replaced, the ID and the row count
        // stay the same, so only the pointer shows that the row took the new object.
        EXPECT_EQ(model->itemForSection(0, model->sectionAndRowForSound(last).row), last);
    }
}

TEST_F(CollectionFolderKindsTest, SingleSectionEmptyListAndPositionsOutOfRange) {
    prepare({1, 2}, {typedSound(1, "Funny"), typedSound(2, "Funny")});
    auto empty = dispatcher->dispatchSingleCollectionFolderWithTitle("Saved");
    EXPECT_EQ(empty->titleForSection(0), "No sounds saved yet");
    EXPECT_EQ(empty->numberOfRowsForSection(0), 0);
    EXPECT_FALSE(empty->nextItemIndexPathForItemInSection(0, 0));

    auto model = dispatcher->dispatchSingleCollectionFolderWithTitle("Hits");
    EXPECT_EQ(model->titleForSection(0), "");
    // The single-section model answers with its two rows whatever section is asked for, unlike the
    // multi-section model, which gives 0 for a section it lacks.
    EXPECT_EQ(model->numberOfRowsForSection(7), 2);
    struct Row {
        int64_t row;
        std::optional<int32_t> id;
        bool previous;
        bool next;
    };
    // Only rows 0 and 1 exist. The starting row must itself exist: -1 has no next although row 0
    // would follow, and 2 has no previous although row 1 comes before it.
    const Row rows[] = {
        {-1, std::nullopt, false, false},
        {0, 1, false, true},
        {1, 2, true, false},
        {2, std::nullopt, false, false},
        {1000, std::nullopt, false, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.row);
        auto item = model->itemForSection(0, r.row);
        EXPECT_EQ(item ? item->ID() : std::nullopt, r.id);
        EXPECT_EQ(model->isPreviousItemAvailableForItemAtSection(0, r.row), r.previous);
        EXPECT_EQ(model->isNextItemAvailableForItemAtSection(0, r.row), r.next);
        // Stepping by 1 or -1 must give a result exactly where the availability calls above say
        // there is one.
        EXPECT_EQ(model->iterateItemAtSection(0, r.row, 1).has_value(), r.next);
        EXPECT_EQ(model->iterateItemAtSection(0, r.row, -1).has_value(), r.previous);
    }
    EXPECT_EQ(model->nextItemIndexPathForItemInSection(0, 0), (IndexPath{0, 1}));
    EXPECT_FALSE(model->nextItemIndexPathForItemInSection(0, 1));
    EXPECT_FALSE(model->previousItemIndexPathForItemInSection(0, 0));
}

TEST_F(CollectionFolderKindsTest, SingleSectionArrivalAfterADepartureStaysInRange) {
    auto one = typedSound(1, "Funny");
    prepare({1, 2, 3}, {one});
    auto model = dispatcher->dispatchSingleCollectionFolderWithTitle("Hits");
    auto delegate = watch(model);
    store->addSound(typedSound(3, "Funny"));  // queued: its row would be 1
    // The sound leaves the list before the queued arrival is applied.
    model->collection()->setSoundsID(SoundIDList{2, 3});
    // The ID has to be off the collection's list by now; deleting a sound the collection still
    // lists would only update its row.
    store->deleteSound(one);
    turnMainLoop();
    EXPECT_EQ(idsOfRows(*model), (std::vector<int32_t>{3}));
    // The arrival's row is worked out when it is applied, not when it is queued. Sound 1 leaves
    // row 0 and empties the list, so sound 3 goes in at row 0 instead of 1 and brings the
    // updateSection of a first row.
    EXPECT_EQ(delegate->take(),
              (Events{"deleteSound 0 0", "updateSection 0", "insertRow 0 0", "updateSection 0"}));
}

TEST_F(CollectionFolderKindsTest, SingleSectionDepartures) {
    auto only = typedSound(1, "Funny");
    prepare({1}, {only});
    auto model = dispatcher->dispatchSingleCollectionFolderWithTitle("Hits");
    auto delegate = watch(model);

    store->deleteSound(only);  // still listed by the collection: a row update only
    turnMainLoop();
    EXPECT_EQ(delegate->take(), (Events{"updateItem 0 0"}));

    kit::LogCapture log;
    // Changing the ID list sends the delegate nothing and leaves the row in place; the record
    // taken at the end holds only the calls of the real removal. The empty list is what lets
    // deleteSound take the row out.
    model->collection()->setSoundsID(SoundIDList{});
    // Rows are matched by object, so an equal ID is not enough: the call logs the failure and
    // leaves the row for the real departure that follows.
    model->deleteSound(typedSound(1, "Funny"));  // another object of the same ID is not in the list
    EXPECT_TRUE(log.contains("Failed to delete sound: sound not found in soundList"));
    model->deleteSound(only);
    turnMainLoop();
    EXPECT_EQ(delegate->take(), (Events{"deleteSound 0 0", "updateSection 0"}));
}

TEST_F(CollectionFolderKindsTest, MultiSectionBuildsOneSectionPerTypeInCatalogueOrder) {
    prepare({1, 2, 3, 4}, {typedSound(1, "X"), typedSound(2, "Y"), typedSound(3, "X"), typedSound(4, "Z")});
    auto model = dispatcher->dispatchCollectionFolderWithTitle("Hits");
    // Sections follow the first listed sound of their type: X from 1, Y from 2, Z from 4. Sound 3
    // joins X, so the rows read section by section are 1, 3, 2, 4.
    EXPECT_EQ(model->typeOrderList(), (std::vector<std::string>{"X", "Y", "Z"}));
    EXPECT_EQ(idsOfRows(*model), (std::vector<int32_t>{1, 3, 2, 4}));
    EXPECT_EQ(model->titleForSection(3), std::nullopt);
    EXPECT_EQ(model->titleForSection(-1), std::nullopt);
    EXPECT_EQ(model->itemForSection(-1, 0), nullptr);
    EXPECT_EQ(model->numberOfRowsForSection(3), 0);

    struct Walk {
        IndexPath from;
        int step;
        std::optional<IndexPath> to;
    };
    // The sections hold 2, 1 and 1 rows. A step back from {1, 0} lands on the last row of section
    // 0, and a step forward from there crosses over again. A start that is no row gives none: {0,
    // 2} is one past the end of section 0 and does not run on into section 1.
    const std::vector<Walk> walks = {
        {{1, 0}, -1, IndexPath{0, 1}}, {{0, 1}, 1, IndexPath{1, 0}}, {{0, 0}, -1, std::nullopt},
        {{2, 0}, 1, std::nullopt},     {{0, 2}, 1, std::nullopt},    {{5, 0}, 1, std::nullopt},
        {{0, -1}, 1, std::nullopt},
    };
    for (const auto& walk : walks) {
        SCOPED_TRACE(::testing::Message()
                     << walk.from.section << "," << walk.from.row << " step " << walk.step);
        auto result = walk.step > 0
                          ? model->nextItemIndexPathForItemInSection(walk.from.section, walk.from.row)
                          : model->previousItemIndexPathForItemInSection(walk.from.section, walk.from.row);
        EXPECT_EQ(result, walk.to);
    }
}

TEST_F(CollectionFolderKindsTest, MultiSectionArrivalsAndDepartures) {
    struct Case {
        const char* name;
        std::vector<std::pair<int32_t, std::string>> listed;
        std::pair<int32_t, std::string> arriving;
        std::vector<std::string> sections;
        Events callbacks;
    };
    // A new section is announced by insertSection alone, with no insertRow for its first sound.
    // Its index counts the sections shown, so Z stands at 1 while no Y is stored. Sound 3 of type
    // X joins section 0 as row 1, though 2 lies between them in the collection's list.
    const std::vector<Case> cases = {
        {"new first section", {{2, "Y"}}, {1, "X"}, {"X", "Y"}, {"insertSection 0"}},
        {"new last section", {{1, "X"}}, {3, "Z"}, {"X", "Z"}, {"insertSection 1"}},
        {"appended to its section", {{1, "X"}, {2, "Y"}}, {3, "X"}, {"X", "Y"}, {"insertRow 1 0"}},
        {"a listed ID is updated", {{1, "X"}}, {1, "X"}, {"X"}, {"updateItem 0 0"}},
        {"an unlisted ID of an existing type", {{1, "X"}}, {9, "X"}, {"X"}, {}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        std::vector<std::shared_ptr<Sound>> stored;
        for (const auto& [id, type] : test.listed) stored.push_back(typedSound(id, type));
        prepare({1, 2, 3}, stored);
        auto model = dispatcher->dispatchCollectionFolderWithTitle("Hits");
        auto delegate = watch(model);
        // Needed for ID 9, which the collection does not list: without the subscription the model
        // would not be told of it, and the empty record would prove nothing. For an ID the model
        // already follows, subscribing again leaves one entry.
        dispatcher->subscribeFolderToSoundID(model, test.arriving.first);
        store->addSound(typedSound(test.arriving.first, test.arriving.second));
        turnMainLoop();
        EXPECT_EQ(model->typeOrderList(), test.sections);
        EXPECT_EQ(delegate->take(), test.callbacks);
    }
}

TEST_F(CollectionFolderKindsTest, MultiSectionDepartureOfASoundItDoesNotListSendsNothing) {
    auto x1 = typedSound(1, "X");
    auto x2 = typedSound(2, "X");
    prepare({1, 2, 3}, {x1, x2, typedSound(3, "Y")});
    auto model = dispatcher->dispatchCollectionFolderWithTitle("Hits");
    auto delegate = watch(model);
    model->collection()->setSoundsID(SoundIDList{});

    // Three near misses: another object with a listed ID and type, a type that has no section, and
    // a sound made without naming a type. None of them may remove a row or reach the delegate.
    for (const auto& stranger : {typedSound(1, "X"), typedSound(3, "W"), makeSound(2)})
        model->deleteSound(stranger);
    EXPECT_EQ(idsOfRows(*model), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_TRUE(delegate->take().empty());

    model->deleteSound(x1);
    // Sound 3 is the only row of section 1, so the section goes as a whole with deleteSection and
    // no deleteSound. Section 0 still holds sound 2 after losing x1, so there a row removal is
    // enough. The record is read without turning the loop, so both calls must have delivered
    // directly.
    model->deleteSound(model->itemForSection(1, 0));
    EXPECT_EQ(delegate->take(), (Events{"deleteSound 0 0", "deleteSection 1"}));
    EXPECT_EQ(model->typeOrderList(), (std::vector<std::string>{"X"}));
}

TEST_F(CollectionFolderKindsTest, FavouritesKeepAnUnmarkedRowUntilRebuilt) {
    auto a = typedSound(1, "Funny");
    auto b = typedSound(2, "Funny");
    prepare({}, {a, b});
    auto favorites = dispatcher->dispatchFavoritesCollectionFolderWithTitle("Favorites");
    favorites->becameFavoriteFolder();
    auto delegate = watch(favorites);
    EXPECT_EQ(favorites->titleForSection(0), "No sounds added to favorites yet");

    // The sound marked last is shown first: marking 1 and then 2 gives the rows 2, 1.
    store->favoriteSound(a);
    store->favoriteSound(b);
    turnMainLoop();
    EXPECT_EQ(idsOfRows(*favorites), (std::vector<int32_t>{2, 1}));
    delegate->take();

    store->favoriteSound(a);  // un-favourite: the row stays
    EXPECT_FALSE(favorites->isSoundFavorite(a));
    EXPECT_EQ(delegate->take(), (Events{"updateItem 0 1"}));
    EXPECT_TRUE(favorites->isSoundAdded(a));  // the kept row counts, though the list no longer holds its ID
    store->favoriteSound(a);                  // favourite again: back at its display position, no new row
    turnMainLoop();
    EXPECT_TRUE(favorites->isSoundFavorite(a));
    // The list runs the opposite way to a fresh marking: sound 1 is shown in row 1 and goes back
    // to the end, not to the front where a newly marked sound would stand.
    EXPECT_EQ(favorites->actualSoundList().back(), a);
    EXPECT_EQ(idsOfRows(*favorites), (std::vector<int32_t>{2, 1}));

    // After a new read, the row shows the newer object while the record keeps the older one.
    auto newer = typedSound(1, "Funny");
    store->addSound(newer);
    turnMainLoop();
    EXPECT_EQ(favorites->itemForSection(0, 1), newer);
    store->favoriteSound(newer);
    EXPECT_TRUE(favorites->isSoundFavorite(newer));

    // Rebuilding takes the rows from the current favourites, so the row kept for the unmarked ID 1
    // goes and only 2 remains.
    favorites->setupFolder();
    EXPECT_EQ(idsOfRows(*favorites), (std::vector<int32_t>{2}));
}

}  // namespace
