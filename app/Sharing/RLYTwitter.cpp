/*
 * Configures the Twitter sharer and answers for its login state, which comes from the system's
 * accounts and not from an OAuth exchange run here. The constructor reads the logged-out flag and
 * fills in the OAuth settings; logout() clears the stored credentials and, given account access,
 * writes that flag back. promptAuthorization() shows no login form: it logs the class out and
 * points the user to the device settings.
 */
#include "app/Sharing/RLYTwitter.h"

#include "app/Sharing/TNVSharingSettings.h"
#include "kit/base/Log.h"
#include "kit/foundation/data/UserDefaults.h"
#include "kit/services/sharing/AccountStore.h"
#include "kit/services/sharing/ComposeViewController.h"
#include "kit/services/sharing/SharingServices.h"

namespace tunavo {

KIT_DEFINE_CLASS(RLYTwitter, RLYTwitter::ClassName)

namespace {
using kit::services::sharing::FormField;
using kit::services::sharing::SharingServices;

constexpr const char* TwitterSharerTitle = "Twitter";
constexpr const char* TwitterActivityTitle = "Sending to twitter";
constexpr const char* BarTitle = "Twitter Login";
constexpr const char* TwitterIconName = "twitter-icon.png";
constexpr const char* TwitterOfflineTitle = "Offline";
constexpr const char* TwitterOfflineMessage = "You must be online to login to %@";
constexpr const char* FollowFormat = "Follow %@";
constexpr const char* PromptLine = "promptAuthorization";
// The stored credentials a logout removes.
constexpr const char* StoredCredentials[] = {"accessKey", "accessSecret", "sessionHandle"};
}  // namespace

RLYTwitter::RLYTwitter() {
    auto defaults = kit::UserDefaults::standardUserDefaults();
    // A key that was never written counts as logged out; a stored value is taken as it stands.
    m_loggedOut = defaults.objectForKey(LoggedStateKey).isNull() ? true : defaults.boolForKey(LoggedStateKey);
    m_barTitle = SharingServices::localizedString(BarTitle);
    setConsumerKey(ConsumerKey);
    setSecretKey(ConsumerSecret);
    const std::string site = TNVSharingSettings::makerSite();
    // An empty site gives no callback address instead of a bare "/".
    setAuthorizeCallbackURL(site.empty() ? std::nullopt : std::optional<std::string>(site + "/"));
    m_xAuth = false;
    setAuthorizeURL(AuthorizeURL);
    setRequestURL(RequestTokenURL);
    setAccessURL(AccessTokenURL);
}

std::string RLYTwitter::sharerTitle() const {
    return SharingServices::localizedString(TwitterSharerTitle);
}

std::string RLYTwitter::activityTitle() {
    return SharingServices::localizedString(TwitterActivityTitle);
}

std::shared_ptr<kit::ui::Image> RLYTwitter::iconImage() {
    return kit::ui::Image::imageNamed(TwitterIconName);
}

// The labels are translated, while "username", "password" and "followMe" are fixed keys that must
// not vary with the language.
std::vector<FormField> RLYTwitter::authorizationFormFields() const {
    return {
        {SharingServices::localizedString("Username"), "username", FormField::Type::Text, std::nullopt},
        {SharingServices::localizedString("Password"), "password", FormField::Type::Password, std::nullopt},
        {SharingServices::localizedString(FollowFormat, {MakerName}), "followMe", FormField::Type::Switch,
         "1"}};
}

// Neither the stored credentials nor m_loggedOut is consulted, so a logout() does not by itself
// make this false.
bool RLYTwitter::isAuthorized() const {
    return kit::services::ComposeViewController::isAvailableForServiceType(kit::services::ServiceTypeTwitter);
}

// The credentials and the access token go in every case; the logged-out flag changes only when
// access to the Twitter accounts has been granted.
void RLYTwitter::logout() {
    for (const char* key : StoredCredentials) SharingServices::removeAuthValue(key, sharerId());
    // The application never signs in through Twitter's web pages, so no cookie of the authorise address is
    // ever stored: there is nothing to delete there.
    clearAccessToken();
    auto store = kit::services::AccountStore::create();
    if (!store->accessGrantedForAccountType(kit::services::AccountTypeIdentifierTwitter)) return;
    m_loggedOut = true;
    auto defaults = kit::UserDefaults::standardUserDefaults();
    defaults.setBool(true, LoggedStateKey);
    // A failed write is only logged: m_loggedOut is already true for this object.
    if (!defaults.synchronize()) kit::log("RLYTwitter: the logged-out state could not be written at once");
}

void RLYTwitter::promptAuthorization() {
    kit::log(PromptLine);
    // The offline case returns before the logout below, so the stored credentials survive it.
    // Quiet mode silences this alert but not the one about the missing account.
    if (!SharingServices::connected()) {
        if (!isQuiet())
            showAlert(TwitterOfflineTitle,
                      SharingServices::localizedString(TwitterOfflineMessage, {sharerTitle()}));
        return;
    }
    logoutClass(objectClass());
    showAlert(SorryTitle, SharingServices::localizedString(NoAccountMessage));
}

}  // namespace tunavo
