#include "app/Application/ApplicationSetup.h"

#include <memory>
#include <optional>
#include <string>

#include "app/Application/KilledRunTemporaries.h"
#include "app/Application/TNVAppDelegateKeys.h"
#include "app/Application/UINavigationControllerRotation.h"
#include "app/Browsing/SoundDownloader.h"
#include "app/Lumora/LMLumora.h"
#include "app/Statistics/KXPBrevanto.h"
#include "app/Statistics/TNVRateReviewEventChecker.h"
#include "kit/base/Log.h"
#include "kit/foundation/system/Bundle.h"
#include "kit/foundation/system/Url.h"
#include "kit/runtime/Class.h"

namespace tunavo {

namespace {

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

}  // namespace

// Every step may run again: the clients are pointed again and the hooks go in once. Screens and their
// statistics extensions need no step here: each class registers itself, with its extension, by name.
void prepareApplication() {
    pointClientsAtContentServer();
    // A run that was killed midway left the partial files of its transfers, a background fetch's download
    // and an editor save's render; none of them is finished again, so they would stay for good.
    KilledRunTemporaries::remove();
    UINavigationControllerRotation::install();
    // The wall's class-load step, while its class is part of the program and available.
    if (kit::runtime::classNamed(TNVAppDelegateKeys::WallFacadeClassName)) LMLumora::startSessionsTracking();
}

}  // namespace tunavo
