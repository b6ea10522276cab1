/*
 * Registers two observers, one for each application notification, and ties both to the one
 * returned subscription, so ending it ends both.
 */
#include "kit/foundation/loop/BackgroundForeground.h"

#include <utility>

#include "kit/foundation/loop/NotificationCenter.h"

namespace kit {

Subscription observeBackgroundAndForeground(std::function<void()> didEnterBackground,
                                            std::function<void()> willEnterForeground) {
    auto& center = NotificationCenter::defaultCenter();
    auto background = std::make_shared<Subscription>(
        center.addObserver(UIApplicationDidEnterBackgroundNotification, nullptr,
                           [call = std::move(didEnterBackground)](const Notification&) { call(); }));
    auto foreground = std::make_shared<Subscription>(
        center.addObserver(UIApplicationWillEnterForegroundNotification, nullptr,
                           [call = std::move(willEnterForeground)](const Notification&) { call(); }));
    // Shared pointers let this closure be copied without duplicating a registration, and its
    // captures keep both registrations alive until it runs or is destroyed.
    return Subscription([background, foreground] {
        background->reset();
        foreground->reset();
    });
}

}  // namespace kit
