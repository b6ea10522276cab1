/*
 * Feeds one backend installation record and one locally stored run counter from several
 * application events. startParseWithAppID gives the backend client its id and key and enables the
 * automatic user before it reads the current user. resume and completeRegisterWithDeviceToken both
 * go through incrementRunCount, put the count and the date on the installation and save it in the
 * background. Both login methods end in finishLogin, which answers the caller first and goes on to
 * linkFBUser for a new user.
 */
#include "app/Promotion/ParseImplant.h"

#include "kit/base/Log.h"
#include "kit/foundation/data/Date.h"
#include "kit/foundation/data/UserDefaults.h"
#include "kit/foundation/system/Device.h"
#include "kit/runtime/Class.h"
#include "kit/services/HostedBackend.h"

namespace tunavo {

KIT_DEFINE_CLASS(ParseImplant, "ParseImplant")

namespace {
using kit::services::BackendClient;
using kit::services::BackendInstallation;
using kit::services::BackendUser;
using kit::services::SocialLoginBridge;

constexpr const char* IdfaKey = "IDFA";
constexpr const char* LanguageCodeKey = "languageCode";
constexpr const char* CountryCodeKey = "countryCode";
constexpr const char* LastRunDateKey = "lastRunDate";
// Field name on the installation record. The local counter it is filled from lives in user
// defaults under ParseRunCountKey, so the two names are independent.
constexpr const char* RunCountKey = "runCount";
constexpr const char* UserKey = "user";
constexpr const char* UserClassName = "User";
// %ld takes a long, hence the cast of the int64_t count at both uses. The record holds the count
// as text: 12 is stored as "12".
constexpr const char* RunCountFormat = "%ld";
constexpr const char* CancelledLog = "Uh oh. The user cancelled the Facebook login.";
constexpr const char* LoggedInLog = "User logged in through Facebook!";
constexpr unsigned AllNotificationTypes = kit::ui::UserNotificationTypeBadge |
                                          kit::ui::UserNotificationTypeSound |
                                          kit::ui::UserNotificationTypeAlert;
}  // namespace

std::shared_ptr<ParseImplant> ParseImplant::sharedInstance() {
    // Created on the first call. The static keeps a reference, so the instance outlives every
    // caller that drops its own.
    static auto instance = ParseImplant::create();
    return instance;
}

// Moves the counter on every call, so it cannot serve as a plain read: a stored 4 becomes 5, and 5
// is returned. A failed synchronize is only logged, and the caller still gets the raised count.
int64_t ParseImplant::incrementRunCount() {
    auto defaults = kit::UserDefaults::standardUserDefaults();
    int64_t count = defaults.integerForKey(ParseRunCountKey) + 1;
    defaults.setInteger(count, ParseRunCountKey);
    if (!defaults.synchronize()) kit::log("ParseImplant: the run count could not be written");
    return count;
}

void ParseImplant::trackPushesForApplication(kit::ui::Application& application,
                                             const kit::Dictionary& launchOptions) {
    application.setApplicationIconBadgeNumber(0);
    BackendClient::setDefaultACL(true, true);
    // A launch that goes straight to the background is not reported as an opening by the user.
    if (application.applicationState() != kit::ui::ApplicationState::Background)
        BackendClient::trackAppOpenedWithLaunchOptions(launchOptions);
    // Where notification settings are offered, the alert types and the remote registration are two
    // separate calls; otherwise a single call carries both.
    if (application.offersUserNotificationSettings()) {
        application.registerUserNotificationSettings(AllNotificationTypes);
        application.registerForRemoteNotifications();
    } else {
        application.registerForRemoteNotificationTypes(AllNotificationTypes);
    }
    SocialLoginBridge::initializeWithLaunchOptions(launchOptions);
}

void ParseImplant::resume() {
    kit::ui::Application::sharedApplication().setApplicationIconBadgeNumber(0);
    auto installation = BackendInstallation::currentInstallation();
    // The record's badge is a value of its own beside the icon's, so clearing the icon above does
    // not clear it.
    if (installation->badge() != 0) {
        installation->setBadge(0);
        installation->saveEventually();
    }
    int64_t count = incrementRunCount();
    installation->setObject(kit::format(RunCountFormat, static_cast<long>(count)), RunCountKey);
    installation->setObject(kit::Date::now(), LastRunDateKey);
    installation->saveInBackground();
}

void ParseImplant::completeRegisterWithDeviceToken(const kit::Data& token) {
    auto installation = BackendInstallation::currentInstallation();
    installation->setDeviceTokenFromData(token);
    auto& device = kit::Device::current();
    // The identifier, language and region are written only when the device gives one; otherwise
    // the record's field is left untouched. The empty check also guards front(), which needs at
    // least one element.
    if (auto idfa = device.advertisingIdentifier()) installation->setObject(*idfa, IdfaKey);
    auto languages = device.preferredLanguages();
    if (!languages.empty()) installation->setObject(languages.front(), LanguageCodeKey);
    if (auto region = device.regionCode(); !region.empty()) installation->setObject(region, CountryCodeKey);
    installation->setObject(kit::Date::now(), LastRunDateKey);
    installation->setObject(kit::format(RunCountFormat, static_cast<long>(incrementRunCount())), RunCountKey);
    if (auto user = BackendUser::currentUser()) installation->setObject(user, UserKey);
    installation->saveInBackground();
}

void ParseImplant::parseApplication(kit::ui::Application& application, const kit::Dictionary& notification) {
    // An application opened by tapping a notification is inactive while it comes forward.
    // Notifications that arrive in the active or background state are not counted as openings.
    if (application.applicationState() == kit::ui::ApplicationState::Inactive)
        BackendClient::trackAppOpenedWithRemoteNotificationPayload(notification);
}

void ParseImplant::startParseWithAppID(const std::string& appID, const std::string& clientKey) {
    BackendClient::setApplicationId(appID, clientKey);
    BackendClient::enableAutomaticUser();
    auto user = BackendUser::currentUser();
    // A user without an objectId cannot be looked up by id, so the fetch is skipped for it.
    if (user && user->objectId()) {
        BackendClient::getObjectInBackground(
            UserClassName, *user->objectId(),
            [](std::shared_ptr<kit::services::BackendObject> object, std::optional<kit::Error> error) {
                if (!object) {
                    kit::logf("ParseImplant: the user could not be fetched: %s",
                              error ? error->toString().c_str() : "no object");
                    return;
                }
                if (auto idfa = kit::Device::current().advertisingIdentifier()) {
                    object->setObject(*idfa, IdfaKey);
                    object->saveInBackground();
                }
            });
    }
    // Stands outside the fetch's callback, so the badge is reset whether or not there is a user to
    // fetch.
    auto installation = BackendInstallation::currentInstallation();
    if (installation->badge() != 0) {
        installation->setBadge(0);
        installation->saveInBackground();
    }
}

void ParseImplant::loginFBWithReadPermissions(const std::vector<std::string>& permissions,
                                              std::function<void(bool)> completion) {
    // The callback holds self, which keeps the object alive until the login answers.
    // shared_from_this needs an object already owned by a shared_ptr, as sharedInstance returns.
    auto self = std::static_pointer_cast<ParseImplant>(shared_from_this());
    SocialLoginBridge::logInWithReadPermissions(
        permissions, [self, completion](std::shared_ptr<BackendUser> user, bool isNew) {
            self->finishLogin(user != nullptr, isNew, completion);
        });
}

void ParseImplant::loginFBWithPublishPermissions(const std::vector<std::string>& permissions,
                                                 std::function<void(bool)> completion) {
    auto self = std::static_pointer_cast<ParseImplant>(shared_from_this());
    SocialLoginBridge::logInWithPublishPermissions(
        permissions, [self, completion](std::shared_ptr<BackendUser> user, bool isNew) {
            self->finishLogin(user != nullptr, isNew, completion);
        });
}

// A null user arrives here as loggedIn false. completion may be empty, and calling an empty
// std::function throws, hence the checks. Success is reported before linkFBUser runs, so
// completion(true) says nothing about the link.
void ParseImplant::finishLogin(bool loggedIn, bool isNew, const std::function<void(bool)>& completion) {
    if (!loggedIn) {
        kit::log(CancelledLog);
        if (completion) completion(false);
        return;
    }
    if (completion) completion(true);
    if (isNew) {
        linkFBUser();
    } else {
        kit::log(LoggedInLog);
    }
}

void ParseImplant::linkFBUser() {
    auto user = BackendUser::currentUser();
    if (user && !SocialLoginBridge::isLinkedWithUser(*user))
        SocialLoginBridge::linkUserInBackground(user, {});
}

}  // namespace tunavo
