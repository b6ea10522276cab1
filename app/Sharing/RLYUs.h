// The share screen's fourth service, "Share with TNV": a sharer of the sharing framework whose only login
// field is the user name "TNVusername". The share screen keeps its button hidden, so it never sends;
// its title, its authorisation (a user name stored on the device earlier) and its logout run. Registered
// as "RLYUs"; main thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kit/services/sharing/Sharer.h"
#include "kit/ui/Image.h"

namespace tunavo {

class RLYUs : public kit::services::sharing::Sharer {
    KIT_OBJECT(RLYUs, kit::services::sharing::Sharer)
public:
    static constexpr const char* ClassName = "RLYUs";
    static constexpr const char* UsernameKey = "TNVusername";

    std::string sharerTitle() const override;
    static std::string activityTitle();
    static std::shared_ptr<kit::ui::Image> iconImage();
    static bool canShareURL() { return true; }
    static bool shareRequiresInternetConnection() { return true; }
    static bool canShareOffline() { return false; }
    bool canShare() const override { return true; }
    std::vector<kit::services::sharing::FormField> authorizationFormFields() const override;

    // The class logout: the framework's, then "ServiceStateChanged" once more.
    static void classLogout(const kit::runtime::Class& cls);

protected:
    RLYUs() = default;
};

}  // namespace tunavo
