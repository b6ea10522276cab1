// Hearing the application go to the background and come back to the foreground, through the default
// notification centre: one subscription for both notices. Subscribe and reset on the thread that posts them
// (the main thread).
#pragma once

#include <functional>
#include <memory>

#include "kit/foundation/loop/Subscription.h"

namespace kit {

// Calls `didEnterBackground` on UIApplicationDidEnterBackgroundNotification and `willEnterForeground` on
// UIApplicationWillEnterForegroundNotification until the subscription ends.
[[nodiscard]] Subscription observeBackgroundAndForeground(std::function<void()> didEnterBackground,
                                                          std::function<void()> willEnterForeground);

// The same for a listener with applicationDidEnterBackground() and applicationWillEnterForeground(), held
// weakly: a listener that is gone is not called.
template <class Listener>
[[nodiscard]] Subscription observeBackgroundAndForeground(std::weak_ptr<Listener> listener) {
    return observeBackgroundAndForeground(
        [listener] {
            if (auto self = listener.lock()) self->applicationDidEnterBackground();
        },
        [listener] {
            if (auto self = listener.lock()) self->applicationWillEnterForeground();
        });
}

}  // namespace kit
