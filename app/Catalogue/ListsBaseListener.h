// The store's change notices, sent synchronously on the thread of the store operation that caused them,
// in the order the operation makes them, and always after the store has released the catalogue lock.
// The folder dispatcher is the one listener; the store holds it weakly.
#pragma once

#include <memory>

namespace tunavo {

class Collection;
class Sound;
class Theme;
class TreeEntry;

class ListsBaseListener {
public:
    virtual ~ListsBaseListener() = default;
    // A collection stored and routed, or a theme appended to "UserThemes".
    virtual void collectionLoaded(const std::shared_ptr<TreeEntry>& entry) = 0;
    // A sound stored, or its ID inserted into a toggled collection.
    virtual void soundLoaded(const std::shared_ptr<Sound>& sound) = 0;
    // A stored sound deleted, or its ID removed from a toggled collection.
    virtual void soundDeleted(const std::shared_ptr<Sound>& sound) = 0;
    virtual void themeDeleted(const std::shared_ptr<Theme>& theme) = 0;
    // A toggle changed the collection's ID list; sent before soundLoaded or soundDeleted.
    virtual void updateObserverIndexesForCollection(const std::shared_ptr<Collection>& collection,
                                                    const std::shared_ptr<Sound>& sound) = 0;
};

}  // namespace tunavo
