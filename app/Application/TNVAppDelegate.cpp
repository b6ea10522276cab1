#include "app/Application/TNVAppDelegate.h"

#include <random>

#include "app/Application/SavedRingtoneRecovery.h"
#include "app/Application/TNVAppDelegateKeys.h"
#include "app/Browsing/SoundsListViewController.h"
#include "app/Catalogue/Feed/ListsParser.h"
#include "app/Catalogue/FormatConverter.h"
#include "app/Catalogue/Lists/FolderDispatcher.h"
#include "app/Catalogue/ListsBase.h"
#include "app/Catalogue/SoundFileOwners.h"
#include "app/Catalogue/StoreArchiver.h"
#include "app/Promotion/ACPCoordinator.h"
#include "app/Promotion/ALAffiliateManager.h"
#include "app/Promotion/ParseImplant.h"
#include "app/Shell/TNVAlertDialogMaker.h"
#include "app/Shell/TNVControllersCreator.h"
#include "app/Shell/TNVNavigatorCirclip.h"
#include "app/Shell/TNVViewController.h"
#include "app/SoundProcessingUtils/SoundSaver.h"
#include "app/SoundProcessingUtils/TNVAudioManager.h"
#include "app/Statistics/StatisticCenter.h"
#include "app/Statistics/TNVInterstitalManager.h"
#include "app/Statistics/TNVRateReviewEventChecker.h"
#include "kit/base/Log.h"
#include "kit/foundation/loop/NotificationCenter.h"
#include "kit/foundation/loop/Queues.h"
#include "kit/net/Reachability.h"
#include "kit/net/UrlSessionDataTask.h"
#include "kit/runtime/Class.h"
#include "kit/services/HostedBackend.h"
#include "kit/services/analytics/AdConversionTracker.h"
#include "kit/services/analytics/ConversionPing.h"
#include "kit/services/analytics/CrashReporter.h"
#include "kit/services/analytics/FirstAttributionService.h"
#include "kit/services/analytics/SocialNetworkSdk.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/Screen.h"
#include "kit/ui/TableView.h"
#include "kit/ui/Window.h"

