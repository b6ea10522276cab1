// The screen on which the user listens to the sounds of one collection: a table of sound rows under a
// header with the collection's title (or, once a sound is chosen, that sound's title and play time) and
// the player control bar. A row tap downloads, plays and goes on; the user stars, saves, shares and opens
// affiliate links. It follows its list model's change reports, keeps the current row on its sound when
// rows come or go, and marks downloaded rows while the device is offline. Made by the screen factory with
// its list model; owned by the navigation stack; main thread (player and downloader report there).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/Browsing/SoundDownloader.h"
#include "app/Browsing/TNVAudioPlayer.h"
#include "app/Browsing/TNVCellConfig.h"
#include "app/Browsing/TNVRepeatModeRelay.h"
#include "app/Browsing/TNVSoundCell.h"
#include "app/Browsing/TNVSoundSectionHeaderView.h"
#include "app/Catalogue/Lists/CollectionFolder.h"
#include "app/Shell/BaseViewControllerWithPlayerControls.h"
#include "app/Shell/RLYProtocol.h"
#include "app/Shell/SharePresentation.h"
#include "app/Shell/TNVListScreen.h"
#include "app/Shell/TNVSaveItemDialog.h"
#include "kit/foundation/loop/RunLoop.h"
#include "kit/foundation/loop/Subscription.h"
#include "kit/net/Reachability.h"
#include "kit/runtime/Hookable.h"
#include "kit/ui/Action.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/TableView.h"

