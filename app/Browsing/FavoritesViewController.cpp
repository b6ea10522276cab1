/*
 * Runs the sound-list screen with a hint button that takes the place of the player controls while
 * there are no rows. Each appearance sets the folder up again and reloads the table; the table
 * then asks for its row count, and that answer decides which of the two views fades in. Hint and
 * save presses go through the class table, so a hook exchanged there is run too.
 */
#include "app/Browsing/FavoritesViewController.h"

#include "app/Browsing/ListeningStatistics.h"
#include "app/Shell/LocalizedText.h"
#include "app/Statistics/StatisticActions.h"
#include "app/Statistics/StatisticCenter.h"
#include "app/Statistics/StatisticEvents.h"
#include "app/Statistics/StatisticScreens.h"

namespace tunavo {

void FavoritesViewController::registerMethods(const kit::runtime::Class& cls) {
    using Self = FavoritesViewController;
    kit::ui::addAction(cls, FavoritesHintButtonPressed::selector,
                       kit::ui::bodyOf<Self>(&Self::hintButtonBody));
    kit::runtime::addMethod<SaveSound>(cls, kit::ui::bodyOf<Self>(&Self::saveSoundBody));
    addFavoritesStatistics(cls);
}

KIT_DEFINE_CLASS_WITH_METHODS(FavoritesViewController, "FavoritesViewController", &registerMethods)

void FavoritesViewController::viewDidLoad() {
    SoundsListViewController::viewDidLoad();
    m_hintButton =
        hintButtonWithTitle(localizedText(HintTitleKey), std::string(FavoritesHintButtonPressed::selector));
}

void FavoritesViewController::viewWillAppear(bool animated) {
    SoundsListViewController::viewWillAppear(animated);
    // The folder must be set up before the reload, because the reload reads the row count from it
    // and the count picks the hint or the controls.
    if (m_collectionFolder) m_collectionFolder->setupFolder();
    reloadData();
}

void FavoritesViewController::hintButtonPressed() {
    kit::runtime::invoke<FavoritesHintButtonPressed>(*this, nullptr);
}
void FavoritesViewController::hintButtonBody() {
    openCatalogueBrowser();
}

// Reported on every press, also when the inherited save did nothing because its dialog was still up.
void FavoritesViewController::saveSoundBody() {
    // The body is looked up in the list screen's own table: invoking SaveSound on this object
    // would find saveSoundBody again and never return.
    auto inherited = kit::runtime::implementation<SaveSound>(SoundsListViewController::staticClass());
    if (inherited) inherited(*this, nullptr);
    auto sound = selectedSound();
    StatisticCenter::logScreen(StatisticScreens::kPlayerScreen(), StatisticActions::kButtonTap(),
                               StatisticEvents::kPlayerSoundSave(), sound ? *sound : *Sound::create());
}

int64_t FavoritesViewController::numberOfRowsInSection(kit::ui::TableView& table, int64_t section) {
    const int64_t count = SoundsListViewController::numberOfRowsInSection(table, section);
    // Asking for the count also switches the view: 0 rows fades in the hint, 1 or more the player
    // controls, so removing the last favourite shows the hint at the next reload.
    if (count == 0)
        switchToHintView();
    else
        switchToPlayerControlsView();
    return count;
}

void FavoritesViewController::switchToPlayerControlsView() {
    fadeInPlayerControls(m_hintButton);
}
void FavoritesViewController::switchToHintView() {
    fadeInHint(m_hintButton);
}

}  // namespace tunavo
