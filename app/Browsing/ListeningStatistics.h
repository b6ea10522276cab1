// The statistics extensions of the listening screens: for each measured operation an "ext" hook that runs
// the operation's own body and then reports to the analytics front, and each class's
// prepareToGatherStatistics, which exchanges the operations with their hooks. The catalogue browser's,
// the list screen's and the favourites' are added to their classes by registerBrowsingStatistics (see
// BrowsingScreens.h) and installed by the analytics front; the saved screen's extension is added with its
// class and never installed. Main thread.
#pragma once

#include "kit/runtime/Class.h"

namespace tunavo {

// Each adds the class's hooks and its prepareToGatherStatistics to the class's table.
void addCollectionBrowserStatistics(const kit::runtime::Class& cls);
void addSoundsListStatistics(const kit::runtime::Class& cls);
void addFavoritesStatistics(const kit::runtime::Class& cls);
void addSavedScreenStatistics(const kit::runtime::Class& cls);

}  // namespace tunavo
