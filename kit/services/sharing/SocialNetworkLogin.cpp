/*
 * Plays the social network's SDK inside the process: a login, a graph request and a direct share
 * each write a journal entry, choose their answer from shared settings and post the callback to
 * the main queue. One mutex guards those settings, while the access token lives in a preferences
 * suite that the login extends and the logout clears. The answer is picked when the call is made,
 * so a setter called before the callback runs changes only later calls. A granted or declined
 * login, however, stores its token only when its callback runs.
 */
#include "kit/services/sharing/SocialNetworkLogin.h"

#include <atomic>
#include <mutex>

#include "kit/base/Log.h"
#include "kit/foundation/data/UserDefaults.h"
#include "kit/foundation/loop/Queues.h"
#include "kit/services/Journal.h"
#include "kit/services/analytics/SocialNetworkSdk.h"

namespace kit::services {

namespace {

// The SDK's own settings file in the device's preferences.
constexpr const char* TokenSuite = "com.socialnetwork.sdk";
constexpr const char* TokenKey = "accessToken";
constexpr int64_t LoginErrorCode = 304;

// The mutex guards every other field. Readers copy a value out under it and let go before any
// callback is posted, so a callback may call the setters here without locking itself out.
struct LoginSettings {
    std::mutex mutex;
    SocialLoginManager::Outcome outcome = SocialLoginManager::Outcome::Granted;
    std::optional<kit::Error> graphError;
    std::optional<kit::Error> shareError;
    // Shared by new tokens and graph results: after a login that made "token-1", the next
    // successful graph request answers "2". The reset for tests does not rewind it, so a test
    // should not expect a fixed number.
    int64_t nextId = 1;
};

// Built on first use, which C++ makes safe between threads, so no caller depends on the order in
// which globals are set up.
LoginSettings& loginSettings() {
    static LoginSettings shared;
    return shared;
}

// Read in both directions, by outcomeNamed and outcomeName. An Outcome added without a row here
// would be journaled as "unknown" and could not be chosen by name.
const std::pair<SocialLoginManager::Outcome, const char*> OutcomeNames[] = {
    {SocialLoginManager::Outcome::Granted, "granted"},
    {SocialLoginManager::Outcome::Declined, "declined"},
    {SocialLoginManager::Outcome::Cancelled, "cancelled"},
    {SocialLoginManager::Outcome::Error, "error"},
};

// Takes the settings' mutex, which is not recursive, so it must not be called by code that already
// holds it.
std::string nextIdentifier() {
    std::lock_guard lock(loginSettings().mutex);
    return std::to_string(loginSettings().nextId++);
}

}  // namespace

// A record that gives no token text counts as no token at all. A missing user becomes an empty
// string, and entries of the permissions that give no text are skipped.
std::optional<SocialAccessToken> SocialAccessToken::currentAccessToken() {
    auto stored = kit::UserDefaults(TokenSuite).dictionaryForKey(TokenKey);
    if (!stored) return std::nullopt;
    const kit::Value value(*stored);
    auto token = value["token"].asString();
    if (!token) return std::nullopt;
    SocialAccessToken result{*token, value["user"].asString().value_or(""), {}};
    if (const kit::Array* permissions = value["permissions"].array()) {
        for (const auto& permission : *permissions) {
            if (auto text = permission.asString()) result.permissions.insert(*text);
        }
    }
    return result;
}

// None removes the record. A token that cannot be stored is only logged, so the caller hears
// nothing of it.
void SocialAccessToken::setCurrentAccessToken(std::optional<SocialAccessToken> token) {
    kit::UserDefaults defaults(TokenSuite);
    if (!token) {
        defaults.removeObjectForKey(TokenKey);
        return;
    }
    // The set is written as an array, in its sorted order, and currentAccessToken gathers it into
    // a set again.
    kit::Array permissions;
    for (const auto& permission : token->permissions) permissions.emplace_back(permission);
    if (auto stored = defaults.setObject(kit::Dictionary{{"token", token->tokenString},
                                                         {"user", token->userID},
                                                         {"permissions", kit::Value(std::move(permissions))}},
                                         TokenKey);
        !stored) {
        kit::log("SocialAccessToken: cannot keep the token: " + stored.error().toString());
    }
}

void SocialLoginManager::setOutcome(Outcome outcome) {
    std::lock_guard lock(loginSettings().mutex);
    loginSettings().outcome = outcome;
}

SocialLoginManager::Outcome SocialLoginManager::outcome() {
    std::lock_guard lock(loginSettings().mutex);
    return loginSettings().outcome;
}

// The match is exact, case included: "granted" is found, "Granted" gives none.
std::optional<SocialLoginManager::Outcome> SocialLoginManager::outcomeNamed(const std::string& name) {
    for (const auto& [outcome, text] : OutcomeNames) {
        if (name == text) return outcome;
    }
    return std::nullopt;
}

std::string SocialLoginManager::outcomeName(Outcome outcome) {
    for (const auto& [candidate, text] : OutcomeNames) {
        if (candidate == outcome) return text;
    }
    return "unknown";
}

void SocialLoginManager::logInWithReadPermissions(const std::vector<std::string>& permissions,
                                                  Handler handler) {
    logIn("read", permissions, std::move(handler));
}

void SocialLoginManager::logInWithPublishPermissions(const std::vector<std::string>& permissions,
                                                     Handler handler) {
    logIn("publish", permissions, std::move(handler));
}

void SocialLoginManager::logIn(const char* kind, const std::vector<std::string>& permissions,
                               Handler handler) {
    // Read once, so the journal and the callback agree even if setOutcome is called between them.
    const Outcome answer = outcome();
    Journal::shared().record(SocialNetworkServiceName, "logIn",
                             {{"kind", kind},
                              {"permissions", kit::Value(textArray(permissions))},
                              {"behavior", static_cast<int64_t>(m_behavior)},
                              {"audience", static_cast<int64_t>(m_audience)},
                              {"outcome", outcomeName(answer)}});
    // As the real SDK does, the login takes effect when its handler runs, not when it is asked for.
    kit::MainQueue::async([answer, permissions, handler = std::move(handler)] {
        SocialLoginResult result;
        std::optional<kit::Error> error;
        switch (answer) {
            case Outcome::Granted:
            case Outcome::Declined: {
                // A token already held is extended, so a publish login keeps what a read login was
                // granted before. The argument of value_or is built either way, so each login that
                // gets here uses up an identifier even when the fresh token is dropped.
                SocialAccessToken token = SocialAccessToken::currentAccessToken().value_or(
                    SocialAccessToken{"token-" + nextIdentifier(), "10001", {}});
                // Added for a declined login too: with no token held, asking for "email" and being
                // declined stores a token holding just "public_profile" and reports "email" as
                // declined.
                token.permissions.insert(SocialBasicPermission);
                for (const auto& permission : permissions) {
                    if (answer == Outcome::Granted) {
                        token.permissions.insert(permission);
                        result.grantedPermissions.insert(permission);
                    } else {
                        result.declinedPermissions.insert(permission);
                    }
                }
                // Stored before the handler runs, so a handler that reads currentAccessToken finds
                // the new permissions.
                SocialAccessToken::setCurrentAccessToken(token);
                result.token = token;
                break;
            }
            case Outcome::Cancelled:
                // Comes with neither a token nor an error, so a handler has to look at isCancelled
                // to tell it. The stored token stays as it was.
                result.isCancelled = true;
                break;
            case Outcome::Error:
                error = kit::Error{SocialLoginErrorDomain, LoginErrorCode, "the login failed"};
                break;
        }
        // An empty handler is allowed; calling one unchecked would throw std::bad_function_call.
        if (handler) handler(result, error);
    });
}

// Takes effect at once. A login asked for earlier whose handler has not run yet still stores its
// token afterwards.
void SocialLoginManager::logOut() {
    Journal::shared().record(SocialNetworkServiceName, "logOut");
    SocialAccessToken::setCurrentAccessToken(std::nullopt);
}

SocialGraphRequest::SocialGraphRequest(std::string graphPath, Parameters parameters, std::string method)
    : m_path(std::move(graphPath)), m_parameters(std::move(parameters)), m_method(std::move(method)) {}

void SocialGraphRequest::start(Completion completion) {
    Fields fields{{"path", m_path}, {"method", m_method}};
    // The prefix keeps a parameter called "path" or "method" apart from the request's own two
    // fields.
    for (const auto& [name, value] : m_parameters) fields.emplace_back(ParameterFieldPrefix + name, value);
    Journal::shared().record(SocialNetworkServiceName, "graphRequest", std::move(fields));
    std::optional<kit::Error> error;
    {
        // The lock ends with this block because nextIdentifier, just below, takes the same mutex
        // and would otherwise deadlock.
        std::lock_guard lock(loginSettings().mutex);
        error = loginSettings().graphError;
    }
    // A failing request answers with a default Value and uses up no identifier.
    kit::Value result = error ? kit::Value() : kit::Value(kit::Dictionary{{"id", nextIdentifier()}});
    kit::MainQueue::async([completion = std::move(completion), result, error] {
        if (completion) completion(result, error);
    });
}

void SocialGraphRequest::setError(std::optional<kit::Error> error) {
    std::lock_guard lock(loginSettings().mutex);
    loginSettings().graphError = std::move(error);
}

void OpenGraphObject::set(const std::string& name, std::string value) {
    // A linear search that keeps the first position: setting a=1, b=2, a=3 leaves a=3, b=2.
    for (auto& [existing, text] : m_properties) {
        if (existing == name) {
            text = std::move(value);
            return;
        }
    }
    m_properties.emplace_back(name, std::move(value));
}

std::optional<std::string> OpenGraphObject::property(const std::string& name) const {
    for (const auto& [existing, text] : m_properties) {
        if (existing == name) return text;
    }
    return std::nullopt;
}

void SocialShareAPI::shareWithContent(const OpenGraphContent& content,
                                      kit::Weak<SocialSharingDelegate> delegate) {
    Fields fields{{"actionType", content.action.actionType}};
    // The objects go into one flat list, so each "objectKey" marks where the next object's fields
    // begin. The type is written as "objectType" and again among the properties when it is set.
    for (const auto& [key, object] : content.action.objects) {
        fields.emplace_back("objectKey", key);
        fields.emplace_back("objectType", object.property("og:type").value_or(""));
        for (const auto& [name, value] : object.properties()) fields.emplace_back(name, value);
    }
    fields.emplace_back("previewProperty", content.previewPropertyName);
    Journal::shared().record(SocialNetworkServiceName, "shareOpenGraph", std::move(fields));
    std::optional<kit::Error> error;
    {
        std::lock_guard lock(loginSettings().mutex);
        error = loginSettings().shareError;
    }
    kit::MainQueue::async([delegate = std::move(delegate), error] {
        // Locked only when the answer is delivered: a delegate gone by then hears nothing, and one
        // still there is held until its call returns.
        auto listener = delegate.lock();
        if (!listener) return;
        if (error)
            listener->sharerDidFailWithError(*error);
        else
            listener->sharerDidCompleteWithResults(kit::Dictionary{{"postId", "1"}});
    });
}

void SocialShareAPI::setError(std::optional<kit::Error> error) {
    std::lock_guard lock(loginSettings().mutex);
    loginSettings().shareError = std::move(error);
}

// Callbacks already queued keep the answer they captured, so a granted login still waiting would
// store a token after this. Let the main queue run dry first.
void resetSocialNetworkForTesting() {
    {
        std::lock_guard lock(loginSettings().mutex);
        loginSettings().outcome = SocialLoginManager::Outcome::Granted;
        loginSettings().graphError.reset();
        loginSettings().shareError.reset();
    }
    SocialAccessToken::setCurrentAccessToken(std::nullopt);
}

}  // namespace kit::services
