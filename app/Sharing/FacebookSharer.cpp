/*
 * Sends the current item to Facebook as two separate posts. share() puts the feed post behind a
 * check of the publish permission, which may first need a login, and starts the Open Graph share
 * without waiting for it. The item must be set beforehand and stay set, because the feed
 * parameters are read from it only when the feed post is made. The share delegate hears of the
 * start from the feed post and of the end from the Open Graph callbacks. Changes of login are
 * announced by notification.
 */
#include "app/Sharing/FacebookSharer.h"

#include <nlohmann/json.hpp>

#include "app/Sharing/TNVSharingSettings.h"
#include "kit/base/Log.h"
#include "kit/foundation/loop/NotificationCenter.h"
#include "kit/services/sharing/ActivityIndicator.h"
#include "kit/services/sharing/SharingServices.h"

namespace tunavo {

KIT_DEFINE_CLASS(FacebookSharer, "FacebookSharer")

namespace {

using kit::services::SocialAccessToken;
using kit::services::SocialLoginManager;
using kit::services::SocialLoginResult;
using kit::services::sharing::SharingServices;

constexpr const char* FacebookSharerTitle = "Facebook";
constexpr const char* FacebookActivityTitle = "Sending to Facebook";
constexpr const char* FacebookIconName = "fb-icon.png";
constexpr const char* FacebookOfflineTitle = "Offline";
constexpr const char* FacebookOfflineMessage = "You must be online to login to Facebook";
constexpr const char* CloseButton = "Close";
constexpr const char* Description =
    "I made this ringtone with the Tunavo app. It works across all iOS devices and new ringtones are added "
    "on a "
    "regular basis.";
constexpr const char* ActionLinkName = "Tunavo";
constexpr const char* TypeFormat = "%@:%@";

// A missing item or a missing URL gives empty text, so both posts can be built without checks of
// their own.
std::string itemURLText(const kit::services::sharing::ShareItem* item) {
    return item && item->URL() ? item->URL()->absoluteString() : std::string();
}

}  // namespace

std::shared_ptr<FacebookSharer> FacebookSharer::shareFacebookSharer() {
    // Made through create() and held in a shared pointer, because the login and sharing methods
    // call shared_from_this(), which needs a shared owner.
    static const std::shared_ptr<FacebookSharer> shared = create();
    return shared;
}

std::string FacebookSharer::sharerTitle() const {
    return SharingServices::localizedString(FacebookSharerTitle);
}

std::string FacebookSharer::activityTitle() {
    return SharingServices::localizedString(FacebookActivityTitle);
}

std::shared_ptr<kit::ui::Image> FacebookSharer::iconImage() {
    return kit::ui::Image::imageNamed(FacebookIconName);
}

// Tells only whether there is a token. Whether that token may publish is checked separately in
// performPublishAction().
bool FacebookSharer::isAuthorized() const {
    return SocialAccessToken::currentAccessToken().has_value();
}

void FacebookSharer::doAuth() {
    // A second call while the first login is unanswered logs out before trying again. The token is
    // looked up after that, so the check sees the state the logout left.
    if (m_waitingForAuthorization) SocialLoginManager().logOut();
    // Set before the login starts, since the login's answer clears it. Set afterwards, it could
    // stay true if the answer came at once.
    m_waitingForAuthorization = true;
    if (!SocialAccessToken::currentAccessToken()) getAcces();
}

void FacebookSharer::getAcces() {
    auto manager = std::make_shared<SocialLoginManager>();
    manager->setLoginBehavior(kit::services::SocialLoginBehavior::SystemAccount);
    std::weak_ptr<FacebookSharer> weak = std::static_pointer_cast<FacebookSharer>(shared_from_this());
    // The handler holds the sharer weakly, so a pending login does not keep it alive, and holds
    // the manager strongly because the error branch logs out through it.
    manager->logInWithReadPermissions(
        {}, [weak, manager](const SocialLoginResult&, const std::optional<kit::Error>& error) {
            auto self = weak.lock();
            if (!self) return;
            // Cleared ahead of the error check, so a failed login also ends the waiting and the
            // next doAuth() does not log out first.
            self->m_waitingForAuthorization = false;
            if (error) {
                kit::log(LoginErrorLine);
                manager->logOut();
                return;
            }
            kit::NotificationCenter::defaultCenter().post(
                kit::services::sharing::ServiceStateChangedNotification, self.get());
        });
}

// False means that a login has been started, not that it failed. A caller learns of its completion
// from the state notification.
bool FacebookSharer::authorize() {
    if (isAuthorized()) return true;
    doAuth();
    return false;
}

void FacebookSharer::logout() {
    // The logout comes before the notice, so a listener that asks isAuthorized() in response sees
    // the new state.
    SocialLoginManager().logOut();
    kit::NotificationCenter::defaultCenter().post(kit::services::sharing::ServiceStateChangedNotification,
                                                  this);
}

// Runs the action before returning if the permission is already granted, otherwise from the
// login's answer. If that login fails the action is dropped and the delegate is told that sending
// was cancelled, so callers must not count on it having run.
void FacebookSharer::performPublishAction(std::function<void()> action) {
    const auto token = SocialAccessToken::currentAccessToken();
    std::string permissions;
    if (token) {
        // Joins the permissions for the log: "a" and "b" give "(a, b)", and no token gives "()".
        for (const auto& permission : token->permissions)
            permissions += (permissions.empty() ? "" : ", ") + permission;
    }
    kit::log("(" + permissions + ")");
    if (token && token->hasGranted(PublishPermission)) {
        action();
        return;
    }
    auto manager = std::make_shared<SocialLoginManager>();
    manager->setDefaultAudience(kit::services::SocialDefaultAudience::Friends);
    manager->setLoginBehavior(kit::services::SocialLoginBehavior::SystemAccount);
    std::weak_ptr<FacebookSharer> weak = std::static_pointer_cast<FacebookSharer>(shared_from_this());
    manager->logInWithPublishPermissions(
        {PublishPermission}, [weak, manager, action = std::move(action)](
                                 const SocialLoginResult&, const std::optional<kit::Error>& error) {
            auto self = weak.lock();
            if (!self) return;
            if (error) {
                kit::log("error = " + error->toString());
                if (auto delegate = self->m_shareDelegate.lock()) delegate->sharerCancelledSending(*self);
                return;
            }
            action();
        });
}

bool FacebookSharer::share() {
    // Tested before anything else, so being offline starts no login and sends nothing to the
    // delegate.
    if (!SharingServices::connected()) {
        auto alert = kit::ui::AlertView::create(
            SharingServices::localizedString(FacebookOfflineTitle),
            SharingServices::localizedString(FacebookOfflineMessage), kit::Weak<kit::ui::AlertViewDelegate>{},
            SharingServices::localizedString(CloseButton), std::vector<std::string>{});
        alert->show();
        return false;
    }
    std::weak_ptr<FacebookSharer> weak = std::static_pointer_cast<FacebookSharer>(shared_from_this());
    // The action may wait for a login long after share() has returned, so it holds the sharer
    // weakly and does nothing if it is gone.
    performPublishAction([weak] {
        if (auto self = weak.lock()) self->postFeed();
    });
    postingOpenGraph();
    // True says that the posts were set going. Their results arrive later and do not change this
    // answer.
    return true;
}

// Works without an item too: the link then ends in "?track=" and name, caption and message are
// empty. With an info value of "X" the caption is "Artist X", and without one it is empty rather
// than a bare "Artist".
std::vector<std::pair<std::string, std::string>> FacebookSharer::feedParameters() const {
    const std::string link =
        TNVSharingSettings::makerSite() + PagePath +
        kit::services::sharing::fillPlaceholders(TrackQueryFormat, {itemURLText(m_item.get())});
    const auto info = m_item ? m_item->customValueForKey(InfoKey) : std::nullopt;
    // The ordered type keeps name before link in the text. The plain json type sorts its keys and
    // would put link first.
    nlohmann::ordered_json action;
    action["name"] = SharingServices::localizedString(ActionLinkName);
    action["link"] = TNVSharingSettings::productShortLink();
    return {
        {"link", link},
        {"name", m_item ? m_item->title().value_or("") : ""},
        {"caption", info ? kit::services::sharing::fillPlaceholders(ArtistFormat, {*info}) : ""},
        {"description", SharingServices::localizedString(Description)},
        {"message", m_item ? m_item->text().value_or("") : ""},
        {"action", action.dump()},
    };
}

void FacebookSharer::postFeed() {
    // The delegate hears of the start before the request goes out, so it cannot learn of it after
    // the answer.
    if (auto delegate = m_shareDelegate.lock()) delegate->sharerStartedSending(*this);
    kit::services::SocialGraphRequest request(FeedPath, feedParameters(), "POST");
    request.start([](const kit::Value&, const std::optional<kit::Error>& error) {
        if (error) return;
        kit::services::sharing::ActivityIndicator::currentIndicator()->displayCompleted(
            SharingServices::localizedString(PostedText));
    });
}

// Gives "tunavo:ringtone". actionType() fills the same format to "tunavo:share".
std::string FacebookSharer::objectType() const {
    return kit::services::sharing::fillPlaceholders(TypeFormat, {Namespace, ObjectName});
}

std::string FacebookSharer::actionType() const {
    return kit::services::sharing::fillPlaceholders(TypeFormat, {Namespace, ActionName});
}

void FacebookSharer::postingOpenGraph() {
    kit::services::OpenGraphObject object;
    object.set("og:type", objectType());
    object.set("og:title", SampleTitle);
    object.set("og:url", itemURLText(m_item.get()));
    object.set("og:image", TNVSharingSettings::makerSite() + ImagePath);
    object.set("og:link", TNVSharingSettings::facebookPage());
    // ObjectName is the key of the object, the content's last field and the tail of objectType().
    // All three use the one constant, so they change together.
    kit::services::OpenGraphContent content{{actionType(), {{ObjectName, object}}}, ObjectName};
    kit::services::SocialShareAPI::shareWithContent(
        content, std::static_pointer_cast<FacebookSharer>(shared_from_this()));
}

void FacebookSharer::sharerDidCompleteWithResults(const kit::Dictionary&) {
    if (auto delegate = m_shareDelegate.lock()) delegate->sharerFinishedSending(*this);
}

void FacebookSharer::sharerDidFailWithError(const kit::Error&) {
    if (auto delegate = m_shareDelegate.lock()) delegate->sharerFinishedSending(*this);
}

void FacebookSharer::sharerDidCancel() {}

// The shared instance lives for the whole run, so its state would pass from test to test. The
// parameters go back to an empty dictionary, their initial value, and not to none. The SDK's login
// is left as it is.
void FacebookSharer::resetForTesting() {
    m_waitingForAuthorization = false;
    m_item.reset();
    m_shareDelegate.reset();
    m_shareWithParams = kit::Dictionary{};
}

}  // namespace tunavo
