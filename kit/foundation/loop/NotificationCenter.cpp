#include "kit/foundation/loop/NotificationCenter.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>
#include <vector>

namespace kit {
namespace {

struct Observer {
    std::string name;
    const void* object = nullptr;
    NotificationCenter::Block block;
    std::atomic<bool> active{true};

    bool matches(const Notification& notification) const {
        return name == notification.name && (!object || object == notification.object);
    }
};

}  // namespace

// Observers are shared so that a post in progress keeps the ones it calls alive while their subscriptions
// end on other threads.
struct NotificationCenter::State {
    std::mutex mutex;
    std::vector<std::shared_ptr<Observer>> observers;
};

NotificationCenter::NotificationCenter() : m_state(std::make_shared<State>()) {}

NotificationCenter::~NotificationCenter() = default;

NotificationCenter& NotificationCenter::defaultCenter() {
    // Never destroyed: other threads may still post while the program exits.
    alignas(NotificationCenter) static unsigned char storage[sizeof(NotificationCenter)];
    static NotificationCenter* const center = ::new (static_cast<void*>(storage)) NotificationCenter();
    return *center;
}

Subscription NotificationCenter::addObserver(std::string name, const void* object, Block block) {
    auto observer = std::make_shared<Observer>();
    observer->name = std::move(name);
    observer->object = object;
    observer->block = std::move(block);
    {
        std::lock_guard lock(m_state->mutex);
        m_state->observers.push_back(observer);
    }
    std::weak_ptr<State> weakState = m_state;
    return Subscription([weakState, observer] {
        observer->active.store(false);
        auto state = weakState.lock();
        if (!state) return;
        std::lock_guard lock(state->mutex);
        std::erase(state->observers, observer);
    });
}

void NotificationCenter::post(std::string name, const void* object, Dictionary userInfo) {
    post(Notification{std::move(name), object, std::move(userInfo)});
}

void NotificationCenter::post(const Notification& notification) {
    std::vector<std::shared_ptr<Observer>> receivers;
    {
        std::lock_guard lock(m_state->mutex);
        for (const auto& observer : m_state->observers) {
            if (observer->matches(notification)) receivers.push_back(observer);
        }
    }
    // An observer whose subscription ended during this post, even from an earlier observer, is skipped.
    for (const auto& observer : receivers) {
        if (observer->active.load()) observer->block(notification);
    }
}

}  // namespace kit
