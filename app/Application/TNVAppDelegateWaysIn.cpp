// The application delegate's ways in from outside: remote and local notifications, the reminders it
// schedules on leaving the foreground, the URL scheme, home-screen shortcuts and search results, and the
// redirect rule they share. Main thread; the "newSoundSaved" task's completion arrives on its session queue
// and is carried to the main queue.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>

#include "app/Application/TNVAppDelegate.h"
#include "app/Application/TNVAppDelegateKeys.h"
#include "app/Catalogue/Feed/ListsParser.h"
#include "app/Promotion/ORNDeviceAdditions.h"
#include "app/Promotion/ParseImplant.h"
#include "app/Shell/LocalizedText.h"
#include "app/Shell/TNVControllersCreator.h"
#include "app/Shell/TNVNavigatorCirclip.h"
#include "app/Shell/TNVViewController.h"
#include "app/Statistics/StatisticCenter.h"
#include "kit/base/Log.h"
#include "kit/foundation/data/UserDefaults.h"
#include "kit/foundation/loop/Clock.h"
#include "kit/foundation/loop/Queues.h"
#include "kit/foundation/system/DateFormatter.h"
#include "kit/foundation/system/Device.h"
#include "kit/foundation/system/Url.h"
#include "kit/net/UrlSession.h"
#include "kit/runtime/Class.h"
#include "kit/services/HostedBackend.h"
#include "kit/services/analytics/FirstAttributionService.h"
#include "kit/services/analytics/SocialNetworkSdk.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/Window.h"

