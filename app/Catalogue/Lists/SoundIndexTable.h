// The catalogue position of each sound ID of a collection's ID list (the index of its first occurrence),
// in one flat open-addressing table: a look-up reads one slot, or a few neighbouring ones, where a node
// map would follow a bucket to a node elsewhere in memory. Beside each position the slot keeps a count
// for its owner (a list model's rows with the ID), so that an arrival finds both in the one slot. A plain
// value owned by a list model and guarded by the catalogue lock.
#pragma once

#include <cstdint>
#include <vector>

#include "app/Catalogue/Collection.h"
#include "app/Catalogue/Lists/LargeTableAllocator.h"
#include "kit/base/Error.h"

namespace tunavo {

class SoundIndexTable {
public:
    // Takes the positions of the list's IDs (none for an absent list); every count is zero.
    void assign(const SoundIDList* ids) {
        m_slots.clear();
        m_mask = 0;
        if (!ids || ids->empty()) return;
        size_t capacity = 16;
        while (capacity < ids->size() * 2) capacity *= 2;  // at most half full: short probe runs
        m_slots.assign(capacity, Slot{});
        m_mask = capacity - 1;
        for (size_t index = 0; index < ids->size(); ++index) {
            Slot& slot = m_slots[probe((*ids)[index])];
            if (slot.position == Empty) slot = {(*ids)[index], 0, static_cast<int64_t>(index)};
        }
    }

    // The position of the ID, kit::NotFound when the list does not hold it.
    int64_t find(int32_t id) const {
        if (m_slots.empty()) return kit::NotFound;
        const Slot& slot = m_slots[probe(id)];
        return slot.position == Empty ? kit::NotFound : slot.position;
    }

    // The count beside the ID; Unlisted when the list does not hold the ID.
    int32_t count(int32_t id) const {
        if (m_slots.empty()) return Unlisted;
        const Slot& slot = m_slots[probe(id)];
        return slot.position == Empty ? Unlisted : slot.count;
    }
    // Adds `delta` to the count beside the ID; false, changing nothing, when the list does not hold it.
    bool addToCount(int32_t id, int32_t delta) {
        if (m_slots.empty()) return false;
        Slot& slot = m_slots[probe(id)];
        if (slot.position == Empty) return false;
        slot.count += delta;
        return true;
    }
    void clearCounts() {
        for (Slot& slot : m_slots) slot.count = 0;
    }
    static constexpr int32_t Unlisted = -1;

private:
    static constexpr int64_t Empty = -1;
    struct Slot {
        int32_t id = 0;
        int32_t count = 0;  // in the padding a 64-bit position leaves after the ID
        int64_t position = Empty;
    };

    // The slot that holds the ID, or the empty slot where it would go.
    size_t probe(int32_t id) const {
        uint64_t hash = static_cast<uint64_t>(static_cast<uint32_t>(id)) * 0x9E3779B97F4A7C15ull;
        size_t at = static_cast<size_t>(hash ^ (hash >> 32)) & m_mask;
        while (m_slots[at].position != Empty && m_slots[at].id != id) at = (at + 1) & m_mask;
        return at;
    }

    std::vector<Slot, LargeTableAllocator<Slot>> m_slots;
    size_t m_mask = 0;
};

}  // namespace tunavo
