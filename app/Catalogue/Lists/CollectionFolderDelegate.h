// The sound-list screen's side of a collection list model. The model holds its delegate weakly and calls
// it on the threads its kind documents; optional callbacks have empty bodies, so a screen overrides only
// what it shows.
#pragma once

#include <cstdint>
#include <vector>

#include "app/Catalogue/Lists/IndexPath.h"

namespace tunavo {

class CollectionFolderDelegate {
public:
    virtual ~CollectionFolderDelegate() = default;

    virtual void reloadData() = 0;
    virtual int64_t numberOfSections() = 0;
    virtual void insertRows(const std::vector<IndexPath>& paths) = 0;
    // A sound is in the list at this position now.
    virtual void insertRow(int64_t row, int64_t section) = 0;
    virtual void insertSection(int64_t section) = 0;
    // The sound at this position changed; its row is to be drawn again.
    virtual void updateItemInSection(int64_t section, int64_t row) = 0;

    // A sound has left the list at this position.
    virtual void deleteSoundInSection(int64_t /*section*/, int64_t /*row*/) {}
    // The section has gone with its last sound.
    virtual void deleteSection(int64_t /*section*/) {}
    // The section's heading changed (the list went from empty to one sound, or back).
    virtual void updateSection(int64_t /*section*/) {}
};

}  // namespace tunavo
