// The rows of a list model (one section), kept in blocks of at most MaxBlockRows so that an arrival in the
// middle of a long list moves a hundred or so rows, not all of them. Each row carries its sound's catalogue
// position (the index of its ID in the collection's ID list, kit::NotFound when it has none) beside it, so
// finding where a sound belongs is a bisection over plain integers. A plain value owned by its model and
// guarded by the model's lock; it never calls out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/Catalogue/Sound.h"
#include "kit/base/Error.h"

namespace tunavo {

class SoundRowList {
public:
    // Small enough that an arrival in a long list moves little memory (a block's rows are touched by each
    // insertion into it; in a list of tens of thousands they are rarely still in the processor's caches).
    static constexpr size_t MaxBlockRows = 128;

    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    const std::shared_ptr<Sound>& operator[](size_t row) const;
    int64_t positionAt(size_t row) const;
    const std::shared_ptr<Sound>& front() const { return (*this)[0]; }
    std::vector<std::shared_ptr<Sound>> sounds() const;

    void clear();
    void append(std::shared_ptr<Sound> sound, int64_t position);
    // Puts the sound before the row now at `row` (at the end when row == size()).
    void insert(size_t row, std::shared_ptr<Sound> sound, int64_t position);
    void erase(size_t row);
    // Removes every row holding that very object; returns how many went.
    size_t eraseObject(const std::shared_ptr<Sound>& sound);
    // Puts another object in a row; its position stays.
    void replace(size_t row, std::shared_ptr<Sound> sound);

    // Whether the positions never decrease down the list and every row has one: then the searches below
    // bisect; otherwise they walk the rows.
    bool isOrdered() const { return m_unplaced == 0 && m_descents == 0; }
    // The first row whose position is not kit::NotFound and is greater than `position`; size() when none.
    size_t rowAfter(int64_t position) const;
    // The first row holding that very object, or with that ID; kit::NotFound when none. `position` is the
    // position such a row carries (that of the ID), which lets an ordered list bisect.
    int64_t indexOfObject(const std::shared_ptr<Sound>& sound, int64_t position) const;
    int64_t indexOfID(int32_t id, int64_t position) const;

    // Takes every row's position again (after the collection's ID list changed).
    template <class PositionOf>
    void setPositions(PositionOf positionOf) {
        m_unplaced = 0;
        m_descents = 0;
        int64_t previous = 0;
        bool first = true;
        for (size_t index = 0; index < m_blocks.size(); ++index) {
            Block& block = m_blocks[index];
            for (size_t i = 0; i < block.sounds.size(); ++i) {
                const int64_t position = positionOf(block.sounds[i]);
                block.positions[i] = position;
                if (position == kit::NotFound) ++m_unplaced;
                if (!first && previous > position) ++m_descents;
                previous = position;
                first = false;
            }
            m_lasts[index] = block.positions.back();
        }
    }

    // The generation of the position table the rows' positions were taken from (the model's business).
    uint64_t positionsGeneration() const { return m_positionsGeneration; }
    void setPositionsGeneration(uint64_t generation) { m_positionsGeneration = generation; }

private:
    struct Block {
        std::vector<int64_t> positions;
        std::vector<std::shared_ptr<Sound>> sounds;
    };
    struct Place {
        size_t block;
        size_t offset;
    };

    // The block and offset of a row; for row == size() the end of the last block.
    Place locate(size_t row) const;
    // The index of the first row whose position is at least (or, strictly, above) `position`; ordered
    // lists only.
    size_t firstRowFrom(int64_t position, bool strictlyAbove) const;
    void renumberFrom(size_t block);
    // Whether the pair of rows (row, row + 1) is out of order; false when either does not exist.
    bool descentAt(size_t row) const;
    void eraseFromBlock(Place place);
    // Joins a block that has become small with a neighbour when the two fit in one; returns the first
    // block whose start may have changed.
    size_t joinSmallBlock(size_t small);

    std::vector<Block> m_blocks;
    std::vector<size_t> m_starts;  // the first row of each block
    std::vector<int64_t> m_lasts;  // the position of each block's last row, for bisecting over blocks
    size_t m_size = 0;
    size_t m_unplaced = 0;  // rows with no position
    size_t m_descents = 0;  // neighbouring rows whose positions decrease
    uint64_t m_positionsGeneration = 0;
};

}  // namespace tunavo
