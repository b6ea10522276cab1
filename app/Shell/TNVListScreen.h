// What the screen factory needs of a sound-list screen (the list, saved and favourites screens): the model
// it shows, and the screen as that model's delegate. Implemented by the listening screens; main thread.
#pragma once

#include <memory>

#include "app/Catalogue/Lists/CollectionFolderDelegate.h"
#include "kit/base/Weak.h"

namespace tunavo {

class CollectionFolder;

class TNVListScreen {
public:
    virtual ~TNVListScreen() = default;
    virtual void setCollectionFolder(std::shared_ptr<CollectionFolder> folder) = 0;
    // The screen as the delegate its model reports to.
    virtual kit::Weak<CollectionFolderDelegate> collectionFolderDelegate() = 0;
};

}  // namespace tunavo
