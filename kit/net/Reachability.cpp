/*
 * Keeps one connection status for the whole process behind a mutex, together with weak references
 * to the monitors whose notifier was started. A change of status copies that list under the lock
 * and leaves the posting to the main loop, so observers run without the lock held and may read the
 * status again.
 */
#include "kit/net/Reachability.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "kit/foundation/loop/NotificationCenter.h"
#include "kit/foundation/loop/RunLoop.h"
#include "kit/runtime/Class.h"

namespace kit {

KIT_DEFINE_CLASS(Reachability, "Reachability")

namespace {

struct Connection {
    std::mutex mutex;
    NetworkStatus status = NetworkStatus::ReachableViaWiFi;
    std::vector<std::weak_ptr<Reachability>> notifying;
};

Connection& connection() {
    static Connection shared;
    return shared;
}

}  // namespace

std::shared_ptr<Reachability> Reachability::reachabilityForInternetConnection() {
    return Reachability::create();
}

Reachability::~Reachability() = default;

NetworkStatus Reachability::currentReachabilityStatus() const {
    return internetStatus();
}

bool Reachability::startNotifier() {
    if (m_notifying.exchange(true)) {
        return true;
    }
    auto self = std::static_pointer_cast<Reachability>(shared_from_this());
    auto& shared = connection();
    std::lock_guard lock(shared.mutex);
    // Destroyed monitors leave expired entries behind, since the list does not own them; each
    // registration sweeps them out.
    std::erase_if(shared.notifying, [](const auto& monitor) { return monitor.expired(); });
    shared.notifying.push_back(self);
    return true;
}

void Reachability::stopNotifier() {
    // The entry stays in the list; the flag alone silences it, even for a notice already queued on
    // the main loop.
    m_notifying = false;
}

void Reachability::setInternetStatus(NetworkStatus status) {
    auto& shared = connection();
    std::vector<std::weak_ptr<Reachability>> monitors;
    {
        std::lock_guard lock(shared.mutex);
        // Setting WiFi over WiFi ends here without a notice; WiFi to WWAN goes on to post.
        if (shared.status == status) {
            return;
        }
        shared.status = status;
        monitors = shared.notifying;
    }
    // The platform tells of a change on the main loop, whatever thread noticed it.
    RunLoop::main().perform([monitors = std::move(monitors)] {
        // The notice carries no status: after two quick changes, an observer of the first may
        // already read the second.
        for (const auto& weakMonitor : monitors) {
            auto monitor = weakMonitor.lock();
            if (monitor && monitor->m_notifying) {
                NotificationCenter::defaultCenter().post(ReachabilityChangedNotification, monitor.get());
            }
        }
    });
}

NetworkStatus Reachability::internetStatus() {
    auto& shared = connection();
    std::lock_guard lock(shared.mutex);
    return shared.status;
}

}  // namespace kit
