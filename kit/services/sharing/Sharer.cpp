/*
 * Runs the flow common to the framework's sharers. share() checks authorisation, records the
 * sharer as current and hands over to the subclass's send(), which reports the outcome through the
 * sendDid methods. Without authorisation it asks for a login and answers false. Logout runs as a
 * class operation, so it can be applied to a class without the caller holding an instance.
 */
#include "kit/services/sharing/Sharer.h"

#include "kit/base/Log.h"
#include "kit/foundation/loop/NotificationCenter.h"
#include "kit/services/sharing/SharerFormController.h"
#include "kit/services/sharing/SharingServices.h"
#include "kit/ui/AlertView.h"

namespace kit::services::sharing {

namespace {
constexpr const char* OfflineTitle = "Offline";
constexpr const char* OfflineMessage = "You must be online to login to %@";
constexpr const char* CloseButton = "Close";

std::weak_ptr<kit::ui::ViewController> g_lastLoginForm;
}  // namespace

struct SharerMethods {
    static void registerMethods(const kit::runtime::Class& cls) {
        // Passes the receiver on, so one default serves the subclasses too and clears the
        // credentials stored under the receiver's own name.
        kit::runtime::addMethod<SharerClassLogout>(
            cls, [](const kit::runtime::Class& receiver) { Sharer::defaultClassLogout(receiver); });
    }
};

KIT_DEFINE_CLASS_WITH_METHODS(Sharer, "SHKSharer", &SharerMethods::registerMethods)

bool Sharer::isAuthorized() const {
    if (!requiresAuthentication()) return true;
    // One stored value is enough: with two fields and only the second stored, the answer is true.
    // A sharer that requires authentication but lists no fields gets false.
    for (const FormField& field : authorizationFormFields()) {
        if (SharingServices::getAuthValue(field.key, sharerId())) return true;
    }
    return false;
}

bool Sharer::authorize() {
    if (isAuthorized()) return true;
    promptAuthorization();
    return false;
}

void Sharer::promptAuthorization() {
    if (!SharingServices::connected()) {
        if (!m_quiet)
            showAlert(OfflineTitle, SharingServices::localizedString(OfflineMessage, {sharerTitle()}));
        return;
    }
    auto form = SharerFormController::create(std::static_pointer_cast<Sharer>(shared_from_this()));
    // A weak reference, so lastLoginForm() answers null once the form is gone.
    g_lastLoginForm = form;
    if (auto root = SharingServices::rootViewController())
        root->presentViewController(form, true);
    else
        kit::log("Sharer: no root screen to show the login form of " + sharerId() + " from");
}

bool Sharer::share() {
    // A login started here does not resume the send; the caller has to call share() again once
    // authorised.
    if (!authorize()) return false;
    // Set before send() so that code run during the send can find this sharer through
    // currentSharer(). It is not reset when send() answers false.
    SharingServices::setCurrentSharer(std::static_pointer_cast<Sharer>(shared_from_this()));
    return send();
}

void Sharer::logout() {
    logoutClass(objectClass());
}

void Sharer::logoutClass(const kit::runtime::Class& cls) {
    kit::runtime::invokeClass<SharerClassLogout>(cls);
}

void Sharer::defaultClassLogout(const kit::runtime::Class& cls) {
    // The form fields come from an instance method, so a temporary instance is made just to learn
    // which keys to remove.
    auto instance = std::dynamic_pointer_cast<Sharer>(cls.makeInstance());
    if (instance) {
        for (const FormField& field : instance->authorizationFormFields())
            SharingServices::removeAuthValue(field.key, cls.name());
    } else {
        kit::log("Sharer: " + cls.name() + " cannot be made; its credentials stay");
    }
    // Posted whether or not an instance could be made.
    kit::NotificationCenter::defaultCenter().post(ServiceStateChangedNotification, &cls);
}

std::shared_ptr<kit::ui::ViewController> Sharer::lastLoginForm() {
    return g_lastLoginForm.lock();
}

void Sharer::sendDidFinish() {
    kit::NotificationCenter::defaultCenter().post(SendDidFinishNotification, this);
}

void Sharer::sendDidCancel() {
    kit::NotificationCenter::defaultCenter().post(SendDidCancelNotification, this);
}

void Sharer::sendDidFailWithError(const std::string& description) {
    kit::log("Sharer: " + sharerId() + " failed to send: " + description);
    kit::NotificationCenter::defaultCenter().post(SendDidFailWithErrorNotification, this,
                                                  kit::Dictionary{{"error", kit::Value(description)}});
}

void Sharer::showAlert(const std::string& titleKey, const std::string& message) {
    // The title and the button are looked up here, but the message is shown as given. Callers
    // localise it first, as promptAuthorization does.
    auto alert = kit::ui::AlertView::create(
        SharingServices::localizedString(titleKey), message, kit::Weak<kit::ui::AlertViewDelegate>{},
        SharingServices::localizedString(CloseButton), std::vector<std::string>{});
    alert->show();
}

}  // namespace kit::services::sharing
