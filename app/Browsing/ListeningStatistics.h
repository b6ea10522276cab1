// The statistics extensions of the listening screens: for each measured operation an "ext" hook that runs
// the operation's own body and then reports to the analytics front, and each class's
// prepareToGatherStatistics, which exchanges the operations with their hooks. Each class adds its own
// extension when it is defined; the analytics front installs the catalogue browser's, the list screen's and
// the favourites' (by class name), and never the saved screen's. Main thread.
#pragma once

#include "kit/runtime/Class.h"

namespace tunavo {

// Each adds the class's hooks and its prepareToGatherStatistics to the class's table.
void addCollectionBrowserStatistics(const kit::runtime::Class& cls);
void addSoundsListStatistics(const kit::runtime::Class& cls);
void addFavoritesStatistics(const kit::runtime::Class& cls);
void addSavedScreenStatistics(const kit::runtime::Class& cls);

}  // namespace tunavo
