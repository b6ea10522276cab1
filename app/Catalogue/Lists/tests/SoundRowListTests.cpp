// The block row list against a plain vector of (sound, position): every row, its position, the ordered
// flag and the searches must agree after inserts, removals and moves at the edges of blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "app/Catalogue/Lists/SoundRowList.h"

using namespace tunavo;

namespace {

constexpr size_t Block = SoundRowList::MaxBlockRows;

struct Row {
    std::shared_ptr<Sound> sound;
    int64_t position;
};

std::shared_ptr<Sound> soundWithID(int32_t id) {
    auto sound = Sound::create();
    sound->setID(id);
    return sound;
}

// The plain-vector model of the list, with the searches written as the walks they stand for.
class Reference {
public:
    std::vector<Row> rows;

    bool ordered() const {
        for (size_t row = 0; row < rows.size(); ++row) {
            if (rows[row].position == kit::NotFound) return false;
            if (row > 0 && rows[row - 1].position > rows[row].position) return false;
        }
        return true;
    }
    size_t rowAfter(int64_t position) const {
        for (size_t row = 0; row < rows.size(); ++row) {
            if (rows[row].position != kit::NotFound && rows[row].position > position) return row;
        }
        return rows.size();
    }
    int64_t indexOfObject(const std::shared_ptr<Sound>& sound) const {
        for (size_t row = 0; row < rows.size(); ++row) {
            if (rows[row].sound == sound) return static_cast<int64_t>(row);
        }
        return kit::NotFound;
    }
    int64_t indexOfID(int32_t id) const {
        for (size_t row = 0; row < rows.size(); ++row) {
            if (rows[row].sound->ID() == id) return static_cast<int64_t>(row);
        }
        return kit::NotFound;
    }
};

class SoundRowListTest : public ::testing::Test {
protected:
    SoundRowList list;
    Reference reference;
    int32_t nextID = 1;

    // A new sound whose ID's catalogue position is `position`; IDs of one position are shared, as when a
    // feed stores a new object for a listed ID.
    Row make(int64_t position) {
        const int32_t id = position == kit::NotFound ? 1'000'000 + nextID++ : static_cast<int32_t>(position);
        return {soundWithID(id), position};
    }
    void insert(size_t row, Row entry) {
        list.insert(row, entry.sound, entry.position);
        reference.rows.insert(reference.rows.begin() + static_cast<std::ptrdiff_t>(row), entry);
    }
    void append(Row entry) {
        list.append(entry.sound, entry.position);
        reference.rows.push_back(entry);
    }
    void erase(size_t row) {
        list.erase(row);
        reference.rows.erase(reference.rows.begin() + static_cast<std::ptrdiff_t>(row));
    }
    void move(size_t from, size_t to) {
        const Row entry = reference.rows[from];
        erase(from);
        insert(to, entry);
    }
    // The position that keeps the list in order when a row goes in at `row`.
    int64_t orderedPositionAt(size_t row) const {
        if (reference.rows.empty()) return 0;
        if (row >= reference.rows.size()) return reference.rows.back().position;
        return reference.rows[row].position;
    }
    void fillOrdered(size_t count) {
        for (size_t row = 0; row < count; ++row) append(make(static_cast<int64_t>(row) * 2));
    }

