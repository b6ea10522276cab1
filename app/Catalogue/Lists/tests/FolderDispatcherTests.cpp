/*
 * Checks how the folder dispatcher makes list models, registers them and passes on what changes in
 * the store: which models hear of a sound, a collection or a theme, and how often. A collection
 * model is made only for a title the store knows, so tests add the collection first; a tree model
 * makes its missing tree. Sound notices and the removal of a collection model's registration wait
 * for the main loop, so tests turn it before they look. Tree and theme delegate calls have already
 * been made when the changing call returns, and are read at once.
 */
#include <gtest/gtest.h>

#include "app/Catalogue/Lists/tests/ListsTestSupport.h"
#include "kit/base/Log.h"

using namespace tunavo;
using namespace tunavo::testing;
using Events = std::vector<std::string>;

namespace {

class FolderDispatcherTest : public ListsTest {};

TEST_F(FolderDispatcherTest, CurrentDispatcherIsTheOneMadeLast) {
    EXPECT_EQ(FolderDispatcher::currentDispatcher(), dispatcher);
    // Only the shared current dispatcher is forgotten; the fixture still holds its own.
    FolderDispatcher::resetCurrentDispatcherForTesting();
    EXPECT_EQ(FolderDispatcher::currentDispatcher(), nullptr);
}

TEST_F(FolderDispatcherTest, UnknownTitleGivesNoneAndRegistersNothing) {
    EXPECT_EQ(dispatcher->dispatchCollectionFolderWithTitle("No such list"), nullptr);
    // No title at all is treated like an unknown one: no model, and no registration left behind.
    EXPECT_EQ(dispatcher->dispatchSingleCollectionFolderWithTitle(std::nullopt), nullptr);
    EXPECT_TRUE(dispatcher->collectionFolderList().empty());
}

TEST_F(FolderDispatcherTest, TwoModelsOnOneCollectionBothHearASoundInRegistrationOrder) {
    addCategory("Hits", {1, 2});
    auto first = dispatcher->dispatchSingleCollectionFolderWithTitle("Hits");
    auto second = dispatcher->dispatchSingleCollectionFolderWithTitle("Hits");
    // Dispatching one title twice gives two separate models, not a shared one, so each has its own
    // delegate and subscriptions.
    ASSERT_NE(first, second);
    auto recorder = std::make_shared<RecordingCollectionDelegate>();
    // The name given to a recorder is put before each event, which shows whose delegate was
    // called.
    auto firstDelegate = std::make_shared<RecordingCollectionDelegate>("first");
    auto secondDelegate = std::make_shared<RecordingCollectionDelegate>("second");
    first->setDelegate(firstDelegate);
    second->setDelegate(secondDelegate);
    // Both are subscribed although no sound is stored yet: the subscriptions come from the IDs the
    // collection lists. The vector comparison also fixes the order, first made first.
    EXPECT_EQ(dispatcher->subscribersOfSoundID(1),
              (std::vector<std::shared_ptr<CollectionFolder>>{first, second}));

    store->addSound(typedSound(1, "Funny"));
    turnMainLoop();
    EXPECT_EQ(firstDelegate->take(), (Events{"first insertRow 0 0", "first updateSection 0"}));
    EXPECT_EQ(secondDelegate->take(), (Events{"second insertRow 0 0", "second updateSection 0"}));
}

TEST_F(FolderDispatcherTest, SubscribingTwiceLeavesOneEntryAndUnsubscribingAnAbsentOneChangesNothing) {
    addCategory("Hits", {1});
    auto model = dispatcher->dispatchSingleCollectionFolderWithTitle("Hits");
    // The model was subscribed to 1 when it was dispatched, so these two calls repeat an existing
    // entry and the count stays at 1.
    dispatcher->subscribeFolderToSoundID(model, 1);
    dispatcher->subscribeFolderToSoundID(model, 1);
    EXPECT_EQ(dispatcher->subscribersOfSoundID(1).size(), 1u);
    dispatcher->unsubscribeFolderToSoundID(model, 99);
    EXPECT_EQ(dispatcher->subscribersOfSoundID(1).size(), 1u);
    // The model is already registered from its dispatch, so adding it again must not list it
    // twice.
    dispatcher->clipCollectionFolder(model);
    EXPECT_EQ(dispatcher->collectionFolderList().size(), 1u);
}

TEST_F(FolderDispatcherTest, NewCollectionsReachTheTreeModelsOfTheirTreeOnly) {
    auto category = dispatcher->dispatchTreeFolderWithTitle("Category");
    auto type = dispatcher->dispatchTreeFolderWithTitle("Type");
    auto categoryDelegate = std::make_shared<RecordingTreeDelegate>("category");
    auto typeDelegate = std::make_shared<RecordingTreeDelegate>("type");
    category->setDelegate(categoryDelegate);
    type->setDelegate(typeDelegate);

    addCategory("Hits", {});
    store->addCollection(makeCollection("Ringtones", "t"));
    addCategory("Hits", {});  // a replacement keeps its feed tag and is announced to nobody

    // No turn of the loop is needed: adding a collection returns only after the tree model has
    // refreshed and called its delegate. The single event also shows that the second "Hits" was
    // not announced.
    EXPECT_EQ(categoryDelegate->take(), (Events{"category insertRow 0 0"}));
    EXPECT_EQ(typeDelegate->take(), (Events{"type insertRow 0 0"}));
    EXPECT_EQ(category->numberOfRowsInSection(0), 1);
    // Rows run from 0 to the count less one.
    const std::pair<int32_t, std::optional<std::string>> rows[] = {
        {-1, std::nullopt}, {0, "Hits"}, {1, std::nullopt}};
    for (const auto& [row, title] : rows) {
        auto entry = category->collectionForRow(row);
        EXPECT_EQ(entry ? entry->title() : std::nullopt, title) << row;
    }
}

TEST_F(FolderDispatcherTest, AFavouriteMarkedWithTheFavouritesModelGivesOneRowAndOneSubscription) {
    addCategory("Hits", {1});
    auto sound = typedSound(1, "Funny");
    store->addSound(sound);
    auto favorites = dispatcher->dispatchFavoritesCollectionFolderWithTitle("Favorites");
    auto delegate = std::make_shared<RecordingCollectionDelegate>();
    favorites->setDelegate(delegate);
    favorites->becameFavoriteFolder();
    auto list = dispatcher->dispatchCollectionFolderWithTitle("Hits");

    list->favoriteSoundAtSection(0, 0);
    turnMainLoop();

    // The toggle notice inserts the row; the sound notice that follows finds it and updates it.
    EXPECT_EQ(delegate->take(), (Events{"insertRow 0 0", "updateSection 0", "updateItem 0 0"}));
    // The favourites model was made first but stands second: it follows sound 1 only once that
    // sound is marked, while the list followed it from its dispatch because "Hits" lists it.
    EXPECT_EQ(dispatcher->subscribersOfSoundID(1),
              (std::vector<std::shared_ptr<CollectionFolder>>{list, favorites}));
    EXPECT_EQ(favorites->numberOfRowsForSection(0), 1);
    EXPECT_TRUE(favorites->isSoundFavorite(sound));
}

TEST_F(FolderDispatcherTest, LoadedToggleReachesTheFavouritesModelAsAddOrDelete) {
    struct Case {
        const char* name;
        bool favourite;
        Events expected;
    };
    // Loading a favourite reaches its row twice, once through the toggle and once through the
    // sound notice. A sound that is no favourite has no row, so both positions come as NotFound,
    // and no second call follows because the model does not follow that sound.
    const std::vector<Case> cases = {
        {"a favourite is updated by the toggle and by the sound notice",
         true,
         {"updateItem 0 0", "updateItem 0 0"}},
        {"a sound that is not a favourite is reported gone", false, {"updateItem NotFound NotFound"}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        restart();
        auto sound = typedSound(1, "Funny");
        store->addSound(sound);
        // Marked before the model exists, so the marking itself leaves nothing in the record.
        if (test.favourite) store->favoriteSound(sound);
        auto favorites = dispatcher->dispatchFavoritesCollectionFolderWithTitle("Favorites");
        auto delegate = std::make_shared<RecordingCollectionDelegate>();
        favorites->setDelegate(delegate);
        favorites->becameFavoriteFolder();

        store->loadSound(sound);
        turnMainLoop();
        EXPECT_EQ(delegate->take(), test.expected);
    }
}

TEST_F(FolderDispatcherTest, ASaveWithTheSavedModelAliveGivesOneRow) {
    addCategory("Hits", {1});
    store->addSound(typedSound(1, "Funny"));
    auto saved = dispatcher->dispatchSingleCollectionFolderWithTitle("Saved");
    auto delegate = std::make_shared<RecordingCollectionDelegate>();
    saved->setDelegate(delegate);
    saved->becameSavedFolder();
    auto list = dispatcher->dispatchCollectionFolderWithTitle("Hits");

    // Starts after both models are made, and the lines are compared whole, so the save may log
    // nothing beyond one line for each of the two.
    kit::LogCapture log;
    list->saveSoundAtSection(0, 0);
    turnMainLoop();

    EXPECT_EQ(saved->numberOfRowsForSection(0), 1);
    // The same pattern as for a favourite: the save inserts the first row and updates the section,
    // then the sound notice finds the row and updates it instead of adding a second.
    EXPECT_EQ(delegate->take(), (Events{"insertRow 0 0", "updateSection 0", "updateItem 0 0"}));
    // The save wraps up every registered model once.
    EXPECT_EQ(log.lines(), (Events{"wrapUpUpdate doesn't overrided", "wrapUpUpdate doesn't overrided"}));
}

TEST_F(FolderDispatcherTest, UndispatchTakesEffectOnlyOnceTheMainQueueRan) {
    addCategory("Hits", {1});
    auto model = dispatcher->dispatchSingleCollectionFolderWithTitle("Hits");
    // Gives the dispatcher a further reference to the model, so the test can see that
    // undispatching clears the saved folder too.
    model->becameSavedFolder();
    dispatcher->undispatchFolder(model);
    // Until the queue runs, the model stays registered and would still hear of its sounds. The
    // local pointer keeps it alive, so the removal checked below is the work of undispatchFolder
    // and not of the destructor.
    EXPECT_TRUE(dispatcher->isSubscribedToFolder(model));
    EXPECT_EQ(dispatcher->subscribersOfSoundID(1).size(), 1u);

    turnMainLoop();
    EXPECT_FALSE(dispatcher->isSubscribedToFolder(model));
    EXPECT_TRUE(dispatcher->subscribersOfSoundID(1).empty());
    EXPECT_EQ(model->dispatcher(), nullptr);
    EXPECT_EQ(dispatcher->savedFolder(), nullptr);
}

TEST_F(FolderDispatcherTest, UnsubscribeFolderWaitsForTheNextTurnAndTheMainQueue) {
    addCategory("Hits", {1, 2});
    auto model = dispatcher->dispatchSingleCollectionFolderWithTitle("Hits");
    // Drops the subscription to one sound only; the model stays registered and goes on following
    // 2.
    model->unsubscribeFolderWithSound(1);
    EXPECT_EQ(dispatcher->subscribersOfSoundID(1).size(), 1u);
    turnMainLoop();
    EXPECT_TRUE(dispatcher->subscribersOfSoundID(1).empty());
    EXPECT_EQ(dispatcher->subscribersOfSoundID(2).size(), 1u);

    model->unsubscribeFolder();
    turnMainLoop();
    EXPECT_TRUE(dispatcher->collectionFolderList().empty());
}

TEST_F(FolderDispatcherTest, EveryLiveTreeModelOfATitleHearsNewCollectionsAfterAnotherIsDestroyed) {
    auto browser = dispatcher->dispatchTreeFolderWithTitle("Category");
    auto other = dispatcher->dispatchTreeFolderWithTitle("Category");
    auto browserDelegate = std::make_shared<RecordingTreeDelegate>("browser");
    auto otherDelegate = std::make_shared<RecordingTreeDelegate>("other");
    browser->setDelegate(browserDelegate);
    other->setDelegate(otherDelegate);
    // The returned pointer is the only owner, so the model dies here and its destructor takes its
    // registration away. The two others under the same title must keep theirs, hence the count of
    // 2 below and one event for each.
    dispatcher->dispatchTreeFolderWithTitle("Category").reset();  // the short-lived model after a feed read

    addCategory("Hits", {});
    EXPECT_EQ(browserDelegate->take(), (Events{"browser insertRow 0 0"}));
    EXPECT_EQ(otherDelegate->take(), (Events{"other insertRow 0 0"}));
    EXPECT_EQ(dispatcher->treeFoldersWithTitle("Category").size(), 2u);
}

TEST_F(FolderDispatcherTest, AMissingTreeIsMadeAndNumberOfCollectionsCountsType) {
    EXPECT_EQ(dispatcher->numberOfCollections(), 0);
    auto model = dispatcher->dispatchTreeFolderWithTitle("Moods");
    // Dispatching alone has put the tree into the store, whereas an unknown collection title gives
    // no model.
    EXPECT_NE(store->treeForTitle("Moods"), nullptr);
    store->addCollection(makeCollection("Ringtones", "t"));
    // The count went from 0 to 1 with an entry of the Type tree; the new "Moods" tree adds nothing
    // to it.
    EXPECT_EQ(dispatcher->numberOfCollections(), 1);
}

TEST_F(FolderDispatcherTest, AThemeDeletionReachesEveryLiveThemesListAndLeavesNoneWithTheTheme) {
    auto theme = makeTheme("Calm");
    store->addTheme(theme);
    store->addTheme(makeTheme("Loud"));
    auto first = dispatcher->dispatchThemeTreeFolder();
    auto second = dispatcher->dispatchThemeTreeFolder();
    auto firstDelegate = std::make_shared<RecordingTreeDelegate>("first");
    auto secondDelegate = std::make_shared<RecordingTreeDelegate>("second");
    first->setDelegate(firstDelegate);
    second->setDelegate(secondDelegate);

    // Asked of one model only, yet both must be told. "Calm" was stored first and stands at row 0,
    // so both report section 0, row 0, without a turn of the loop.
    first->hardThemeDelete(theme);

    EXPECT_EQ(firstDelegate->take(), (Events{"first deleteTheme 0 0"}));
    EXPECT_EQ(secondDelegate->take(), (Events{"second deleteTheme 0 0"}));
    // The remaining theme moves up from row 1 to row 0 in both lists, not only in the one that was
    // asked to delete.
    for (const auto& model : {first, second}) {
        EXPECT_EQ(model->numberOfRowsInSection(0), 1);
        EXPECT_EQ(model->themeForRow(0)->title(), "Loud");
    }
    EXPECT_FALSE(store->isThemeWithTitleExists("Calm"));
}

}  // namespace
