/*
 * Checks that one subscription turns the background and foreground notices of the default centre
 * into calls on a listener or on a pair of blocks. Each test subscribes, posts through the shared
 * helper and then compares what was heard. The default centre is shared by the whole process, so
 * each subscription is a local that ends with its test.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kit/foundation/loop/BackgroundForeground.h"
#include "kit/foundation/loop/NotificationCenter.h"

namespace {

struct Listener {
    std::vector<std::string> heard;
    void applicationDidEnterBackground() { heard.push_back("background"); }
    void applicationWillEnterForeground() { heard.push_back("foreground"); }
};

// The two notices under test go out between two neighbours, so a handler tied to a wrong name
// shows as an extra or missing entry.
void postBothAndOthers() {
    auto& center = kit::NotificationCenter::defaultCenter();
    center.post(kit::UIApplicationWillResignActiveNotification);
    center.post(kit::UIApplicationDidEnterBackgroundNotification);
    center.post(kit::UIApplicationWillEnterForegroundNotification);
    center.post(kit::UIApplicationDidBecomeActiveNotification);
}

TEST(BackgroundForeground, EachNoticeReachesItsHandlerUntilTheSubscriptionEnds) {
    auto listener = std::make_shared<Listener>();
    auto subscription = kit::observeBackgroundAndForeground(std::weak_ptr<Listener>(listener));
    EXPECT_TRUE(subscription.isActive());
    postBothAndOthers();
    EXPECT_EQ(listener->heard, (std::vector<std::string>{"background", "foreground"}));

    // One reset ends both registrations.
    subscription.reset();
    postBothAndOthers();
    EXPECT_EQ(listener->heard.size(), 2u);
}

TEST(BackgroundForeground, AListenerThatIsGoneIsNotCalled) {
    auto listener = std::make_shared<Listener>();
    std::weak_ptr<Listener> weak = listener;
    auto subscription = kit::observeBackgroundAndForeground(weak);
    listener.reset();
    postBothAndOthers();  // must not touch the destroyed listener (ASan)
    EXPECT_TRUE(weak.expired());
}

TEST(BackgroundForeground, ResetFromInsideAHandlerStopsTheOtherNotice) {
    int background = 0, foreground = 0;
    // Declared ahead of the call so the block can capture it; background is posted before
    // foreground, so foreground stays 0.
    kit::Subscription subscription;
    subscription = kit::observeBackgroundAndForeground(
        [&] {
            ++background;
            subscription.reset();
        },
        [&] { ++foreground; });
    postBothAndOthers();
    postBothAndOthers();
    EXPECT_EQ(background, 1);
    EXPECT_EQ(foreground, 0);
}

}  // namespace