namespace tunavo {

class SoundsListViewController : public BaseViewControllerWithPlayerControls,
                                 public CollectionFolderDelegate,
                                 public kit::ui::TableViewDataSource,
                                 public kit::ui::TableViewDelegate,
                                 public TNVSoundCellProtocol,
                                 public SoundDownloaderProtocol,
                                 public TNVAudioPlayerDelegate,
                                 public TNVRepeatModeRelayDelegate,
                                 public TNVSavedItemDialogProtocol,
                                 public RLYProtocol,
                                 public TNVListScreen {
    KIT_OBJECT(SoundsListViewController, BaseViewControllerWithPlayerControls)
public:
    ~SoundsListViewController() override;

    static constexpr const char* CellReuseIdentifier = "SoundsListViewControllerCell";
    static constexpr double SectionHeaderHeight = 22;
    static constexpr double HintPhoneFontSize = 15;
    static constexpr double HintTabletFontSize = 22;
    static constexpr double LoadingInterval = 0.3;
    static constexpr double StopCheckDelay = 2.0;
    static constexpr double SavedDialogDelay = 0.5;
    static constexpr int32_t RowTapRateEvent = 3;
    static constexpr int32_t LastingStopRateEvent = 2;
    static constexpr const char* StopCheckSelector = "tryToCathStopEvent";

    // A full-width button over the control bar, for the empty lists of the saved and favourites screens;
    // the screen is its target for `selector`.
    std::shared_ptr<kit::ui::Button> hintButtonWithTitle(const std::string& title,
                                                         const std::string& selector);
    virtual std::string soundCellNibName() const { return TNVSoundCell::InterfaceFileName; }
    virtual std::string sectionHeaderNibName() const { return TNVSoundSectionHeaderView::InterfaceFileName; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    virtual void back();

    // The network watch: one registration per screen whatever the number of appearances; each
    // appearance replaces the monitor and stops the previous one.
    void startInternetReachMonitoring();
    virtual void reachabilityChanged();
    bool isInternetAvailable() const;

    // Table.
    int64_t numberOfSectionsInTableView(kit::ui::TableView& table) override;
    int64_t numberOfRowsInSection(kit::ui::TableView& table, int64_t section) override;
    std::shared_ptr<kit::ui::TableViewCell> cellForRowAtIndexPath(kit::ui::TableView& table,
                                                                  const kit::ui::IndexPath& path) override;
    std::optional<double> heightForHeaderInSection(kit::ui::TableView& table, int64_t section) override;
    std::shared_ptr<kit::ui::View> viewForHeaderInSection(kit::ui::TableView& table,
                                                          int64_t section) override;
    void didSelectRowAtIndexPath(kit::ui::TableView& table, const kit::ui::IndexPath& path) override;
    // The row tap of the playback flow (also called by the control bar and the theme sound picker).
    virtual void tableViewDidSelectRowAtIndexPath(kit::ui::TableView& table, const kit::ui::IndexPath& path);

    // Control and header state.
    void updatePlayerControls();
    bool soundListIsntEmpty();
    void updateSaveButton();
    void updateTitleLabel();
    void resetDurationLabel();

    // List-model reports.
    void reloadData() override;
    int64_t numberOfSections() override;
    void insertRows(const std::vector<IndexPath>& paths) override;
    void insertRow(int64_t row, int64_t section) override;
    void insertSection(int64_t section) override;
    void updateItemInSection(int64_t section, int64_t row) override;
    void updateSection(int64_t section) override;

    // Playback, download and sound actions. The measured ones (saveSound, playSound:, shareButtonPressed:
    // and the six control-bar operations) dispatch through the class table so the statistics hooks see
    // them; the others are C++ virtuals.
    void saveSound();
    void playSound(const std::shared_ptr<Sound>& sound);
    void shareButtonPressed(TNVSaveItemDialog& dialog) override;

    virtual void stopAudioPlayer();
    virtual void tryToCathStopEvent();
    virtual void downloadNextSound();
    virtual void startLoadingAnimation();
    virtual void stopLoadingAnimation();
    virtual void updateLoadingLabel();
    virtual void favoriteSoundAtIndex(const kit::ui::IndexPath& path);
    // Whether the current sound is in "Saved" with its file in Documents afterwards.
    virtual kit::ErrorOr<void> saveSoundAtIndex(const std::optional<kit::ui::IndexPath>& path);
    virtual void shareSelectedSound();
    virtual void presentShareController(const std::shared_ptr<kit::ui::ViewController>& controller);
    void dismissSHAController() override;
    void favoriteButtonPressed(TNVSoundCell& cell) override;
    void affilateButtonPressed(TNVSoundCell& cell) override;
    void dialogRemoved(TNVSaveItemDialog& dialog) override;
    void watchVideoPressed(TNVSaveItemDialog& dialog) override;
    void watchTutorialPressed(TNVSaveItemDialog& dialog) override;
    void startSoundDownload(const std::shared_ptr<Sound>& sound) override;
    void soundDownloaded(const std::shared_ptr<Sound>& sound) override;
    void failedToDownloadSound(const std::shared_ptr<Sound>& sound) override;
    std::function<void(double time)> periodicTimeObserverCallback() override;
    void playerStopped(TNVAudioPlayer& player) override;
    void playerStarted(TNVAudioPlayer& player) override;
    // The current sound's file cannot be played: the player goes, the sound stays selected with the play
    // button, the idle time and Save disabled, as after a failed download.
    void playerFailed(TNVAudioPlayer& player) override;
    void playNextTrack() override;
    void switchedRepeatMode(TNVRepeatModeRelay& relay) override;

    // State.
    std::shared_ptr<CollectionFolder> collectionFolder() const { return m_collectionFolder; }
    void setCollectionFolder(std::shared_ptr<CollectionFolder> folder) override {
        m_collectionFolder = std::move(folder);
    }
    kit::Weak<CollectionFolderDelegate> collectionFolderDelegate() override {
        return std::static_pointer_cast<SoundsListViewController>(shared_from_this());
    }
    const std::optional<kit::ui::IndexPath>& selectedIndexPath() const { return m_selectedIndexPath; }
    void setSelectedIndexPath(std::optional<kit::ui::IndexPath> path) { m_selectedIndexPath = path; }
    const std::optional<int32_t>& selectedSoundID() const { return m_selectedSoundID; }
    void setSelectedSoundID(std::optional<int32_t> id) { m_selectedSoundID = id; }
    std::shared_ptr<TNVCellConfig> cellConfig() const { return m_cellConfig; }
    std::shared_ptr<SoundDownloader> downloader() const { return m_downloader; }
    std::shared_ptr<TNVAudioPlayer> audioPlayer() const { return m_audioPlayer; }
    std::shared_ptr<TNVRepeatModeRelay> repeatRelay() const { return m_repeatRelay; }
    std::shared_ptr<kit::Timer> loadingTimer() const { return m_loadingTimer; }
    bool saveDialogPresented() const { return m_saveDialogPresented; }
    std::shared_ptr<kit::Reachability> internetReach() const { return m_internetReach; }
    // The share screen's holders: the popover (tablets) and the embedded screen (phones, system 8 on).
    std::shared_ptr<kit::Object> popOverController() const { return m_sharePresentation.popOverController(); }
    std::shared_ptr<kit::ui::ViewController> shareController() const {
        return m_sharePresentation.shareController();
    }
    std::shared_ptr<TNVSoundSectionHeaderView> sectionHeader() const { return m_sectionHeader; }
    void setSectionHeader(std::shared_ptr<TNVSoundSectionHeaderView> header) {
        m_sectionHeader = std::move(header);
    }

protected:
    std::shared_ptr<SoundsListViewController> sharedSelf() {
        return std::static_pointer_cast<SoundsListViewController>(shared_from_this());
    }
    // The sound at the current position, or null.
    std::shared_ptr<Sound> selectedSound();
    // The current sound: the one at selectedIndexPath, and only while it is still the sound whose ID is
    // selectedSoundID; null otherwise.
    std::shared_ptr<Sound> currentSound();
    // Selects the row without animation, scrolls it to the position and taps it.
    void selectAndTapRow(const kit::ui::IndexPath& path, kit::ui::TableViewScrollPosition position);
    // The current position moves with rows and sections removed before it; the current row itself
    // removed clears it (player stopped, Save disabled).
    void rowRemoved(int64_t section, int64_t row);
    void sectionRemoved(int64_t section);
    // What the removal of the current sound does: player stopped, position cleared, Save disabled.
    virtual void currentSoundRemoved();
    // After the list model rebuilt its rows: the current position follows the current sound.
    void findSelectedSoundAgain();
    bool isTablet() const;

    // The empty-list hint of the saved and favourites screens, in place of the control bar.
    static constexpr double HintFadeDuration = 0.2;
    static constexpr const char* HintTitleKey = "Add ringtones from Ringtone Collection";
    static constexpr const char* BrowserCreationSelector = "ringtonesCollectionController";
    // Unless the bar already shows and the hint is hidden: the bar fades in over the hint.
    void fadeInPlayerControls(const std::shared_ptr<kit::ui::Button>& hint);
    // Unless the hint already shows and the bar is hidden: the hint and the collection title fade in
    // over the bar and the sound texts.
    void fadeInHint(const std::shared_ptr<kit::ui::Button>& hint);
    // The hint's action: the navigator opens the catalogue browser from this screen's navigation.
    void openCatalogueBrowser();

    std::shared_ptr<CollectionFolder> m_collectionFolder;
    std::optional<kit::ui::IndexPath> m_selectedIndexPath;
    std::optional<int32_t> m_selectedSoundID;
    std::shared_ptr<TNVCellConfig> m_cellConfig;
    std::shared_ptr<SoundDownloader> m_downloader;
    std::shared_ptr<TNVAudioPlayer> m_audioPlayer;
    std::shared_ptr<TNVRepeatModeRelay> m_repeatRelay;
    std::shared_ptr<kit::Timer> m_loadingTimer;
    bool m_saveDialogPresented = false;

    SoundsListViewController() = default;

private:
    // The class table's own entries; the only way in to the bodies below, so no caller steps around a hook.
    static void registerMethods(const kit::runtime::Class& cls);
    // The own bodies of the measured operations: what the class table holds for them until the
    // statistics hooks are put in front.
    void saveSoundBody();
    void playSoundBody(const std::shared_ptr<Sound>& sound);
    void playButtonBody();
    void pauseButtonBody();
    void nextButtonBody();
    void previousButtonBody();
    void repeatButtonBody();
    void repeatOneButtonBody();
    std::shared_ptr<TNVSoundSectionHeaderView> makeSectionHeader();
    void showSoundSavedDialog();
    void offerAffiliateLinks(TNVSoundCell& cell, const std::vector<std::string>& links,
                             const std::vector<std::string>& titles);

    std::shared_ptr<TNVSoundSectionHeaderView> m_sectionHeader;
    std::shared_ptr<kit::Reachability> m_internetReach;
    kit::Subscription m_reachabilitySubscription;
    SharePresentation m_sharePresentation;
    std::shared_ptr<kit::ui::AlertViewDelegate> m_affiliateSheetHandler;
    // The list is playing on by itself to the next row (the end of a sound), not at the user's word.
    bool m_playingOn = false;
    // The current sound was chosen by the user (a row or a control-bar button), not by playing on.
    bool m_currentAskedFor = false;
};

// The operations the statistics hooks measure, by their selectors.
// The header's save button sends this one as its action, so it has the shape of an action.
using SaveSound = kit::ui::ActionOp<"saveSound">;
using PlaySound =
    kit::runtime::Op<SoundsListViewController, "playSound:", void(const std::shared_ptr<Sound>&)>;
using ShareButtonPressed =
    kit::runtime::Op<SoundsListViewController, "shareButtonPressed:", void(TNVSaveItemDialog&)>;

}  // namespace tunavo
