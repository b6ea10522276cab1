// The home screen's statistics extension: each button action, once exchanged with its "ext" hook, runs
// its own work first and then logs a Home-screen button tap with the action's event.
#include "app/Shell/TNVViewController.h"
#include "app/Statistics/StatisticActions.h"
#include "app/Statistics/StatisticCenter.h"
#include "app/Statistics/StatisticEvents.h"
#include "app/Statistics/StatisticScreens.h"
#include "app/Statistics/StatisticsSwap.h"

namespace tunavo {

namespace {

using kit::runtime::Class;

// The generated type acts as the key for one action: addHomeHook reads its selector, invoke finds
// the method through it, and instance_methods_swap pairs it with the plain action. The selector
// string is therefore written in one place.
#define TNV_HOME_HOOK(Name, Selector) using Name = kit::ui::ActionOp<Selector>;
TNV_HOME_HOOK(ExtNavigateToRingtoneCollection, "extNavigateToRingtoneCollection")
TNV_HOME_HOOK(ExtNavigateToRingtoneMaker, "extNavigateToRingtoneMaker")
TNV_HOME_HOOK(ExtNavigateToSoundThemeMaker, "extNavigateToSoundThemeMaker")
TNV_HOME_HOOK(ExtNavigateToNewCollection, "extNavigateToNewCollection")
TNV_HOME_HOOK(ExtNavigateToPopularCollection, "extNavigateToPopularCollection")
TNV_HOME_HOOK(ExtNavigateToFavoriteCollection, "extNavigateToFavoriteCollection")
TNV_HOME_HOOK(ExtNavigateToSavedCollection, "extNavigateToSavedCollection")
TNV_HOME_HOOK(ExtNavigateToMorePage, "extNavigateToMorePage")
#undef TNV_HOME_HOOK

// The hook runs the action's former body (now under the hook's name), then logs.
template <class Hook>
void addHomeHook(const Class& cls, const std::string& (*event)()) {
    // The event is passed as a function and called at each tap, so registering the hooks reads no
    // event string.
    kit::ui::addAction(cls, Hook::selector, [event](kit::Object& self, kit::Object* sender) {
        // Once the methods are exchanged, this selector leads to the action's former body. Before
        // that it still names this very lambda, so invoking it then would recurse. If the body
        // throws, the tap is not logged.
        kit::runtime::invoke<Hook>(self, sender);
        StatisticCenter::logScreen(StatisticScreens::kHomeScreen(), StatisticActions::kButtonTap(), event());
    });
}

// Each pair needs its hook already on the class, which registerHomeScreenStatistics sees to.
// Afterwards the button's own selector runs the logging lambda and the "ext" selector runs the
// former body.
void prepareHomeStatistics(const Class& cls) {
    instance_methods_swap<NavigateToRingtoneCollection, ExtNavigateToRingtoneCollection>(cls);
    instance_methods_swap<NavigateToRingtoneMaker, ExtNavigateToRingtoneMaker>(cls);
    instance_methods_swap<NavigateToSoundThemeMaker, ExtNavigateToSoundThemeMaker>(cls);
    instance_methods_swap<NavigateToNewCollection, ExtNavigateToNewCollection>(cls);
    instance_methods_swap<NavigateToPopularCollection, ExtNavigateToPopularCollection>(cls);
    instance_methods_swap<NavigateToFavoriteCollection, ExtNavigateToFavoriteCollection>(cls);
    instance_methods_swap<NavigateToSavedCollection, ExtNavigateToSavedCollection>(cls);
    instance_methods_swap<NavigateToMorePage, ExtNavigateToMorePage>(cls);
}

}  // namespace

// Registration leaves the buttons' behaviour as it was: the exchange waits until
// PrepareToGatherStatistics is invoked, and taps before then are not logged. A further button
// needs three matching entries: a hook type, a swap pair and an event here.
void registerHomeScreenStatistics(const Class& cls) {
    addHomeHook<ExtNavigateToRingtoneCollection>(cls, &StatisticEvents::kRingtoneCollectionTransition);
    addHomeHook<ExtNavigateToRingtoneMaker>(cls, &StatisticEvents::kRingtoneMakerTransition);
    addHomeHook<ExtNavigateToSoundThemeMaker>(cls, &StatisticEvents::kSoundThemeMakerTransition);
    addHomeHook<ExtNavigateToNewCollection>(cls, &StatisticEvents::kNewCollectionTransition);
    addHomeHook<ExtNavigateToPopularCollection>(cls, &StatisticEvents::kPopularCollectionTransition);
    addHomeHook<ExtNavigateToFavoriteCollection>(cls, &StatisticEvents::kFavoritesCollectionTransition);
    addHomeHook<ExtNavigateToSavedCollection>(cls, &StatisticEvents::kSavedCollectionTransition);
    addHomeHook<ExtNavigateToMorePage>(cls, &StatisticEvents::kMoreTransition);
    kit::runtime::addMethod<PrepareToGatherStatistics>(cls, prepareHomeStatistics);
}

}  // namespace tunavo
