/*
 * Items sit in a vector under one mutex, and each change is journaled while that mutex is held, so
 * the journal shows the changes in the order they took effect. The lock order is thus index first,
 * journal second. Completions are posted only after the index's lock is released. Reads go through
 * items(), which hides expired items without erasing them.
 */
#include "kit/services/SearchableIndex.h"

#include <algorithm>
#include <utility>

#include "kit/foundation/loop/Queues.h"
#include "kit/services/Journal.h"

namespace kit::services {

namespace {

// Absent optional values are written as Null rather than left out, so each indexed item is
// journaled with the same eight fields.
Fields itemFields(const SearchableItem& item) {
    const auto& attributes = item.attributeSet;
    return {{"identifier", item.uniqueIdentifier},
            {"domain", item.domainIdentifier},
            {"contentType", attributes.contentType},
            {"title", optionalText(attributes.title)},
            {"contentDescription", optionalText(attributes.contentDescription)},
            {"keywords", textArray(attributes.keywords)},
            {"relatedIdentifier", optionalText(attributes.relatedUniqueIdentifier)},
            {"expirationDate", item.expirationDate ? kit::Value(*item.expirationDate) : kit::Value()}};
}

// The expiry instant itself already counts as expired: an item expiring at 100 is gone when the
// clock reads 100. An item without a date does not expire.
bool expired(const SearchableItem& item, const kit::Date& now) {
    return item.expirationDate && *item.expirationDate <= now;
}

}  // namespace

SearchableIndex& SearchableIndex::defaultSearchableIndex() {
    static SearchableIndex index;
    return index;
}

void SearchableIndex::complete(Completion completion, std::optional<kit::Error> error) {
    // An empty function would throw when called on the queue, so nothing is posted for it.
    if (!completion) return;
    kit::GlobalQueue::async(kit::QueuePriority::Default, [completion = std::move(completion),
                                                          error = std::move(error)] { completion(error); });
}

void SearchableIndex::indexSearchableItems(std::vector<SearchableItem> items, Completion completion) {
    std::optional<kit::Error> error;
    {
        std::lock_guard lock(m_mutex);
        // Read once under the lock, so a batch is added whole or refused whole even if
        // setIndexingError is called meanwhile.
        error = m_indexingError;
        for (auto& item : items) {
            // The fields are copied out before the item is moved into m_items below.
            auto fields = itemFields(item);
            if (error) fields.emplace_back("error", error->description);
            Journal::shared().record(SearchIndexService, "index", std::move(fields));
            // A refused item is still journaled, with its error. An empty batch journals nothing,
            // but its completion is still posted.
            if (error) continue;
            // Erasing and then appending moves a re-indexed item to the end: with A and B held,
            // indexing A again leaves B, A. Within one batch the last item of an identifier wins.
            std::erase_if(m_items, [&](const SearchableItem& held) {
                return held.uniqueIdentifier == item.uniqueIdentifier;
            });
            m_items.push_back(std::move(item));
        }
    }
    complete(std::move(completion), std::move(error));
}

void SearchableIndex::deleteSearchableItemsWithDomainIdentifiers(std::vector<std::string> domains,
                                                                 Completion completion) {
    {
        std::lock_guard lock(m_mutex);
        // One entry for the call, whatever the number of domains or matches; an empty list removes
        // nothing.
        Journal::shared().record(SearchIndexService, "deleteDomains", {{"domains", textArray(domains)}});
        std::erase_if(m_items, [&](const SearchableItem& held) {
            return std::ranges::find(domains, held.domainIdentifier) != domains.end();
        });
    }
    complete(std::move(completion), std::nullopt);
}

void SearchableIndex::deleteAllSearchableItems(Completion completion) {
    {
        std::lock_guard lock(m_mutex);
        Journal::shared().record(SearchIndexService, "deleteAll");
        m_items.clear();
    }
    complete(std::move(completion), std::nullopt);
}

std::vector<SearchableItem> SearchableIndex::items() const {
    // One reading of the clock serves the whole pass, so all items are judged against the same
    // instant.
    const auto now = kit::Date::now();
    std::lock_guard lock(m_mutex);
    std::vector<SearchableItem> live;
    for (const auto& item : m_items)
        if (!expired(item, now)) live.push_back(item);
    return live;
}

// Searches the live copy, so an expired item is reported as absent even though m_items still holds
// it.
std::optional<SearchableItem> SearchableIndex::itemWithIdentifier(const std::string& identifier) const {
    for (auto& item : items())
        if (item.uniqueIdentifier == identifier) return item;
    return std::nullopt;
}

void SearchableIndex::setIndexingError(std::optional<kit::Error> error) {
    std::lock_guard lock(m_mutex);
    m_indexingError = std::move(error);
}

// Also lifts the indexing error, so later indexing calls succeed again. It journals nothing.
void SearchableIndex::reset() {
    std::lock_guard lock(m_mutex);
    m_items.clear();
    m_indexingError.reset();
}

}  // namespace kit::services