    // Every row, the flag and the searches at the positions present, between them and beyond them.
    void expectSame(const std::string& step) {
        SCOPED_TRACE(step);
        ASSERT_EQ(list.size(), reference.rows.size());
        for (size_t row = 0; row < reference.rows.size(); ++row) {
            ASSERT_EQ(list[row], reference.rows[row].sound) << "row " << row;
            ASSERT_EQ(list.positionAt(row), reference.rows[row].position) << "row " << row;
        }
        EXPECT_EQ(list.sounds().size(), reference.rows.size());
        EXPECT_EQ(list.isOrdered(), reference.ordered());
        std::vector<int64_t> probes = {-1, 0, 1, kit::NotFound - 1};
        for (size_t row = 0; row < reference.rows.size();
             row += std::max<size_t>(1, reference.rows.size() / 40)) {
            if (reference.rows[row].position == kit::NotFound) continue;
            probes.push_back(reference.rows[row].position);
            probes.push_back(reference.rows[row].position + 1);
        }
        if (!reference.rows.empty()) probes.push_back(reference.rows.back().position);
        for (int64_t probe : probes) {
            if (probe == kit::NotFound) continue;
            EXPECT_EQ(list.rowAfter(probe), reference.rowAfter(probe)) << "position " << probe;
        }
        for (size_t row = 0; row < reference.rows.size();
             row += std::max<size_t>(1, reference.rows.size() / 40)) {
            const Row& entry = reference.rows[row];
            EXPECT_EQ(list.indexOfObject(entry.sound, entry.position), reference.indexOfObject(entry.sound))
                << "row " << row;
            EXPECT_EQ(list.indexOfID(*entry.sound->ID(), entry.position),
                      reference.indexOfID(*entry.sound->ID()))
                << "row " << row;
        }
        const Row stranger = make(orderedPositionAt(reference.rows.size() / 2));
        EXPECT_EQ(list.indexOfObject(stranger.sound, stranger.position), kit::NotFound);
    }
};

TEST_F(SoundRowListTest, InsertsAndRemovalsAtBlockEdgesMatchAPlainVector) {
    struct Step {
        const char* name;
        enum { Insert, Erase, Move } kind;
        size_t row;  // SIZE_MAX: the end
        size_t to = 0;
    };
    constexpr size_t End = SIZE_MAX;
    const std::vector<Step> steps = {
        {"insert at the front", Step::Insert, 0},
        {"insert before the last row of the first block", Step::Insert, Block - 1},
        {"insert at the first row of the second block", Step::Insert, Block},
        {"insert after the first row of the second block", Step::Insert, Block + 1},
        {"insert at the end", Step::Insert, End},
        {"remove the first row", Step::Erase, 0},
        {"remove the last row of the first block", Step::Erase, Block - 1},
        {"remove the first row of the second block", Step::Erase, Block},
        {"remove the last row", Step::Erase, End},
        {"move the first row of the second block to the front", Step::Move, Block, 0},
        {"move the front row across two block edges", Step::Move, 0, 2 * Block + 1},
        {"move the last row to a block edge", Step::Move, End, Block},
    };
    fillOrdered(3 * Block + 7);
    expectSame("filled");
    for (const auto& step : steps) {
        const size_t last = reference.rows.size() - 1;
        const size_t row =
            step.row == End ? (step.kind == Step::Insert ? reference.rows.size() : last) : step.row;
        switch (step.kind) {
            case Step::Insert:
                insert(row, make(orderedPositionAt(row)));
                break;
            case Step::Erase:
                erase(row);
                break;
            case Step::Move:
                move(row, std::min(step.to, last));
                break;
        }
        expectSame(step.name);
    }
}

TEST_F(SoundRowListTest, BlocksSplitWhenFullAndJoinWhenNearlyEmpty) {
    fillOrdered(Block);
    // Many arrivals at one place split that block again and again.
    for (size_t count = 0; count < 2 * Block + 3; ++count)
        insert(Block / 2, make(orderedPositionAt(Block / 2)));
    expectSame("after the splits");
    // Removing a run across several block edges empties and joins blocks.
    for (size_t count = 0; count < 2 * Block; ++count) erase(Block / 3);
    expectSame("after the removals");
    while (!reference.rows.empty()) erase(reference.rows.size() / 2);
    expectSame("emptied");
    insert(0, make(5));
    expectSame("used again");
}

TEST_F(SoundRowListTest, RowsWithoutPositionOrOutOfOrderAreWalked) {
    fillOrdered(2 * Block + 3);
    struct Case {
        const char* name;
        size_t row;
        int64_t position;
    };
    const std::vector<Case> cases = {
        {"a row the collection does not list, at a block edge", Block, kit::NotFound},
        {"a row listed before its neighbour", Block - 1, 3 * static_cast<int64_t>(Block)},
        {"a row listed before everything, at the end", 2 * Block + 3, 0},
    };
    for (const auto& test : cases) {
        insert(test.row, make(test.position));
        expectSame(std::string(test.name) + ": inserted");
        EXPECT_FALSE(list.isOrdered());
        erase(test.row);
        expectSame(std::string(test.name) + ": removed");
        EXPECT_TRUE(list.isOrdered());
    }
}

// A row put between two rows that descend takes their descent away and brings its own two pairs: once
// the rows out of order go, the list is ordered again and searched by bisection. Inside a block and at
// each side of a block edge.
TEST_F(SoundRowListTest, ARowBetweenTwoThatDescendLeavesTheListOrderedOnceTheyGo) {
    fillOrdered(2 * Block);
    for (const size_t row : {size_t{5}, Block - 1, Block}) {
        SCOPED_TRACE(row);
        const auto high = static_cast<int64_t>(4 * Block);
        insert(row, make(high));          // descends to the row after it
        insert(row + 1, make(high - 1));  // between the two: both of its pairs descend
        expectSame("between a descending pair");
        EXPECT_FALSE(list.isOrdered());
        erase(row + 1);
        erase(row);
        expectSame("both gone");
        EXPECT_TRUE(list.isOrdered());
    }
}

TEST_F(SoundRowListTest, EraseObjectRemovesEveryRowOfThatObjectOnly) {
    fillOrdered(Block + 2);
    const Row twice = reference.rows[Block - 1];
    insert(Block + 1, twice);  // the same object a second time, across the block edge
    const Row sameID{soundWithID(*twice.sound->ID()), twice.position};
    insert(Block, sameID);  // another object with the same ID stays
    EXPECT_EQ(list.eraseObject(twice.sound), 2u);
    std::erase_if(reference.rows, [&](const Row& row) { return row.sound == twice.sound; });
    expectSame("after eraseObject");
    EXPECT_EQ(list.indexOfID(*sameID.sound->ID(), sameID.position), reference.indexOfID(*sameID.sound->ID()));
}

TEST_F(SoundRowListTest, NewPositionsReorderTheSearches) {
    fillOrdered(Block + 10);
    // The collection's ID list is reversed: every row takes its new position.
    const auto count = static_cast<int64_t>(reference.rows.size());
    list.setPositions([&](const std::shared_ptr<Sound>& sound) { return count - *sound->ID(); });
    for (auto& row : reference.rows) row.position = count - *row.sound->ID();
    expectSame("reversed");
    EXPECT_FALSE(list.isOrdered());
    list.setPositions([](const std::shared_ptr<Sound>& sound) { return int64_t{*sound->ID()}; });
    for (auto& row : reference.rows) row.position = *row.sound->ID();
    expectSame("back in order");
    EXPECT_TRUE(list.isOrdered());
}

TEST_F(SoundRowListTest, RandomChangesNearBlockEdgesMatchAPlainVector) {
    std::mt19937 random(20140214);
    fillOrdered(2 * Block);
    auto nearEdge = [&](size_t size) {
        const size_t edge = (random() % (size / Block + 1)) * Block;
        const auto offset = static_cast<int64_t>(random() % 5) - 2;
        return static_cast<size_t>(
            std::clamp<int64_t>(static_cast<int64_t>(edge) + offset, 0, static_cast<int64_t>(size)));
    };
    for (int step = 0; step < 600; ++step) {
        const size_t size = reference.rows.size();
        const unsigned choice = random() % 10;
        if (choice < 5 || size == 0) {
            const size_t row = nearEdge(size);
            // Mostly in order; now and then a row that breaks the order or has no position.
            const int64_t position = choice == 0 ? kit::NotFound : choice == 1 ? 7 : orderedPositionAt(row);
            insert(row, make(position));
        } else if (choice < 8) {
            erase(std::min(nearEdge(size), size - 1));
        } else {
            move(std::min(nearEdge(size), size - 1), std::min(nearEdge(size), size - 1));
        }
        if (step % 25 == 0) expectSame("step " + std::to_string(step));
    }
    expectSame("the end");
}

}  // namespace
