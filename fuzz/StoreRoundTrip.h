// The property the catalogue's targets share: a store, however it was filled (a feed, an archive, older
// list files), archives; the archive reads back as a store; and that store archives to the same bytes.
#pragma once

#include <memory>

#include "app/Catalogue/ListsBase.h"
#include "fuzz/FuzzSupport.h"

namespace tunavo::fuzz {

inline void requireStoreRoundTrip(const ListsBase& store) {
    auto archived = store.archivedData();
    require(archived.has_value(), "the store archives");
    auto again = ListsBase::fromArchivedData(*archived);
    require(again.has_value(), "the store's archive reads back");
    auto rearchived = (*again)->archivedData();
    require(rearchived.has_value(), "the store read back archives");
    require(*rearchived == *archived, "the store survives a round trip through its archive");
}

}  // namespace tunavo::fuzz