namespace tunavo {

namespace {

// Where each way in is reported as coming from.
constexpr const char* SourceSearch = "Search API";
// These four names are what reportSource passes on to the statistics. Local and push each serve
// two paths, the launch options and the delivery to a running application, so both count under one
// name.
constexpr const char* SourceURL = "Other";
constexpr const char* SourceLocal = "Local";
constexpr const char* SourcePush = "Push";

// Screens that a redirection must never leave: the ringtone editor and the theme maker.
constexpr const char* EditorClassName = "SoundProcessingController";
constexpr const char* EditorOpenLine =
    "SoundProcessingController finded in navigation stack NOT REDIRECT TO NEW";
constexpr const char* ThemeMakerOpenLine =
    "ThemeMakerViewController finded in navigation stack NOT REDIRECT TO NEW";

// The URL scheme and the one host acted on.
constexpr const char* URLScheme = "ringtones";
constexpr const char* SavedHost = "saved";

// The push token as the extension reads it from the app group's defaults.
constexpr const char* DeviceTokenKey = "deviceTokenKey";
// The name the token is read under in the backend installation; DeviceTokenKey above is the name
// it is written under in the app group, so the two are not interchangeable.
constexpr const char* InstallationDeviceTokenKey = "deviceToken";

// Pushes.
constexpr const char* NewSoundSavedKey = "newSoundSaved";
constexpr const char* ApsKey = "aps";
constexpr const char* ContentAvailableKey = "content-available";
constexpr const char* TokenLine = "Uh oh! token resaved: %s";
constexpr const char* RegistrationErrorLine = "Error: %s";
constexpr const char* PushReceivedLine = "didReceiveRemoteNotification NEW";
constexpr const char* PushPayloadLine = "%s";
constexpr const char* PushInBackgroundLine =
    "REMOTE NOTIFICATION FAILED update with push notifications swiched OFF";
constexpr const char* PushNewDataLine = "UIBackgroundFetchResult NewData";
constexpr const char* PushNoDataLine = "UIBackgroundFetchResultNoData";
// A reserved name that never resolves: the task exists only to get a completion on the session queue.
constexpr const char* SoundsCopyURL = "http://sounds.invalid/";

// Reminders: delays from the next local midnight, with the alert body key of each.
constexpr unsigned NotificationSettingsTypes = kit::ui::UserNotificationTypeAlert |
                                               kit::ui::UserNotificationTypeBadge |
                                               kit::ui::UserNotificationTypeSound;
constexpr int64_t SecondsPerDay = 86400;
// Holds the reminder's whole delay in seconds, as text, in its user info.
constexpr const char* ReminderTimeKey = "time";
// Hours from 0 to 23 and minutes, without leading zeros, as in "9:5"; secondsToLocalMidnight scans
// this form back into two numbers, so the two must change together.
constexpr const char* LocalTimeFormat = "H:m";
struct Reminder {
    int64_t offset;
    const char* bodyKey;
};
// The offsets are 2.5, 6.5, 14.5 and 29.5 days. The half day puts each reminder at noon, and the
// random minutes added later spread it from 12:00 to 12:59, as long as the local clock does not
// shift in between.
constexpr std::array<Reminder, 4> Reminders{{
    {216000, "Looks like it’s time to change your ringtone!"},
    {561600, "Jazz up! Create new ringtones from favorite songs!"},
    {1252800, "Be creative! Assign custom ringtones to people you care about."},
    {2548800, "Go further! Set a specific tone for every caller."},
}};

// Home-screen shortcuts, published in this order.
constexpr const char* ShortcutType = "com.tunavo.tunavo.shrtcuts";
constexpr const char* ShortcutTypeKey = "type";
// These numbers are written into each shortcut's user info and compared again when one is opened.
// Shortcuts already on the home screen carry the old numbers, so renumbering would change what
// they open.
constexpr int NewShortcut = 0;
constexpr int MakerShortcut = 1;
constexpr int NoShortcut = -1;  // a shortcut without a readable type opens nothing
struct Shortcut {
    const char* titleKey;
    const char* icon;
    int type;
};
constexpr std::array<Shortcut, 2> Shortcuts{{
    {"Ringtone Maker", "icon_maker_force", MakerShortcut},
    {"New", "icon_new_force", NewShortcut},
}};

// Gates the shortcuts and the search-result launch alike.
constexpr const char* ShortcutsSystemVersion = "9.0";
// Gates both the write to the app group's defaults and the registration of the notification
// settings.
constexpr const char* AppGroupSystemVersion = "8.0";

bool systemAtLeast(const char* version) {
    return ORNDeviceAdditions::orn_systemVersionGreaterThanOrEqualTo(version);
}

void reportSource(const char* source) {
    StatisticCenter::logStartFromDeeplinkWithSource(std::string(source));
}

// Whether the screen is of the class registered under that name (or a subclass); false when no class is.
bool isScreenOfClassNamed(const kit::ui::ViewController& screen, const char* className) {
    const auto* cls = kit::runtime::classNamed(className);
    return cls && screen.isKindOfClass(*cls);
}

bool isThemeMaker(const kit::ui::ViewController& screen) {
    return isScreenOfClassNamed(screen, TNVControllersCreator::ThemeMakerClassName);
}

// The platform's reading of a value as an integer: numbers as they are (booleans as 0 or 1), text by its
// leading decimal digits after blanks and a sign (0 when there are none); anything else has no integer.
std::optional<int64_t> integerValue(const kit::Value& value) {
    if (auto number = value.asInteger()) return number;
    if (auto flag = value.asBool()) return *flag ? 1 : 0;
    const std::string* text = value.string();
    if (!text) return std::nullopt;
    size_t i = 0;
    while (i < text->size() && std::isspace(static_cast<unsigned char>((*text)[i]))) ++i;
    // The sign is noted before the index moves past it; at most one sign is skipped, so "--5" has
    // no leading digits and gives 0.
    bool negative = i < text->size() && (*text)[i] == '-';
    if (i < text->size() && ((*text)[i] == '-' || (*text)[i] == '+')) ++i;
    int64_t result = 0;
    // The limit is tested before each multiplication, so result * 10 + 9 still fits in 64 bits.
    // Text with too many digits therefore stops early and yields its leading digits instead of
    // overflowing.
    for (;
         i < text->size() && std::isdigit(static_cast<unsigned char>((*text)[i])) && result < INT64_MAX / 10;
         ++i)
        result = result * 10 + ((*text)[i] - '0');
    return negative ? -result : result;
}

// True only when the "aps" entry holds a content-available value that reads as exactly 1. A
// missing entry, a null, 0, 2 or a value without an integer reading all count as no new content.
bool announcesNewContent(const kit::Dictionary& payload) {
    auto aps = payload.find(ApsKey);
    if (aps == payload.end()) return false;
    const kit::Value& available = aps->second[ContentAvailableKey];
    if (available.isNull()) return false;
    auto number = integerValue(available);
    return number && *number == 1;
}

std::string tokenText(const kit::Data& token) {
    std::string text;
    // Two digits per byte keep the leading zero, so the bytes 10 and 255 become "0aff" and the
    // text is always twice as long as the token.
    for (uint8_t byte : token) text += kit::format("%02x", byte);
    return text;
}

// Seconds from now to the next local midnight, counting whole minutes only (the current second is kept).
int64_t secondsToLocalMidnight() {
    kit::DateFormatter formatter(LocalTimeFormat);
    // The fixed locale keeps the text independent of the user's language and region, so that
    // sscanf finds plain digits around the colon; the time zone is the device's because the
    // midnight wanted is the local one.
    formatter.setLocaleIdentifier(kit::PosixLocaleIdentifier);
    formatter.setTimeZone(kit::Device::current().timeZone());
    std::string text = formatter.stringFromDate(kit::Date::now());
    // These zeros stand in for whatever sscanf does not read. If it reads nothing, the result is a
    // full 86400 seconds, as if it were midnight now.
    int hour = 0;
    int minute = 0;
    if (std::sscanf(text.c_str(), "%d:%d", &hour, &minute) != 2)
        kit::logf("Reminders: cannot read the local time from \"%s\"; counting from midnight", text.c_str());
    // At 21:30 this is 86400 - 75600 - 1800 = 9000 seconds. At 0:00 it is the full 86400, so the
    // result is never zero and always points to the coming midnight.
    return SecondsPerDay - 3600 * int64_t{hour} - 60 * int64_t{minute};
}

}  // namespace

// --- The redirect rule -----------------------------------------------------------------------------------

bool TNVAppDelegate::canGoToSomeViewController() const {
    auto root = window ? window->rootViewController() : nullptr;
    if (!root) return false;
    auto navigation = kit::objectCast<kit::ui::NavigationController>(root);
    if (!navigation) return true;
    for (const auto& screen : navigation->viewControllers()) {
        if (!screen) continue;
        if (isScreenOfClassNamed(*screen, EditorClassName)) {
            kit::log(EditorOpenLine);
            return false;
        }
        if (isThemeMaker(*screen)) {
            kit::log(ThemeMakerOpenLine);
            return false;
        }
    }
    return true;
}

// Clears the way for a redirect: first the screen presented over the root goes, then the stack is
// popped to its first screen. Neither step is animated, as another navigation follows at once. It
// does not apply the redirect rule itself, so callers must ask mayRedirect first.
void TNVAppDelegate::returnToHomeScreen() {
    auto root = window ? window->rootViewController() : nullptr;
    if (!root) return;
    if (root->presentedViewController()) root->dismissViewControllerAnimated(false);
    if (auto navigation = kit::objectCast<kit::ui::NavigationController>(root))
        navigation->popToRootViewControllerAnimated(false);
}

// The test shared by collections, shortcuts and search results, asked before returnToHomeScreen
// because that call would discard an open editor. It also assures callers that the window and its
// root exist.
bool TNVAppDelegate::mayRedirect() const {
    return window && window->rootViewController() && canGoToSomeViewController();
}

// Opens a collection by its type number. Nothing on screen changes unless the type has a selector
// and the redirect is allowed; both are settled before the stack is popped.
void TNVAppDelegate::goToCollectionWithType(int type) {
    // A negative number must stop here: the cast below would turn -1 into 4294967295.
    if (type < 0) return;
    auto selector = TNVControllersCreator::selectorForControllerForType(static_cast<uint32_t>(type));
    if (!selector || !mayRedirect()) return;
    returnToHomeScreen();
    // The clip is given the current root's navigation controller on each redirect, before it is
    // asked to navigate, so it does not work on a stack left from an earlier root.
    auto clip = TNVNavigatorCirclip::currentClip();
    clip->setNavigationController(
        kit::objectCast<kit::ui::NavigationController>(window->rootViewController()));
    clip->navigateToControllerWithHUD(*selector);
}

// --- Pushes ----------------------------------------------------------------------------------------------

void TNVAppDelegate::didRegisterForRemoteNotificationsWithDeviceToken(kit::ui::Application&,
                                                                      const kit::Data& token) {
    kit::logf(TokenLine, tokenText(token).c_str());
    // The backend gets the token on every system version; only the copy for the extension depends
    // on the version check that follows.
    ParseImplant::sharedInstance()->completeRegisterWithDeviceToken(token);
    if (!systemAtLeast(AppGroupSystemVersion)) return;
    kit::UserDefaults group(TNVAppDelegateKeys::AppGroupSuite);
    // The value copied is the one the backend installation holds, not the token argument, and it
    // is read after ParseImplant has been handed the new token. Keep this order.
    auto stored =
        kit::services::BackendInstallation::currentInstallation()->objectForKey(InstallationDeviceTokenKey);
    // A failed write is only logged and synchronize still runs, so a failure here does not disturb
    // the registration already passed on.
    if (auto written = group.setObject(stored, DeviceTokenKey); !written)
        kit::logf("Push token not kept for the extension: %s", written.error().description.c_str());
    if (!group.synchronize()) kit::log("Push token: the app group's defaults could not be written");
}

void TNVAppDelegate::didFailToRegisterForRemoteNotificationsWithError(kit::ui::Application&,
                                                                      const kit::Error& error) {
    kit::logf(RegistrationErrorLine, error.description.c_str());
}

void TNVAppDelegate::didReceiveRemoteNotification(kit::ui::Application& application,
                                                  const kit::Dictionary& payload) {
    reportSource(SourcePush);
    ParseImplant::sharedInstance()->parseApplication(application, payload);
}

// Handles a push that expects a fetch result. The sound-filing path takes the completion over;
// each of the other paths calls it once itself, if there is one. Any new early return must do the
// same, as the platform waits for that answer.
void TNVAppDelegate::didReceiveRemoteNotificationWithFetchCompletionHandler(
    kit::ui::Application& application, const kit::Dictionary& payload,
    kit::ui::FetchCompletionHandler completion) {
    kit::log(PushReceivedLine);
    ParseImplant::sharedInstance()->parseApplication(application, payload);
    // Tested before the application state, so sounds are filed in the background too. The
    // completion has been moved away after this call, hence the immediate return.
    if (payload.contains(NewSoundSavedKey)) {
        copySongsToDocumentsFetchCompletionHandler(std::move(completion));
        return;
    }
    kit::logf(PushPayloadLine, kit::Value(payload).description().c_str());
    // Redirecting and reading the feed are for an application in front of the user; an inactive or
    // background one answers that there is no data and leaves the new-content flag as it was.
    if (application.applicationState() != kit::ui::ApplicationState::Active) {
        kit::log(PushInBackgroundLine);
        if (completion) completion(kit::ui::BackgroundFetchResult::NoData);
        return;
    }
    if (!announcesNewContent(payload)) {
        kit::log(PushNoDataLine);
        if (completion) completion(kit::ui::BackgroundFetchResult::NoData);
        return;
    }
    goToCollectionWithType(NewCollectionType);
    auto defaults = kit::UserDefaults::standardUserDefaults();
    // The user has just been sent towards the new collection, so the stored notice of new content
    // is cleared and written out at once.
    defaults.setBool(false, TNVAppDelegateKeys::NewContentAvailable);
    defaults.synchronize();
    // A read already under way is left to finish instead of being started twice. The stream
    // callback is set before parse so that it is in place when the read begins.
    if (listsParser && !listsParser->isParsing()) {
        setExternalStreamCallBack();
        listsParser->parse();
    }
    kit::log(PushNewDataLine);
    if (completion) completion(kit::ui::BackgroundFetchResult::NewData);
}

// Files the added sounds by way of a request whose outcome is ignored: data, response and error
// are all unnamed, so the expected failure leads to processAddedSounds just as a success would.
// NewData is reported after the filing, not before.
void TNVAppDelegate::copySongsToDocumentsFetchCompletionHandler(kit::ui::FetchCompletionHandler completion) {
    auto session = kit::UrlSession::sessionWithDefaultConfiguration();
    auto self = std::static_pointer_cast<TNVAppDelegate>(shared_from_this());
    // The platform's completion must run and the sounds must be filed, so the delegate is held strongly.
    // Both are moved on to the main queue: the session's queue ends this closure after the main thread may
    // have run the block, and neither may end there (the delegate's end touches the interface).
    auto finished = [self, completion = std::move(completion)](const kit::Data&,
                                                               std::shared_ptr<const kit::HttpResponse>,
                                                               std::optional<kit::Error>) mutable {
        // Moving the captures out is why the outer closure is mutable. It leaves that closure
        // empty, so it can do this work only once.
        kit::MainQueue::async([self = std::move(self), completion = std::move(completion)] {
            self->processAddedSounds();
            if (completion) completion(kit::ui::BackgroundFetchResult::NewData);
        });
    };
    soundsCopyTask = session->dataTaskWithURL(*kit::Url::parse(SoundsCopyURL), std::move(finished));
    // The task is kept in a member before it is started; a later call replaces it.
    soundsCopyTask->resume();
}

// --- Local notifications and reminders
// ----------------------------------------------------------------------

void TNVAppDelegate::handleLaunchOptionsForOpenFromNotification(const kit::Dictionary& launchOptions) {
    if (launchOptions.contains(kit::ui::LaunchOptionsLocalNotificationKey))
        reportSource(SourceLocal);
    else if (launchOptions.contains(kit::ui::LaunchOptionsRemoteNotificationKey))
        reportSource(SourcePush);
}

void TNVAppDelegate::didReceiveLocalNotification(kit::ui::Application&, const kit::ui::LocalNotification&) {
    reportSource(SourceLocal);
}

// Replaces the whole set of reminders. Cancelling first means that repeated calls leave four
// scheduled, not four more each time. At 21:30 with no random minutes, the base is 9000 and the
// first delay 9000 + 216000 = 225000 seconds, 62.5 hours, which falls at noon three days later.
void TNVAppDelegate::setLocalNotif() {
    auto& application = kit::ui::Application::sharedApplication();
    application.cancelAllLocalNotifications();
    if (systemAtLeast(AppGroupSystemVersion))
        application.registerUserNotificationSettings(NotificationSettingsTypes);
    const int64_t base = secondsToLocalMidnight();
    std::array<int64_t, Reminders.size()> delays{};
    // Each reminder draws its own random minutes, so the four do not share one minute of the hour.
    for (size_t i = 0; i < Reminders.size(); ++i)
        delays[i] = base + Reminders[i].offset + 60 * int64_t{randomMinutes()};
    // Taken once, so that all four fire dates are counted from the same moment.
    const double now = kit::Clock::now();
    for (size_t i = 0; i < Reminders.size(); ++i) {
        kit::ui::LocalNotification reminder;
        reminder.fireDate = now + static_cast<double>(delays[i]);
        reminder.userInfo = {{ReminderTimeKey, std::to_string(delays[i])}};
        reminder.alertBody = localizedText(Reminders[i].bodyKey);
        reminder.timeZone = kit::Device::current().timeZone();
        reminder.soundName = kit::ui::LocalNotificationDefaultSoundName;
        application.scheduleLocalNotification(std::move(reminder));
    }
}

// Gives whole minutes from 0 to 59 whatever the source returns: 75 becomes 59, -3 becomes 0, and
// an unset source gives 0. The upper limit keeps a noon reminder within its hour.
int TNVAppDelegate::randomMinutes() const {
    if (!m_randomMinutes) {
        kit::log("Reminders: no source of random minutes; none added");
        return 0;
    }
    int minutes = m_randomMinutes();
    if (minutes < 0 || minutes > 59) {
        kit::logf("Reminders: random minutes %d out of range, kept within 0-59", minutes);
        minutes = std::clamp(minutes, 0, 59);
    }
    return minutes;
}

// Must be called before setLocalNotif to have an effect on the reminders it schedules; passing a
// fixed source makes their times predictable.
void TNVAppDelegate::setRandomMinutesSource(RandomMinutes source) {
    m_randomMinutes = std::move(source);
}

// --- URLs ------------------------------------------------------------------------------------------------

bool TNVAppDelegate::processOpenURL(const std::string& url) {
    auto parsed = kit::Url::parse(url);
    if (!parsed || parsed->scheme() != URLScheme || parsed->host() != SavedHost) return false;
    goToCollectionWithType(SavedCollectionType);
    return true;
}

bool TNVAppDelegate::handleOpenURL(const std::string& url) {
    reportSource(SourceURL);
    return processOpenURL(url);
}

bool TNVAppDelegate::openURL(kit::ui::Application&, const std::string& url,
                             const std::optional<std::string>& sourceApplication, const kit::Value&) {
    // Attribution is told of every address first, whoever ends up handling it. The social SDK then
    // has the first claim, and an address it takes is neither reported as a start nor matched
    // against the scheme.
    kit::services::FirstAttributionService::openedURL(url, sourceApplication);
    if (kit::services::SocialNetworkSdk::openURL(url, sourceApplication)) return true;
    return handleOpenURL(url);
}

// The older form of the callback, without a source application; it joins the same path so that
// attribution and the social SDK see these addresses too.
bool TNVAppDelegate::handleOpenURL(kit::ui::Application& application, const std::string& url) {
    return openURL(application, url, std::nullopt, kit::Value());
}

// --- Shortcuts -------------------------------------------------------------------------------------------

void TNVAppDelegate::createShorcutsItemsForApplication(kit::ui::Application& application) {
    if (!systemAtLeast(ShortcutsSystemVersion)) return;
    std::vector<kit::ui::ShortcutItem> items;
    for (const auto& shortcut : Shortcuts) {
        // The number in the user info is what comes back when the shortcut is chosen, and
        // handleApplicationShortcutItemOpen picks the screen from it.
        items.push_back({.type = ShortcutType,
                         .localizedTitle = localizedText(shortcut.titleKey),
                         .localizedSubtitle = std::nullopt,
                         .iconTemplateImageName = std::string(shortcut.icon),
                         .userInfo = {{ShortcutTypeKey, shortcut.type}}});
    }
    // Hands over the complete list in one call, in the order of the table.
    application.setShortcutItems(std::move(items));
}

void TNVAppDelegate::checkLaunchOptionsForShortcutItem(const kit::Dictionary& launchOptions) {
    if (!systemAtLeast(ShortcutsSystemVersion)) return;
    auto entry = launchOptions.find(kit::ui::LaunchOptionsShortcutItemKey);
    if (entry == launchOptions.end()) return;
    if (auto item = kit::ui::ShortcutItem::fromValue(entry->second))
        handleApplicationShortcutItemOpen(*item);
    else
        kit::log("Launch: the shortcut item in the launch options cannot be read");
}

void TNVAppDelegate::performActionForShortcutItem(kit::ui::Application&, const kit::ui::ShortcutItem& item,
                                                  std::function<void(bool)> completion) {
    handleApplicationShortcutItemOpen(item);
    if (completion) completion(true);
}

// Common end of both shortcut paths, the launch options and the running application. The home
// screen is restored before the type is examined, so an unknown type, or a missing one read as -1,
// ends there with no further screen.
void TNVAppDelegate::handleApplicationShortcutItemOpen(const kit::ui::ShortcutItem& item) {
    const auto found = item.userInfo.find(ShortcutTypeKey);
    const int64_t type =
        found == item.userInfo.end() ? NoShortcut : found->second.asInteger().value_or(NoShortcut);
    if (!mayRedirect()) return;
    returnToHomeScreen();
    // Checked only after the return home, which needs the window alone and not the view
    // controller.
    if (!viewController) return;
    if (type == NewShortcut)
        viewController->navigateToNewCollection();
    else if (type == MakerShortcut)
        viewController->navigateToRingtoneMaker();
}

// --- Search results --------------------------------------------------------------------------------------

void TNVAppDelegate::checkLaunchOptionsForSearchableItem(const kit::Dictionary& launchOptions) {
    if (!systemAtLeast(ShortcutsSystemVersion)) return;
    auto entry = launchOptions.find(kit::ui::LaunchOptionsUserActivityDictionaryKey);
    if (entry == launchOptions.end()) return;
    reportSource(SourceSearch);
    // The activity sits one level down, in a dictionary of its own inside the launch options.
    auto activity = kit::ui::UserActivity::fromValue(entry->second[kit::ui::LaunchOptionsUserActivityKey]);
    if (!activity) {
        kit::log("Launch: the user activity in the launch options cannot be read");
        return;
    }
    auto identifier = activity->userInfo.find(kit::ui::SearchableItemActivityIdentifier);
    // Assigned even when there is no identifier, so a value remembered earlier does not survive an
    // activity that names no collection.
    ringtonsCollectionForOpen =
        identifier == activity->userInfo.end() ? std::nullopt : identifier->second.asString();
}

bool TNVAppDelegate::continueUserActivity(kit::ui::Application&, const kit::ui::UserActivity& activity,
                                          std::function<void(const kit::Array&)>) {
    // False tells the platform that this kind of activity is not handled here; only a chosen
    // search result is.
    if (activity.activityType != kit::ui::SearchableItemActionType) return false;
    handleUserActivityLaunching(activity);
    return true;
}

void TNVAppDelegate::handleUserActivityLaunching(const kit::ui::UserActivity& activity) {
    // The type is tested here as well as in continueUserActivity, so a direct call with another
    // kind of activity neither reports a source nor moves the screens.
    if (activity.activityType != kit::ui::SearchableItemActionType) return;
    reportSource(SourceSearch);
    auto entry = activity.userInfo.find(kit::ui::SearchableItemActivityIdentifier);
    auto identifier = entry == activity.userInfo.end() ? std::nullopt : entry->second.asString();
    if (!mayRedirect()) return;
    returnToHomeScreen();
    // Without an identifier the user is left on the home screen, already restored above.
    if (identifier && viewController) viewController->navigateToRingtoneCollectionWithTitle(identifier);
}

}  // namespace tunavo
