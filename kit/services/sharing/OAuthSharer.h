// The sharing framework's OAuth 1.0a sharer base: a sharer that also keeps its consumer key and secret, the
// callback address, the authorise, request-token and access-token addresses, and an access token that a
// logout clears. Main thread.
#pragma once

#include <optional>
#include <string>

#include "kit/services/sharing/Sharer.h"

namespace kit::services::sharing {

struct OAuthToken {
    std::string key;
    std::string secret;
};

class OAuthSharer : public Sharer {
    KIT_OBJECT(OAuthSharer, Sharer)
public:
    const std::string& consumerKey() const { return m_consumerKey; }
    void setConsumerKey(std::string key) { m_consumerKey = std::move(key); }
    const std::string& secretKey() const { return m_secretKey; }
    void setSecretKey(std::string secret) { m_secretKey = std::move(secret); }
    const std::optional<std::string>& authorizeCallbackURL() const { return m_callbackURL; }
    void setAuthorizeCallbackURL(std::optional<std::string> url) { m_callbackURL = std::move(url); }
    const std::optional<std::string>& authorizeURL() const { return m_authorizeURL; }
    void setAuthorizeURL(std::optional<std::string> url) { m_authorizeURL = std::move(url); }
    const std::optional<std::string>& requestURL() const { return m_requestURL; }
    void setRequestURL(std::optional<std::string> url) { m_requestURL = std::move(url); }
    const std::optional<std::string>& accessURL() const { return m_accessURL; }
    void setAccessURL(std::optional<std::string> url) { m_accessURL = std::move(url); }
    const std::optional<OAuthToken>& accessToken() const { return m_accessToken; }
    void setAccessToken(std::optional<OAuthToken> token) { m_accessToken = std::move(token); }
    void clearAccessToken() { m_accessToken.reset(); }

protected:
    OAuthSharer() = default;

private:
    std::string m_consumerKey;
    std::string m_secretKey;
    std::optional<std::string> m_callbackURL;
    std::optional<std::string> m_authorizeURL;
    std::optional<std::string> m_requestURL;
    std::optional<std::string> m_accessURL;
    std::optional<OAuthToken> m_accessToken;
};

}  // namespace kit::services::sharing
