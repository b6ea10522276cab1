// The device's sharing settings: whether it can send mail, its Twitter accounts and the application's
// access to them, the outcome of the next social-network logins, and the sharing deployment values the
// session writes into the bundle information at launch.
#include <string>
#include <vector>

#include "app/Sharing/TNVSharingSettings.h"
#include "kit/foundation/system/Bundle.h"
#include "kit/services/sharing/AccountStore.h"
#include "kit/services/sharing/MailComposeViewController.h"
#include "kit/services/sharing/SocialNetworkLogin.h"
#include "tools/content-server/ContentServer.h"
#include "tools/content-server/ShareRoutes.h"
#include "tools/tunavo-device/DeviceSession.h"

namespace tunavo::device {

namespace {

constexpr const char* FacebookPage = "https://www.facebook.com/tunavo";
// Only the whole argument counts as this word; "none,anna" is split into two account names.
constexpr const char* NoAccounts = "none";

kit::Error shareFailure(std::string description) {
    return kit::Error{DeviceErrorDomain, BadArguments, std::move(description)};
}

// Returns the non-empty pieces in order, keeping duplicates: "a,,b" gives "a" and "b", and an
// empty text gives an empty list.
std::vector<std::string> splitCommas(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= text.size()) {
        // With no comma left, find gives npos and min turns it into the text's length. The last
        // piece is then cut there, and start moves past the length, which ends the loop.
        const size_t end = std::min(text.find(',', start), text.size());
        if (end > start) parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// The sharing keys and their values for a content server address (empty: none).
std::vector<std::pair<const char*, std::string>> sharingValues(const std::string& server) {
    // An empty address still yields the full list of keys. The values are then of no use, and
    // writeSharingSettings takes only the keys from it.
    return {
        {TNVSharingSettings::MakerSiteInfoKey, server},
        {TNVSharingSettings::ProductShortLinkInfoKey, server + "/s/" + content::ShareStore::ProductShortCode},
        {TNVSharingSettings::FacebookPageInfoKey, FacebookPage},
        {TNVSharingSettings::ShortenerInfoKey, server},
        {TNVSharingSettings::ShortenerLoginInfoKey, content::ShareStore::ShortenerLogin},
        {TNVSharingSettings::ShortenerApiKeyInfoKey, content::ShareStore::ShortenerApiKey}};
}

}  // namespace

// Called with true, it fills in the deployment values from the content server's address, so that
// address must be known by then. Called with false, it blanks the same keys and puts the sharing
// services back to their starting state.
void DeviceSession::writeSharingSettings(bool launching) {
    auto bundle = kit::Bundle::main();
    // Both directions walk the same list, so a key added to sharingValues is also cleared without
    // further change here.
    for (const auto& [key, value] : sharingValues(launching ? contentServerAddress() : std::string()))
        bundle->setInfoValue(key, launching ? kit::Value(value) : kit::Value());
    // These settings are process-wide, so without this reset one session's choices would carry
    // over to the next. A launching call leaves them alone, which keeps what mail, twitter and
    // facebook have set.
    if (!launching) {
        kit::services::MailComposeViewController::setCanSendMail(true);
        kit::services::AccountStore::resetForTesting();
        kit::services::SocialLoginManager::setOutcome(kit::services::SocialLoginManager::Outcome::Granted);
    }
}

kit::ErrorOr<std::string> DeviceSession::mail(const std::vector<std::string>& arguments) {
    const std::string& state = arguments[0];
    if (state != "on" && state != "off")
        return kit::fail(shareFailure("mail is on or off, not \"" + state + "\""));
    kit::services::MailComposeViewController::setCanSendMail(state == "on");
    return "mail " + state;
}

// Replaces the whole account list, and does not add to it. Leaving out the second word means
// access is granted, even if an earlier call denied it.
kit::ErrorOr<std::string> DeviceSession::twitter(const std::vector<std::string>& arguments) {
    std::vector<std::string> accounts =
        arguments[0] == NoAccounts ? std::vector<std::string>{} : splitCommas(arguments[0]);
    bool granted = true;
    if (arguments.size() > 1) {
        // Checked before either setter runs, so a wrong word changes neither the accounts nor the
        // access.
        if (arguments[1] != "granted" && arguments[1] != "denied")
            return kit::fail(shareFailure("access is granted or denied, not \"" + arguments[1] + "\""));
        granted = arguments[1] == "granted";
    }
    kit::services::AccountStore::setTwitterAccounts(accounts);
    kit::services::AccountStore::setAccessGranted(granted);
    // The count is of the names kept after splitting, so "anna,,ben" reports "twitter 2 accounts,
    // access granted".
    return "twitter " + std::to_string(accounts.size()) + " account" + (accounts.size() == 1 ? "" : "s") +
           ", access " + (granted ? "granted" : "denied");
}

kit::ErrorOr<std::string> DeviceSession::facebook(const std::vector<std::string>& arguments) {
    // The known names live in SocialLoginManager; a name it does not know gives no outcome, and
    // the current one stays set.
    auto outcome = kit::services::SocialLoginManager::outcomeNamed(arguments[0]);
    if (!outcome)
        return kit::fail(shareFailure("the login outcome is granted, declined, cancelled or error, not \"" +
                                      arguments[0] + "\""));
    kit::services::SocialLoginManager::setOutcome(*outcome);
    return "facebook logins: " + arguments[0];
}

}  // namespace tunavo::device
