// The factory's statistics hooks: once prepareToGatherStatistics has exchanged them with eight builders,
// each of those builders first logs its Home-screen button-tap event to the analytics front and then
// builds through its former implementation. Installed once, by the analytics front; main thread.
#pragma once

#include "app/Shell/TNVControllersCreator.h"

namespace tunavo {

// Adds the hooks and prepareToGatherStatistics to the factory class (from its method registrar).
void registerControllersCreatorStatistics(const kit::runtime::Class& cls);

using ExtSavedCollectionController = CreatorOp<"extSavedCollectionController", ScreenPtr>;
using ExtFavoritesCollectionController = CreatorOp<"extFavoritesCollectionController", ScreenPtr>;
using ExtRingtonesCollectionController = CreatorOp<"extRingtonesCollectionController", ScreenPtr>;
using ExtPopularCollectionController = CreatorOp<"extPopularCollectionController", ScreenPtr>;
using ExtNewCollectionController = CreatorOp<"extNewCollectionController", ScreenPtr>;
using ExtSoundThemeMakerViewControllers = CreatorOp<"extSoundThemeMakerViewControllers", ScreenList>;
using ExtThemeMakerControllerWithFolder =
    CreatorOp<"extThemeMakerControllerWithFolder:", ScreenPtr, ThemeFolderArg>;
using ExtSoundsListControllerWithCollection =
    CreatorOp<"extSoundsListControllerWithCollection:", ScreenPtr, CollectionArg>;

}  // namespace tunavo
