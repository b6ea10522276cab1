// The search indexing: the items a feed read leaves in the index (identifier, shown title, keywords,
// description, expiry), the list models it borrows going back to the dispatcher, the domain replaced as a
// whole, older systems left alone, and an indexing failure logged.
#include "app/Shell/TNVSpotlightManager.h"

#include "app/Shell/tests/NavigationFixture.h"
#include "kit/base/Log.h"
#include "kit/foundation/data/Date.h"
#include "kit/foundation/loop/Clock.h"
#include "kit/foundation/loop/Queues.h"
#include "kit/foundation/system/Device.h"
#include "kit/services/SearchableIndex.h"

namespace tunavo {
namespace {

using kit::services::Journal;
using kit::services::SearchableIndex;
using kit::services::SearchableItem;
using kit::services::SearchIndexService;
using Texts = std::vector<std::string>;

// Seconds in a day. The expiry checks and the manual clock below both count in seconds.
constexpr double Day = 86400.0;

// Adds sound types and the search index to the navigation fixture, whose store, dispatcher and
// main loop it uses. The manager, the index, the journal and the device are shared by the whole
// process, so they are reset before and after every test.
class SpotlightManager : public testing::NavigationTest {
protected:
    SpotlightManager() {
        // The version is set before the manager is reset, because the manager's availability
        // depends on it. A test that changes the version has to reset the manager again.
        kit::Device::current().setSystemVersion("9.3");
        TNVSpotlightManager::resetForTesting();
        SearchableIndex::defaultSearchableIndex().reset();
        Journal::shared().reset();
    }
    ~SpotlightManager() override {
        // Work still queued by the test has to finish before the resets, or a late answer could
        // reach an index already emptied for the next test.
        settle();
        TNVSpotlightManager::resetForTesting();
        SearchableIndex::defaultSearchableIndex().reset();
        kit::Device::current().reset();
    }

    // A feed category whose sounds have these types, in this order.
    std::shared_ptr<Collection> addTypedCategory(const std::string& title,
                                                 std::optional<std::string> translated, const Texts& types) {
        // Ids come from a running counter, so two categories built in one test never share a
        // sound. Types may repeat: {"Jazz", "Jazz", "Piano"} makes three sounds.
        SoundIDList ids;
        for (const auto& type : types) {
            int32_t id = nextSoundID++;
            store->addSound(testing::typedSound(id, type));
            ids.push_back(id);
        }
        auto collection = addCategory(title, ids);
        collection->setTitleTranslate(std::move(translated));
        return collection;
    }

    // What the application delegate does at the end of a feed read: the "Category" model, indexed and let go.
    void indexCategories() {
        // The model is passed straight on and not kept here, so afterwards the dispatcher can be
        // checked for models that were not given back.
        TNVSpotlightManager::sharedManager()->indexCategoriesTree(
            dispatcher->dispatchTreeFolderWithTitle("Category"));
        settle();
    }
    // Lets the index answer on its queue, the main loop run what that posts, and the index answer again.
    void settle() {
        // Two rounds, because work run by the main loop can post to the queue again. The last wait
        // covers what the second turn of the loop posts. A failed ASSERT leaves only this helper:
        // the failure is recorded, but the calling test goes on.
        for (int round = 0; round < 2; ++round) {
            ASSERT_TRUE(kit::GlobalQueue::waitIdle(5));
            turnMainLoop();
        }
        ASSERT_TRUE(kit::GlobalQueue::waitIdle(5));
    }

    // Empty when the index does not hold the identifier, which includes an item whose expiry has
    // passed.
    static std::optional<SearchableItem> item(const std::string& identifier) {
        return SearchableIndex::defaultSearchableIndex().itemWithIdentifier(identifier);
    }
    // Keeps the order in which the index holds its items, so tests can check order as well as
    // content.
    static Texts identifiers() {
        Texts found;
        for (const auto& held : SearchableIndex::defaultSearchableIndex().items())
            found.push_back(held.uniqueIdentifier);
        return found;
    }

