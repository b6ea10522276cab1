// The Twitter entry among the share screen's services. The tweet itself is written with the system's
// compose sheet by the share screen; this sharer supplies the service's name and authorisation state
// (whether the device has a Twitter account), the check made when the user turns Twitter on while the
// device cannot tweet, the logout, and a logged-out flag kept in user defaults. Registered as
// "RLYTwitter"; main thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kit/services/sharing/OAuthSharer.h"
#include "kit/ui/Image.h"

namespace tunavo {

class RLYTwitter : public kit::services::sharing::OAuthSharer {
    KIT_OBJECT(RLYTwitter, kit::services::sharing::OAuthSharer)
public:
    static constexpr const char* ClassName = "RLYTwitter";
    static constexpr const char* LoggedStateKey = "RLYTwitterLoggedStateForiOS5";
    // The application's Twitter registration (invented: nothing is sent to Twitter with them).
    static constexpr const char* ConsumerKey = "tVn4RgT8kQ2mZp7xW3yL9b";
    static constexpr const char* ConsumerSecret = "Hs8dK2qW9nL4vB7xR1tY6mP3cZ5fJ0gN8aE2uQ";
    static constexpr const char* AuthorizeURL = "https://api.twitter.com/oauth/authorize";
    static constexpr const char* RequestTokenURL = "https://api.twitter.com/oauth/request_token";
    static constexpr const char* AccessTokenURL = "https://api.twitter.com/oauth/access_token";
    static constexpr const char* MakerName = "Tunavo";
    static constexpr const char* SorryTitle = "Sorry";
    static constexpr const char* NoAccountMessage =
        "Please log in to your Twitter account in device Settings to share";

    std::string sharerTitle() const override;
    static std::string activityTitle();
    static std::shared_ptr<kit::ui::Image> iconImage();
    static bool canShareURL() { return true; }
    static bool canShareText() { return true; }
    static bool canShareImage() { return true; }
    std::vector<kit::services::sharing::FormField> authorizationFormFields() const override;

    bool shouldAutoShare() const { return false; }
    bool isAuthorized() const override;
    void logout() override;
    void promptAuthorization() override;

    const std::string& barTitle() const { return m_barTitle; }
    bool xAuth() const { return m_xAuth; }
    void setXAuth(bool xAuth) { m_xAuth = xAuth; }
    const std::optional<std::string>& accountIdentifier() const { return m_accountIdentifier; }
    void setAccountIdentifier(std::optional<std::string> identifier) {
        m_accountIdentifier = std::move(identifier);
    }
    bool isLoggedOut() const { return m_loggedOut; }

protected:
    RLYTwitter();

private:
    std::optional<std::string> m_accountIdentifier;
    bool m_xAuth = false;
    bool m_loggedOut = true;
    std::string m_barTitle;
};

}  // namespace tunavo
