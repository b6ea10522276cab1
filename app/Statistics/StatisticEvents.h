// What happened: the parameter value of an action report, or the whole name of an event of its own.
// The texts are exactly what the analytics service receives; each operation returns the same string
// object on every call. Constants for the whole process; any thread.
#pragma once

#include <string>

namespace tunavo {

// Supplies the values that say what a user did, for StatisticCenter::logScreen to store under a
// gesture name from StatisticActions, inside an event named by StatisticScreens. The operations
// are static and return references, so a caller needs no instance. Similar actions on different
// screens have entries of their own, as kPlayerNextSound and kSoundThemeMakerNextSound do, so pick
// the entry by the prefix of the screen that reports. A new entry needs a definition besides its
// declaration here.
struct StatisticEvents {
    static const std::string& kShareOnTwitter();
    static const std::string& kShareOnEmail();
    static const std::string& kShareOnFacebook();
    static const std::string& kShareOnTNV();
    static const std::string& kShareItem();
    static const std::string& kShareCanceled();
    // From here to kRingtoneProcessingTransition the entries name moves to another view, not
    // actions within one.
    static const std::string& kShareViewTransition();
    static const std::string& kRingtoneCollectionTransition();
    static const std::string& kRingtoneMakerTransition();
    static const std::string& kSoundThemeMakerTransition();
    // Also sent by the collection overload of StatisticCenter::logScreen in place of whatever
    // event its caller passes, so changing its text changes those reports too.
    static const std::string& kPlayerTransition();
    static const std::string& kThemeSoundsCollectionTransition();
    static const std::string& kNewCollectionTransition();
    static const std::string& kPopularCollectionTransition();
    static const std::string& kFavoritesCollectionTransition();
    static const std::string& kSavedCollectionTransition();
    static const std::string& kMoreTransition();
    static const std::string& kRingtoneProcessingTransition();
    static const std::string& kRingtoneCollectionViewByTypes();
    static const std::string& kRingtoneCollectionViewByCategories();
    static const std::string& kRingtoneMakerChooseFromLibrary();
    static const std::string& kRingtoneMakerVoiceRecord();
    static const std::string& kRingtoneProcessingSaveDialog();
    static const std::string& kRingtoneProcessingShare();
    static const std::string& kRingtoneProcessingPlay();
    static const std::string& kRingtoneProcessingPause();
    // The operation takes no argument, so a report tells that the fade was toggled, not whether it
    // is now on or off. The same goes for the other toggle entries.
    static const std::string& kRingtoneProcessingToggleFadeIn();
    static const std::string& kRingtoneProcessingToggleFadeOut();
    static const std::string& kMoreBannerView();
    static const std::string& kMoreAboutView();
    static const std::string& kMoreHelpView();
    static const std::string& kPlayerSoundSave();
    static const std::string& kPlayerSoundShare();
    // When an entry is passed to the sound overload of logScreen it is sent twice, once beside the
    // sound's title and once beside its ID; count one of the two.
    static const std::string& kPlayerSoundPlayed();
    static const std::string& kPlayerSoundPaused();
    static const std::string& kPlayerNextSound();
    static const std::string& kPlayerPreviousSound();
    static const std::string& kPlayerToggleRepeat();
    static const std::string& kPlayerToggleRepeatOnce();
    // Marking and unmarking have separate entries here, while the theme sounds collection has only
    // kThemeSoundsCollectionSoundFavorite.
    static const std::string& kPlayerSoundFavorite();
    static const std::string& kPlayerSoundUnfavorite();
    static const std::string& kSoundThemeMakerSaveEditedTheme();
    static const std::string& kSoundThemeMakerSaveTheme();
    static const std::string& kSoundThemeMakerShareTheme();
    static const std::string& kSoundThemeMakerEditTheme();
    static const std::string& kSoundThemeMakerDeleteSound();
    static const std::string& kSoundThemeMakerPlaySound();
    static const std::string& kSoundThemeMakerPauseSound();
    static const std::string& kSoundThemeMakerNextSound();
    static const std::string& kSoundThemeMakerPreviousSound();
    // Repeat modes are split differently by screen: all and once here, toggle and toggle-once for
    // the player, a single toggle for the theme sounds and favorites collections.
    static const std::string& kSoundThemeMakerRepeatAll();
    static const std::string& kSoundThemeMakerRepeatOnce();
    static const std::string& kThemesCollectionNewThemes();
    static const std::string& kThemesCollectionDeleteTheme();
    static const std::string& kThemeSoundsCollectionChooseSound();
    static const std::string& kThemeSoundsCollectionNextSound();
    static const std::string& kThemeSoundsCollectionPreviousSound();
    static const std::string& kThemeSoundsCollectionToggleRepeat();
    static const std::string& kThemeSoundsCollectionSoundFavorite();
    static const std::string& kThemeSoundsCollectionSoundPlayed();
    static const std::string& kFavoritesCollectionViewFavorites();
    static const std::string& kFavoritesCollectionViewSaved();
    static const std::string& kFavoritesCollectionViewThemes();
    static const std::string& kFavoritesCollectionViewThemeSound();
    static const std::string& kFavoritesCollectionSaveSound();
    // Deleting has one entry for each kind of item: saved sound, favorite sound, theme and theme
    // sound.
    static const std::string& kFavoritesCollectionDeleteSavedSound();
    static const std::string& kFavoritesCollectionDeleteFavoriteSound();
    static const std::string& kFavoritesCollectionDeleteTheme();
    static const std::string& kFavoritesCollectionDeleteThemeSound();
    static const std::string& kFavoritesCollectionPlaySound();
    static const std::string& kFavoritesCollectionNextSound();
    static const std::string& kFavoritesCollectionPreviousSound();
    static const std::string& kFavoritesCollectionToggleRepeat();
    static const std::string& kFavoritesCollectionSaveHint();
    static const std::string& kFavoritesCollectionFavoriteHint();
    static const std::string& kFavoritesCollectionThemeHint();
    static const std::string& kFavoritesCollectionEditTheme();
    static const std::string& kFavoritesCollectionSoundShare();
    // Separate from kFavoritesCollectionDeleteSavedSound: the prefix tells which screen the
    // deletion came from.
    static const std::string& kSavedCollectionDeleteSound();
    // StatisticScreens has no entry for this dialog. Showing it and tapping rate are separate
    // entries, so the two can be compared.
    static const std::string& kRateDialogDidShow();
    static const std::string& kRateDialogRateClicked();
};

}  // namespace tunavo
