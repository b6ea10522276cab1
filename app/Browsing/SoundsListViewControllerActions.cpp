// The sound actions of the list screen: star, save with its dialog, share with the four ways of showing
// the share screen, the affiliate links and the saved-item dialog's offers.
#include <algorithm>
#include <map>
#include <memory>
#include <utility>

#include "app/Browsing/SoundsListViewController.h"
#include "app/Catalogue/Lists/FileTransferer.h"
#include "app/Catalogue/ListsBase.h"
#include "app/Catalogue/StoreArchiver.h"
#include "app/Promotion/SoundAffilation.h"
#include "app/Shell/LocalizedText.h"
#include "app/Shell/TNVAlertDialogMaker.h"
#include "app/Shell/TNVBaseViewController.h"
#include "app/Shell/TNVSaveItemDialog.h"
#include "kit/base/Log.h"
#include "kit/foundation/loop/Queues.h"
#include "kit/foundation/loop/RunLoop.h"
#include "kit/runtime/Class.h"
#include "kit/ui/ActionSheet.h"
#include "kit/ui/AlertAction.h"
#include "kit/ui/AlertController.h"
#include "kit/ui/Application.h"
#include "kit/ui/NavigationController.h"

namespace tunavo {

using TablePath = kit::ui::IndexPath;

namespace {

constexpr const char* CancelKey = "Cancel";
constexpr const char* TutorialClassName = "TutorialViewController";
constexpr const char* FirstModernSystem = "8.0";
constexpr const char* FirstDelayedDialogSystem = "8.3";
constexpr double AnchorSide = 2;

bool systemBelow(const char* version) {
    return systemVersionIsBelow(version);
}

// The star taps of one sound that wait for one archiver's writes: the star the disk holds, and how many of
// them still wait. Held by the waits themselves (the blocks the archiver keeps until their write ends), so
// it lasts as long as one of them does: an archiver that goes away takes its waits and this along, and a
// later tap starts again from what the list shows.
struct StarWaits {
    bool starredOnDisk = false;
    int waiting = 0;
};

// Where a tap finds the waits of its sound on the archiver it waits on, while one of them is still held.
// The entries whose waits have gone are dropped before each look-up, so an archiver made where a gone one
// was never finds that one's waits. Main thread.
std::map<std::pair<const StoreArchiver*, int32_t>, std::weak_ptr<StarWaits>> g_starWaits;

// The waits of the sound on that archiver, made for this tap when none still waits (the star before the tap
// is then the disk's: the last write landed, or a failed one put the disk's star back).
std::shared_ptr<StarWaits> starWaitsFor(const StoreArchiver& archiver, int32_t id, bool starredBefore) {
    std::erase_if(g_starWaits, [](const auto& entry) { return entry.second.expired(); });
    std::weak_ptr<StarWaits>& held = g_starWaits[{&archiver, id}];
    auto waits = held.lock();
    if (!waits || waits->waiting <= 0) {
        waits = std::make_shared<StarWaits>(StarWaits{starredBefore, 0});
        held = waits;
    }
    return waits;
}

// Whether a failed write's star alert was told in this turn of the main queue: a token that lives until the
// next turn runs the block holding it (or the queue drops it). Main thread.
std::weak_ptr<bool> g_starFailureToldThisTurn;

bool isInFavorites(const ListsBase& base, const std::shared_ptr<Sound>& sound) {
    const auto title = ListsBase::listsBaseInnerEntitiesNameWithType(ListsBase::Favorites);
    auto favorites = title ? base.collectionForTitle(*title) : nullptr;
    auto ids = favorites ? favorites->soundsID() : nullptr;
    return ids && sound->ID() && std::find(ids->begin(), ids->end(), *sound->ID()) != ids->end();
}

// The older action sheet's answer: an index below the number of links opens that link.
class AffiliateSheetHandler : public kit::ui::AlertViewDelegate {
public:
    explicit AffiliateSheetHandler(std::vector<std::string> links) : m_links(std::move(links)) {}
    void clickedButtonAtIndex(kit::ui::AlertView& sheet, int64_t index) override {
        if (index == sheet.cancelButtonIndex() || index < 0 || index >= int64_t(m_links.size())) return;
        kit::ui::Application::sharedApplication().openURL(m_links[size_t(index)]);
    }

private:
    std::vector<std::string> m_links;
};

}  // namespace

// MARK: star

void SoundsListViewController::favoriteButtonPressed(TNVSoundCell& cell) {
    auto table = tView();
    auto path = table ? table->indexPathForRowAtPoint(cell.center()) : std::nullopt;
    if (path) favoriteSoundAtIndex(*path);
}

// A star or unstar whose catalogue write fails is taken back, so the star shows what the disk holds, and the
// failure is told by this wait (the catalogue's alert does not come as well), a second tap after a failed
// one too. A write encodes the store as it begins: a tap made while one is under way is not in it, and
// waits for the next write, which the tap asks for. The waits of a sound are heard in the order of its
// taps. A tap whose write lands makes its star the disk's; one whose write fails puts back the disk's star
// unless a later tap of the sound still waits (that tap decides): a star and an unstar in one failed write
// end as the disk holds them, and so does a failed tap followed by a tap the next write holds. The taps of
// one failed write are told in one alert.
void SoundsListViewController::favoriteSoundAtIndex(const TablePath& path) {
    if (!m_collectionFolder) return;
    auto sound = m_collectionFolder->itemForSection(path.section, path.row);
    const bool starredBefore = sound && m_collectionFolder->isSoundFavorite(sound);
    m_collectionFolder->favoriteSoundAtSection(path.section, path.row);
    auto archiver = StoreArchiver::current();
    if (!sound || !sound->ID() || !archiver || !archiver->hasOutstandingArchive()) return;
    auto waits = starWaitsFor(*archiver, *sound->ID(), starredBefore);
    ++waits->waiting;
    const bool starred = m_collectionFolder->isSoundFavorite(sound);
    std::weak_ptr<ListsBase> store = m_collectionFolder->base();
    archiver->whenWritten([sound, waits, starred, store](const StoreArchiver::WriteOutcome& failure) {
        --waits->waiting;
        if (!failure) {
            waits->starredOnDisk = starred;
            return;
        }
        if (auto base = store.lock();
            waits->waiting <= 0 && base && isInFavorites(*base, sound) != waits->starredOnDisk)
            base->favoriteSound(sound);
        if (!g_starFailureToldThisTurn.expired()) return;
        auto token = std::make_shared<bool>(true);
        g_starFailureToldThisTurn = token;
        kit::MainQueue::async([token]() mutable { token.reset(); });
        TNVAlertDialogMaker::showChangesNotSavedAlert(*failure);
    });
}

// MARK: save

void SoundsListViewController::saveSound() {
    kit::runtime::invoke<SaveSound>(*this, nullptr);
}

// Save acts on the current sound only: the table's selection may have moved or gone (a reload while the
// row was scrolled away), and a save must never hit another row, where the model's toggle could take a
// saved sound out of "Saved".
void SoundsListViewController::saveSoundBody() {
    if (m_saveDialogPresented) return;
    if (!currentSound()) {
        kit::logf("%s: no current sound to save", className().c_str());
        return;
    }
    m_saveDialogPresented = true;
    if (auto saved = saveSoundAtIndex(m_selectedIndexPath); !saved) {
        // Nothing was saved: no saved-item dialog. The user is told that the save failed and why: the
        // sound's file is not on the device, or the copy could not be written (a full disk).
        m_saveDialogPresented = false;
        TNVAlertDialogMaker::showSaveFailedAlert(saved.error());
        return;
    }
    if (systemBelow(FirstDelayedDialogSystem)) {
        std::weak_ptr<SoundsListViewController> weak = sharedSelf();
        TNVAlertDialogMaker::showSoundSavedDialog(
            std::static_pointer_cast<TNVSavedItemDialogProtocol>(sharedSelf()), 0, [weak](bool onDisk) {
                if (auto self = weak.lock(); self && !onDisk) self->m_saveDialogPresented = false;
                return true;
            });
        return;
    }
    showSoundSavedDialog();
}

// Touches wait while the dialog is on its way; they come back even when the screen has gone meanwhile. A
// save whose catalogue write fails ends in its failure instead, and Save can be tapped again.
void SoundsListViewController::showSoundSavedDialog() {
    // Touches wait for the delay only, not for the catalogue's write, which may take seconds on a large
    // catalogue: the dialog, or the failure, comes when the write has ended.
    kit::ui::Application::sharedApplication().beginIgnoringInteractionEvents();
    kit::MainQueue::after(SavedDialogDelay,
                          [] { kit::ui::Application::sharedApplication().endIgnoringInteractionEvents(); });
    kit::Weak<TNVSavedItemDialogProtocol> delegate =
        std::static_pointer_cast<TNVSavedItemDialogProtocol>(sharedSelf());
    std::weak_ptr<SoundsListViewController> weak = sharedSelf();
    TNVAlertDialogMaker::showSoundSavedDialog(delegate, SavedDialogDelay, [weak](bool onDisk) {
        if (auto self = weak.lock(); self && !onDisk) self->m_saveDialogPresented = false;
        return true;
    });
}

// The position handed to the model is the current sound's, whatever the argument says. The file is copied
// first and the sound enters "Saved" only once its copy is in Documents: a full or read-only Documents
// must not leave a saved sound without a file. A sound saved before whose copy has gone (deleted from
// Documents behind the application's back) has it written again: a save is told only with the bytes there.
kit::ErrorOr<void> SoundsListViewController::saveSoundAtIndex(const std::optional<TablePath>&) {
    auto sound = currentSound();
    if (!sound)
        return kit::fail(FileTransferer::ErrorDomain, FileTransferer::NoSoundFileError, "no current sound");
    SoundDownloader::markSoundAsRated(sound);
    KIT_TRY_VOID(FileTransferer::copySavedSound(sound));
    if (!m_collectionFolder->isSoundSaved(sound))
        m_collectionFolder->saveSoundAtSection(m_selectedIndexPath->section, m_selectedIndexPath->row);
    return {};
}

// MARK: saved-item dialog

void SoundsListViewController::dialogRemoved(TNVSaveItemDialog&) {
    m_saveDialogPresented = false;
}

void SoundsListViewController::shareButtonPressed(TNVSaveItemDialog& dialog) {
    kit::runtime::invoke<ShareButtonPressed>(*this, dialog);
}

void SoundsListViewController::watchTutorialPressed(TNVSaveItemDialog&) {
    // Found by name: the tutorial screen is linked in only when the application registers it.
    const kit::runtime::Class* cls = kit::runtime::classNamed(TutorialClassName);
    auto tutorial = cls ? std::dynamic_pointer_cast<kit::ui::ViewController>(cls->makeInstance()) : nullptr;
    auto* navigation = navigationController();
    if (!tutorial || !navigation) {
        kit::logf("%s: no tutorial screen to show", className().c_str());
        return;
    }
    navigation->pushViewController(tutorial, true);
}

void SoundsListViewController::watchVideoPressed(TNVSaveItemDialog&) {
    kit::ui::Application::sharedApplication().openURL(std::string(TNVSaveItemDialog::TutorialVideoURL));
}

// MARK: share

// Shares the current sound, for the same reason save does.
void SoundsListViewController::shareSelectedSound() {
    auto sound = currentSound();
    if (!sound) {
        kit::logf("%s: no current sound to share", className().c_str());
        return;
    }
    auto screen = makeShareScreen(sound, std::static_pointer_cast<RLYProtocol>(sharedSelf()));
    if (!screen) return;
    if (m_audioPlayer) m_audioPlayer->pause();
    presentShareController(screen);
}

void SoundsListViewController::presentShareController(
    const std::shared_ptr<kit::ui::ViewController>& controller) {
    m_sharePresentation.present(*this, controller, saveButton());
}

void SoundsListViewController::dismissSHAController() {
    m_sharePresentation.dismiss(*this);
}

// MARK: affiliate links

void SoundsListViewController::affilateButtonPressed(TNVSoundCell& cell) {
    auto table = tView();
    auto path = table ? table->indexPathForRowAtPoint(cell.center()) : std::nullopt;
    if (!path || !m_collectionFolder) return;
    auto sound = m_collectionFolder->itemForSection(path->section, path->row);
    if (!sound) return;
    auto links = SoundAffilation::urlArray(*sound);
    if (!links) return;
    auto titles = SoundAffilation::titlesForUrlArray(*sound).value_or(std::vector<std::string>{});
    offerAffiliateLinks(cell, *links, titles);
}

void SoundsListViewController::offerAffiliateLinks(TNVSoundCell& cell, const std::vector<std::string>& links,
                                                   const std::vector<std::string>& titles) {
    kit::ui::Rect control{};
    if (auto affiliate = cell.affilateControl())
        control = cell.contentView().convertRectToView(affiliate->frame(), view().get());
    if (systemBelow(FirstModernSystem)) {
        m_affiliateSheetHandler = std::make_shared<AffiliateSheetHandler>(links);
        auto sheet = kit::ui::ActionSheet::create("", m_affiliateSheetHandler);
        for (const auto& title : titles) sheet->addButtonWithTitle(title);
        sheet->setCancelButtonIndex(sheet->addButtonWithTitle(localizedText(CancelKey)));
        if (isTablet())
            sheet->showFromRect(control, *view(), true);
        else
            sheet->showInView(*view());
        return;
    }
    auto alert = kit::ui::AlertController::create("", "", kit::ui::AlertControllerStyle::ActionSheet);
    for (size_t i = 0; i < links.size(); ++i) {
        const std::string link = links[i];
        const std::string title = i < titles.size() ? titles[i] : link;
        alert->addAction(kit::ui::AlertAction::create(
            title, kit::ui::AlertActionStyle::Default,
            [link](kit::ui::AlertAction&) { kit::ui::Application::sharedApplication().openURL(link); }));
    }
    alert->addAction(
        kit::ui::AlertAction::create(localizedText(CancelKey), kit::ui::AlertActionStyle::Cancel));
    if (isTablet()) {
        auto& anchor = alert->popoverPresentationController();
        anchor.sourceView = view();
        anchor.sourceRect = {control.midX() - AnchorSide / 2, control.midY() - AnchorSide / 2, AnchorSide,
                             AnchorSide};
    }
    presentViewController(alert, true);
}

}  // namespace tunavo
