/*
 * Keeps a long list of sounds in blocks and turns a row number into a block and an offset by
 * bisecting the blocks' first rows. m_blocks, m_starts and m_lasts run in parallel, one entry per
 * block, so whatever adds, drops, splits or joins blocks has to bring all of them into line.
 * m_unplaced and m_descents count what puts the list out of order, and a change adjusts them by
 * the neighbouring pairs it touches instead of scanning the list. Searches bisect by position
 * while both counts are zero and walk the rows otherwise.
 */
#include "app/Catalogue/Lists/SoundRowList.h"

#include <algorithm>
#include <iterator>

namespace tunavo {

namespace {

// A block that shrinks below this joins a neighbour when both fit in one block, so that many removals do
// not leave a long run of nearly empty blocks.
constexpr size_t MergeBelowRows = SoundRowList::MaxBlockRows / 4;

}  // namespace

// ---- reading

SoundRowList::Place SoundRowList::locate(size_t row) const {
    if (m_blocks.empty()) return {0, 0};
    if (row >= m_size) return {m_blocks.size() - 1, m_blocks.back().sounds.size()};
    // The row belongs to the last block whose start is not above it. With starts 0, 128 and 200,
    // row 130 stops at 200, index 2, and so lies in block 1 at offset 2. The first start is 0, so
    // there is a block to step back to.
    auto after = std::upper_bound(m_starts.begin(), m_starts.end(), row);
    const auto block = static_cast<size_t>(std::distance(m_starts.begin(), after)) - 1;
    return {block, row - m_starts[block]};
}

// The row must be below size(), as the end place from locate holds no sound. The reference points
// into the block's vector, so a later change to the list can leave it dangling.
const std::shared_ptr<Sound>& SoundRowList::operator[](size_t row) const {
    const Place place = locate(row);
    return m_blocks[place.block].sounds[place.offset];
}

int64_t SoundRowList::positionAt(size_t row) const {
    const Place place = locate(row);
    return m_blocks[place.block].positions[place.offset];
}

std::vector<std::shared_ptr<Sound>> SoundRowList::sounds() const {
    std::vector<std::shared_ptr<Sound>> all;
    all.reserve(m_size);
    for (const auto& block : m_blocks) all.insert(all.end(), block.sounds.begin(), block.sounds.end());
    return all;
}

bool SoundRowList::descentAt(size_t row) const {
    if (row + 1 >= m_size) return false;
    return positionAt(row) > positionAt(row + 1);
}

// ---- searching

size_t SoundRowList::firstRowFrom(int64_t position, bool strictlyAbove) const {
    // The block ends alone tell which block holds the row. With last positions 10, 20 and 30,
    // position 20 picks block 1, or block 2 when the row must be strictly above.
    auto reaches = [&](int64_t listed) { return strictlyAbove ? listed > position : listed >= position; };
    // Blocks are never empty, and in an ordered list their last rows ascend.
    auto last =
        std::partition_point(m_lasts.begin(), m_lasts.end(), [&](int64_t each) { return !reaches(each); });
    if (last == m_lasts.end()) return m_size;
    const auto index = static_cast<size_t>(std::distance(m_lasts.begin(), last));
    const auto& positions = m_blocks[index].positions;
    // The bound must match the test used on the block ends, otherwise the row found could lie past
    // the end of the chosen block.
    auto row = strictlyAbove ? std::upper_bound(positions.begin(), positions.end(), position)
                             : std::lower_bound(positions.begin(), positions.end(), position);
    return m_starts[index] + static_cast<size_t>(std::distance(positions.begin(), row));
}

size_t SoundRowList::rowAfter(int64_t position) const {
    // The row found lies behind those with an equal position, so inserting there keeps equal ones
    // in order of arrival.
    if (isOrdered()) return firstRowFrom(position, true);
    size_t row = 0;
    for (const auto& block : m_blocks) {
        for (int64_t listed : block.positions) {
            if (listed != kit::NotFound && listed > position) return row;
            ++row;
        }
    }
    return m_size;
}

namespace {

// The first row from which `matches` holds, walking only the rows that carry `position` when the list is
// ordered, every row otherwise.
template <class Blocks, class Matches>
int64_t findRow(const Blocks& blocks, const std::vector<size_t>& starts, size_t firstCandidate, bool ordered,
                int64_t position, Matches matches) {
    if (!ordered) firstCandidate = 0;
    // The list must not be empty here, since stepping back from the first start would wrap around;
    // the callers check the size first.
    auto block = std::upper_bound(starts.begin(), starts.end(), firstCandidate);
    for (auto index = static_cast<size_t>(std::distance(starts.begin(), block)) - 1; index < blocks.size();
         ++index) {
        const auto& each = blocks[index];
        // The offset counts from the candidate in its own block and from 0 in the blocks after it.
        for (size_t offset = firstCandidate > starts[index] ? firstCandidate - starts[index] : 0;
             offset < each.sounds.size(); ++offset) {
            // Equal positions stand together in an ordered list, so the first different one ends
            // the search, even across a block border.
            if (ordered && each.positions[offset] != position) return kit::NotFound;
            if (matches(each.sounds[offset])) return static_cast<int64_t>(starts[index] + offset);
        }
    }
    return kit::NotFound;
}

}  // namespace

int64_t SoundRowList::indexOfObject(const std::shared_ptr<Sound>& sound, int64_t position) const {
    if (m_size == 0) return kit::NotFound;
    const bool ordered = isOrdered();
    // Each row of an ordered list has a position, so a sound without one cannot be in it.
    if (ordered && position == kit::NotFound) return kit::NotFound;
    const size_t from = ordered ? firstRowFrom(position, false) : 0;
    if (from >= m_size) return kit::NotFound;
    return findRow(m_blocks, m_starts, from, ordered, position,
                   [&](const std::shared_ptr<Sound>& listed) { return listed == sound; });
}

int64_t SoundRowList::indexOfID(int32_t id, int64_t position) const {
    if (m_size == 0) return kit::NotFound;
    const bool ordered = isOrdered();
    if (ordered && position == kit::NotFound) return kit::NotFound;
    const size_t from = ordered ? firstRowFrom(position, false) : 0;
    if (from >= m_size) return kit::NotFound;
    // Rows are compared by ID, so another object with the same ID is found too. No row may hold a
    // null pointer.
    return findRow(m_blocks, m_starts, from, ordered, position,
                   [&](const std::shared_ptr<Sound>& listed) { return listed->ID() == id; });
}

// ---- changing

void SoundRowList::clear() {
    m_blocks.clear();
    m_starts.clear();
    m_lasts.clear();
    m_size = 0;
    m_unplaced = 0;
    m_descents = 0;
}

void SoundRowList::renumberFrom(size_t block) {
    // Resizing first lets the starts follow a split or a removal; those before the given block
    // must already be right. With block sizes 64, 65 and 10 and block 1 given, the starts become
    // 0, 64 and 129.
    m_starts.resize(m_blocks.size());
    size_t start = block == 0 ? 0 : m_starts[block - 1] + m_blocks[block - 1].sounds.size();
    for (size_t index = block; index < m_blocks.size(); ++index) {
        m_starts[index] = start;
        start += m_blocks[index].sounds.size();
    }
}

void SoundRowList::append(std::shared_ptr<Sound> sound, int64_t position) {
    if (m_blocks.empty() || m_blocks.back().sounds.size() >= MaxBlockRows) {
        m_blocks.emplace_back();
        m_starts.push_back(m_size);
        m_lasts.push_back(position);
    }
    // m_size does not count the new row yet, so this reads the old last row. That holds even when
    // an empty block was just added, because it starts at m_size, beyond the row asked for.
    if (m_size > 0 && positionAt(m_size - 1) > position) ++m_descents;
    if (position == kit::NotFound) ++m_unplaced;
    Block& block = m_blocks.back();
    block.positions.push_back(position);
    block.sounds.push_back(std::move(sound));
    m_lasts.back() = position;
    ++m_size;
}

void SoundRowList::insert(size_t row, std::shared_ptr<Sound> sound, int64_t position) {
    if (row >= m_size) return append(std::move(sound), position);
    const Place place = locate(row);
    Block& block = m_blocks[place.block];
    const auto offset = static_cast<std::ptrdiff_t>(place.offset);
    // The pair of neighbours the new row goes between gives way to two pairs with it, each of which may
    // descend. The neighbours are read from the place found once, not looked up again row by row.
    const int64_t next = block.positions[place.offset];
    if (row > 0) {
        const int64_t previous =
            place.offset > 0 ? block.positions[place.offset - 1] : m_blocks[place.block - 1].positions.back();
        // Between 5 and 4, a new 6 takes away the descent from 5 to 4 and adds the one from 6 to
        // 4, so the count ends where it was.
        if (previous > next) --m_descents;
        if (previous > position) ++m_descents;
    }
    if (position > next) ++m_descents;
    block.positions.insert(block.positions.begin() + offset, position);
    block.sounds.insert(block.sounds.begin() + offset, std::move(sound));
    // The new row goes before an existing one, so without a split the block's last position, and
    // its entry in m_lasts, do not change.
    const bool splits = block.sounds.size() > MaxBlockRows;
    if (splits) {
        // A block of 129 rows keeps 64 and hands 65 to a new block after it, leaving both room for
        // further arrivals.
        const auto half = static_cast<std::ptrdiff_t>(block.sounds.size() / 2);
        Block upper;
        upper.positions.assign(block.positions.begin() + half, block.positions.end());
        upper.sounds.assign(std::make_move_iterator(block.sounds.begin() + half),
                            std::make_move_iterator(block.sounds.end()));
        block.positions.erase(block.positions.begin() + half, block.positions.end());
        block.sounds.erase(block.sounds.begin() + half, block.sounds.end());
        m_lasts.insert(m_lasts.begin() + static_cast<std::ptrdiff_t>(place.block) + 1,
                       upper.positions.back());
        m_lasts[place.block] = block.positions.back();
        // This may move the blocks in memory, so the block reference must not be used from here
        // on.
        m_blocks.insert(m_blocks.begin() + static_cast<std::ptrdiff_t>(place.block) + 1, std::move(upper));
    }
    ++m_size;
    if (splits) {
        renumberFrom(place.block);
    } else {
        // Every later block starts one row further down: one pass over the compact starts, not over the
        // blocks.
        for (size_t index = place.block + 1; index < m_starts.size(); ++index) ++m_starts[index];
    }
    if (position == kit::NotFound) ++m_unplaced;
}

// Leaves m_unplaced and m_descents to the caller, which has to read the neighbours before the row
// goes.
void SoundRowList::eraseFromBlock(Place place) {
    Block& block = m_blocks[place.block];
    const auto offset = static_cast<std::ptrdiff_t>(place.offset);
    block.positions.erase(block.positions.begin() + offset);
    block.sounds.erase(block.sounds.begin() + offset);
    --m_size;
    size_t renumberAt = place.block;
    if (block.sounds.empty()) {
        m_blocks.erase(m_blocks.begin() + static_cast<std::ptrdiff_t>(place.block));
        m_lasts.erase(m_lasts.begin() + static_cast<std::ptrdiff_t>(place.block));
    } else {
        m_lasts[place.block] = block.positions.back();
        if (block.sounds.size() < MergeBelowRows) renumberAt = joinSmallBlock(place.block);
    }
    if (m_blocks.empty()) {
        m_starts.clear();
    } else {
        // When the last block went, its index equals the new block count, so it is held to the
        // block that is now last.
        renumberFrom(std::min(renumberAt, m_blocks.size() - 1));
    }
}

size_t SoundRowList::joinSmallBlock(size_t small) {
    // Into the block before it when both fit in one, otherwise the block after it joins this one.
    size_t into = small;
    size_t from = small + 1;
    // With blocks of 110, 31 and 90 rows, the first two would make 141, over the limit of 128, so
    // the third joins the second, giving 121.
    if (small > 0 && m_blocks[small - 1].sounds.size() + m_blocks[small].sounds.size() <= MaxBlockRows) {
        into = small - 1;
        from = small;
    }
    if (from >= m_blocks.size() || m_blocks[into].sounds.size() + m_blocks[from].sounds.size() > MaxBlockRows)
        return small;
    Block& target = m_blocks[into];
    Block& source = m_blocks[from];
    target.positions.insert(target.positions.end(), source.positions.begin(), source.positions.end());
    target.sounds.insert(target.sounds.end(), std::make_move_iterator(source.sounds.begin()),
                         std::make_move_iterator(source.sounds.end()));
    m_lasts[into] = target.positions.back();
    // The rows have to be moved out before this. m_starts is out of step until the caller
    // renumbers from the block returned.
    m_blocks.erase(m_blocks.begin() + static_cast<std::ptrdiff_t>(from));
    m_lasts.erase(m_lasts.begin() + static_cast<std::ptrdiff_t>(from));
    return into;
}

void SoundRowList::erase(size_t row) {
    if (row >= m_size) return;
    // The pairs on both sides of the row leave the count before it goes, and the pair that closes
    // up is counted afterwards. Positions 3, 9, 5 hold one descent; without the 9 there is none
    // and the list is ordered again.
    if (row > 0 && descentAt(row - 1)) --m_descents;
    if (descentAt(row)) --m_descents;
    if (positionAt(row) == kit::NotFound) --m_unplaced;
    eraseFromBlock(locate(row));
    if (row > 0 && descentAt(row - 1)) ++m_descents;
}

size_t SoundRowList::eraseObject(const std::shared_ptr<Sound>& sound) {
    std::vector<size_t> rows;
    size_t row = 0;
    for (const auto& block : m_blocks) {
        for (const auto& listed : block.sounds) {
            if (listed == sound) rows.push_back(row);
            ++row;
        }
    }
    // Erasing from the bottom up keeps the smaller row numbers still to come valid.
    for (auto each = rows.rbegin(); each != rows.rend(); ++each) erase(*each);
    return rows.size();
}

void SoundRowList::replace(size_t row, std::shared_ptr<Sound> sound) {
    // The position is kept, so the counters, starts and lasts need no change. The row must exist.
    const Place place = locate(row);
    m_blocks[place.block].sounds[place.offset] = std::move(sound);
}

}  // namespace tunavo