namespace tunavo {

KIT_DEFINE_CLASS(TNVAppDelegate, "TNVAppDelegate")

namespace {

// The outside services start this long after launch.
constexpr double ThirdPartiesDelay = 10.0;

// Identifiers compiled into the application.
constexpr const char* BackendApplicationId = "Qm7TzR2vXk9LpB4nW8cJ1yH6dF3sG5aE0uVtNiOr";
constexpr const char* BackendClientKey = "Lx4KdP9sQ2mV7bN1cZ8wR5tY3hJ6gF0aU2eXiOkT";
constexpr const char* ConversionId = "963421780";
constexpr const char* ConversionLabel = "Zq4xT7mWk2PbN9vLc3R";
constexpr const char* ConversionValue = "0";
constexpr const char* AttributionAdvertiserId = "18342";
constexpr const char* AttributionConversionKey = "7f3a9c2e5b8d104f6a2c9e7b3d5f8a1c";
constexpr const char* StoreIdentifier = "584721903";
constexpr const char* CrashReporterKey = "c41d8f27a9be305e6f12d9a84b7c03e5f6a1b2d9";

constexpr const char* AffiliateCampaigns[] = {"tunavo_artist", "tunavo_track", "tunavo_ringtone"};

constexpr const char* WallFacadeUnavailableLine = "%s is not available";

int randomMinute() {
    static std::mt19937 generator{std::random_device{}()};
    return std::uniform_int_distribution<int>(0, 59)(generator);
}

}  // namespace

TNVAppDelegate::TNVAppDelegate() : m_randomMinutes(randomMinute) {}

TNVAppDelegate::~TNVAppDelegate() = default;

std::shared_ptr<TNVAppDelegate> TNVAppDelegate::self() {
    return std::static_pointer_cast<TNVAppDelegate>(shared_from_this());
}

// --- Launch
// -------------------------------------------------------------------------------------------------

bool TNVAppDelegate::didFinishLaunchingWithOptions(kit::ui::Application& application,
                                                   const kit::Dictionary& options) {
    application.setStatusBarHidden(false);
    kit::MainQueue::after(ThirdPartiesDelay, [weak = kit::Weak<TNVAppDelegate>(self())] {
        if (auto delegate = weak.lock()) delegate->startThirdParties();
    });
    TNVRateReviewEventChecker::updateCampaign();
    updateFetchSettings();
    initResourceBase();
    FormatConverter::convertOldFormatFiles(folderDispatcher->base());
    recoverLostLists();
    startParseWithAppID(BackendApplicationId, BackendClientKey);

    window = kit::ui::Window::create(kit::ui::Screen::mainScreen().bounds());
    viewController = TNVViewController::create();
    viewController->setDispatcher(folderDispatcher);
    auto navigation = kit::ui::NavigationController::create(viewController);
    navigation->setNavigationBarHidden(true);
    window->setRootViewController(navigation);

    auto affiliates = ALAffiliateManager::sharedManager();
    affiliates->activateForWindow(window);
    affiliates->setValidCampaignsArray(
        std::vector<std::string>(std::begin(AffiliateCampaigns), std::end(AffiliateCampaigns)));
    UIApplicationAdjustCrossPromo::injectAdjustCrossPromo();
    StatisticCenter::startLogPagesForController(navigation);

    processRemoteNotification();
    // A screen that waits for the catalogue does not wait for a read that failed when none runs: the
    // navigator tells the user at once instead.
    TNVNavigatorCirclip::currentClip()->setFailedReadWatch(kit::Weak<TNVFailedReadWatch>(self()));
    listsParser->parse();
    startAdvertizing();
    startInternetReachMonitoring();
    processAddedSounds();
    window->makeKeyAndVisible();
    ParseImplant::sharedInstance()->trackPushesForApplication(application, options);
    TNVAudioManager::start();

    if (auto url = options.find(kit::ui::LaunchOptionsURLKey); url != options.end()) {
        if (auto text = url->second.asString()) processOpenURL(*text);
    }
    handleLaunchOptionsForOpenFromNotification(options);
    checkLaunchOptionsForSearchableItem(options);
    checkLaunchOptionsForShortcutItem(options);
    createShorcutsItemsForApplication(application);

    kit::services::SocialNetworkSdk::applicationDidFinishLaunching();
    return true;
}

// The store, the reader and the dispatcher are made once here and share the one store for the run.
// What the user changes on purpose reaches the archive soon, not only at the background: the dispatcher
// is given the archiver before the store, so the store's listener is the archiver's relay in front of it.
void TNVAppDelegate::initResourceBase() {
    m_archiveTime = SavedRingtoneRecovery::archiveTime();
    auto reading = ListsBase::readArchive();
    m_unreadableArchive = reading.unreadable;
    auto base = reading.store ? reading.store : ListsBase::create();
    // Which sound holds each file name, read once, the files it does not name adopted by its rule.
    if (auto owners = SoundFileOwners::load(Sound::fileClaimants(base->soundList())); !owners)
        kit::logf("The record of sound file owners: %s", owners.error().toString().c_str());

    listsParser = ListsParser::create();
    listsParser->setBase(base);
    listsParser->setDelegate(kit::Weak<ListsParserDelegate>(self()));

    m_storeArchiver = StoreArchiver::create(base);
    m_storeArchiver->setDelegate(kit::Weak<StoreArchiverDelegate>(self()));
    folderDispatcher = FolderDispatcher::create();
    folderDispatcher->setStoreArchiver(m_storeArchiver);
    folderDispatcher->setBase(base);
    TNVControllersCreator::currentCreator()->setDispatcher(folderDispatcher);
}

// The saved ringtones that Documents holds and "Saved" lost (killed as a save finished, or an archive that
// could not be read) are listed again; their rows reach the archive like any save, so this happens once.
// After an unreadable archive the user is also told that the earlier lists are gone.
void TNVAppDelegate::recoverLostLists() {
    auto saver = SoundSaver::create();
    const auto since = m_unreadableArchive ? std::nullopt : m_archiveTime;
    SavedRingtoneRecovery::listAgain(folderDispatcher->base(), since, *saver);
    if (m_unreadableArchive) TNVAlertDialogMaker::showUnreadableListsAlert();
}

void TNVAppDelegate::startParseWithAppID(const std::string& appID, const std::string& clientKey) {
    ParseImplant::sharedInstance()->startParseWithAppID(appID, clientKey);
}

// --- The delayed start
// ----------------------------------------------------------------------------------------

// Once per process: taps before it are not logged, since the statistics hooks go in here.
void TNVAppDelegate::startThirdParties() {
    if (m_thirdPartiesStarted) return;
    m_thirdPartiesStarted = true;
    kit::services::ConversionPing::report(ConversionId, ConversionLabel, ConversionValue, false);
    kit::services::FirstAttributionService::start(AttributionAdvertiserId, AttributionConversionKey);
    kit::services::AdConversionTracker::reportAppOpen(StoreIdentifier);
    kit::services::CrashReporter::start(CrashReporterKey);
    StatisticCenter::touchCenter();
    if (auto wall = wallFacade()) {
        wall->initComponent();
        wall->setDelegate(kit::Weak<ILMLumoraDelegate>(self()));
        wall->updateContent();
    }
}

// The wall's facade comes from a later module; without it the wall is left out, said once.
std::shared_ptr<ILMLumoraFacade> TNVAppDelegate::wallFacade() {
    const auto* cls = kit::runtime::classNamed(TNVAppDelegateKeys::WallFacadeClassName);
    if (cls && cls->respondsToClassSelector(LumoraInstance::selector)) {
        if (auto facade =
                std::dynamic_pointer_cast<ILMLumoraFacade>(kit::runtime::invokeClass<LumoraInstance>(*cls)))
            return facade;
    }
    if (!m_wallUnavailableLogged) {
        m_wallUnavailableLogged = true;
        kit::logf(WallFacadeUnavailableLine, TNVAppDelegateKeys::WallFacadeClassName);
    }
    return nullptr;
}

void TNVAppDelegate::lmWillStartContentUpdating() {
    kit::ui::Application::sharedApplication().setNetworkActivityIndicatorVisible(true);
}

void TNVAppDelegate::lmDidFinishContentUpdating() {
    kit::ui::Application::sharedApplication().setNetworkActivityIndicatorVisible(false);
}

void TNVAppDelegate::startAdvertizing() {
    TNVInterstitalManager::start();
}

void TNVAppDelegate::advertizingReinitAction() {
    TNVInterstitalManager::restartSession();
}

// --- Network watch
// -------------------------------------------------------------------------------------------

void TNVAppDelegate::startInternetReachMonitoring() {
    internetReach = kit::Reachability::reachabilityForInternetConnection();
    internetReach->startNotifier();
    m_reachabilityObserver =
        std::make_unique<kit::Subscription>(kit::NotificationCenter::defaultCenter().addObserver(
            kit::ReachabilityChangedNotification, nullptr,
            [weak = kit::Weak<TNVAppDelegate>(self())](const kit::Notification&) {
                if (auto delegate = weak.lock()) delegate->reachabilityChanged();
            }));
}

// A catalogue that was not read (the "Type" tree still nearly empty) is read as soon as the network is back,
// with the source as last chosen.
void TNVAppDelegate::reachabilityChanged() {
    if (folderDispatcher->numberOfCollections() <= 1 && isInternetAvailable() && !listsParser->isParsing()) {
        listsParser->parse();
    }
}

bool TNVAppDelegate::isInternetAvailable() const {
    return internetReach && internetReach->currentReachabilityStatus() != kit::NetworkStatus::NotReachable;
}

// --- Lifecycle
// -----------------------------------------------------------------------------------------------

void TNVAppDelegate::applicationWillResignActive(kit::ui::Application&) {}

void TNVAppDelegate::applicationDidEnterBackground(kit::ui::Application&) {
    TNVNavigatorCirclip::currentClip()->unschedulePresentingTimer();
    listsParser->abortParsing();
    archiveStore();
    setLocalNotif();
}

// An aborted read may still be storing its last element: the store is encoded under the catalogue lock, so
// the archive holds it as one consistent state. The write waits for an earlier one still in flight and is
// done before this returns.
void TNVAppDelegate::applicationWillTerminate(kit::ui::Application&) {
    archiveStore();
}

void TNVAppDelegate::storeArchiveFailed(const kit::Error& error) {
    TNVAlertDialogMaker::showChangesNotSavedAlert(error);
}

void TNVAppDelegate::archiveStore() {
    if (auto archived = m_storeArchiver->archiveNow(); !archived) {
        kit::logf("The catalogue was not archived: %s", archived.error().toString().c_str());
    }
}

void TNVAppDelegate::applicationWillEnterForeground(kit::ui::Application& application) {
    StatisticCenter::appWillEnterForeground();
    auto installation = kit::services::BackendInstallation::currentInstallation();
    const auto badge = installation->badge();
    ParseImplant::sharedInstance()->resume();
    if (badge != 0) installation->saveInBackground();
    updateFetchSettings();
    processAddedSounds();
    if (backgroundSession) {
        auto task = std::move(backgroundSession);
        backgroundSession.reset();
        task->cancel();
        window->makeKeyAndVisible();
    }
    TNVRateReviewEventChecker::updateCampaign();
    if (auto wall = wallFacade()) wall->updateContent();
    advertizingReinitAction();
    application.cancelAllLocalNotifications();
    if (internetConnectionAlert) {
        // Dismissed once: the field is cleared so a later return does not dismiss it again.
        auto alert = std::move(internetConnectionAlert);
        internetConnectionAlert.reset();
        alert->dismissWithClickedButtonIndex(alert->cancelButtonIndex(), false);
    }
    processRemoteNotification();
    if (!listsParser->isParsing()) listsParser->parse();
    application.setApplicationIconBadgeNumber(0);
    reloadVisibleSoundList();
}

std::shared_ptr<kit::ui::NavigationController> TNVAppDelegate::navigationController() const {
    if (!window) return nullptr;
    return std::dynamic_pointer_cast<kit::ui::NavigationController>(window->rootViewController());
}

void TNVAppDelegate::reloadVisibleSoundList() {
    auto navigation = navigationController();
    if (!navigation) return;
    auto* list = dynamic_cast<SoundsListViewController*>(navigation->topViewController());
    if (list && list->tView()) list->tView()->reloadData();
}

void TNVAppDelegate::applicationDidBecomeActive(kit::ui::Application&) {
    kit::services::FirstAttributionService::newPeriodOfUse();
    kit::services::SocialNetworkSdk::activateApp();
}

}  // namespace tunavo
