// The application delegate: the one object the system calls for launch, background, foreground, activation,
// background fetch, pushes, URLs, shortcuts and search results. It opens the catalogue store at launch and
// owns the feed reader and the list-model registry on it for the whole run, builds the window with the home
// screen and starts every other part of the application in a fixed order. Made once by the entry; main
// thread (the feed reader's notices arrive on its reading thread and are carried to the main queue).
//
// Its operations are kept in three files: TNVAppDelegate.cpp (start-up and lifecycle),
// TNVAppDelegateFeed.cpp (feed source, background fetch, extension sounds) and TNVAppDelegateWaysIn.cpp
// (notifications, deep links and shortcuts).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/Catalogue/Feed/ListsParserDelegate.h"
#include "app/Catalogue/StoreArchiver.h"
#include "app/Shell/ILMLumoraFacade.h"
#include "app/Shell/TNVNavigatorCirclip.h"
#include "kit/foundation/data/Value.h"
#include "kit/runtime/Object.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/Application.h"

namespace kit {
class Reachability;
class UrlSessionDataTask;
class UrlSessionTask;
class Subscription;
}  // namespace kit
namespace kit::ui {
class Window;
class NavigationController;
}  // namespace kit::ui

namespace tunavo {

class FolderDispatcher;
class ListsParser;
class SoundSaver;
class TNVViewController;

class TNVAppDelegate : public kit::Object,
                       public kit::ui::ApplicationDelegate,
                       public ListsParserDelegate,
                       public kit::ui::AlertViewDelegate,
                       public ILMLumoraDelegate,
                       public TNVFailedReadWatch,
                       public StoreArchiverDelegate {
    KIT_OBJECT(TNVAppDelegate, kit::Object)
public:
    ~TNVAppDelegate() override;

    // Fields (plain read-write properties in the platform's model).
    std::shared_ptr<FolderDispatcher> folderDispatcher;
    std::shared_ptr<ListsParser> listsParser;
    std::shared_ptr<kit::Reachability> internetReach;
    std::shared_ptr<kit::ui::AlertView> internetConnectionAlert;
    std::shared_ptr<kit::ui::Window> window;
    std::shared_ptr<TNVViewController> viewController;
    std::shared_ptr<kit::UrlSessionTask> backgroundSession;
    std::shared_ptr<kit::UrlSessionDataTask> soundsCopyTask;
    std::optional<std::string> ringtonsCollectionForOpen;

    // --- Start-up and lifecycle ---------------------------------------------------------------------------
    void initResourceBase();
    void startParseWithAppID(const std::string& appID, const std::string& clientKey);
    bool didFinishLaunchingWithOptions(kit::ui::Application&, const kit::Dictionary& options) override;
    void advertizingReinitAction();
    void lmWillStartContentUpdating() override;
    void lmDidFinishContentUpdating() override;
    void startThirdParties();
    void startInternetReachMonitoring();
    void reachabilityChanged();
    bool isInternetAvailable() const;
    void applicationWillResignActive(kit::ui::Application&) override;
    void applicationDidEnterBackground(kit::ui::Application&) override;
    void applicationWillEnterForeground(kit::ui::Application&) override;
    void startAdvertizing();
    void applicationDidBecomeActive(kit::ui::Application&) override;
    // Writes what is pending (nothing when the background step wrote it all).
    void applicationWillTerminate(kit::ui::Application&) override;
    // The catalogue could not be written: the user is told why (once for a run of failures).
    void storeArchiveFailed(const kit::Error& error) override;

    // --- Feed source, background fetch and extension sounds -----------------------------------------------
    void setLocalStreamCallBack();
    void setExternalStreamCallBack();
    void processAddedSounds();
    void parseError(const kit::Error& error) override;
    void startParsingDocument() override;
    void endParsingDocument() override;
    std::optional<std::monostate> updateProgress(float progress) override;
    void willDismissWithButtonIndex(kit::ui::AlertView& alert, int64_t index) override;
    void processRemoteNotification();
    void performFetchWithCompletionHandler(kit::ui::Application&,
                                           kit::ui::FetchCompletionHandler completion) override;
    std::string resourceURLStr() const;
    void updateFetchSettings();
    void downloadDataInBacgroundShouldGoToNewScreen(bool goToNewScreen,
                                                    kit::ui::FetchCompletionHandler completion);

    // --- Notifications, deep links and shortcuts ----------------------------------------------------------
    bool processOpenURL(const std::string& url);
    void createShorcutsItemsForApplication(kit::ui::Application& application);
    void checkLaunchOptionsForShortcutItem(const kit::Dictionary& launchOptions);
    void handleApplicationShortcutItemOpen(const kit::ui::ShortcutItem& item);
    void performActionForShortcutItem(kit::ui::Application&, const kit::ui::ShortcutItem& item,
                                      std::function<void(bool)> completion) override;
    bool continueUserActivity(kit::ui::Application&, const kit::ui::UserActivity& activity,
                              std::function<void(const kit::Array&)> restorationHandler) override;
    void handleUserActivityLaunching(const kit::ui::UserActivity& activity);
    void checkLaunchOptionsForSearchableItem(const kit::Dictionary& launchOptions);
    bool handleOpenURL(const std::string& url);
    bool openURL(kit::ui::Application&, const std::string& url,
                 const std::optional<std::string>& sourceApplication, const kit::Value& annotation) override;
    bool handleOpenURL(kit::ui::Application&, const std::string& url) override;
    void handleLaunchOptionsForOpenFromNotification(const kit::Dictionary& launchOptions);
    void didReceiveLocalNotification(kit::ui::Application&,
                                     const kit::ui::LocalNotification& notification) override;
    void setLocalNotif();
    void didRegisterForRemoteNotificationsWithDeviceToken(kit::ui::Application&,
                                                          const kit::Data& token) override;
    void didFailToRegisterForRemoteNotificationsWithError(kit::ui::Application&,
                                                          const kit::Error& error) override;
    void didReceiveRemoteNotification(kit::ui::Application&, const kit::Dictionary& payload) override;
    void didReceiveRemoteNotificationWithFetchCompletionHandler(
        kit::ui::Application&, const kit::Dictionary& payload,
        kit::ui::FetchCompletionHandler completion) override;
    // The screen-factory types goToCollectionWithType opens.
    static constexpr int NewCollectionType = 0;
    static constexpr int SavedCollectionType = 1;
    void goToCollectionWithType(int type);
    bool canGoToSomeViewController() const;
    void copySongsToDocumentsFetchCompletionHandler(kit::ui::FetchCompletionHandler completion);

    // The reminders' random minutes (0 to 59); tests install a fixed source.
    using RandomMinutes = std::function<int()>;
    void setRandomMinutesSource(RandomMinutes source);

    // The navigator's watch on the catalogue's read: the last read failed and none runs; the user is told by
    // the internet-error alert, whose retry reads again.
    bool lastReadFailedAndIdle() const override;
    void tellFailedRead() override;

private:
    // Dismisses what the root screen presents and pops the stack to the home screen, without animation.
    void returnToHomeScreen();
    // A root screen exists and the redirect rule allows leaving the current screens.
    bool mayRedirect() const;
    // One draw of the reminders' random minutes (0 to 59).
    int randomMinutes() const;

protected:
    TNVAppDelegate();

private:
    RandomMinutes m_randomMinutes;
    std::unique_ptr<kit::Subscription> m_reachabilityObserver;

    // Start-up and lifecycle helpers.
    std::shared_ptr<TNVAppDelegate> self();
    std::shared_ptr<ILMLumoraFacade> wallFacade();
    std::shared_ptr<kit::ui::NavigationController> navigationController() const;
    void archiveStore();
    void reloadVisibleSoundList();
    void recoverLostLists();
    // Archives the store soon after each change the user makes (and at once at the background); the
    // dispatcher puts its relay in front of itself as the store's listener.
    std::shared_ptr<StoreArchiver> m_storeArchiver;
    // Why the store's archive could not be read at launch, when it could not.
    std::optional<kit::Error> m_unreadableArchive;
    // When the archive read at launch was written; none without one.
    std::optional<std::filesystem::file_time_type> m_archiveTime;
    // Whether the lost catalogue copies still wait for the first catalogue read of the run.
    bool m_catalogueCopiesPending = true;
    bool m_wallUnavailableLogged = false;
    bool m_thirdPartiesStarted = false;

    // Feed source helpers.
    void finishParsingDocument();
    void failParsingDocument(const kit::Error& error);
    void setNewContentAvailable(bool available);
    void fileAddedSound(const kit::Value& item, SoundSaver& saver);
    void downloadFinished(const std::shared_ptr<kit::UrlSessionDataTask>& task);
    // Whether the read that runs (or ran last) takes the local feed copy; set by the stream creators.
    bool m_readingLocalCopy = false;
    // Whether the last catalogue read failed (cleared when a read finishes); the navigator asks it.
    bool m_lastReadFailed = false;
};

}  // namespace tunavo
