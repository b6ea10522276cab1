// The system search index stand-in: the application hands it searchable items (an identifier, a domain, an
// attribute set and an expiry) and deletes them by domain or all at once. It keeps what it holds, answers
// each call's completion on a global queue, and records every call in the journal under "searchIndex".
// One default index for the process; any thread.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kit/base/Error.h"
#include "kit/foundation/data/Date.h"

namespace kit::services {

inline constexpr const char* SearchIndexService = "searchIndex";
// The uniform type identifier of images, the content type of picture-like items.
inline constexpr const char* ContentTypeImage = "public.image";

struct SearchableItemAttributeSet {
    std::string contentType;
    std::optional<std::string> title;
    std::optional<std::string> contentDescription;
    std::vector<std::string> keywords;
    std::optional<std::string> relatedUniqueIdentifier;
};

struct SearchableItem {
    std::string uniqueIdentifier;
    std::string domainIdentifier;
    SearchableItemAttributeSet attributeSet;
    std::optional<kit::Date> expirationDate;  // none: kept until deleted
};

class SearchableIndex {
public:
    // Called on a global queue, with the failure when there is one.
    using Completion = std::function<void(std::optional<kit::Error>)>;

    static SearchableIndex& defaultSearchableIndex();

    // Adds the items, replacing held items of the same identifier.
    void indexSearchableItems(std::vector<SearchableItem> items, Completion completion = {});
    void deleteSearchableItemsWithDomainIdentifiers(std::vector<std::string> domains,
                                                    Completion completion = {});
    void deleteAllSearchableItems(Completion completion = {});

    // Tests and the simulated device: the items held and not expired at the clock's present time, in the
    // order they were indexed.
    std::vector<SearchableItem> items() const;
    std::optional<SearchableItem> itemWithIdentifier(const std::string& identifier) const;
    // Tests: the next indexing calls fail with this error (none: they succeed again); nothing is added
    // while it is set.
    void setIndexingError(std::optional<kit::Error> error);
    void reset();

private:
    static void complete(Completion completion, std::optional<kit::Error> error);

    mutable std::mutex m_mutex;
    std::vector<SearchableItem> m_items;
    std::optional<kit::Error> m_indexingError;
};

}  // namespace kit::services