    int32_t nextSoundID = 1;
};

TEST_F(SpotlightManager, PartySongsIsIndexedAndTheRegistryIsLeftAsItWas) {
    addTypedCategory("Party Songs", "Partysongs", {"Pop", "Rock"});
    // Taken after the category exists, so that the only possible difference at the end is a model
    // borrowed during indexing and not returned.
    const auto foldersBefore = dispatcher->collectionFolderList().size();

    indexCategories();

    auto indexed = item("Party Songs");
    ASSERT_TRUE(indexed);
    EXPECT_EQ(indexed->domainIdentifier, TNVSpotlightManager::DomainIdentifier);
    EXPECT_EQ(indexed->attributeSet.title, "Partysongs");
    // The order matters: translated title, original title, then the sound types in the order of
    // the sounds.
    EXPECT_EQ(indexed->attributeSet.keywords, (Texts{"Partysongs", "Party Songs", "Pop", "Rock"}));
    EXPECT_EQ(indexed->attributeSet.relatedUniqueIdentifier, "Party Songs");
    EXPECT_EQ(indexed->attributeSet.contentType, kit::services::ContentTypeImage);
    EXPECT_EQ(indexed->attributeSet.contentDescription, TNVSpotlightManager::ContentDescriptionKey)
        << "no string table entry: the key itself";
    auto calls = Journal::shared().entries(SearchIndexService, "index");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].onMainThread) << "models are read on the main thread";
    ASSERT_TRUE(indexed->expirationDate);
    // Measured from the time the journal noted for the index call, not from a clock reading in the
    // test. 1825 days are 157,680,000 seconds.
    EXPECT_DOUBLE_EQ(indexed->expirationDate->since(kit::Date{calls[0].time}), 1825 * Day)
        << "from the indexing";

    EXPECT_EQ(dispatcher->collectionFolderList().size(), foldersBefore) << "every borrowed model is dropped";
    EXPECT_TRUE(dispatcher->treeFoldersWithTitle("Category").empty()) << "the \"Category\" model is released";
}

TEST_F(SpotlightManager, KeywordsFollowTheTranslatedTitleAndTheModelKind) {
    struct Case {
        std::string title;
        std::optional<std::string> translated;
        Texts types;
        std::optional<std::string> shownTitle;
        Texts keywords;
    };
    // Without a translation there is no title, and the original title is missing from the keywords
    // too. "New" and "Popular" get their titles but no sound types. For "Calm" the two Jazz sounds
    // give one keyword.
    const std::vector<Case> cases = {
        {"Party Songs", std::nullopt, {"Pop", "Rock"}, std::nullopt, {"Pop", "Rock"}},
        {"New", "Neu", {"Pop", "Rock"}, "Neu", {"Neu", "New"}},
        {"Popular", "Beliebt", {"Pop"}, "Beliebt", {"Beliebt", "Popular"}},
        {"Calm", "Ruhig", {"Jazz", "Jazz", "Piano"}, "Ruhig", {"Ruhig", "Calm", "Jazz", "Piano"}},
    };
    for (const auto& c : cases) addTypedCategory(c.title, c.translated, c.types);

    indexCategories();

    for (const auto& c : cases) {
        auto indexed = item(c.title);
        ASSERT_TRUE(indexed) << c.title;
        EXPECT_EQ(indexed->attributeSet.title, c.shownTitle) << c.title;
        EXPECT_EQ(indexed->attributeSet.keywords, c.keywords) << c.title;
    }
}

