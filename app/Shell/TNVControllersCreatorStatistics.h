// The factory's statistics hooks: once prepareToGatherStatistics has exchanged them with eight builders,
// each of those builders first logs its Home-screen button-tap event to the analytics front and then
// builds through its former implementation. Installed once, by the analytics front; main thread.
#pragma once

#include "app/Shell/TNVControllersCreator.h"

namespace tunavo {

// Adds the hooks and prepareToGatherStatistics to the factory class (from its method registrar).
void registerControllersCreatorStatistics(const kit::runtime::Class& cls);

struct ExtSavedCollectionController : CreatorOperation<ScreenPtr> {
    static constexpr std::string_view selector = "extSavedCollectionController";
};
struct ExtFavoritesCollectionController : CreatorOperation<ScreenPtr> {
    static constexpr std::string_view selector = "extFavoritesCollectionController";
};
struct ExtRingtonesCollectionController : CreatorOperation<ScreenPtr> {
    static constexpr std::string_view selector = "extRingtonesCollectionController";
};
struct ExtPopularCollectionController : CreatorOperation<ScreenPtr> {
    static constexpr std::string_view selector = "extPopularCollectionController";
};
struct ExtNewCollectionController : CreatorOperation<ScreenPtr> {
    static constexpr std::string_view selector = "extNewCollectionController";
};
struct ExtSoundThemeMakerViewControllers : CreatorOperation<ScreenList> {
    static constexpr std::string_view selector = "extSoundThemeMakerViewControllers";
};
struct ExtThemeMakerControllerWithFolder : CreatorOperation<ScreenPtr, ThemeFolderArg> {
    static constexpr std::string_view selector = "extThemeMakerControllerWithFolder:";
};
struct ExtSoundsListControllerWithCollection : CreatorOperation<ScreenPtr, CollectionArg> {
    static constexpr std::string_view selector = "extSoundsListControllerWithCollection:";
};

}  // namespace tunavo
