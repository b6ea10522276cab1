// The social network SDK's stand-in for logging in and sharing: the login manager (read or publish
// permissions, login behaviour and audience), the current access token with its granted permissions (kept
// in the device home, so it outlives a relaunch), the graph request and the Open Graph direct share. What a
// login answers is set by tests and the simulated device (`facebook granted|declined|cancelled|error`);
// graph and share errors are settable too. Every call is journaled under "social"; completions and the
// share delegate run on the main thread. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kit/base/Error.h"
#include "kit/base/Weak.h"
#include "kit/foundation/data/Value.h"

namespace kit::services {

inline constexpr const char* SocialLoginErrorDomain = "com.socialnetwork.sdk.login";
inline constexpr const char* SocialShareErrorDomain = "com.socialnetwork.sdk.share";
inline constexpr const char* SocialGraphErrorDomain = "com.socialnetwork.sdk.graph";
// The basic permission every granted login holds.
inline constexpr const char* SocialBasicPermission = "public_profile";

struct SocialAccessToken {
    std::string tokenString;
    std::string userID;
    std::set<std::string> permissions;
    bool hasGranted(const std::string& permission) const { return permissions.contains(permission); }

    // The token of the device home, or none.
    static std::optional<SocialAccessToken> currentAccessToken();
    static void setCurrentAccessToken(std::optional<SocialAccessToken> token);
};

enum class SocialLoginBehavior { Native = 0, Browser = 1, SystemAccount = 2, Web = 3 };
enum class SocialDefaultAudience { Friends = 0, OnlyMe = 1, Everyone = 2 };

struct SocialLoginResult {
    std::optional<SocialAccessToken> token;
    bool isCancelled = false;
    std::set<std::string> grantedPermissions;
    std::set<std::string> declinedPermissions;
};

class SocialLoginManager {
public:
    // What the next logins answer (until changed): all granted, the asked permissions declined, the user
    // cancelled, or an error.
    enum class Outcome { Granted, Declined, Cancelled, Error };
    static void setOutcome(Outcome outcome);
    static Outcome outcome();
    static std::optional<Outcome> outcomeNamed(const std::string& name);
    static std::string outcomeName(Outcome outcome);

    using Handler =
        std::function<void(const SocialLoginResult& result, const std::optional<kit::Error>& error)>;

    void setLoginBehavior(SocialLoginBehavior behavior) { m_behavior = behavior; }
    void setDefaultAudience(SocialDefaultAudience audience) { m_audience = audience; }
    void logInWithReadPermissions(const std::vector<std::string>& permissions, Handler handler);
    void logInWithPublishPermissions(const std::vector<std::string>& permissions, Handler handler);
    // Forgets the current token.
    void logOut();

private:
    void logIn(const char* kind, const std::vector<std::string>& permissions, Handler handler);
    SocialLoginBehavior m_behavior = SocialLoginBehavior::Native;
    SocialDefaultAudience m_audience = SocialDefaultAudience::Friends;
};

class SocialGraphRequest {
public:
    using Parameters = std::vector<std::pair<std::string, std::string>>;
    using Completion = std::function<void(const kit::Value& result, const std::optional<kit::Error>& error)>;

    SocialGraphRequest(std::string graphPath, Parameters parameters, std::string method = "GET");
    // Journals `graphRequest` {path, method, param.<name>...}; the completion runs on the main thread with
    // {"id"} or the error set by setError.
    void start(Completion completion);

    // Every following request fails with this error (none: they succeed).
    static void setError(std::optional<kit::Error> error);

private:
    std::string m_path;
    Parameters m_parameters;
    std::string m_method;
};

class OpenGraphObject {
public:
    // The properties in the order they were set; setting one again replaces it in place.
    void set(const std::string& name, std::string value);
    const std::vector<std::pair<std::string, std::string>>& properties() const { return m_properties; }
    std::optional<std::string> property(const std::string& name) const;

private:
    std::vector<std::pair<std::string, std::string>> m_properties;
};

struct OpenGraphAction {
    std::string actionType;
    std::vector<std::pair<std::string, OpenGraphObject>> objects;
};

struct OpenGraphContent {
    OpenGraphAction action;
    std::string previewPropertyName;
};

class SocialSharingDelegate {
public:
    virtual ~SocialSharingDelegate() = default;
    virtual void sharerDidCompleteWithResults(const kit::Dictionary& results) = 0;
    virtual void sharerDidFailWithError(const kit::Error& error) = 0;
    virtual void sharerDidCancel() = 0;
};

class SocialShareAPI {
public:
    // The direct share (no dialog): journals `shareOpenGraph` {actionType, objectType, each "og:" property,
    // previewProperty}; the delegate hears success, or the error set by setError, on the main thread.
    static void shareWithContent(const OpenGraphContent& content, kit::Weak<SocialSharingDelegate> delegate);
    static void setError(std::optional<kit::Error> error);
};

// Tests: outcome granted, no errors, no token.
void resetSocialNetworkForTesting();

}  // namespace kit::services
