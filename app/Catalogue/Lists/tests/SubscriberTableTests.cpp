// The dispatcher's table of subscribers against a plain map of vectors: every ID's subscribers, in order,
// after adds and removals, at the first, middle and last of several subscribers and across the table's
// growths.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "app/Catalogue/Lists/SingleSectionCollectionFolder.h"
#include "app/Catalogue/Lists/SubscriberTable.h"

using namespace tunavo;

namespace {

using Handle = SubscriberTable::Handle;

// Two handles count as the same model when neither orders before the other by ownership, that is,
// when they share a control block. Unlike comparing locked pointers, this still tells expired
// handles apart, which the steps after the Drop depend on.
bool sameModel(const Handle& one, const Handle& other) {
    return !one.owner_before(other) && !other.owner_before(one);
}

// Plays each step on both the table and the reference map, then compares the two in full. The
// steps build on one another, so moving one changes what later ones test: ID 1 goes from models 0,
// 1, 2 to 1, 2, and the later add makes it 1, 2, 0.
TEST(SubscriberTableTest, MatchesAPlainMapAcrossGrowthsAndRemovals) {
    struct Step {
        const char* name;
        enum { Add, Remove, Drop } kind;
        int32_t firstID;
        int32_t count;
        size_t model;
    };
    const std::vector<Step> steps = {
        {"one model on eight IDs, the most the first table holds", Step::Add, 1, 8, 0},
        {"the same again changes nothing", Step::Add, 1, 8, 0},
        {"a ninth ID grows the table", Step::Add, 9, 1, 0},
        {"a second model on some of them", Step::Add, 1, 4, 1},
        {"a third", Step::Add, 1, 4, 2},
        {"the first of three goes", Step::Remove, 1, 1, 0},
        {"the middle of three goes", Step::Remove, 2, 1, 1},
        {"the last of three goes", Step::Remove, 3, 1, 2},
        {"the only one goes", Step::Remove, 9, 1, 0},
        {"a model not subscribed to the ID", Step::Remove, 5, 1, 2},
        {"an ID never subscribed", Step::Remove, 500, 1, 0},
        {"subscribed again, it comes last", Step::Add, 1, 1, 0},
        {"an ID with none left gets one again", Step::Add, 9, 1, 2},
        {"thousands of IDs, negative ones too, through several growths", Step::Add, -3000, 6000, 1},
        {"a model goes while subscribed: its handles stay, expired", Step::Drop, 0, 0, 1},
        {"a new model on the same IDs comes after the expired handles", Step::Add, -3000, 6000, 0},
        {"every subscription of a model goes", Step::Remove, -3000, 6000, 0},
    };
    std::vector<std::shared_ptr<CollectionFolder>> models;
    for (int each = 0; each < 3; ++each) models.push_back(SingleSectionCollectionFolder::create());

    SubscriberTable table;
    std::map<int32_t, std::vector<Handle>> reference;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.kind == Step::Drop) {
            // Replacing the pointer lets go of the test's own reference, so the old handles can
            // expire. The step's count of 0 skips the loop below and leaves both sides'
            // subscriptions untouched.
            models[step.model] = SingleSectionCollectionFolder::create();
        }
        for (int32_t id = step.firstID; id < step.firstID + step.count; ++id) {
            const auto& model = models[step.model];
            // Indexing creates an empty entry even for a removal, so ID 500 is later checked to
            // have no subscribers.
            auto& listed = reference[id];
            auto found = std::find_if(listed.begin(), listed.end(),
                                      [&](const Handle& handle) { return sameModel(handle, model); });
            if (step.kind == Step::Add) {
                table.add(id, model);
                if (found == listed.end()) listed.push_back(model);
            } else {
                table.remove(id, model);
                if (found != listed.end()) listed.erase(found);
            }
        }
        // Adding 6000 IDs from -3000 ends at 2999, so -3001 and 3000 lie just outside the range,
        // and no step touches them.
        for (int32_t probe : {-3001, 3000, 1'000'000}) EXPECT_EQ(table.subscriberCount(probe), 0u) << probe;
        for (const auto& [id, listed] : reference) {
            std::vector<Handle> visited;
            table.forEach(id, [&](const Handle& handle) { visited.push_back(handle); });
            // Stops the test on a size mismatch, before the loop below indexes both vectors by the
            // reference's length.
            ASSERT_EQ(visited.size(), listed.size()) << "ID " << id;
            ASSERT_EQ(table.subscriberCount(id), listed.size()) << "ID " << id;
            for (size_t index = 0; index < listed.size(); ++index) {
                ASSERT_TRUE(sameModel(visited[index], listed[index]))
                    << "ID " << id << ", subscriber " << index;
                ASSERT_EQ(visited[index].expired(), listed[index].expired()) << "ID " << id;
            }
        }
    }
}

}  // namespace
