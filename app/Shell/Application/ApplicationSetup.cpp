#include "app/Shell/Application/ApplicationSetup.h"

#include <memory>
#include <optional>
#include <string>

#include "app/Browsing/BrowsingScreens.h"
#include "app/Browsing/SoundDownloader.h"
#include "app/Shell/Application/TNVAppDelegateKeys.h"
#include "app/Shell/Application/UINavigationControllerRotation.h"
#include "app/Shell/SavedItemReports.h"
#include "app/Shell/ShellClasses.h"
#include "app/Statistics/KXPBrevanto.h"
#include "app/Statistics/TNVInterstitalManager.h"
#include "app/Statistics/TNVRateReviewEventChecker.h"
#include "app/Themes/ThemeFolder.h"
#include "kit/base/Log.h"
#include "kit/foundation/system/Bundle.h"
#include "kit/foundation/system/Url.h"

namespace tunavo {

namespace {

// The saved-item dialog's reports, handed to the rate-prompt trigger and the messaging front.
class StatisticsSavedItemReports final : public SavedItemReports {
public:
    void countEventWithType(int32_t type) override {
        TNVRateReviewEventChecker::countEventWithType(static_cast<uint32_t>(type));
    }
    void showInterstialWaitForLoad(bool waitForLoad, int32_t eventType) override {
        TNVInterstitalManager::showInterstialWaitForLoad(waitForLoad, static_cast<uint32_t>(eventType));
    }
};

// The content server named in the bundle information; none (logged) when it is missing or not a URL.
std::optional<kit::Url> contentServerURL() {
    auto text = kit::Bundle::main()->infoValue(TNVAppDelegateKeys::ContentServerInfoKey).asString();
    if (!text) {
        kit::logf("The bundle information has no %s; the content server cannot be reached",
                  TNVAppDelegateKeys::ContentServerInfoKey);
        return std::nullopt;
    }
    auto url = kit::Url::parse(*text);
    if (!url || !url->host()) {
        kit::logf("The content server's address is not a URL: %s", text->c_str());
        return std::nullopt;
    }
    return url;
}

// The messaging service sits on the content server: its host as "name" or "name:port".
std::string serviceHost(const kit::Url& server) {
    auto host = server.host().value_or("");
    if (auto port = server.port()) host += ":" + std::to_string(*port);
    return host;
}

void pointClientsAtContentServer() {
    auto server = contentServerURL();
    SoundDownloader::setContentServerURL(server);
    TNVRateReviewEventChecker::setContentServerURL(server);
    if (server) KXPBrevanto::setServiceHost(serviceHost(*server));
}

void registerScreens() {
    registerShellClasses();
    registerBrowsingScreens();
    ThemeFolder::registerWithDispatcher();
}

// The statistics extensions of the home screen and the screen factory come with their classes; those of
// the listening screens are added here. The analytics front installs them all ten seconds after launch.
void registerStatistics() {
    registerBrowsingStatistics();
}

}  // namespace

// Every step may run again: registrations replace themselves and the hooks go in once.
void prepareApplication() {
    registerScreens();
    registerStatistics();
    SavedItemReports::setCurrent(std::make_shared<StatisticsSavedItemReports>());
    pointClientsAtContentServer();
    UINavigationControllerRotation::install();
}

}  // namespace tunavo
