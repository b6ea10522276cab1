// The monitor of the internet connection: its current status and, once its notifier is started, a change
// notice posted on the main loop through the default notification centre (object: the monitor). There is
// no real network to watch here: tests and the simulated device set the status, which starts reachable;
// while it is not reachable, every new transfer of kit/net fails at once as not connected.
// Monitors are made and used on the main thread; the status may be set and read from any thread.
#pragma once

#include <atomic>
#include <memory>

#include "kit/runtime/Object.h"

namespace kit {

enum class NetworkStatus { NotReachable = 0, ReachableViaWiFi = 1, ReachableViaWWAN = 2 };

inline constexpr const char* ReachabilityChangedNotification = "kNetworkReachabilityChangedNotification";

class Reachability final : public Object {
    KIT_OBJECT(Reachability, Object)

public:
    static std::shared_ptr<Reachability> reachabilityForInternetConnection();
    ~Reachability() override;

    NetworkStatus currentReachabilityStatus() const;
    // Starts the change notices of this monitor; true when they run.
    bool startNotifier();
    void stopNotifier();

    // The simulated connection's status; a change reaches every started monitor. Any thread.
    static void setInternetStatus(NetworkStatus status);
    static NetworkStatus internetStatus();
    static bool isInternetReachable() { return internetStatus() != NetworkStatus::NotReachable; }

protected:
    Reachability() = default;

private:
    std::atomic<bool> m_notifying{false};
};

}  // namespace kit
