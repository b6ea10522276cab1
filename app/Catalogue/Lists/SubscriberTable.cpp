/*
 * Finds an ID's slot by hashing and linear probing, and keeps its subscribers as weak handles, so
 * a subscription does not keep a model alive. Adding creates the slot when needed, while removing
 * and counting work on what is there. A slot stays used once taken, so a removal cannot break a
 * probe run that passes over it.
 */
#include "app/Catalogue/Lists/SubscriberTable.h"

#include <utility>

namespace tunavo {

namespace {

// Whether the handle refers to that very model (also once the handle has expired).
bool isHandleOf(const SubscriberTable::Handle& handle, const std::shared_ptr<CollectionFolder>& folder) {
    // Comparing owners needs no lock() on the handle, which would give null for an expired one.
    return !handle.owner_before(folder) && !folder.owner_before(handle);
}

}  // namespace

size_t SubscriberTable::probe(int32_t id) const {
    // The product scatters neighbouring IDs, and the shift brings high bits into the part the mask
    // keeps. The probing ends because growth leaves unused slots.
    const uint64_t hash = static_cast<uint64_t>(static_cast<uint32_t>(id)) * 0x9E3779B97F4A7C15ull;
    size_t at = static_cast<size_t>(hash ^ (hash >> 32)) & m_mask;
    while (m_slots[at].used() && m_slots[at].id != id) at = (at + 1) & m_mask;
    return at;
}

const SubscriberTable::Slot* SubscriberTable::find(int32_t id) const {
    if (m_slots.empty()) return nullptr;
    const Slot& slot = m_slots[probe(id)];
    return slot.used() ? &slot : nullptr;
}

void SubscriberTable::grow() {
    const size_t capacity = m_slots.empty() ? 16 : m_slots.size() * 2;
    auto previous = std::exchange(m_slots, decltype(m_slots)(capacity));
    // The mask must fit the new table before probe runs below; it needs a capacity that is a power
    // of two, here 16 doubled.
    m_mask = capacity - 1;
    for (Slot& slot : previous) {
        if (slot.used()) m_slots[probe(slot.id)] = std::move(slot);
    }
}

SubscriberTable::Slot& SubscriberTable::findOrAdd(int32_t id) {
    // At most half full, so that probe runs stay short.
    if ((m_used + 1) * 2 > m_slots.size()) grow();
    // Growing moves the slots, so the reference is taken after it.
    Slot& slot = m_slots[probe(id)];
    if (!slot.used()) {
        slot.id = id;
        slot.count = 0;
        ++m_used;
    }
    return slot;
}

void SubscriberTable::add(int32_t id, const std::shared_ptr<CollectionFolder>& folder) {
    Slot& slot = findOrAdd(id);
    for (int32_t index = 0; index < slot.count; ++index) {
        if (isHandleOf(slot.at(index), folder)) return;
    }
    if (slot.count == 0) {
        slot.first = folder;
    } else {
        if (!slot.more) slot.more = std::make_unique<std::vector<Handle>>();
        slot.more->push_back(folder);
    }
    ++slot.count;
}

void SubscriberTable::remove(int32_t id, const std::shared_ptr<CollectionFolder>& folder) {
    if (m_slots.empty()) return;
    Slot& slot = m_slots[probe(id)];
    if (!slot.used()) return;
    for (int32_t index = 0; index < slot.count; ++index) {
        if (!isHandleOf(slot.at(index), folder)) continue;
        // Shifting keeps the order: when A leaves A, B, C, first becomes B and the vector is left
        // with C.
        for (int32_t later = index + 1; later < slot.count; ++later)
            slot.at(later - 1) = std::move(slot.at(later));
        if (slot.count > 1) {
            slot.more->pop_back();
        } else {
            slot.first.reset();
        }
        --slot.count;
        return;
    }
}

size_t SubscriberTable::subscriberCount(int32_t id) const {
    const Slot* slot = find(id);
    return slot ? static_cast<size_t>(slot->count) : 0;
}

}  // namespace tunavo
