// The hosted backend's client stand-in: setup with application id and client key, automatic users, the
// current installation and user (fields by key, the installation's badge and device token), the default
// access control, app-open reports, a social-network login bridge with a scripted outcome, and a
// background fetch of an object by class and id. Saves and fetches are JSON over HTTP to the backend
// address (POST <server>/classes/<class>, GET <server>/classes/<class>/<id>); "save eventually" retries a
// refused save every RetryInterval seconds of the run loop's clock until it lands, "in background" drops
// it. Every call is recorded in the journal under "backend". Main thread; HTTP on the network thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/base/Error.h"
#include "kit/foundation/data/Value.h"
#include "kit/runtime/Object.h"

namespace kit::services {

inline constexpr const char* BackendService = "backend";

class BackendObject : public kit::Object {
    KIT_OBJECT(BackendObject, kit::Object)
public:
    static std::shared_ptr<BackendObject> objectWithClassName(std::string className);
    const std::string& className() const { return m_className; }
    const std::optional<std::string>& objectId() const { return m_objectId; }
    void setObjectId(std::optional<std::string> objectId) { m_objectId = std::move(objectId); }
    void setObject(kit::Value value, const std::string& key);
    kit::Value objectForKey(const std::string& key) const;
    const std::map<std::string, kit::Value>& fields() const { return m_fields; }
    // Fire and forget: a refused save is logged and dropped.
    void saveInBackground();
    // Retried until the backend takes it.
    void saveEventually();

    static constexpr double RetryInterval = 5;

protected:
    explicit BackendObject(std::string className) : m_className(std::move(className)) {}

private:
    void send(bool retry, kit::Value body, int attempt);
    std::string m_className;
    std::optional<std::string> m_objectId;
    std::map<std::string, kit::Value> m_fields;
};

class BackendInstallation : public BackendObject {
    KIT_OBJECT(BackendInstallation, BackendObject)
public:
    static std::shared_ptr<BackendInstallation> currentInstallation();
    int64_t badge() const;
    void setBadge(int64_t badge);
    // Stored as "deviceToken", in lower-case hexadecimal.
    void setDeviceTokenFromData(const kit::Data& token);

protected:
    BackendInstallation() : BackendObject("Installation") {}
};

class BackendUser : public BackendObject {
    KIT_OBJECT(BackendUser, BackendObject)
public:
    // The signed-in user; with automatic users on, an anonymous one is made at first ask.
    static std::shared_ptr<BackendUser> currentUser();
    static void setCurrentUser(std::shared_ptr<BackendUser> user);

protected:
    BackendUser() : BackendObject("User") {}
};

class BackendClient {
public:
    static void setApplicationId(const std::string& applicationId, const std::string& clientKey);
    static void enableAutomaticUser();
    // Where saves and fetches go; none makes every exchange fail.
    static void setServerURL(std::optional<std::string> url);
    static std::optional<std::string> serverURL();
    // The default access control for new objects: public reading, and whether the current user gets access.
    static void setDefaultACL(bool publicReadAccess, bool withAccessForCurrentUser);
    // Backend analytics.
    static void trackAppOpenedWithLaunchOptions(const kit::Dictionary& options);
    static void trackAppOpenedWithRemoteNotificationPayload(const kit::Dictionary& payload);
    // Fetches an object in the background; the completion runs on the main thread.
    static void getObjectInBackground(
        const std::string& className, const std::string& objectId,
        std::function<void(std::shared_ptr<BackendObject>, std::optional<kit::Error>)> completion);
    static bool automaticUserEnabled();
    // Tests: forgets the current installation and user, the server, the setup and the bridge's script, and
    // the exchanges, retries and logins under way: their requests are cancelled, and their answers neither
    // complete, journal nor set a user after it.
    static void reset();
    static constexpr const char* ErrorDomain = "BackendErrorDomain";
    // What one exchange's answer may bring and take, past which it fails as any refused exchange does (a
    // save is retried or dropped, a fetch completes with the error). The backend answers one object's
    // fields or a save's receipt: a few kilobytes of JSON, so a mebibyte is hundreds of times the largest
    // honest answer, and in two minutes even a link of a few kilobytes a second brings that answer many
    // times over.
    static constexpr uint64_t MaxAnswerBytes = 1024 * 1024;
    static constexpr double MaxExchangeSeconds = 120;
};

// The social network's login through the backend: its outcome is scripted by the test.
class SocialLoginBridge {
public:
    enum class Outcome { Cancelled, NewUser, ExistingUser };
    static void initializeWithLaunchOptions(const kit::Dictionary& options);
    // The completion runs on the main thread with the user (none when cancelled) and whether it is new.
    using Completion = std::function<void(std::shared_ptr<BackendUser> user, bool isNew)>;
    static void logInWithReadPermissions(const std::vector<std::string>& permissions, Completion completion);
    static void logInWithPublishPermissions(const std::vector<std::string>& permissions,
                                            Completion completion);
    static bool isLinkedWithUser(const BackendUser& user);
    static void linkUserInBackground(const std::shared_ptr<BackendUser>& user,
                                     const std::vector<std::string>& publishPermissions);
    static void setScriptedOutcome(Outcome outcome);
};

}  // namespace kit::services
