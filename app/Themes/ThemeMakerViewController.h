// The screen on which the user builds one sound theme: the theme's slots (the collections of "Type") as
// rows, in the edit model's two modes. Filled-slots mode plays the slots' sounds with the control bar;
// all-slots mode (after Edit, or for a new theme) opens the sound picker for a slot, empties a slot by a
// swipe and offers Save, which names the theme when it has no name, commits it and has the theme saver
// put its sounds into Documents. It also hands the theme to the share screen and closes after sharing.
// Made by the screen factory with its edit model; owned by the navigation stack; main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Browsing/SoundDownloader.h"
#include "app/Browsing/TNVAudioPlayer.h"
#include "app/Browsing/TNVCellConfig.h"
#include "app/Browsing/TNVRepeatModeRelay.h"
#include "app/Browsing/TNVSoundCell.h"
#include "app/Shell/BaseViewControllerWithPlayerControls.h"
#include "app/Shell/RLYProtocol.h"
#include "app/Shell/SharePresentation.h"
#include "app/Shell/TNVNameDialog.h"
#include "app/Shell/TNVSaveItemDialog.h"
#include "app/Shell/TNVThemeMakerScreen.h"
#include "app/Shell/TNVTouchTable.h"
#include "app/Themes/ThemeFolder.h"
#include "app/Themes/ThemeFolderDelegate.h"
#include "kit/foundation/loop/RunLoop.h"
#include "kit/runtime/Hookable.h"
#include "kit/ui/Action.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/Button.h"
#include "kit/ui/TableView.h"

