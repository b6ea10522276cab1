#include "app/Shell/TNVControllersCreatorStatistics.h"

#include "app/Statistics/StatisticActions.h"
#include "app/Statistics/StatisticCenter.h"
#include "app/Statistics/StatisticEvents.h"
#include "app/Statistics/StatisticScreens.h"
#include "app/Statistics/StatisticsSwap.h"

namespace tunavo {

namespace {

using kit::runtime::Class;
using kit::runtime::invokeClass;

void logTransition(const std::string& event) {
    StatisticCenter::logScreen(StatisticScreens::kHomeScreen(), StatisticActions::kButtonTap(), event);
}

// A hook without argument: logs, then runs the builder's former implementation through the hook's name.
template <class Hook>
void addCreatorHook(const Class& cls, const std::string& (*event)()) {
    kit::runtime::addMethod<Hook>(cls, [event](const Class& c) {
        logTransition(event());
        return invokeClass<Hook>(c);
    });
}

template <class Hook, class Arg>
void addCreatorHookWithArgument(const Class& cls, const std::string& (*event)()) {
    kit::runtime::addMethod<Hook>(cls, [event](const Class& c, Arg argument) {
        logTransition(event());
        return invokeClass<Hook>(c, argument);
    });
}

void prepareCreatorStatistics(const Class& cls) {
    class_methods_swap<SavedCollectionController, ExtSavedCollectionController>(cls);
    class_methods_swap<FavoritesCollectionController, ExtFavoritesCollectionController>(cls);
    class_methods_swap<RingtonesCollectionController, ExtRingtonesCollectionController>(cls);
    class_methods_swap<PopularCollectionController, ExtPopularCollectionController>(cls);
    class_methods_swap<CollectionNewController, ExtNewCollectionController>(cls);
    class_methods_swap<SoundThemeMakerViewControllers, ExtSoundThemeMakerViewControllers>(cls);
    class_methods_swap<ThemeMakerControllerWithFolder, ExtThemeMakerControllerWithFolder>(cls);
    class_methods_swap<SoundsListControllerWithCollection, ExtSoundsListControllerWithCollection>(cls);
}

}  // namespace

void registerControllersCreatorStatistics(const Class& cls) {
    addCreatorHook<ExtSavedCollectionController>(cls, &StatisticEvents::kSavedCollectionTransition);
    addCreatorHook<ExtFavoritesCollectionController>(cls, &StatisticEvents::kFavoritesCollectionTransition);
    addCreatorHook<ExtRingtonesCollectionController>(cls, &StatisticEvents::kRingtoneCollectionTransition);
    addCreatorHook<ExtPopularCollectionController>(cls, &StatisticEvents::kPopularCollectionTransition);
    addCreatorHook<ExtNewCollectionController>(cls, &StatisticEvents::kNewCollectionTransition);
    addCreatorHook<ExtSoundThemeMakerViewControllers>(cls,
                                                      &StatisticEvents::kThemeSoundsCollectionTransition);
    addCreatorHookWithArgument<ExtThemeMakerControllerWithFolder, ThemeFolderArg>(
        cls, &StatisticEvents::kSoundThemeMakerTransition);
    addCreatorHookWithArgument<ExtSoundsListControllerWithCollection, CollectionArg>(
        cls, &StatisticEvents::kThemeSoundsCollectionTransition);
    kit::runtime::addMethod<PrepareToGatherStatistics>(cls, prepareCreatorStatistics);
}

}  // namespace tunavo
