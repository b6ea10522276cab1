/*
 * Sends saves and fetches as JSON over HTTP and brings their answers to the main queue, while
 * logins are answered from a scripted outcome without any request. Saves pass through send, which
 * starts an exchange and, for a retrying save, schedules itself again after a failure; fetches
 * start an exchange directly. Work that finishes later remembers the generation it began in and
 * checks it before acting. The shared state sits behind one non-recursive mutex, so code holding
 * it must not call helpers that lock it too, such as serverURL, currentGeneration or
 * setCurrentUser.
 */
#include "kit/services/HostedBackend.h"

#include <mutex>

#include "kit/base/Log.h"
#include "kit/foundation/data/JSON.h"
#include "kit/foundation/loop/Queues.h"
#include "kit/foundation/system/Url.h"
#include "kit/net/HttpTransfer.h"
#include "kit/runtime/Class.h"
#include "kit/services/Journal.h"

namespace kit::services {

KIT_DEFINE_CLASS(BackendObject, "BackendObject")
KIT_DEFINE_CLASS(BackendInstallation, "BackendInstallation")
KIT_DEFINE_CLASS(BackendUser, "BackendUser")

namespace {
constexpr const char* ClassesPath = "/classes/";
constexpr const char* BadgeKey = "badge";
constexpr const char* DeviceTokenKey = "deviceToken";
constexpr const char* ObjectIdKey = "objectId";
constexpr const char* AuthDataKey = "authData";
constexpr const char* AnonymousUserId = "anonymous";
constexpr const char* SocialUserId = "social-user";
constexpr int64_t ConnectionError = 100;
constexpr int FirstOkStatus = 200;
constexpr int LastOkStatus = 299;

struct BackendState {
    std::mutex mutex;
    std::optional<std::string> server;
    bool automaticUser = false;
    std::shared_ptr<BackendInstallation> installation;
    std::shared_ptr<BackendUser> user;
    // Until a test scripts something else, a login ends as cancelled.
    SocialLoginBridge::Outcome outcome = SocialLoginBridge::Outcome::Cancelled;
    // Counts the resets: an exchange, a retry or a login begun before the latest one neither answers nor
    // journals after it, so that nothing of one test lands in the next.
    uint64_t generation = 0;
    // The exchanges under way, cancelled by a reset.
    std::vector<std::weak_ptr<kit::HttpTransfer>> transfers;
};

BackendState& backendState() {
    // Built at first use, which C++ makes thread-safe, so network and main thread see the same
    // instance.
    static BackendState shared;
    return shared;
}

uint64_t currentGeneration() {
    auto& s = backendState();
    std::lock_guard lock(s.mutex);
    return s.generation;
}

// Callers ask from within main-queue tasks. As reset also belongs to the main thread, it cannot
// slip in between this check and the work that follows it. Work begun at generation 3 is stale
// once a reset has made it 4.
bool isCurrent(uint64_t generation) {
    return currentGeneration() == generation;
}

// JSON has no dates or objects: dates go as {"__type": "Date", "epoch"}, backend objects as pointers.
kit::Value jsonValue(const kit::Value& value) {
    if (auto date = value.date()) return kit::Dictionary{{"__type", "Date"}, {"epoch", date->sinceEpoch}};
    // A pointer carries the class and id but none of the object's fields, so two objects that
    // refer to each other do not recurse. An object without an id gets a null one.
    if (auto object = value.objectAs<BackendObject>())
        return kit::Dictionary{
            {"__type", "Pointer"},
            {"className", object->className()},
            {ObjectIdKey, object->objectId() ? kit::Value(*object->objectId()) : kit::Value()}};
    return value;
}

// The class comes first, then the fields in key order as the map holds them, so the order in which
// they were set does not show in the journal.
Fields journalFields(const BackendObject& object) {
    Fields fields{{"class", object.className()}};
    for (const auto& [key, value] : object.fields()) fields.emplace_back(key, jsonValue(value));
    return fields;
}

struct Exchange {
    // Stays 0 when no response arrives.
    int status = 0;
    std::string body;
};

// One HTTP exchange with the backend; done runs on the main thread.
void exchange(const std::string& method, const std::string& path, std::string body,
              std::function<void(std::optional<kit::Error>, const Exchange&)> done) {
    // Taken before the request is built, so that a reset at any later point makes this exchange
    // stale.
    const uint64_t generation = currentGeneration();
    auto server = BackendClient::serverURL();
    // The path brings its own leading slash; a server address that ends in one would give a double
    // slash.
    auto url = server ? kit::Url::parse(*server + path) : std::nullopt;
    if (!url) {
        // Even this immediate failure is posted, so done runs after exchange has returned, just as
        // it does for a real answer.
        kit::MainQueue::async([generation, done = std::move(done)] {
            if (!isCurrent(generation)) return;
            done(kit::Error{BackendClient::ErrorDomain, ConnectionError, "no backend address"}, {});
        });
        return;
    }
    kit::HttpRequest request(*url, method);
    request.setHeaderField("Content-Type", "application/json");
    request.body = std::move(body);
    request.maximumBodyLength = BackendClient::MaxAnswerBytes;
    request.maximumDuration = BackendClient::MaxExchangeSeconds;
    // Shared by the three handlers and the final main-queue task, so it lives until the last of
    // them is gone.
    auto result = std::make_shared<Exchange>();
    kit::HttpTransfer::Handlers handlers;
    handlers.response = [result](std::shared_ptr<const kit::HttpResponse> response) {
        result->status = response->statusCode();
    };
    handlers.body = [result](const char* bytes, size_t length) {
        // The body may come in several pieces, so each is appended.
        result->body.append(bytes, length);
        return kit::HttpTransfer::BodyResult::Taken;
    };
    handlers.completion = [result, generation,
                           done = std::move(done)](std::optional<kit::Error> error) mutable {
        // A transfer error is kept as it is; the status is judged only when there is none. 200 and
        // 299 pass, while 404 becomes an error with code 404 and 300 one with code 300.
        if (!error && (result->status < FirstOkStatus || result->status > LastOkStatus))
            error = kit::Error{BackendClient::ErrorDomain, result->status,
                               kit::format("the backend answered %d", result->status)};
        // The generation is checked inside the task, not before posting, so a reset that comes
        // while the task waits in the queue still silences it. Moving done away means the
        // completion handler can serve a single call only.
        kit::MainQueue::async([result, error, generation, done = std::move(done)] {
            if (isCurrent(generation)) done(error, *result);
        });
    };
    auto transfer = kit::HttpTransfer::create(std::move(request), std::move(handlers));
    {
        auto& s = backendState();
        std::lock_guard lock(s.mutex);
        // Finished transfers are dropped from the list at each new exchange, which keeps it from
        // growing. The list holds weak pointers and so does not prolong a transfer's life.
        std::erase_if(s.transfers, [](const auto& running) { return running.expired(); });
        s.transfers.push_back(transfer);
    }
    // Started only after it is listed, so a reset can find and cancel it from its first moment.
    transfer->start();
}
}  // namespace

std::shared_ptr<BackendObject> BackendObject::objectWithClassName(std::string className) {
    return BackendObject::create(std::move(className));
}

void BackendObject::setObject(kit::Value value, const std::string& key) {
    // Replaces an earlier value. A null is stored too and goes out with the next save, although
    // objectForKey answers null for it just as for an absent key.
    m_fields[key] = std::move(value);
}

kit::Value BackendObject::objectForKey(const std::string& key) const {
    auto found = m_fields.find(key);
    return found == m_fields.end() ? kit::Value() : found->second;
}

void BackendObject::saveInBackground() {
    Journal::shared().record(BackendService, "saveInBackground", journalFields(*this));
    // The body is a copy of the fields as they are now; changes made while the save is under way
    // are not part of it.
    kit::Dictionary body;
    for (const auto& [key, value] : m_fields) body[key] = jsonValue(value);
    send(false, std::move(body), 1);
}

void BackendObject::saveEventually() {
    Journal::shared().record(BackendService, "saveEventually", journalFields(*this));
    kit::Dictionary body;
    // Retries send this same copy, not the fields as they stand at the time of the retry.
    for (const auto& [key, value] : m_fields) body[key] = jsonValue(value);
    send(true, std::move(body), 1);
}

void BackendObject::send(bool retry, kit::Value body, int attempt) {
    auto text = kit::JSON::write(body);
    // A body that cannot be written ends here even for a retrying save, as the same body would
    // fail again. No "saved" or "saveFailed" entry follows.
    if (!text) {
        kit::logf("Backend: %s cannot be written as JSON: %s", m_className.c_str(),
                  text.error().toString().c_str());
        return;
    }
    // The strong reference keeps the object alive through the exchange and any wait between
    // retries, so a caller may let go of it right after saving. It requires the object to be owned
    // by a shared_ptr.
    auto self = std::static_pointer_cast<BackendObject>(shared_from_this());
    const uint64_t generation = currentGeneration();
    exchange("POST", ClassesPath + m_className, *text,
             [self, retry, body, attempt, generation](std::optional<kit::Error> error, const Exchange&) {
                 if (!error) {
                     Journal::shared().record(BackendService, "saved",
                                              {{"class", self->m_className}, {"attempt", attempt}});
                     return;
                 }
                 Journal::shared().record(
                     BackendService, "saveFailed",
                     {{"class", self->m_className}, {"attempt", attempt}, {"willRetry", retry}});
                 if (!retry) {
                     kit::logf("Backend: the save of %s failed and is dropped: %s", self->m_className.c_str(),
                               error->toString().c_str());
                     return;
                 }
                 kit::logf("Backend: the save of %s failed (%s); it is tried again in %g seconds",
                           self->m_className.c_str(), error->toString().c_str(), RetryInterval);
                 // The number of attempts has no limit: attempt 1 fails, attempt 2 follows 5
                 // seconds later, then 3, and so on. The server address is read anew each time, so
                 // a save that failed for want of one can land once it is set.
                 kit::MainQueue::after(RetryInterval, [self, body, attempt, generation] {
                     // The exchange's own check covers its answer but not this wait. Without a
                     // second one, a reset during the 5 seconds would let send start afresh under
                     // the new generation.
                     if (isCurrent(generation)) self->send(true, body, attempt + 1);
                 });
             });
}

std::shared_ptr<BackendInstallation> BackendInstallation::currentInstallation() {
    auto& s = backendState();
    std::lock_guard lock(s.mutex);
    // Created under the lock, so that two callers cannot make two installations. Later calls
    // return the same one until a reset.
    if (!s.installation) s.installation = BackendInstallation::create();
    return s.installation;
}

int64_t BackendInstallation::badge() const {
    // A missing badge, or one that is not an integer, counts as 0.
    return objectForKey(BadgeKey).asInteger().value_or(0);
}

void BackendInstallation::setBadge(int64_t badge) {
    setObject(badge, BadgeKey);
}

void BackendInstallation::setDeviceTokenFromData(const kit::Data& token) {
    std::string hex;
    // Two digits per byte with the leading zero kept: the bytes 10 and 255 give "0aff".
    for (uint8_t byte : token) hex += kit::format("%02x", byte);
    setObject(hex, DeviceTokenKey);
}

std::shared_ptr<BackendUser> BackendUser::currentUser() {
    auto& s = backendState();
    std::lock_guard lock(s.mutex);
    // The anonymous user is stored, so later asks return the same object. It is assigned directly
    // because setCurrentUser would lock the mutex already held here. After the current user is set
    // to null, the next ask makes a new one.
    if (!s.user && s.automaticUser) {
        s.user = BackendUser::create();
        s.user->setObjectId(AnonymousUserId);
    }
    return s.user;
}

void BackendUser::setCurrentUser(std::shared_ptr<BackendUser> user) {
    auto& s = backendState();
    std::lock_guard lock(s.mutex);
    s.user = std::move(user);
}

void BackendClient::setApplicationId(const std::string& applicationId, const std::string& clientKey) {
    // Both values are only journaled; the requests do not carry them.
    Journal::shared().record(BackendService, "setApplicationId",
                             {{"applicationId", applicationId}, {"clientKey", clientKey}});
}

void BackendClient::enableAutomaticUser() {
    Journal::shared().record(BackendService, "enableAutomaticUser");
    auto& s = backendState();
    std::lock_guard lock(s.mutex);
    s.automaticUser = true;
}

bool BackendClient::automaticUserEnabled() {
    auto& s = backendState();
    std::lock_guard lock(s.mutex);
    return s.automaticUser;
}

void BackendClient::setServerURL(std::optional<std::string> url) {
    auto& s = backendState();
    std::lock_guard lock(s.mutex);
    // An exchange under way keeps the address it started with; the next exchange or retry uses the
    // new one.
    s.server = std::move(url);
}

std::optional<std::string> BackendClient::serverURL() {
    auto& s = backendState();
    std::lock_guard lock(s.mutex);
    return s.server;
}

void BackendClient::setDefaultACL(bool publicReadAccess, bool withAccessForCurrentUser) {
    Journal::shared().record(
        BackendService, "setDefaultACL",
        {{"publicRead", publicReadAccess}, {"withAccessForCurrentUser", withAccessForCurrentUser}});
}

void BackendClient::trackAppOpenedWithLaunchOptions(const kit::Dictionary& options) {
    Journal::shared().record(BackendService, "appOpened", {{"launchOptions", options}});
}

void BackendClient::trackAppOpenedWithRemoteNotificationPayload(const kit::Dictionary& payload) {
    Journal::shared().record(BackendService, "appOpened", {{"notification", payload}});
}

void BackendClient::getObjectInBackground(
    const std::string& className, const std::string& objectId,
    std::function<void(std::shared_ptr<BackendObject>, std::optional<kit::Error>)> completion) {
    Journal::shared().record(BackendService, "getObject", {{"class", className}, {"objectId", objectId}});
    // The id is escaped so that one such as "a/b" stays a single path segment; the class name goes
    // in as given.
    std::string path = ClassesPath + className + "/" +
                       kit::addingPercentEscapes(objectId, kit::CharacterSet::alphanumerics());
    exchange("GET", path, "",
             [className, objectId, completion = std::move(completion)](std::optional<kit::Error> error,
                                                                       const Exchange& result) {
                 if (error) {
                     if (completion) completion(nullptr, error);
                     return;
                 }
                 auto parsed = kit::JSON::parse(result.body);
                 // Valid JSON is not enough: an array or a bare number also completes with an
                 // error, under the connection error's code.
                 if (!parsed || !parsed->dictionary()) {
                     if (completion)
                         completion(nullptr, kit::Error{ErrorDomain, ConnectionError,
                                                        "the backend's answer is not a JSON object"});
                     return;
                 }
                 auto object = BackendObject::objectWithClassName(className);
                 // The object gets the id that was asked for. An id in the answer is skipped
                 // below, since as an ordinary field it would be sent along with the next save.
                 object->setObjectId(objectId);
                 for (const auto& [key, value] : *parsed->dictionary())
                     if (key != ObjectIdKey) object->setObject(value, key);
                 if (completion) completion(object, std::nullopt);
             });
}

void BackendClient::reset() {
    auto& s = backendState();
    std::vector<std::weak_ptr<kit::HttpTransfer>> transfers;
    {
        std::lock_guard lock(s.mutex);
        // Raised in the same locked step that clears the state, and before any cancelling, so
        // whatever a cancelled transfer still reports is already stale.
        ++s.generation;
        // Swapped into a local list so that the transfers are cancelled with the mutex free.
        transfers.swap(s.transfers);
        s.server.reset();
        s.automaticUser = false;
        s.installation.reset();
        s.user.reset();
        s.outcome = SocialLoginBridge::Outcome::Cancelled;
    }
    // Their requests would otherwise still reach whatever server next listens on their port.
    for (auto& running : transfers)
        if (auto transfer = running.lock()) transfer->cancel();
}

void SocialLoginBridge::initializeWithLaunchOptions(const kit::Dictionary& options) {
    Journal::shared().record(BackendService, "initializeSocial", {{"launchOptions", options}});
}

namespace {
void logIn(const char* call, const std::vector<std::string>& permissions,
           SocialLoginBridge::Completion completion) {
    kit::Array asked(permissions.begin(), permissions.end());
    Journal::shared().record(BackendService, call, {{"permissions", asked}});
    SocialLoginBridge::Outcome outcome;
    uint64_t generation;
    {
        // Outcome and generation are read together at the time of the call; scripting another
        // outcome afterwards affects the next login, not this one.
        std::lock_guard lock(backendState().mutex);
        outcome = backendState().outcome;
        generation = backendState().generation;
    }
    kit::MainQueue::async([outcome, generation, completion = std::move(completion)] {
        if (!isCurrent(generation)) return;
        std::shared_ptr<BackendUser> user;
        // A new and an existing user both get a fresh object with the same id and differ only in
        // the flag passed on. A cancelled login leaves the current user as it was.
        if (outcome != SocialLoginBridge::Outcome::Cancelled) {
            user = BackendUser::create();
            user->setObjectId(SocialUserId);
            // Set before the completion runs, so that currentUser already answers with this user
            // inside it.
            BackendUser::setCurrentUser(user);
        }
        if (completion) completion(user, outcome == SocialLoginBridge::Outcome::NewUser);
    });
}
}  // namespace

void SocialLoginBridge::logInWithReadPermissions(const std::vector<std::string>& permissions,
                                                 Completion completion) {
    logIn("logInWithReadPermissions", permissions, std::move(completion));
}

void SocialLoginBridge::logInWithPublishPermissions(const std::vector<std::string>& permissions,
                                                    Completion completion) {
    logIn("logInWithPublishPermissions", permissions, std::move(completion));
}

bool SocialLoginBridge::isLinkedWithUser(const BackendUser& user) {
    // Linked means that the user has a non-null "authData" field, which linkUserInBackground sets.
    return !user.objectForKey(AuthDataKey).isNull();
}

void SocialLoginBridge::linkUserInBackground(const std::shared_ptr<BackendUser>& user,
                                             const std::vector<std::string>& publishPermissions) {
    if (!user) return;
    kit::Array asked(publishPermissions.begin(), publishPermissions.end());
    Journal::shared().record(BackendService, "linkUser",
                             {{"objectId", user->objectId() ? kit::Value(*user->objectId()) : kit::Value()},
                              {"publishPermissions", asked}});
    // Set before the save so that the body includes it. The user counts as linked from here on,
    // even if the save then fails and is dropped.
    user->setObject(kit::Dictionary{{"social", true}}, AuthDataKey);
    user->saveInBackground();
}

void SocialLoginBridge::setScriptedOutcome(Outcome outcome) {
    std::lock_guard lock(backendState().mutex);
    // Stays in force for every following login until it is set again or a reset returns it to
    // cancelled.
    backendState().outcome = outcome;
}

}  // namespace kit::services
