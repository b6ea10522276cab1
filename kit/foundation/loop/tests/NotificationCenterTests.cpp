/*
 * Exercises a notification centre from matching to teardown: which observers a post reaches, what
 * it carries, and when a subscription stops hearing. Observers add to a local list or counter, and
 * the checks follow the post directly, so delivery must be complete when post returns. The
 * Subscription returned by addObserver has to be kept, since destroying it ends the registration.
 * The last test sets posts from several threads against observers that are added and removed
 * meanwhile.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kit/foundation/loop/NotificationCenter.h"

namespace {

using kit::Notification;
using kit::NotificationCenter;
using kit::Subscription;

TEST(NotificationCenter, DeliversByNameAndSender) {
    NotificationCenter center;
    int streamer = 0;
    int otherStreamer = 0;
    std::vector<std::string> heard;
    // A null sender here means the observer hears the name from whoever posts it. The senders are
    // plain ints because only their addresses are compared.
    auto anySender = center.addObserver("StatusChangedNotification", nullptr,
                                        [&](const Notification&) { heard.push_back("any sender"); });
    auto oneSender = center.addObserver("StatusChangedNotification", &streamer,
                                        [&](const Notification&) { heard.push_back("this streamer"); });
    auto otherName = center.addObserver(kit::UIApplicationWillResignActiveNotification, nullptr,
                                        [&](const Notification&) { heard.push_back("resign"); });

    struct Case {
        const char* name;
        const void* object;
        std::vector<std::string> expected;
    };
    // The order inside an expected list matters too: observers of one name are called in the order
    // they were added. A post with no sender passes by the observer that asked for one particular
    // sender.
    const std::vector<Case> cases = {
        {"StatusChangedNotification", &streamer, {"any sender", "this streamer"}},
        {"StatusChangedNotification", &otherStreamer, {"any sender"}},
        {"StatusChangedNotification", nullptr, {"any sender"}},
        {kit::UIApplicationWillResignActiveNotification, nullptr, {"resign"}},
        {"SomethingElse", &streamer, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        heard.clear();
        center.post(c.name, c.object);
        EXPECT_EQ(heard, c.expected);
    }
}

TEST(NotificationCenter, CarriesUserInfoAndKeepsCentresApart) {
    NotificationCenter own;
    // Stays empty until the block runs, which tells a post that was not delivered from one that
    // carried nothing.
    std::optional<Notification> received;
    int defaultHeard = 0;
    auto onOwn = own.addObserver("PageWasUpdatedNotification", nullptr,
                                 [&](const Notification& notification) { received = notification; });
    auto onDefault = NotificationCenter::defaultCenter().addObserver(
        "PageWasUpdatedNotification", nullptr, [&](const Notification&) { ++defaultHeard; });
    int agent = 0;
    own.post("PageWasUpdatedNotification", &agent, {{"Page", "main"}});
    ASSERT_TRUE(received.has_value());
    EXPECT_EQ(received->object, &agent);
    EXPECT_EQ(received->userInfo.at("Page"), kit::Value("main"));
    EXPECT_EQ(defaultHeard, 0);
}

TEST(NotificationCenter, SubscriptionEndsWhenDestroyedResetOrReplaced) {
    NotificationCenter center;
    int heard = 0;
    // Every call adds a fresh observer on the same counter, so the amount by which heard grows
    // tells how many registrations are alive.
    auto observe = [&] { return center.addObserver("Tick", nullptr, [&](const Notification&) { ++heard; }); };
    {
        auto scoped = observe();
        center.post("Tick");
    }
    center.post("Tick");
    EXPECT_EQ(heard, 1);

    auto subscription = observe();
    // Moving hands the one registration over: the next post adds 1, not 0 or 2.
    Subscription moved = std::move(subscription);
    center.post("Tick");
    EXPECT_EQ(heard, 2);
    moved.reset();
    EXPECT_FALSE(moved.isActive());
    center.post("Tick");
    EXPECT_EQ(heard, 2);

    auto first = observe();
    // The new observer is added before the assignment drops the old one. Only one is left, so
    // heard goes from 2 to 3 and not to 4.
    first = observe();  // the replaced subscription ends
    center.post("Tick");
    EXPECT_EQ(heard, 3);
}

TEST(NotificationCenter, SubscriptionEndedDuringAPostStopsAtOnce) {
    NotificationCenter center;
    std::vector<std::string> heard;
    Subscription second;
    Subscription third;
    // In the first post this block ends second before its turn comes, and third then ends itself.
    // The second post finds only first, which gives first, third, first.
    auto first = center.addObserver("Change", nullptr, [&](const Notification&) {
        heard.push_back("first");
        second.reset();
    });
    second = center.addObserver("Change", nullptr, [&](const Notification&) { heard.push_back("second"); });
    third = center.addObserver("Change", nullptr, [&](const Notification&) {
        heard.push_back("third");
        // The registration goes while its block is still running, so the centre must not destroy
        // that block under it.
        third = Subscription();  // ends itself from inside its own block
    });
    center.post("Change");
    center.post("Change");
    EXPECT_EQ(heard, (std::vector<std::string>{"first", "third", "first"}));
}

TEST(NotificationCenter, PostsFromManyThreadsWhileObserversComeAndGo) {
    NotificationCenter center;
    constexpr int Posters = 6;
    constexpr int PostsEach = 400;
    std::atomic<int> steadyHeard{0};
    auto steady = center.addObserver("Load", nullptr, [&](const Notification&) { ++steadyHeard; });
    std::atomic<bool> posting{true};
    std::atomic<int> transientHeard{0};
    // Each pass adds an observer and drops it again at the closing brace, so the list of observers
    // keeps changing under the posts. How often these are called depends on timing and is not
    // checked.
    std::thread churn([&] {
        while (posting) {
            auto transient =
                center.addObserver("Load", nullptr, [&](const Notification&) { ++transientHeard; });
        }
    });
    std::vector<std::thread> posters;
    for (int t = 0; t < Posters; ++t) {
        posters.emplace_back([&] {
            for (int i = 0; i < PostsEach; ++i) center.post("Load", nullptr, {{"index", i}});
        });
    }
    // The posters are joined before the flag is cleared, so the churn lasts as long as the
    // posting. The steady observer must then have heard 6 * 400 = 2400 posts, none lost or
    // doubled.
    for (auto& poster : posters) poster.join();
    posting = false;
    churn.join();
    EXPECT_EQ(steadyHeard.load(), Posters * PostsEach);
}

}  // namespace