namespace tunavo {

class FolderDispatcher;

// Playing a slot passes through several of these roles in turn: a requested row is stored as the
// selection, its sound goes to the downloader, soundDownloaded passes it to playSound, and the new
// player's playerStarted ends the loading animation. Steps from the control bar enter the same
// chain at requestSoundAtIndexPath. The downloader's and the player's callbacks carry no row, so
// they look up the selected slot again when they need its sound.
class ThemeMakerViewController : public BaseViewControllerWithPlayerControls,
                                 public ThemeFolderDelegate,
                                 public kit::ui::TableViewDataSource,
                                 public kit::ui::TableViewDelegate,
                                 public kit::ui::AlertViewDelegate,
                                 public TNVNameDialogProtocol,
                                 public SoundDownloaderProtocol,
                                 public TNVAudioPlayerDelegate,
                                 public TNVSoundCellProtocol,
                                 public TNVSavedItemDialogProtocol,
                                 public RLYProtocol,
                                 public TNVRepeatModeRelayDelegate,
                                 public TNVThemeMakerScreen {
    KIT_OBJECT(ThemeMakerViewController, BaseViewControllerWithPlayerControls)
public:
    static constexpr const char* AllSlotsCellIdentifier = "ThemeMakerCellAllView";
    static constexpr const char* FilledSlotsCellIdentifier = "TNVCellWithDescriptionTableViewCell";
    static constexpr const char* EditThemeCellNibName = "TNVEditThemeCell";
    static constexpr const char* NamePromptKey = "Enter name of your theme";
    // In seconds. The repeating timer steps the loading text once per interval, so a wait of 1.5
    // seconds shows about five steps.
    static constexpr double LoadingInterval = 0.3;
    static constexpr double FadeDuration = 0.2;
    static constexpr double SavedDialogDelay = 1.0;
    static constexpr const char* FirstDelayedDialogSystem = "8.3";

    ~ThemeMakerViewController() override;

    // TNVThemeMakerScreen.
    void setFolder(std::shared_ptr<DispatchedThemeFolder> folder) override;
    void setDispatcher(std::shared_ptr<FolderDispatcher> dispatcher) override;
    void becomeDelegateOfFolder(DispatchedThemeFolder& folder) override;

    void viewDidLoad() override;
    void viewWillDisappear(bool animated) override;

    // Actions (through the class table, so the statistics hooks see every call).
    void back();
    void editButtonPressed();
    void saveButtonPressed();
    // Sends the action to this object by its selector. The sender may be null, which is what the
    // saved dialog's share answer passes. The work is in shareButtonBody, which stops quietly when
    // no share screen could be made.
    void shareButtonPressed(kit::Object* sender);
    void deleteButtonPressed(TNVSoundCell& cell) override;
    // Only dispatches by selector; playSoundBody does the work. Call this one, since a direct call
    // to the body would pass by the class table.
    void playSound(const std::shared_ptr<Sound>& sound);

    void updateControls();
    void saveTheme();
    void showChooseThemeNameDialog();
    void saveThemeCompletionCallback(bool saved);
    void presentThemeMakerControllerForIndexPath(const kit::ui::IndexPath& path);

    // Playback.
    void requestSoundAtIndexPath(const kit::ui::IndexPath& path);
    // Silences the current player and detaches it from this screen, but keeps the object. Does
    // nothing while no player has been made.
    void stopAudioPlayer();
    // Sets only whether next and previous can be pressed, from the selection and the folder; play
    // and pause are swapped by the player's own reports. It has to run again whenever the
    // selection changes.
    void updatePlayerControls();
    // Asks this object's own data source methods, so the answer agrees with what the table is
    // told. Only the rows of section 0 count.
    bool soundListIsntEmpty();
    void updateTitleLabel();
    void resetDurationLabel();
    // One step of the loading text, taken by the timer and once directly when a request starts.
    void updateLoadingLabel();
    void startLoadingAnimation();
    // Also restores the sound's title and the idle time text, but only if an animation was
    // running; otherwise it changes nothing.
    void stopLoadingAnimation();

    // Sharing.
    void presentShareController(const std::shared_ptr<kit::ui::ViewController>& controller);
    // The maker leaves through back() in a block queued on the main queue, after the share screen
    // has been told to go. The block holds a weak pointer, so a maker that is gone by then is left
    // alone.
    void dismissSHAController() override;

    // Table.
    int64_t numberOfSectionsInTableView(kit::ui::TableView& table) override;
    int64_t numberOfRowsInSection(kit::ui::TableView& table, int64_t section) override;
    std::shared_ptr<kit::ui::TableViewCell> cellForRowAtIndexPath(kit::ui::TableView& table,
                                                                  const kit::ui::IndexPath& path) override;
    void didSelectRowAtIndexPath(kit::ui::TableView& table, const kit::ui::IndexPath& path) override;

    // ThemeFolderDelegate.
    void reloadData() override;
    void insertRow(int32_t row, int32_t section) override;
    void updateItemInSection(int64_t section, int64_t row) override;
    void updateItemsInIndexPaths(const std::vector<IndexPath>& paths) override;
    void deleteItemsInIndexPaths(const std::vector<IndexPath>& paths) override;
    void insertItemsInIndexPaths(const std::vector<IndexPath>& paths) override;
    void viewModeSwitched(const std::shared_ptr<ThemeFolder>& folder) override;

    // The name dialog, the lose-changes alert and the saved dialog.
    bool viewShouldDissmisWithName(TNVNameDialog& dialog, const std::string& name) override;
    void viewWasCanceled(TNVNameDialog& dialog) override;
    void didDismissWithButtonIndex(kit::ui::AlertView& alert, int64_t index) override;
    void doneButtonPressed(TNVSaveItemDialog& dialog) override;
    void shareButtonPressed(TNVSaveItemDialog& dialog) override;
    void watchTutorialPressed(TNVSaveItemDialog& dialog) override;
    void watchVideoPressed(TNVSaveItemDialog& dialog) override;

    // Downloader, player and relay.
    void startSoundDownload(const std::shared_ptr<Sound>& sound) override;
    void soundDownloaded(const std::shared_ptr<Sound>& sound) override;
    // With a downloader set, this ends in one of four ways: an alert for a file that could not be
    // written, silence when the downloader holds no sound any more, a restarted request with the
    // animation running again, or the sound given up with a connection alert.
    void failedToDownloadSound(const std::shared_ptr<Sound>& sound) override;
    // The returned function may outlive this screen: it does nothing once the screen is gone or
    // while no player is playing.
    std::function<void(double time)> periodicTimeObserverCallback() override;
    // Handles a pause as well as an end; the player's isPaused tells them apart.
    void playerStopped(TNVAudioPlayer& player) override;
    void playerStarted(TNVAudioPlayer& player) override;
    // Steps on only when the folder has a following item; after the last one nothing is requested
    // and the selection stays.
    void playNextTrack() override;
    void switchedRepeatMode(TNVRepeatModeRelay& relay) override;

    // State and outlets.
    std::shared_ptr<ThemeFolder> folder() const { return m_folder; }
    std::shared_ptr<FolderDispatcher> dispatcher() const { return m_dispatcher; }
    std::shared_ptr<TNVTouchTable> touchTable() const;
    std::shared_ptr<kit::ui::Button> editButton() const { return m_editButton; }
    void setEditButton(std::shared_ptr<kit::ui::Button> b) { m_editButton = std::move(b); }
    std::shared_ptr<kit::ui::Label> themeTitle() const { return m_themeTitle; }
    void setThemeTitle(std::shared_ptr<kit::ui::Label> l) { m_themeTitle = std::move(l); }
    std::shared_ptr<TNVCellConfig> cellConfig() const { return m_cellConfig; }
    std::shared_ptr<TNVNameDialog> themeNameDialog() const { return m_themeNameDialog; }
    std::shared_ptr<TNVAudioPlayer> audioPlayer() const { return m_audioPlayer; }
    std::shared_ptr<SoundDownloader> downloader() const { return m_downloader; }
    const std::optional<kit::ui::IndexPath>& selectedIndexPath() const { return m_selectedIndexPath; }
    std::shared_ptr<kit::Timer> loadingTimer() const { return m_loadingTimer; }
    std::shared_ptr<TNVRepeatModeRelay> repeatRelay() const { return m_repeatRelay; }
    std::shared_ptr<kit::Object> popOverController() const { return m_sharePresentation.popOverController(); }
    std::shared_ptr<kit::ui::ViewController> shareController() const {
        return m_sharePresentation.shareController();
    }

protected:
    ThemeMakerViewController() = default;

private:
    static void registerMethods(const kit::runtime::Class& cls);
    // The cast is unchecked, and the object must already be owned by a shared pointer, so this
    // cannot be used in the constructor or the destructor.
    std::shared_ptr<ThemeMakerViewController> sharedSelf() {
        return std::static_pointer_cast<ThemeMakerViewController>(shared_from_this());
    }
    bool isAllSlotsMode() const;
    // Null when no row is selected, no folder is set or the folder finds no sound for the row's
    // collection. Only the row is used, not the section.
    std::shared_ptr<Sound> selectedSlotSound();
    void setDeleteGestures(bool on);
    // Selects the row in the table without animation, then requests its sound. Without a table the
    // request is still made.
    void selectAndRequestRow(const kit::ui::IndexPath& path, kit::ui::TableViewScrollPosition position);

    // The own bodies of the measured operations.
    void backBody();
    void editButtonBody();
    void saveButtonBody();
    void shareButtonBody();
    void deleteButtonBody(TNVSoundCell& cell);
    // Ignores a null sound and one for which no file is found; in both cases the current player is
    // left as it is.
    void playSoundBody(const std::shared_ptr<Sound>& sound);
    void playButtonBody();
    void pauseButtonBody();
    void nextButtonBody();
    void previousButtonBody();
    void repeatButtonBody();
    void repeatOneButtonBody();
    // The common body of next and previous. The folder decides which item follows or precedes, so
    // no row arithmetic is done here.
    void stepToRow(bool forward);

    std::shared_ptr<ThemeFolder> m_folder;
    std::shared_ptr<FolderDispatcher> m_dispatcher;
    std::shared_ptr<kit::ui::Button> m_editButton;
    std::shared_ptr<kit::ui::Label> m_themeTitle;
    std::shared_ptr<TNVCellConfig> m_cellConfig;
    std::shared_ptr<TNVNameDialog> m_themeNameDialog;
    // Replaced for each sound that is played. It stays set after stopAudioPlayer, so a non-null
    // pointer does not mean that something is playing.
    std::shared_ptr<TNVAudioPlayer> m_audioPlayer;
    std::shared_ptr<SoundDownloader> m_downloader;
    // Holds the place of the requested slot, not its sound: the sound is looked up in the folder
    // at each use, so a changed slot gives its new sound.
    std::optional<kit::ui::IndexPath> m_selectedIndexPath;
    // Doubles as the flag that loading is being shown, so it must be reset whenever the timer is
    // invalidated, or the next start would be ignored.
    std::shared_ptr<kit::Timer> m_loadingTimer;
    // Handed to each new player, so the chosen repeat mode outlasts a change of sound.
    std::shared_ptr<TNVRepeatModeRelay> m_repeatRelay;
    SharePresentation m_sharePresentation;
};

// The operations the statistics hooks measure, by their selectors.
using ThemeMakerEditButtonPressed = kit::ui::ActionOp<"editButtonPressed">;
using ThemeMakerSaveButtonPressed = kit::ui::ActionOp<"saveButtonPressed">;
using ThemeMakerShareButtonPressed = kit::ui::ActionOp<"shareButtonPressed:">;
using ThemeMakerDeleteButtonPressed =
    kit::runtime::Op<ThemeMakerViewController, "deleteButtonPressed:", void(TNVSoundCell&)>;
using ThemeMakerPlaySound =
    kit::runtime::Op<ThemeMakerViewController, "playSound:", void(const std::shared_ptr<Sound>&)>;

// Adds the maker's hooks and its prepareToGatherStatistics to the class's table.
void addThemeMakerStatistics(const kit::runtime::Class& cls);

}  // namespace tunavo
