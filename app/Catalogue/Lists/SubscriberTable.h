// The list models subscribed to each sound ID, in the order they subscribed, in one flat open-addressing
// table: the look-up made for every stored sound reads one slot (or a few neighbouring ones), and the slot
// holds the first subscriber itself. Only the further subscribers of an ID (a sound that several open
// lists show) sit in a vector elsewhere. A node map of vectors would follow a bucket to a node and the node
// to its vector, three places far apart in a large catalogue. An ID stays in the table once subscribed,
// with no subscribers when all have gone. A plain value owned by the dispatcher and guarded by the
// catalogue lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/Catalogue/Lists/LargeTableAllocator.h"

namespace tunavo {

class CollectionFolder;

class SubscriberTable {
public:
    using Handle = std::weak_ptr<CollectionFolder>;

    // Subscribes the model to the ID; nothing when it already is (also by an expired handle of it).
    void add(int32_t id, const std::shared_ptr<CollectionFolder>& folder);
    // Takes the model's subscription to the ID away, the others keeping their order.
    void remove(int32_t id, const std::shared_ptr<CollectionFolder>& folder);
    // Calls visit(handle) for each subscriber of the ID, in subscription order.
    template <class Visit>
    void forEach(int32_t id, Visit visit) const {
        const Slot* slot = find(id);
        if (!slot) return;
        for (int32_t index = 0; index < slot->count; ++index) visit(slot->at(index));
    }
    size_t subscriberCount(int32_t id) const;

private:
    // 32 bytes: two to a cache line.
    struct Slot {
        int32_t id = 0;
        int32_t count = Unused;  // subscribers; Unused for a slot that holds no ID
        Handle first;
        std::unique_ptr<std::vector<Handle>> more;  // the subscribers after the first

        bool used() const { return count != Unused; }
        const Handle& at(int32_t index) const { return index == 0 ? first : (*more)[index - 1]; }
        Handle& at(int32_t index) { return index == 0 ? first : (*more)[index - 1]; }
    };
    static constexpr int32_t Unused = -1;

    // The slot that holds the ID, or the unused one where it would go.
    size_t probe(int32_t id) const;
    const Slot* find(int32_t id) const;
    Slot& findOrAdd(int32_t id);
    void grow();

    std::vector<Slot, LargeTableAllocator<Slot>> m_slots;
    size_t m_used = 0;
    size_t m_mask = 0;
};

}  // namespace tunavo
