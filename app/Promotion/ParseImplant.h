// The hosted-backend front: registers the device for pushes and keeps a few facts about it on the
// backend's installation record (advertising identifier, language, country, run count, last run, user).
// The application delegate calls it at launch, on every return to the foreground, when the device token
// arrives and when a remote notification arrives. One shared instance for the whole run; main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/foundation/data/Value.h"
#include "kit/runtime/Object.h"
#include "kit/ui/Application.h"

namespace tunavo {

inline constexpr const char* ParseRunCountKey = "kParseRunCount";

class ParseImplant : public kit::Object, public kit::ui::ApplicationDelegate {
    KIT_OBJECT(ParseImplant, kit::Object)
public:
    static std::shared_ptr<ParseImplant> sharedInstance();

    void resume();
    void trackPushesForApplication(kit::ui::Application& application, const kit::Dictionary& launchOptions);
    void startParseWithAppID(const std::string& appID, const std::string& clientKey);
    void loginFBWithPublishPermissions(const std::vector<std::string>& permissions,
                                       std::function<void(bool)> completion);
    void loginFBWithReadPermissions(const std::vector<std::string>& permissions,
                                    std::function<void(bool)> completion);
    void completeRegisterWithDeviceToken(const kit::Data& token);
    void parseApplication(kit::ui::Application& application, const kit::Dictionary& notification);
    void linkFBUser();

protected:
    ParseImplant() = default;

private:
    int64_t incrementRunCount();
    void finishLogin(bool loggedIn, bool isNew, const std::function<void(bool)>& completion);
};

}  // namespace tunavo
