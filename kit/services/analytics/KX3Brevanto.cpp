/*
 * Keeps the observers, the map of spots and the content address behind one mutex, and does its
 * network reads and callbacks outside it. An update numbers itself, reads the spots and hands the
 * result to updateEnded, which stores it only if no later update has begun. Activating a spot
 * looks its name up in that map, reads the text when there is an id, and ends in decide, which
 * calls back and then shows the message on the main thread. A spot can therefore show a message
 * only after an update has finished.
 */
#include "kit/services/analytics/KX3Brevanto.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <utility>

#include "kit/base/Log.h"
#include "kit/foundation/loop/Queues.h"
#include "kit/net/HttpClient.h"
#include "kit/services/Journal.h"
#include "kit/ui/AlertView.h"

namespace kit::services {

namespace {

constexpr const char* KeyParameter = "key";
constexpr const char* SpotsMember = "spots";
constexpr const char* DismissButtonTitle = "OK";
constexpr auto CallbackPriority = kit::QueuePriority::Default;

std::mutex g_presenterMutex;
KX3Brevanto::Presenter g_presenter;

// "<address>/<path>" whether or not the address ends in "/".
std::string joinedAddress(const kit::Url& address, const std::string& path) {
    std::string text = address.absoluteString();
    if (!text.ends_with('/')) text += '/';
    return text + path;
}

// A client for one read, held to the library's answer limits.
std::shared_ptr<kit::HttpClient> limitedClient(const kit::Url& address) {
    auto client = kit::HttpClient::clientWithBaseURL(address);
    client->setMaximumBodyLength(KX3Brevanto::MaxAnswerBytes);
    client->setMaximumDuration(KX3Brevanto::MaxReadSeconds);
    return client;
}

std::optional<std::map<std::string, std::string>> parseSpots(const kit::Data& body) {
    // With exceptions turned off, malformed text gives a discarded value instead of a throw, and
    // the check below turns that into nullopt.
    auto json = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    if (json.is_discarded() || !json.is_object() || !json.contains(SpotsMember) ||
        !json[SpotsMember].is_object()) {
        return std::nullopt;
    }
    std::map<std::string, std::string> spots;
    for (const auto& [name, id] : json[SpotsMember].items()) {
        // One id that is not a string rejects the whole answer, so a half-read map never replaces
        // the stored spots.
        if (!id.is_string()) return std::nullopt;
        spots[name] = id.get<std::string>();
    }
    return spots;
}

// Keeps itself alive while its alert is shown, and tells the library when the user dismissed it.
class AlertPresentation : public kit::ui::AlertViewDelegate,
                          public std::enable_shared_from_this<AlertPresentation> {
public:
    explicit AlertPresentation(std::function<void()> dismissed) : m_dismissed(std::move(dismissed)) {}
    void show(const std::string& message) {
        // The alert receives only a weak pointer to its delegate, so this reference to itself is
        // what keeps the presentation alive after presentWithAlert returns.
        m_self = shared_from_this();
        auto alert =
            kit::ui::AlertView::create("", message, weak_from_this(), std::string(DismissButtonTitle));
        alert->show();
    }
    void didDismissWithButtonIndex(kit::ui::AlertView&, int64_t) override {
        // Moving the reference into a local breaks the cycle yet keeps the object alive to the end
        // of this method.
        auto keep = std::move(m_self);
        // The callback is emptied before it runs, so a second dismissal does nothing.
        if (m_dismissed) std::exchange(m_dismissed, nullptr)();
    }

private:
    std::function<void()> m_dismissed;
    std::shared_ptr<AlertPresentation> m_self;
};

void presentWithAlert(const std::string&, const std::string& message, std::function<void()> dismissed) {
    std::make_shared<AlertPresentation>(std::move(dismissed))->show(message);
}

KX3Brevanto::Presenter presenter() {
    std::lock_guard lock(g_presenterMutex);
    // Returns a copy, so the lock is released before the presenter runs and the presenter may
    // itself call setPresenter.
    return g_presenter ? g_presenter : KX3Brevanto::Presenter(presentWithAlert);
}

std::shared_ptr<KX3Brevanto>& sharedSlot() {
    static auto instance = std::make_shared<KX3Brevanto>();
    return instance;
}

}  // namespace

std::shared_ptr<KX3Brevanto> KX3Brevanto::instance() {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    return sharedSlot();
}

void KX3Brevanto::registerStateObserver(const std::shared_ptr<KX3StateObserver>& observer) {
    if (!observer) return;
    {
        std::lock_guard lock(m_mutex);
        // An observer registered twice is stored once and so is called once per event, though both
        // registrations are journaled.
        if (std::find(m_observers.begin(), m_observers.end(), observer) == m_observers.end()) {
            m_observers.push_back(observer);
        }
    }
    Journal::shared().record(MessagingServiceName, "registerObserver");
}

void KX3Brevanto::removeStateObserver(const std::shared_ptr<KX3StateObserver>& observer) {
    {
        std::lock_guard lock(m_mutex);
        std::erase(m_observers, observer);
    }
    Journal::shared().record(MessagingServiceName, "removeObserver");
}

std::vector<std::shared_ptr<KX3StateObserver>> KX3Brevanto::observers() const {
    std::lock_guard lock(m_mutex);
    // The caller walks a copy without the lock, so a callback may register or remove observers
    // without deadlock or a broken iteration.
    return m_observers;
}

bool KX3Brevanto::isRegistered(const KX3StateObserver* observer) const {
    std::lock_guard lock(m_mutex);
    // Asked just before each call, so an observer removed after the copy was taken is skipped. A
    // call that has already begun is not waited for.
    return std::any_of(m_observers.begin(), m_observers.end(),
                       [&](const auto& o) { return o.get() == observer; });
}

void KX3Brevanto::updateDataWithConfig(const std::shared_ptr<KX3Config>& config) {
    if (!config || !config->baseServicesURL()) {
        kit::log("KX3Brevanto: update asked for without a services address; nothing is updated");
        return;
    }
    uint64_t generation = 0;
    {
        std::lock_guard lock(m_mutex);
        // Two quick updates get, say, 1 and 2; when the answer to 1 arrives the counter is 2, and
        // updateEnded drops it.
        generation = ++m_updateGeneration;
        m_contentURL = config->baseContentURL();
    }
    const std::string key = config->sdkKey();
    Journal::shared().record(MessagingServiceName, "update", {{"key", key}});
    auto self = instance();
    kit::GlobalQueue::async(
        CallbackPriority, [self, generation, servicesURL = *config->baseServicesURL(), key] {
            // The start calls are made in the same queued block before the request is issued, so
            // they come ahead of this update's own outcome.
            for (const auto& observer : self->observers()) {
                if (self->isRegistered(observer.get())) observer->didStartUpdate();
            }
            auto client = limitedClient(servicesURL);
            client->getPath(
                joinedAddress(servicesURL, MessagingUpdatePath), {{KeyParameter, key}},
                [self, generation](kit::HttpRequestOperation&, const kit::Data& body) {
                    auto spots = parseSpots(body);
                    // An answer that arrives but cannot be parsed takes the same failure path as a
                    // refused read.
                    self->updateEnded(generation, spots, spots ? "" : "unreadable answer");
                },
                [self, generation](kit::HttpRequestOperation&, const kit::Error& error) {
                    self->updateEnded(generation, std::nullopt, error.description);
                });
        });
}

void KX3Brevanto::updateEnded(uint64_t generation, std::optional<std::map<std::string, std::string>> spots,
                              const std::string& failure) {
    {
        std::lock_guard lock(m_mutex);
        if (generation != m_updateGeneration) {
            Journal::shared().record(MessagingServiceName, "updateSuperseded");
            return;
        }
        // A failed update leaves the spots of the last finished one in place.
        if (spots) m_spots = *spots;
    }
    const bool finished = spots.has_value();
    if (finished) {
        Journal::shared().record(MessagingServiceName, "updateFinished",
                                 {{"spots", static_cast<int64_t>(spots->size())}});
    } else {
        kit::logf("KX3Brevanto: update failed: %s", failure.c_str());
        Journal::shared().record(MessagingServiceName, "updateFailed", {{"reason", failure}});
    }
    auto self = instance();
    kit::GlobalQueue::async(CallbackPriority, [self, finished] {
        for (const auto& observer : self->observers()) {
            if (!self->isRegistered(observer.get())) continue;
            finished ? observer->didFinishUpdate() : observer->didFailUpdate();
        }
    });
}

void KX3Brevanto::activateAdsSpotWithName(const std::string& name, SpotCallback callback) {
    activateSpot("ads", name, std::move(callback));
}

void KX3Brevanto::activateCustomSpotWithName(const std::string& name, SpotCallback callback) {
    activateSpot("custom", name, std::move(callback));
}

void KX3Brevanto::activateSpot(const std::string& kind, const std::string& name, SpotCallback callback) {
    Journal::shared().record(MessagingServiceName, "activateSpot", {{"kind", kind}, {"name", name}});
    std::optional<std::string> messageId;
    std::optional<kit::Url> contentURL;
    {
        std::lock_guard lock(m_mutex);
        // Id and address are copied out together under the lock, so the read below needs no lock
        // and uses a matched pair of values.
        if (auto found = m_spots.find(name); found != m_spots.end()) messageId = found->second;
        contentURL = m_contentURL;
    }
    if (!messageId || !contentURL) {
        // No request is made without an id or a content address, but the callback still runs, told
        // that nothing will show.
        decide(name, std::move(callback), std::nullopt);
        return;
    }
    auto self = instance();
    auto client = limitedClient(*contentURL);
    client->getPath(
        joinedAddress(*contentURL, std::string(MessagingMessagesPath) + "/" + *messageId), {},
        [self, name, callback](kit::HttpRequestOperation&, const kit::Data& body) {
            self->decide(name, callback, std::string(body.begin(), body.end()));
        },
        [self, name, callback](kit::HttpRequestOperation&, const kit::Error& error) {
            kit::logf("KX3Brevanto: the message of spot %s could not be read: %s", name.c_str(),
                      error.description.c_str());
            self->decide(name, callback, std::nullopt);
        });
}

void KX3Brevanto::decide(const std::string& name, SpotCallback callback, std::optional<std::string> message) {
    Journal::shared().record(MessagingServiceName, "spotDecided",
                             {{"name", name}, {"goingToShow", message.has_value()}});
    kit::GlobalQueue::async(
        CallbackPriority, [name, callback = std::move(callback), message = std::move(message)] {
            auto context = KX3SpotActivationContext::create(name, message.has_value());
            if (callback) callback(context);
            if (!message) return;
            // Queued only after the callback has returned, so a completion set inside the callback
            // is in its slot before the message can be shown or dismissed.
            kit::MainQueue::async([name, context, text = *message] {
                Journal::shared().record(MessagingServiceName, "show", {{"name", name}, {"message", text}});
                presenter()(name, text, [name, context] {
                    Journal::shared().record(MessagingServiceName, "dismiss", {{"name", name}});
                    // Taking the completion empties the slot, so a presenter that reports
                    // dismissal twice still runs it once.
                    if (auto completion = context->takeShowCompletion()) {
                        kit::GlobalQueue::async(CallbackPriority, std::move(completion));
                    }
                });
            });
        });
}

void KX3Brevanto::setPresenter(Presenter presenter) {
    std::lock_guard lock(g_presenterMutex);
    g_presenter = std::move(presenter);
}

void KX3Brevanto::resetForTesting() {
    auto self = instance();
    std::lock_guard lock(self->m_mutex);
    self->m_observers.clear();
    self->m_spots.clear();
    self->m_contentURL.reset();
    // An update still in flight now holds an older number, so its late answer cannot refill the
    // cleared spots.
    ++self->m_updateGeneration;
}

}  // namespace kit::services
