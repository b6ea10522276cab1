// The search index stand-in: deletion scoped to the named domains, an identifier indexed again replacing
// the held item, a scripted failure adding nothing, completions answered off the main thread, and the
// journal's record of each call.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "kit/base/Thread.h"
#include "kit/foundation/loop/Clock.h"
#include "kit/foundation/loop/ManualClockScope.h"
#include "kit/foundation/loop/Queues.h"
#include "kit/services/Journal.h"
#include "kit/services/SearchableIndex.h"

namespace kit::services {
namespace {

using Texts = std::vector<std::string>;

// The index and the journal are shared by the whole process, so both are emptied before each test
// and the index again after it.
class SearchIndex : public ::testing::Test {
protected:
    SearchIndex() {
        index.reset();
        Journal::shared().reset();
    }
    ~SearchIndex() override {
        // Work still on the global queue gets up to five seconds to finish before the index is
        // emptied, so that it does not reach into the next test.
        EXPECT_TRUE(kit::GlobalQueue::waitIdle(5));
        index.reset();
    }

    static SearchableItem item(std::string identifier, std::string domain,
                               std::optional<std::string> title = {}) {
        SearchableItem made{.uniqueIdentifier = std::move(identifier), .domainIdentifier = std::move(domain)};
        made.attributeSet.title = std::move(title);
        return made;
    }
    // Keeps the index's own order, so the comparisons below check the order of the items as well
    // as which are left.
    Texts identifiers() const {
        Texts found;
        for (const auto& held : index.items()) found.push_back(held.uniqueIdentifier);
        return found;
    }

    // A member, so the manual clock is in place before the constructor's body runs and until the
    // destructor's body is done. Time moves for these tests only when they advance it.
    kit::ManualClockScope clock;
    SearchableIndex& index = SearchableIndex::defaultSearchableIndex();
};

TEST_F(SearchIndex, DeletionsTouchOnlyWhatTheyName) {
    struct Case {
        const char* name;
        std::function<void(SearchableIndex&)> remove;
        Texts left;
    };
    const std::vector<Case> cases = {
        {"one domain",
         [](SearchableIndex& i) { i.deleteSearchableItemsWithDomainIdentifiers({"a"}); },
         {"b1"}},
        {"unknown domain",
         [](SearchableIndex& i) { i.deleteSearchableItemsWithDomainIdentifiers({"z"}); },
         {"a1", "b1", "a2"}},
        {"two domains",
         [](SearchableIndex& i) {
             i.deleteSearchableItemsWithDomainIdentifiers({"a", "b"});
         },
         {}},
        {"everything", [](SearchableIndex& i) { i.deleteAllSearchableItems(); }, {}},
    };
    // Each case starts again from the same three items. The two of domain "a" stand on either side
    // of "b1", so deleting "a" has to find both and leave what lies between.
    for (const auto& c : cases) {
        index.reset();
        index.indexSearchableItems({item("a1", "a"), item("b1", "b"), item("a2", "a")});
        c.remove(index);
        EXPECT_EQ(identifiers(), c.left) << c.name;
    }
}

// The item indexed again loses its old place and goes to the end: x, y and then x gives y, x. That
// y is still there shows that a second call adds to the first.
TEST_F(SearchIndex, IndexingAnIdentifierAgainReplacesTheItem) {
    index.indexSearchableItems({item("x", "a", "first"), item("y", "a")});
    index.indexSearchableItems({item("x", "a", "second")});
    EXPECT_EQ(identifiers(), (Texts{"y", "x"}));
    EXPECT_EQ(index.itemWithIdentifier("x")->attributeSet.title, "second");
}

TEST_F(SearchIndex, AFailedIndexingAddsNothingAndReportsTheError) {
    index.setIndexingError(kit::Error{"search", 1, "full"});
    // Atomic because the completion runs on another thread. The error is a plain optional, written
    // before "answered" is set and read after it is seen. "onMain" starts as true so that a
    // completion that never ran could not pass for one off the main thread.
    std::atomic<bool> answered = false, onMain = true;
    std::optional<kit::Error> reported;
    index.indexSearchableItems({item("x", "a")}, [&](std::optional<kit::Error> error) {
        reported = std::move(error);
        onMain = kit::isMainThread();
        answered = true;
    });
    ASSERT_TRUE(kit::GlobalQueue::waitIdle(5));
    ASSERT_TRUE(answered);
    EXPECT_FALSE(onMain) << "the index answers on a queue of its own";
    ASSERT_TRUE(reported);
    EXPECT_EQ(reported->description, "full");
    EXPECT_TRUE(identifiers().empty());
    // The failed call is journaled all the same, once, with its error.
    auto entries = Journal::shared().entries(SearchIndexService, "index");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].field("error").asString(), "full");
}

TEST_F(SearchIndex, ItemsAreGoneOnceTheyExpire) {
    auto expiring = item("x", "a");
    // The end is exclusive: with ten seconds to live the item is held at nine and gone at exactly
    // ten, while an item without a date stays.
    expiring.expirationDate = kit::Date::now().adding(10);
    index.indexSearchableItems({expiring, item("forever", "a")});
    kit::Clock::advanceManual(9);
    EXPECT_EQ(identifiers(), (Texts{"x", "forever"}));
    kit::Clock::advanceManual(1);
    EXPECT_EQ(identifiers(), (Texts{"forever"}));
}

TEST_F(SearchIndex, TheJournalRecordsEachItemsFields) {
    // Identifier and title differ by a space only, so a journal that mixed up the two fields would
    // be caught.
    auto full = item("Party Songs", "d", "Partysongs");
    full.attributeSet.keywords = {"Pop", "Rock"};
    index.indexSearchableItems({full});
    index.deleteSearchableItemsWithDomainIdentifiers({"d"});
    // Asked for without a call name, so both calls come back, in the order they were made.
    auto entries = Journal::shared().entries(SearchIndexService);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].call, "index");
    EXPECT_EQ(entries[0].field("identifier").asString(), "Party Songs");
    EXPECT_EQ(entries[0].field("title").asString(), "Partysongs");
    ASSERT_TRUE(entries[0].field("keywords").array());
    EXPECT_EQ(entries[0].field("keywords").array()->size(), 2u);
    EXPECT_EQ(entries[1].call, "deleteDomains");
}

}  // namespace
}  // namespace kit::services
