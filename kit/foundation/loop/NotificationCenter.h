// Notification centres: named notices posted to every observer that registered for the name (and, when it
// gave one, for the same object). The default centre carries the platform's notices; a component may own a
// centre of its own. Usable from any thread: observers run synchronously on the posting thread, in the
// order they registered.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "kit/foundation/data/Value.h"
#include "kit/foundation/loop/Subscription.h"

namespace kit {

// The platform's application and device notices.
inline constexpr const char* UIApplicationDidFinishLaunchingNotification =
    "UIApplicationDidFinishLaunchingNotification";
inline constexpr const char* UIApplicationDidEnterBackgroundNotification =
    "UIApplicationDidEnterBackgroundNotification";
inline constexpr const char* UIApplicationWillEnterForegroundNotification =
    "UIApplicationWillEnterForegroundNotification";
inline constexpr const char* UIApplicationDidBecomeActiveNotification =
    "UIApplicationDidBecomeActiveNotification";
inline constexpr const char* UIApplicationWillResignActiveNotification =
    "UIApplicationWillResignActiveNotification";
inline constexpr const char* UIApplicationWillTerminateNotification =
    "UIApplicationWillTerminateNotification";
inline constexpr const char* UIApplicationDidReceiveMemoryWarningNotification =
    "UIApplicationDidReceiveMemoryWarningNotification";
inline constexpr const char* UIDeviceOrientationDidChangeNotification =
    "UIDeviceOrientationDidChangeNotification";
inline constexpr const char* AVPlayerItemDidPlayToEndTimeNotification =
    "AVPlayerItemDidPlayToEndTimeNotification";

struct Notification {
    std::string name;
    // Who posted it, for observers that listen to one sender; compared by address only, never owned.
    const void* object = nullptr;
    Dictionary userInfo;
};

class NotificationCenter {
public:
    using Block = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // Calls `block` for every notice of this name whose object is `object` (any object when null), until
    // the subscription ends.
    [[nodiscard]] Subscription addObserver(std::string name, const void* object, Block block);

    void post(std::string name, const void* object = nullptr, Dictionary userInfo = {});
    void post(const Notification& notification);

    struct State;

private:
    std::shared_ptr<State> m_state;
};

}  // namespace kit
