// The statistics extensions of the three theme screens: for each measured operation an "ext" hook that runs
// the operation's own body and then reports to the analytics front, and each class's
// prepareToGatherStatistics, which exchanges the operations with their hooks (installed by the analytics
// front, by class name, ten seconds after launch). Main thread.
#include "app/Shell/BaseViewControllerWithPlayerControls.h"
#include "app/Statistics/StatisticActions.h"
#include "app/Statistics/StatisticCenter.h"
#include "app/Statistics/StatisticEvents.h"
#include "app/Statistics/StatisticScreens.h"
#include "app/Statistics/StatisticsSwap.h"
#include "app/Themes/ThemeMakerViewController.h"
#include "app/Themes/ThemeSoundPickerViewController.h"
#include "app/Themes/ThemesCollectionViewController.h"

namespace tunavo {

namespace {

using kit::runtime::addMethod;
using kit::runtime::Class;
using kit::runtime::invoke;
using Names = const std::string& (*)();

// Takes the names as functions and calls them only when a report is made, so installing a hook
// reads none of them. This form carries no sound; the hooks that report one call the center
// directly.
void logTap(Names screen, Names action, Names event) {
    StatisticCenter::logScreen(screen(), action(), event());
}

// An action operation's hook: the replaced operation, then one report.
template <class Hook>
void addActionHook(const Class& cls, Names screen, Names action, Names event) {
    // The hook invokes its own name, which is right only after the exchange: by then that name
    // holds the operation's original body. Called under the ext name before the exchange, it would
    // call itself without end. After the body returns, only the captured names are used, so the
    // report needs neither self nor sender to be alive still.
    addMethod<Hook>(cls, [screen, action, event](kit::Object& self, kit::Object* sender) {
        invoke<Hook>(self, sender);
        logTap(screen, action, event);
    });
}

// MARK: themes list

using ExtNewButtonPressed = kit::ui::ActionOp<"extNewButtonPressed">;
using ExtListDeleteButtonPressed =
    kit::runtime::Op<ThemesCollectionViewController, "extDeleteButtonPressed:", void(TNVSoundCell&)>;

// MARK: sound picker

using ExtDoneButtonPressed = kit::ui::ActionOp<"extDoneButtonPressed">;

// MARK: theme maker

using ExtEditButtonPressed = kit::ui::ActionOp<"extEditButtonPressed">;
using ExtSaveButtonPressed = kit::ui::ActionOp<"extSaveButtonPressed">;
using ExtPlayButtonPressed = PlayerControlOp<"extPlayButtonPressed">;
using ExtPauseButtonPressed = PlayerControlOp<"extPauseButtonPressed">;
using ExtNextButtonPressed = PlayerControlOp<"extNextButtonPressed">;
using ExtPreviousButtonPressed = PlayerControlOp<"extPreviousButtonPressed">;
using ExtRepeatOneButtonPressed = PlayerControlOp<"extRepeatOneButtonPressed">;
using ExtRepeatButtonPressed = PlayerControlOp<"extRepeatButtonPressed">;
using ExtShareButtonPressed = kit::ui::ActionOp<"extShareButtonPressed:">;
using ExtMakerDeleteButtonPressed =
    kit::runtime::Op<ThemeMakerViewController, "extDeleteButtonPressed:", void(TNVSoundCell&)>;
using ExtPlaySound =
    kit::runtime::Op<ThemeMakerViewController, "extPlaySound:", void(const std::shared_ptr<Sound>&)>;

// The same pattern for the player controls, whose operations take no sender. Screen and action are
// fixed here, so the controls differ only in their event.
template <class Hook>
void addMakerControlHook(const Class& cls, Names event) {
    addMethod<Hook>(cls, [event](BaseViewControllerWithPlayerControls& self) {
        invoke<Hook>(self);
        logTap(&StatisticScreens::kSoundThemeMakerScreen, &StatisticActions::kButtonTap, event);
    });
}

}  // namespace

// Adding the hooks changes nothing a tap does; the list's own operations keep their bodies until
// the prepare method below has run.
void addThemesCollectionStatistics(const Class& cls) {
    // Reported as a deleted cell, not as a button tap. The cell is handed on to the body and not
    // read afterwards, so the body may drop its row.
    addMethod<ExtListDeleteButtonPressed>(cls, [](ThemesCollectionViewController& self, TNVSoundCell& cell) {
        invoke<ExtListDeleteButtonPressed>(self, cell);
        logTap(&StatisticScreens::kThemesCollectionScreen, &StatisticActions::kCellDeleted,
               &StatisticEvents::kThemesCollectionDeleteTheme);
    });
    addActionHook<ExtNewButtonPressed>(cls, &StatisticScreens::kThemesCollectionScreen,
                                       &StatisticActions::kButtonTap,
                                       &StatisticEvents::kThemesCollectionNewThemes);
    addMethod<PrepareToGatherStatistics>(cls, [](const Class& list) {
        // After this, deleteButtonPressed: runs the hook, and the hook's call to
        // extDeleteButtonPressed: runs the old body. Both operations of a pair need the same
        // signature, because each is then called with the other's arguments.
        instance_methods_swap<ThemesListDeleteButtonPressed, ExtListDeleteButtonPressed>(list);
        instance_methods_swap<ThemesListNewButtonPressed, ExtNewButtonPressed>(list);
    });
}

// Doesn't use addActionHook, because this report also carries the chosen sound, which has to be
// read from the picker after the body has run.
void addThemeSoundPickerStatistics(const Class& cls) {
    addMethod<ExtDoneButtonPressed>(cls, [](kit::Object& self, kit::Object* sender) {
        auto keep = self.shared_from_this();  // the replaced operation may pop the picker
        invoke<ExtDoneButtonPressed>(self, sender);
        std::shared_ptr<Sound> sound;
        // An action receives a plain object, so the picker's type is checked here; for another
        // type the sound stays null and the report is still made.
        if (auto* picker = dynamic_cast<ThemeSoundPickerViewController*>(&self)) {
            const auto& path = picker->selectedIndexPath();
            auto folder = picker->collectionFolder();
            // Both the selection and the folder may be absent. The section goes first here: a
            // selection at section 0, row 2 asks for itemForSection(0, 2).
            if (path && folder) sound = folder->itemForSection(path->section, path->row);
        }
        // The report takes a sound by reference, so an empty one stands in when none was found.
        // That temporary lives until the end of this full expression, long enough for the call but
        // not for a reference kept after it.
        StatisticCenter::logScreen(
            StatisticScreens::kThemeSoundsCollectionScreen(), StatisticActions::kButtonTap(),
            StatisticEvents::kThemeSoundsCollectionChooseSound(), sound ? *sound : *Sound::create());
    });
    addMethod<PrepareToGatherStatistics>(cls, [](const Class& picker) {
        instance_methods_swap<ThemePickerDoneButtonPressed, ExtDoneButtonPressed>(picker);
    });
}

// Each hook added here needs its matching exchange in the prepare method at the end: without one
// it stays in the table under its ext name and the operation goes unreported.
void addThemeMakerStatistics(const Class& cls) {
    const Names screen = &StatisticScreens::kSoundThemeMakerScreen;
    addActionHook<ExtEditButtonPressed>(cls, screen, &StatisticActions::kButtonTap,
                                        &StatisticEvents::kSoundThemeMakerEditTheme);
    // The report follows the body whatever came of it; the hook gets no result, so it counts taps
    // on Save, not themes saved.
    addActionHook<ExtSaveButtonPressed>(cls, screen, &StatisticActions::kButtonTap,
                                        &StatisticEvents::kSoundThemeMakerSaveTheme);
    addMakerControlHook<ExtPlayButtonPressed>(cls, &StatisticEvents::kSoundThemeMakerPlaySound);
    addMakerControlHook<ExtPauseButtonPressed>(cls, &StatisticEvents::kSoundThemeMakerPauseSound);
    addMakerControlHook<ExtNextButtonPressed>(cls, &StatisticEvents::kSoundThemeMakerNextSound);
    addMakerControlHook<ExtPreviousButtonPressed>(cls, &StatisticEvents::kSoundThemeMakerPreviousSound);
    // Repeat-one reports the "once" event and the plain repeat button the "all" event, so the
    // pairs must not be crossed.
    addMakerControlHook<ExtRepeatOneButtonPressed>(cls, &StatisticEvents::kSoundThemeMakerRepeatOnce);
    addMakerControlHook<ExtRepeatButtonPressed>(cls, &StatisticEvents::kSoundThemeMakerRepeatAll);
    addActionHook<ExtShareButtonPressed>(cls, screen, &StatisticActions::kButtonTap,
                                         &StatisticEvents::kSoundThemeMakerShareTheme);
    addMethod<ExtMakerDeleteButtonPressed>(cls, [](ThemeMakerViewController& self, TNVSoundCell& cell) {
        invoke<ExtMakerDeleteButtonPressed>(self, cell);
        logTap(&StatisticScreens::kSoundThemeMakerScreen, &StatisticActions::kCellDeleted,
               &StatisticEvents::kSoundThemeMakerDeleteSound);
    });
    // Shares its event with the Play button's hook above, but passes the sound along. A null sound
    // is reported as an empty one.
    addMethod<ExtPlaySound>(cls, [](ThemeMakerViewController& self, const std::shared_ptr<Sound>& sound) {
        invoke<ExtPlaySound>(self, sound);
        StatisticCenter::logScreen(StatisticScreens::kSoundThemeMakerScreen(), StatisticActions::kButtonTap(),
                                   StatisticEvents::kSoundThemeMakerPlaySound(),
                                   sound ? *sound : *Sound::create());
    });
    // Works on the class it is handed, not on one maker, so the exchange isn't tied to a single
    // screen object.
    addMethod<PrepareToGatherStatistics>(cls, [](const Class& maker) {
        instance_methods_swap<ThemeMakerEditButtonPressed, ExtEditButtonPressed>(maker);
        instance_methods_swap<ThemeMakerSaveButtonPressed, ExtSaveButtonPressed>(maker);
        // For example, a tap on Play now enters the hook, which calls extPlayButtonPressed, gets
        // the original play body, and then reports kSoundThemeMakerPlaySound.
        instance_methods_swap<PlayButtonPressed, ExtPlayButtonPressed>(maker);
        instance_methods_swap<PauseButtonPressed, ExtPauseButtonPressed>(maker);
        instance_methods_swap<NextButtonPressed, ExtNextButtonPressed>(maker);
        instance_methods_swap<PreviousButtonPressed, ExtPreviousButtonPressed>(maker);
        instance_methods_swap<RepeatOneButtonPressed, ExtRepeatOneButtonPressed>(maker);
        instance_methods_swap<RepeatButtonPressed, ExtRepeatButtonPressed>(maker);
        instance_methods_swap<ThemeMakerShareButtonPressed, ExtShareButtonPressed>(maker);
        instance_methods_swap<ThemeMakerDeleteButtonPressed, ExtMakerDeleteButtonPressed>(maker);
        instance_methods_swap<ThemeMakerPlaySound, ExtPlaySound>(maker);
    });
}

}  // namespace tunavo
