// The name tables: every entry hands out one string object on every call, no two entries of the four
// tables share a text, and the texts keep their form (underscores around, screens end in "Action",
// transitions begin with "Transition to"). The spelling itself is checked where reports carry it.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/Statistics/StatisticActions.h"
#include "app/Statistics/StatisticEvents.h"
#include "app/Statistics/StatisticParams.h"
#include "app/Statistics/StatisticScreens.h"

using namespace tunavo;

namespace {

using Entry = const std::string& (*)();

// The tables hold the functions and not their texts, so nothing is called while these globals are
// set up and the test can call each entry twice. An entry is checked only if it is listed: a new
// name has to be added to its table here as well. Entries of this table must also pass the check
// on the "Action_" ending.
const std::vector<Entry> ScreensEntries = {
    &StatisticScreens::kRingtoneCollectionScreen,
    &StatisticScreens::kRingtoneMakerScreen,
    &StatisticScreens::kSoundThemeMakerScreen,
    &StatisticScreens::kPlayerScreen,
    &StatisticScreens::kHomeScreen,
    &StatisticScreens::kRingtoneProcessingScreen,
    &StatisticScreens::kShareScreen,
    &StatisticScreens::kMoreScreen,
    &StatisticScreens::kThemeSoundsCollectionScreen,
    &StatisticScreens::kFavoritesCollectionScreen,
    &StatisticScreens::kThemesCollectionScreen,
    &StatisticScreens::kSavedCollectionScreen,
};
// These names get the general checks only: one object, the form of the text, and no clash with the
// other tables. The "Action_" ending is asked of the screens table, not of this one.
const std::vector<Entry> ActionsEntries = {
    &StatisticActions::kButtonTap,
    &StatisticActions::kCellSelected,
    &StatisticActions::kCellDeleted,
    &StatisticActions::kSwitchTapped,
};
// Many entries stand for the same act on different screens, such as the next sound in the player,
// the theme maker, the theme sounds and the favorites. Each needs a text of its own, so an entry
// copied from another screen and left with the old text is caught by the uniqueness check.
const std::vector<Entry> EventsEntries = {
    &StatisticEvents::kShareOnTwitter,
    &StatisticEvents::kShareOnEmail,
    &StatisticEvents::kShareOnFacebook,
    &StatisticEvents::kShareOnTNV,
    &StatisticEvents::kShareItem,
    &StatisticEvents::kShareCanceled,
    &StatisticEvents::kShareViewTransition,
    &StatisticEvents::kRingtoneCollectionTransition,
    &StatisticEvents::kRingtoneMakerTransition,
    &StatisticEvents::kSoundThemeMakerTransition,
    &StatisticEvents::kPlayerTransition,
    &StatisticEvents::kThemeSoundsCollectionTransition,
    &StatisticEvents::kNewCollectionTransition,
    &StatisticEvents::kPopularCollectionTransition,
    &StatisticEvents::kFavoritesCollectionTransition,
    &StatisticEvents::kSavedCollectionTransition,
    &StatisticEvents::kMoreTransition,
    &StatisticEvents::kRingtoneProcessingTransition,
    &StatisticEvents::kRingtoneCollectionViewByTypes,
    &StatisticEvents::kRingtoneCollectionViewByCategories,
    &StatisticEvents::kRingtoneMakerChooseFromLibrary,
    &StatisticEvents::kRingtoneMakerVoiceRecord,
    &StatisticEvents::kRingtoneProcessingSaveDialog,
    &StatisticEvents::kRingtoneProcessingShare,
    &StatisticEvents::kRingtoneProcessingPlay,
    &StatisticEvents::kRingtoneProcessingPause,
    &StatisticEvents::kRingtoneProcessingToggleFadeIn,
    &StatisticEvents::kRingtoneProcessingToggleFadeOut,
    &StatisticEvents::kMoreBannerView,
    &StatisticEvents::kMoreAboutView,
    &StatisticEvents::kMoreHelpView,
    &StatisticEvents::kPlayerSoundSave,
    &StatisticEvents::kPlayerSoundShare,
    &StatisticEvents::kPlayerSoundPlayed,
    &StatisticEvents::kPlayerSoundPaused,
    &StatisticEvents::kPlayerNextSound,
    &StatisticEvents::kPlayerPreviousSound,
    &StatisticEvents::kPlayerToggleRepeat,
    &StatisticEvents::kPlayerToggleRepeatOnce,
    &StatisticEvents::kPlayerSoundFavorite,
    &StatisticEvents::kPlayerSoundUnfavorite,
    &StatisticEvents::kSoundThemeMakerSaveEditedTheme,
    &StatisticEvents::kSoundThemeMakerSaveTheme,
    &StatisticEvents::kSoundThemeMakerShareTheme,
    &StatisticEvents::kSoundThemeMakerEditTheme,
    &StatisticEvents::kSoundThemeMakerDeleteSound,
    &StatisticEvents::kSoundThemeMakerPlaySound,
    &StatisticEvents::kSoundThemeMakerPauseSound,
    &StatisticEvents::kSoundThemeMakerNextSound,
    &StatisticEvents::kSoundThemeMakerPreviousSound,
    &StatisticEvents::kSoundThemeMakerRepeatAll,
    &StatisticEvents::kSoundThemeMakerRepeatOnce,
    &StatisticEvents::kThemesCollectionNewThemes,
    &StatisticEvents::kThemesCollectionDeleteTheme,
    &StatisticEvents::kThemeSoundsCollectionChooseSound,
    &StatisticEvents::kThemeSoundsCollectionNextSound,
    &StatisticEvents::kThemeSoundsCollectionPreviousSound,
    &StatisticEvents::kThemeSoundsCollectionToggleRepeat,
    &StatisticEvents::kThemeSoundsCollectionSoundFavorite,
    &StatisticEvents::kThemeSoundsCollectionSoundPlayed,
    &StatisticEvents::kFavoritesCollectionViewFavorites,
    &StatisticEvents::kFavoritesCollectionViewSaved,
    &StatisticEvents::kFavoritesCollectionViewThemes,
    &StatisticEvents::kFavoritesCollectionViewThemeSound,
    &StatisticEvents::kFavoritesCollectionSaveSound,
    &StatisticEvents::kFavoritesCollectionDeleteSavedSound,
    &StatisticEvents::kFavoritesCollectionDeleteFavoriteSound,
    &StatisticEvents::kFavoritesCollectionDeleteTheme,
    &StatisticEvents::kFavoritesCollectionDeleteThemeSound,
    &StatisticEvents::kFavoritesCollectionPlaySound,
    &StatisticEvents::kFavoritesCollectionNextSound,
    &StatisticEvents::kFavoritesCollectionPreviousSound,
    &StatisticEvents::kFavoritesCollectionToggleRepeat,
    &StatisticEvents::kFavoritesCollectionSaveHint,
    &StatisticEvents::kFavoritesCollectionFavoriteHint,
    &StatisticEvents::kFavoritesCollectionThemeHint,
    &StatisticEvents::kFavoritesCollectionEditTheme,
    &StatisticEvents::kFavoritesCollectionSoundShare,
    &StatisticEvents::kSavedCollectionDeleteSound,
    &StatisticEvents::kRateDialogDidShow,
    &StatisticEvents::kRateDialogRateClicked,
};
// Titles and IDs come in pairs here for the played, saved and favorite sound. The two texts of a
// pair must differ, like those of any other two entries.
const std::vector<Entry> ParamsEntries = {
    &StatisticParams::kCellTitle,       &StatisticParams::kSoundTitlePlayed,
    &StatisticParams::kSoundIDPlayed,   &StatisticParams::kSoundTitleSaved,
    &StatisticParams::kSoundIDSaved,    &StatisticParams::kSoundTitleFavorite,
    &StatisticParams::kSoundIDFavorite, &StatisticParams::kSoundTypeTitleChoosed,
};

// Each text goes into one set while a counter goes up for each entry. The two numbers agree only
// if no text occurred twice.
TEST(NameTables, EveryEntryIsOneConstantTextAndNoTwoEntriesShareIt) {
    std::set<std::string> texts;
    size_t count = 0;
    // The list holds pointers, so the vectors are not copied. One set serves all four tables,
    // which is how a clash between two tables is found.
    for (const auto* table : {&ScreensEntries, &ActionsEntries, &EventsEntries, &ParamsEntries}) {
        for (Entry entry : *table) {
            const std::string& text = entry();
            // Compares addresses, not contents: a function that built an equal string on each call
            // would fail here. A reference taken from an entry therefore keeps naming the same
            // object.
            EXPECT_EQ(&entry(), &text) << text;
            // Three characters are the two underscores and at least one between them. Without
            // this, a lone "_" would pass the next check, as it both starts and ends with an
            // underscore.
            EXPECT_GE(text.size(), 3u);
            EXPECT_TRUE(text.starts_with("_") && text.ends_with("_")) << text;
            // Single spaces are allowed, as in "Transition to "; two in a row are refused anywhere
            // in the text.
            EXPECT_EQ(text.find("  "), std::string::npos) << text;
            // A set ignores a text it already holds, while the counter below still goes up; that
            // difference is what gives a duplicate away.
            texts.insert(text);
            ++count;
        }
    }
    // The tables list 12, 4, 81 and 8 entries, so both sides are 105. One shared text would leave
    // 104 in the set. The check names no culprit, so the tables have to be searched for it.
    EXPECT_EQ(texts.size(), count);
    // The closing underscore is part of the text, so the ending looked for is "Action_" and not
    // "Action".
    for (Entry entry : ScreensEntries) EXPECT_TRUE(entry().ends_with("Action_")) << entry();
    // Four transitions are picked by hand as samples, and the other transition entries get the
    // general checks only. The opening underscore belongs to the prefix here too.
    for (Entry entry : {&StatisticEvents::kPlayerTransition, &StatisticEvents::kShareViewTransition,
                        &StatisticEvents::kMoreTransition, &StatisticEvents::kRingtoneProcessingTransition}) {
        EXPECT_TRUE(entry().starts_with("_Transition to ")) << entry();
    }
}

}  // namespace