TEST_F(SpotlightManager, EachReadReplacesTheDomainAndLeavesOtherDomainsAlone) {
    auto& index = SearchableIndex::defaultSearchableIndex();
    // One old item in the manager's own domain and one in another. No category is called "Gone",
    // so the next read must remove it, while "Elsewhere" must survive.
    index.indexSearchableItems(
        {{.uniqueIdentifier = "Gone", .domainIdentifier = TNVSpotlightManager::DomainIdentifier},
         {.uniqueIdentifier = "Elsewhere", .domainIdentifier = "other.domain"}});
    addTypedCategory("Party Songs", "Partysongs", {"Pop"});
    addTypedCategory("Calm", std::nullopt, {"Jazz"});

    indexCategories();
    // The second read shows that items are replaced and not added twice.
    indexCategories();

    // "Elsewhere" comes first because it stays in place while the manager's items are removed and
    // added again behind it.
    EXPECT_EQ(identifiers(), (Texts{"Elsewhere", "Party Songs", "Calm"}));
    auto calls = Journal::shared().entries(SearchIndexService);
    ASSERT_FALSE(calls.empty());
    // The last two calls index the two categories, so the third from the end is the deletion that
    // opened the second read.
    EXPECT_EQ(calls[calls.size() - 3].call, "deleteDomains") << "the domain goes before the items come back";
}

TEST_F(SpotlightManager, ItemsExpire1825DaysAfterIndexing) {
    addTypedCategory("Party Songs", "Partysongs", {"Pop"});
    indexCategories();

    // Tests both sides of the limit: one second before it the item is still found, and at exactly
    // 1825 days it is gone.
    kit::Clock::advanceManual(1825 * Day - 1);
    EXPECT_TRUE(item("Party Songs"));
    kit::Clock::advanceManual(1);
    EXPECT_FALSE(item("Party Songs"));
}

TEST_F(SpotlightManager, SystemsBefore9DoNothing) {
    struct Case {
        std::string version;
        bool available;
    };
    // As text, "10.2" would sort before "9.0", so this row fails unless versions are compared as
    // numbers.
    for (const Case& c : {Case{"8.4.1", false}, Case{"8.10", false}, Case{"9.0", true}, Case{"10.2", true}}) {
        kit::Device::current().setSystemVersion(c.version);
        TNVSpotlightManager::resetForTesting();
        EXPECT_EQ(TNVSpotlightManager::sharedManager()->isAvailable(), c.available) << c.version;
    }

    kit::Device::current().setSystemVersion("8.4");
    TNVSpotlightManager::resetForTesting();
    auto collection = addTypedCategory("Party Songs", "Partysongs", {"Pop"});
    auto manager = TNVSpotlightManager::sharedManager();
    auto tree = dispatcher->dispatchTreeFolderWithTitle("Category");
    manager->indexCategoriesTree(tree);
    manager->reindexCategoriesTree(tree);
    manager->clearSpotlightIndexes();
    manager->indexCollectionFolder(TNVControllersCreator::collectionFolderForCollection(collection));
    // The attribute set is dereferenced, so it has to be built even on a system where indexing
    // does nothing.
    manager->indexSpotlightItemForSearch(
        *TNVSpotlightManager::searchableItemAttributeSetForCollection(collection, {}));
    settle();
    // The journal is checked and not the index contents, because a deletion on an empty index
    // would leave no other trace.
    EXPECT_TRUE(Journal::shared().entries(SearchIndexService).empty());
}

TEST_F(SpotlightManager, AnIndexingFailureIsLogged) {
    addTypedCategory("Party Songs", "Partysongs", {"Pop"});
    kit::LogCapture log;
    SearchableIndex::defaultSearchableIndex().setIndexingError(kit::Error{"search", 3, "The index is full"});

    indexCategories();

    EXPECT_TRUE(log.contains("spotlight error:The index is full"));
    EXPECT_TRUE(identifiers().empty());
}

TEST_F(SpotlightManager, NoCollectionGivesNoAttributes) {
    // Keywords alone are not enough: without a collection the result is empty, whatever else is
    // passed.
    EXPECT_FALSE(TNVSpotlightManager::searchableItemAttributeSetForCollection(nullptr, Texts{"Pop"}));
}

}  // namespace
}  // namespace tunavo
