/*
 * Wraps the listening screens' operations so that each runs its usual body and then reports to
 * StatisticCenter. The add functions store the hooks under "ext" selectors, together with a
 * PrepareToGatherStatistics entry; nothing is measured until that entry runs and exchanges each
 * operation with its hook. From then on a call to the operation reaches the hook, and the hook
 * reaches the usual body by invoking its own "ext" selector. Hooks therefore work only for callers
 * that go through the class table.
 */
#include "app/Browsing/ListeningStatistics.h"

#include "app/Browsing/FavoritesViewController.h"
#include "app/Browsing/RingtoneCollectionViewController.h"
#include "app/Browsing/SavedViewController.h"
#include "app/Browsing/SoundsListViewController.h"
#include "app/Statistics/StatisticActions.h"
#include "app/Statistics/StatisticCenter.h"
#include "app/Statistics/StatisticEvents.h"
#include "app/Statistics/StatisticScreens.h"
#include "app/Statistics/StatisticsSwap.h"
#include "kit/base/Log.h"

namespace tunavo {

namespace {

using kit::runtime::addMethod;
using kit::runtime::Class;
using kit::runtime::invoke;
using Names = const std::string& (*)();

constexpr const char* PlayButtonLogLine = "Player play button";

// A report of a sound; a screen without a current sound reports an empty one (its ID event alone, 0).
void logSound(Names screen, Names event, const std::shared_ptr<Sound>& sound) {
    // The names arrive as accessor functions and are read here, at the moment of the report, not
    // when the hook is added.
    StatisticCenter::logScreen(screen(), StatisticActions::kButtonTap(), event(),
                               sound ? *sound : *Sound::create());
}

// The sound is found through the selected path in the screen's folder; without a selection or a
// folder the answer is null, which logSound turns into an empty sound.
std::shared_ptr<Sound> soundAtSelectedPath(SoundsListViewController& screen) {
    auto& path = screen.selectedIndexPath();
    auto folder = screen.collectionFolder();
    return path && folder ? folder->itemForSection(path->section, path->row) : nullptr;
}

// MARK: catalogue browser

using ExtDisplayTypeList = kit::ui::ActionOp<"extDisplayTypeList">;
using ExtDisplayCategoryList = kit::ui::ActionOp<"extDisplayCategoryList">;
using ExtCollectionRowSelected =
    kit::runtime::Op<RingtoneCollectionViewController, "extTableView:didSelectRowAtIndexPath:",
                     void(kit::ui::TableView&, const kit::ui::IndexPath&)>;

// Serves the browser's two header buttons, whose hooks differ only in the event they report. The
// event accessor is captured by value, so the hook does not depend on this call's arguments
// staying alive.
template <class Hook>
void addBrowserButtonHook(const Class& cls, Names event) {
    addMethod<Hook>(cls, [event](kit::Object& self, kit::Object* sender) {
        // This looks like a call to itself but is not one after the exchange: pressing the type
        // button finds this hook under DisplayTypeList, and ExtDisplayTypeList now holds the usual
        // body. Invoked before the exchange, the hook would call itself without end.
        invoke<Hook>(self, sender);
        StatisticCenter::logScreen(StatisticScreens::kRingtoneCollectionScreen(),
                                   StatisticActions::kButtonTap(), event());
    });
}

// Each pair must have the same signature, since after the exchange either selector runs the
// other's body with its own arguments.
void prepareCollectionBrowser(const Class& cls) {
    instance_methods_swap<DisplayTypeList, ExtDisplayTypeList>(cls);
    instance_methods_swap<DisplayCategoryList, ExtDisplayCategoryList>(cls);
    instance_methods_swap<CollectionRowSelected, ExtCollectionRowSelected>(cls);
}

// MARK: sound-list screen

using ExtSaveSound = kit::ui::ActionOp<"extSaveSound">;
using ExtPlayButtonPressed = PlayerControlOp<"extPlayButtonPressed">;
using ExtPauseButtonPressed = PlayerControlOp<"extPauseButtonPressed">;
using ExtNextButtonPressed = PlayerControlOp<"extNextButtonPressed">;
using ExtPreviousButtonPressed = PlayerControlOp<"extPreviousButtonPressed">;
using ExtRepeatOneButtonPressed = PlayerControlOp<"extRepeatOneButtonPressed">;
using ExtRepeatButtonPressed = PlayerControlOp<"extRepeatButtonPressed">;
using ExtShareButtonPressed =
    kit::runtime::Op<SoundsListViewController, "extShareButtonPressed:", void(TNVSaveItemDialog&)>;
using ExtPlaySound =
    kit::runtime::Op<SoundsListViewController, "extPlaySound:", void(const std::shared_ptr<Sound>&)>;

// The player-control version of the button hook: these operations take the screen alone, with no
// sender, and are reported without a sound.
template <class Hook>
void addControlHook(const Class& cls, Names event, const char* logLine = nullptr) {
    addMethod<Hook>(cls, [event, logLine](BaseViewControllerWithPlayerControls& self) {
        // The log line is written before the body runs, the report after it, so the line appears
        // even if the body does not return normally.
        if (logLine) kit::log(logLine);
        invoke<Hook>(self);
        StatisticCenter::logScreen(StatisticScreens::kPlayerScreen(), StatisticActions::kButtonTap(),
                                   event());
    });
}

// Exchanges the list screen's nine operations. An operation given a hook in
// addSoundsListStatistics is measured only if its pair is listed here, and a pair listed here
// needs its hook added there first.
void prepareSoundsList(const Class& cls) {
    instance_methods_swap<SaveSound, ExtSaveSound>(cls);
    instance_methods_swap<PlayButtonPressed, ExtPlayButtonPressed>(cls);
    instance_methods_swap<PauseButtonPressed, ExtPauseButtonPressed>(cls);
    instance_methods_swap<NextButtonPressed, ExtNextButtonPressed>(cls);
    instance_methods_swap<PreviousButtonPressed, ExtPreviousButtonPressed>(cls);
    instance_methods_swap<RepeatOneButtonPressed, ExtRepeatOneButtonPressed>(cls);
    instance_methods_swap<RepeatButtonPressed, ExtRepeatButtonPressed>(cls);
    instance_methods_swap<ShareButtonPressed, ExtShareButtonPressed>(cls);
    instance_methods_swap<PlaySound, ExtPlaySound>(cls);
}

// MARK: favourites and saved screens

using ExtFavoritesHintButtonPressed = kit::ui::ActionOp<"extHintButtonPressed">;
using ExtSavedHintButtonPressed = kit::ui::ActionOp<"extHintButtonPressed">;
using ExtSavedShareButtonPressed = kit::ui::ActionOp<"extShareButtonPressed">;
using ExtDeleteButtonPressed =
    kit::runtime::Op<SavedViewController, "extDeleteButtonPressed:", void(TNVSoundCell&)>;

// The hint and share selectors here are spelled like those of other screens, but the exchange
// works on the class passed in, so the hooks must be in that class's table.
void prepareSavedScreen(const Class& cls) {
    instance_methods_swap<SavedHintButtonPressed, ExtSavedHintButtonPressed>(cls);
    instance_methods_swap<DeleteButtonPressed, ExtDeleteButtonPressed>(cls);
    instance_methods_swap<SavedShareButtonPressed, ExtSavedShareButtonPressed>(cls);
}

}  // namespace

void addCollectionBrowserStatistics(const Class& cls) {
    addBrowserButtonHook<ExtDisplayTypeList>(cls, &StatisticEvents::kRingtoneCollectionViewByTypes);
    addBrowserButtonHook<ExtDisplayCategoryList>(cls, &StatisticEvents::kRingtoneCollectionViewByCategories);
    addMethod<ExtCollectionRowSelected>(cls, [](RingtoneCollectionViewController& self,
                                                kit::ui::TableView& table, const kit::ui::IndexPath& path) {
        // The usual body opens the collection first. It leaves the current folder alone, so the
        // same row can be looked up again afterwards for the report.
        invoke<ExtCollectionRowSelected>(self, table, path);
        auto folder = self.currentFolder();
        auto entry = folder ? folder->collectionForRow(static_cast<int32_t>(path.row)) : nullptr;
        // A row that is missing, or whose entry is not a Collection, is still reported, with an
        // empty collection in its place.
        auto collection = std::dynamic_pointer_cast<Collection>(entry);
        StatisticCenter::logScreen(StatisticScreens::kRingtoneCollectionScreen(),
                                   StatisticActions::kCellSelected(), StatisticEvents::kPlayerTransition(),
                                   collection ? *collection : *Collection::create());
    });
    // Only stores the function; the exchange happens when this entry is invoked, after the hooks
    // above are already in the table.
    addMethod<PrepareToGatherStatistics>(cls, prepareCollectionBrowser);
}

// Adds nine hooks: six plain control reports, and save, share and play-sound hooks that also name
// a sound. Save and share take it from the selected path after the usual body has run, so a body
// that moves the selection changes what is reported.
void addSoundsListStatistics(const Class& cls) {
    addMethod<ExtSaveSound>(cls, [](kit::Object& target, kit::Object* sender) {
        invoke<ExtSaveSound>(target, sender);
        // An action can reach any kit object, so the screen is checked by a pointer cast; for
        // another class the save still runs and just goes unreported.
        if (auto* screen = dynamic_cast<SoundsListViewController*>(&target))
            logSound(&StatisticScreens::kPlayerScreen, &StatisticEvents::kPlayerSoundSave,
                     soundAtSelectedPath(*screen));
    });
    addControlHook<ExtPlayButtonPressed>(cls, &StatisticEvents::kPlayerSoundPlayed, PlayButtonLogLine);
    addControlHook<ExtPauseButtonPressed>(cls, &StatisticEvents::kPlayerSoundPaused);
    addControlHook<ExtNextButtonPressed>(cls, &StatisticEvents::kPlayerNextSound);
    addControlHook<ExtPreviousButtonPressed>(cls, &StatisticEvents::kPlayerPreviousSound);
    addControlHook<ExtRepeatOneButtonPressed>(cls, &StatisticEvents::kPlayerToggleRepeatOnce);
    addControlHook<ExtRepeatButtonPressed>(cls, &StatisticEvents::kPlayerToggleRepeat);
    addMethod<ExtShareButtonPressed>(cls, [](SoundsListViewController& self, TNVSaveItemDialog& dialog) {
        invoke<ExtShareButtonPressed>(self, dialog);
        logSound(&StatisticScreens::kSoundThemeMakerScreen, &StatisticEvents::kPlayerSoundShare,
                 soundAtSelectedPath(self));
    });
    // The sound comes from the argument, not from the selected path, so the report names what was
    // asked to play even when no row is selected.
    addMethod<ExtPlaySound>(cls, [](SoundsListViewController& self, const std::shared_ptr<Sound>& sound) {
        invoke<ExtPlaySound>(self, sound);
        logSound(&StatisticScreens::kPlayerScreen, &StatisticEvents::kPlayerSoundPlayed, sound);
    });
    addMethod<PrepareToGatherStatistics>(cls, prepareSoundsList);
}

void addFavoritesStatistics(const Class& cls) {
    addMethod<ExtFavoritesHintButtonPressed>(cls, [](kit::Object& self, kit::Object* sender) {
        invoke<ExtFavoritesHintButtonPressed>(self, sender);
        StatisticCenter::logScreen(StatisticScreens::kPlayerScreen(), StatisticActions::kButtonTap(),
                                   StatisticEvents::kFavoritesCollectionFavoriteHint());
    });
    // One pair: looked up and exchanged right here.
    addMethod<PrepareToGatherStatistics>(cls, [](const Class& favorites) {
        instance_methods_swap<FavoritesHintButtonPressed, ExtFavoritesHintButtonPressed>(favorites);
    });
}

// These hooks follow the same pattern as the others, and take effect only once prepareSavedScreen
// has run for the class.
void addSavedScreenStatistics(const Class& cls) {
    addMethod<ExtSavedHintButtonPressed>(cls, [](kit::Object& self, kit::Object* sender) {
        invoke<ExtSavedHintButtonPressed>(self, sender);
        StatisticCenter::logScreen(StatisticScreens::kSavedCollectionScreen(), StatisticActions::kButtonTap(),
                                   StatisticEvents::kFavoritesCollectionSaveHint());
    });
    // The cell is passed on to the usual body only; the report carries no sound, so nothing is
    // read from the cell after the deletion.
    addMethod<ExtDeleteButtonPressed>(cls, [](SavedViewController& self, TNVSoundCell& cell) {
        invoke<ExtDeleteButtonPressed>(self, cell);
        StatisticCenter::logScreen(StatisticScreens::kSavedCollectionScreen(),
                                   StatisticActions::kCellDeleted(),
                                   StatisticEvents::kSoundThemeMakerDeleteSound());
    });
    addMethod<ExtSavedShareButtonPressed>(cls, [](kit::Object& self, kit::Object* sender) {
        invoke<ExtSavedShareButtonPressed>(self, sender);
        if (auto* screen = dynamic_cast<SoundsListViewController*>(&self))
            logSound(&StatisticScreens::kSavedCollectionScreen, &StatisticEvents::kPlayerSoundShare,
                     soundAtSelectedPath(*screen));
    });
    addMethod<PrepareToGatherStatistics>(cls, prepareSavedScreen);
}

}  // namespace tunavo
