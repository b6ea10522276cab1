/*
 * Gives the "Share with TNV" sharer its texts, icon and single login field, and replaces the
 * framework's class logout with its own. RLYUsMethods adds that logout to the runtime class at
 * registration, so a logout requested through the class object reaches classLogout().
 */
#include "app/Sharing/RLYUs.h"

#include "kit/foundation/loop/NotificationCenter.h"
#include "kit/services/sharing/SharingServices.h"

namespace tunavo {

namespace {
using kit::services::sharing::FormField;
using kit::services::sharing::SharingServices;

constexpr const char* UsSharerTitle = "Share with TNV";
constexpr const char* UsActivityTitle = "Send to TNV";
constexpr const char* UsIconName = "tnv-icon.png";
constexpr const char* UsernameLabel = "Username";
}  // namespace

struct RLYUsMethods {
    static void registerMethods(const kit::runtime::Class& cls) {
        kit::runtime::addMethod<kit::services::sharing::SharerClassLogout>(
            cls, [](const kit::runtime::Class& receiver) { RLYUs::classLogout(receiver); });
    }
};

KIT_DEFINE_CLASS_WITH_METHODS(RLYUs, RLYUs::ClassName, &RLYUsMethods::registerMethods)

std::string RLYUs::sharerTitle() const {
    return SharingServices::localizedString(UsSharerTitle);
}

std::string RLYUs::activityTitle() {
    return SharingServices::localizedString(UsActivityTitle);
}

std::shared_ptr<kit::ui::Image> RLYUs::iconImage() {
    return kit::ui::Image::imageNamed(UsIconName);
}

// The label is translated, but UsernameKey is not, so the field's key is the same in all
// languages.
std::vector<FormField> RLYUs::authorizationFormFields() const {
    return {
        {SharingServices::localizedString(UsernameLabel), UsernameKey, FormField::Type::Text, std::nullopt}};
}

void RLYUs::classLogout(const kit::runtime::Class& cls) {
    // The default logout runs first, so that observers which query the sharer on the notification,
    // as the share screen does, find it already logged out.
    defaultClassLogout(cls);
    kit::NotificationCenter::defaultCenter().post(kit::services::sharing::ServiceStateChangedNotification,
                                                  &cls);
}

}  // namespace tunavo
