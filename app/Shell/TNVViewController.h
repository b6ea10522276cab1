// The home screen: the root of the navigation stack, with the eight buttons that open the catalogue
// browser, the ringtone maker, the theme maker, the "New" and "Popular" lists, the favourites and saved
// lists and the cross-promotion wall. Its button actions are hookable (the statistics extension logs
// them) and are also what deep links and shortcuts call. Made once by the application delegate; main thread.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/Shell/ILMLumoraControllerDelegate.h"
#include "app/Shell/TNVBaseViewController.h"
#include "kit/ui/Action.h"
#include "kit/ui/Button.h"
#include "kit/ui/ImageView.h"

namespace tunavo {

class FolderDispatcher;

class TNVViewController : public TNVBaseViewController, public ILMLumoraControllerDelegate {
    KIT_OBJECT(TNVViewController, TNVBaseViewController)
public:
    static constexpr const char* SourceScreenClassName = "SelectSoundSourceViewController";
    static constexpr const char* WallClassName = "LMLumoraViewController";
    static constexpr double OpenCollectionDelay = 0.1;
    // How long touches stay off while the wall preloads; a later completion is ignored.
    static constexpr double WallPreloadLimit = 10.0;
    static constexpr double LargePhoneLeftInset = 50;    // 667-point phones
    static constexpr double LargestPhoneLeftInset = 70;  // 736-point phones

    ~TNVViewController() override;

    void viewDidLoad() override;
    void setupAudioSession();

    // Button actions (through the class table).
    void navigateToRingtoneCollection();
    void navigateToRingtoneMaker();
    void navigateToSoundThemeMaker();
    void navigateToNewCollection();
    void navigateToPopularCollection();
    void navigateToFavoriteCollection();
    void navigateToSavedCollection();
    void navigateToMorePage();
    void navigateToRingtoneCollectionWithTitle(const std::optional<std::string>& title);
    void changeSelectedPageForLumora();

    std::shared_ptr<FolderDispatcher> dispatcher() const { return m_dispatcher; }
    void setDispatcher(std::shared_ptr<FolderDispatcher> dispatcher) { m_dispatcher = std::move(dispatcher); }
    std::shared_ptr<kit::ui::ViewController> lumoraVC() const { return m_lumoraVC; }
    std::shared_ptr<kit::ui::Button> moreButton() const { return m_moreButton; }
    void setMoreButton(std::shared_ptr<kit::ui::Button> button) { m_moreButton = std::move(button); }
    std::shared_ptr<kit::ui::ImageView> tnvLogo() const { return m_tnvLogo; }
    void setTnvLogo(std::shared_ptr<kit::ui::ImageView> logo) { m_tnvLogo = std::move(logo); }

    // The action bodies, installed as the class's own implementations.
    void openWithNavigator(const std::string& creationSelector);
    void openRingtoneMaker();
    void pushScreen(const std::shared_ptr<kit::ui::ViewController>& screen);
    void openWall();

    // The wall's look (TNVViewControllerWall.cpp): black backgrounds, "LM_bg", light status bar over a
    // 20-point underlay, portrait, and the home screen's own header for both pages.
    std::optional<bool> lmStatusBarHidden() override { return false; }
    std::optional<unsigned> lmSupportedUIOrientations() override;
    std::optional<kit::ui::Color> lmCommonBackgroundColor() override;
    std::optional<kit::ui::Color> lmBackgroundColorForPage(const std::string& page) override;
    std::optional<std::shared_ptr<kit::ui::View>> lmUnderlyingViewForOverlappingStatusBar() override;
    std::optional<kit::ui::StatusBarStyle> lmStatusBarStyle() override;
    std::optional<std::shared_ptr<kit::ui::Image>> lmBackgroundImageForPage(
        const std::string& page, Orientation orientation,
        const std::shared_ptr<kit::ui::Image>& defaultImage) override;
    std::optional<std::shared_ptr<kit::ui::View>> lmCustomHeaderForPage(
        const std::string& page, Orientation orientation, kit::ui::ViewController& wall) override;

protected:
    TNVViewController() = default;

private:
    void wallPreloaded(unsigned preload);
    void wallPreloadTimedOut(unsigned preload);
    void openCollectionInBrowser(const std::optional<std::string>& title);

    std::shared_ptr<kit::ui::Button> m_moreButton;
    std::shared_ptr<FolderDispatcher> m_dispatcher;
    std::shared_ptr<kit::ui::ViewController> m_lumoraVC;
    std::shared_ptr<kit::ui::ImageView> m_tnvLogo;
    // The wall preload that still holds touches off, counted so a late completion is recognised.
    unsigned m_wallPreload = 0;
    bool m_ignoringForWall = false;
};

// The home screen's actions, by selector.
#define TNV_HOME_ACTION(Name, Selector) using Name = kit::ui::ActionOp<Selector>;
TNV_HOME_ACTION(NavigateToRingtoneCollection, "navigateToRingtoneCollection")
TNV_HOME_ACTION(NavigateToRingtoneMaker, "navigateToRingtoneMaker")
TNV_HOME_ACTION(NavigateToSoundThemeMaker, "navigateToSoundThemeMaker")
TNV_HOME_ACTION(NavigateToNewCollection, "navigateToNewCollection")
TNV_HOME_ACTION(NavigateToPopularCollection, "navigateToPopularCollection")
TNV_HOME_ACTION(NavigateToFavoriteCollection, "navigateToFavoriteCollection")
TNV_HOME_ACTION(NavigateToSavedCollection, "navigateToSavedCollection")
TNV_HOME_ACTION(NavigateToMorePage, "navigateToMorePage")
TNV_HOME_ACTION(ChangeSelectedPageForLumora, "changeSelectedPageForLumora")
#undef TNV_HOME_ACTION

// Adds the statistics hooks and prepareToGatherStatistics to the home screen's class.
void registerHomeScreenStatistics(const kit::runtime::Class& cls);

}  // namespace tunavo
