// What the application offers beyond its windows: background tasks and their expiry, push registration by
// system version, and the web view's loads through the network, one hop at a time.
#include <gtest/gtest.h>

#include "kit/base/Log.h"
#include "kit/foundation/loop/ManualClockScope.h"
#include "kit/foundation/loop/RunLoop.h"
#include "kit/foundation/system/Device.h"
#include "kit/net/HttpCookieStorage.h"
#include "kit/net/tests/LoopbackServer.h"
#include "kit/ui/Application.h"
#include "kit/ui/WebView.h"

namespace kit::ui {
namespace {

// Tests the application's services through two fixtures. ApplicationServices acts on the shared
// application directly, moving it between states on a manual clock, handing it system events that
// end up at a delegate, and converting launch values to their dictionary form and back.
// WebViewLoads sends real HTTP requests to a loopback server and runs the main loop until its
// recorder has seen a load end. Application and device are reset after each test of the first
// fixture, and the second clears the shared cookies before each of its tests.
class ApplicationServices : public ::testing::Test {
protected:
    void TearDown() override {
        Application::reset();
        kit::Device::current().reset();
    }
    Application& app = Application::sharedApplication();
};

TEST_F(ApplicationServices, BackgroundTasksExpireOnlyInTheBackgroundAndLeftoversAreEndedAndLogged) {
    kit::ManualClockScope clock;
    std::vector<std::string> expired;
    BackgroundTaskIdentifier polite = BackgroundTaskInvalid;
    // The handler reads polite by reference, because the identifier is known only once this call
    // has returned; a copy would still hold BackgroundTaskInvalid.
    polite = app.beginBackgroundTaskWithExpirationHandler([&] {
        expired.push_back("polite");
        app.endBackgroundTask(polite);
    });
    // The identifier is dropped and the handler ends nothing, so the application itself has to end
    // this task when time runs out.
    app.beginBackgroundTaskWithExpirationHandler([&] { expired.push_back("stubborn"); });
    auto ended = app.beginBackgroundTaskWithExpirationHandler([&] { expired.push_back("ended"); });
    EXPECT_NE(polite, BackgroundTaskInvalid);
    EXPECT_NE(polite, ended);
    app.endBackgroundTask(ended);

    // Waits longer than the whole limit in the foreground, so the time counted later must start at
    // the move to the background and not when a task begins.
    kit::RunLoop::main().runFor(Application::BackgroundTimeLimit + 1);
    EXPECT_TRUE(expired.empty()) << "in the foreground nothing expires";

    kit::LogCapture log;
    app.setApplicationState(ApplicationState::Background);
    // The two runs bracket the limit: one second before it nothing has expired, and one second
    // after it everything has.
    kit::RunLoop::main().runFor(Application::BackgroundTimeLimit - 1);
    EXPECT_TRUE(expired.empty());
    kit::RunLoop::main().runFor(2);
    // Handlers run in the order in which the tasks began, and the one ended early is never called.
    EXPECT_EQ(expired, (std::vector<std::string>{"polite", "stubborn"}));
    EXPECT_TRUE(app.runningBackgroundTasks().empty());
    EXPECT_EQ(log.lines().size(), 1u) << "only the stubborn task is reported";
    EXPECT_TRUE(log.contains("was not ended before its time ran out"));
}

TEST_F(ApplicationServices, AnExpiryHandlerThatEndsItsTaskLeavesNothingToReport) {
    kit::ManualClockScope clock;
    BackgroundTaskIdentifier task = BackgroundTaskInvalid;
    task = app.beginBackgroundTaskWithExpirationHandler([&] { app.endBackgroundTask(task); });
    app.setApplicationState(ApplicationState::Background);
    // Returns to the foreground before the loop has run at all, so an expiry scheduled by the line
    // above must be called off or the task would be gone at the next check.
    app.setApplicationState(ApplicationState::Active);
    kit::RunLoop::main().runFor(Application::BackgroundTimeLimit + 1);
    EXPECT_EQ(app.runningBackgroundTasks(), std::vector<BackgroundTaskIdentifier>{task})
        << "back in time: no expiry";

    // The same task, still running, now goes through a real expiry. The capture starts just before
    // it, so a report of the task would be caught.
    kit::LogCapture log;
    app.setApplicationState(ApplicationState::Background);
    kit::RunLoop::main().runFor(Application::BackgroundTimeLimit + 1);
    EXPECT_TRUE(app.runningBackgroundTasks().empty());
    EXPECT_FALSE(log.contains("was not ended"));
}

// The system-side entry points reach a delegate that implements only the older calls: a push comes in
// through the fetch-completion call, which forwards to the older one; a URL from another application
// forwards to the older open call; and calls the delegate does not implement complete with no data.
TEST_F(ApplicationServices, SystemEventsReachTheOlderDelegateCallsByDefault) {
    // Overrides just the two older calls; the rest is inherited, so the forwarding and the empty
    // completions checked below come from the base class's defaults.
    struct OlderDelegate : ApplicationDelegate {
        std::vector<std::string> calls;
        void didReceiveRemoteNotification(Application&, const kit::Dictionary& payload) override {
            calls.push_back("push " + payload.at("id").asString().value_or(""));
        }
        bool handleOpenURL(Application&, const std::string& url) override {
            calls.push_back("url " + url);
            // The result travels back through openURLFromApplication, so one URL that is accepted
            // and one that is not show that it is passed on unchanged.
            return url == "ringtones://saved";
        }
    };
    auto delegate = std::make_shared<OlderDelegate>();
    // The delegate has to be in place before any event is sent, since the events below are
    // recorded by it.
    app.launch(delegate);

    std::vector<BackgroundFetchResult> results;
    app.receiveRemoteNotification({{"id", "7"}}, [&](BackgroundFetchResult r) { results.push_back(r); });
    app.performBackgroundFetch([&](BackgroundFetchResult r) { results.push_back(r); });
    EXPECT_TRUE(app.openURLFromApplication("ringtones://saved", "com.example.mail"));
    EXPECT_FALSE(app.openURLFromApplication("other://x"));
    // Starts as true so that false afterwards proves the completion was called, and called with
    // false.
    bool shortcutHandled = true;
    app.performShortcutItem({"type", "Title"}, [&](bool handled) { shortcutHandled = handled; });

    EXPECT_EQ(delegate->calls,
              (std::vector<std::string>{"push 7", "url ringtones://saved", "url other://x"}));
    // Two entries, one from the push and one from the fetch, so each completion ran exactly once
    // and before its call returned.
    EXPECT_EQ(results, (std::vector<BackgroundFetchResult>{BackgroundFetchResult::NoData,
                                                           BackgroundFetchResult::NoData}));
    EXPECT_FALSE(shortcutHandled);
    EXPECT_FALSE(app.continueUserActivity({SearchableItemActionType, {}}));
}

// Launch options carry notifications, shortcut items and user activities in their dictionary form; each
// reads back whole, and a value that is not one reads back as nothing.
TEST_F(ApplicationServices, LaunchOptionFormsReadBackWhole) {
    LocalNotification note{12.5, "Body", {{"time", "60"}}, "UTC", LocalNotificationDefaultSoundName};
    auto note2 = LocalNotification::fromValue(note.toValue());
    // Must stop the test on failure, because the lines below dereference the optional.
    ASSERT_TRUE(note2);
    EXPECT_EQ(note2->fireDate, 12.5);
    EXPECT_EQ(note2->alertBody, note.alertBody);
    // Wrapping both dictionaries in kit::Value compares their whole contents in one check.
    EXPECT_EQ(kit::Value(note2->userInfo), kit::Value(note.userInfo));
    EXPECT_EQ(note2->timeZone, note.timeZone);
    EXPECT_EQ(note2->soundName, note.soundName);

    // The subtitle is left out on purpose: it has to come back absent, not as an empty text.
    ShortcutItem item{"com.example.shortcut", "New", std::nullopt, "icon_new_force", {{"type", 0}}};
    auto item2 = ShortcutItem::fromValue(item.toValue());
    ASSERT_TRUE(item2);
    EXPECT_EQ(item2->type, item.type);
    EXPECT_EQ(item2->localizedTitle, item.localizedTitle);
    EXPECT_EQ(item2->localizedSubtitle, std::nullopt);
    EXPECT_EQ(item2->iconTemplateImageName, item.iconTemplateImageName);
    EXPECT_EQ(kit::Value(item2->userInfo), kit::Value(item.userInfo));

    UserActivity activity{SearchableItemActionType, {{SearchableItemActivityIdentifier, "Party Songs"}}};
    auto activity2 = UserActivity::fromValue(activity.toValue());
    ASSERT_TRUE(activity2);
    EXPECT_EQ(activity2->activityType, activity.activityType);
    EXPECT_EQ(kit::Value(activity2->userInfo), kit::Value(activity.userInfo));

    // Nothing at all, a value that is no dictionary, and a dictionary without the expected keys;
    // the last shows that being a dictionary is not enough to be read as one of these.
    for (const kit::Value& notOne :
         {kit::Value(), kit::Value("text"), kit::Value(kit::Dictionary{{"other", 1}})}) {
        EXPECT_FALSE(LocalNotification::fromValue(notOne)) << notOne.description();
        EXPECT_FALSE(ShortcutItem::fromValue(notOne)) << notOne.description();
        EXPECT_FALSE(UserActivity::fromValue(notOne)) << notOne.description();
    }
}

TEST_F(ApplicationServices, PushRegistrationFollowsTheSystemVersion) {
    kit::Device::current().setSystemVersion("7.1");
    EXPECT_FALSE(app.offersUserNotificationSettings());
    app.registerForRemoteNotificationTypes(UserNotificationTypeBadge | UserNotificationTypeAlert);
    // On 7.1 this call must leave no trace, as the flag checked below stays false; only the older
    // call with its types counts. Badge and alert combine to 5.
    app.registerForRemoteNotifications();
    EXPECT_EQ(app.pushRegistration().remoteNotificationTypes, 5u);
    EXPECT_FALSE(app.pushRegistration().registeredForRemoteNotifications);

    // Drops the registration made under 7.1, so the values read below can only come from the calls
    // that follow.
    Application::reset();
    kit::Device::current().setSystemVersion("8.0");
    app.registerUserNotificationSettings(7);
    app.registerForRemoteNotifications();
    EXPECT_EQ(app.pushRegistration().userNotificationSettingsTypes, 7u);
    EXPECT_TRUE(app.pushRegistration().registeredForRemoteNotifications);
}

// Keeps the questions about navigation apart from the load events, so a test can compare each list
// as a whole. A URL containing "refused" is turned down and all others are allowed, which lets a
// test choose the outcome by path alone.
class WebViewRecorder : public WebViewDelegate {
public:
    std::optional<bool> shouldStartLoadWithRequest(WebView&, const std::string& url,
                                                   WebViewNavigationType) override {
        asked.push_back(url);
        return url.find("refused") == std::string::npos;
    }
    void webViewDidStartLoad(WebView&) override { events.push_back("start"); }
    void webViewDidFinishLoad(WebView&) override { events.push_back("finish"); }
    void didFailLoadWithError(WebView&, const kit::Error& error) override {
        events.push_back("fail " + std::to_string(error.code));
    }
    std::vector<std::string> asked;
    std::vector<std::string> events;
};

class WebViewLoads : public ::testing::Test {
protected:
    // Two chains of redirects: /start leads to /middle, which sets a cookie, and on to /page,
    // while /detour leads straight to /refused. The routes are set up before the view exists,
    // since server is the first member.
    WebViewLoads()
        : server([](httplib::Server& s) {
              s.Get("/start",
                    [](const httplib::Request&, httplib::Response& r) { r.set_redirect("/middle", 302); });
              s.Get("/middle", [](const httplib::Request&, httplib::Response& r) {
                  r.set_header("Set-Cookie", "seen=1; Path=/");
                  r.set_redirect("/page", 301);
              });
              s.Get("/page", [](const httplib::Request& q, httplib::Response& r) {
                  // Echoes the Cookie header into the page, so the view's paragraphs show whether
                  // the cookie set by /middle was sent with the next request.
                  r.set_content("<p>arrived</p><p>cookie " + q.get_header_value("Cookie") + "</p>",
                                "text/html");
              });
              s.Get("/detour",
                    [](const httplib::Request&, httplib::Response& r) { r.set_redirect("/refused", 302); });
              // Serves real content, so fetching it despite the refusal would show up as a
              // paragraph.
              s.Get("/refused", [](const httplib::Request&, httplib::Response& r) {
                  r.set_content("<p>no</p>", "text/html");
              });
          }) {
        view->setDelegate(recorder);
        // The storage is shared by the process, so a cookie left by an earlier test would be sent
        // along and could make the echo pass without /middle.
        kit::HttpCookieStorage::sharedStorage().deleteAllCookies();
    }
    // Runs the main loop until the newest event is something other than "start", for at most 10
    // seconds. A "finish" or "fail" left from an earlier load satisfies it at once, so events must
    // be cleared before it is used for a second load.
    bool settle() {
        return kit::RunLoop::main().runUntil(
            [&] { return !recorder->events.empty() && recorder->events.back() != "start"; }, 10);
    }
    kit::testing::LoopbackServer server;
    std::shared_ptr<WebViewRecorder> recorder = std::make_shared<WebViewRecorder>();
    std::shared_ptr<WebView> view = WebView::create(Rect{0, 0, 320, 480});
};

TEST_F(WebViewLoads, AsksBeforeTheFirstRequestAndEachRedirectAndKeepsCookies) {
    view->loadRequest(server.url("/start"));
    ASSERT_TRUE(settle());
    // Three questions, one for each hop, but a single start and finish: redirects belong to the
    // one load.
    EXPECT_EQ(recorder->asked,
              (std::vector<std::string>{server.url("/start"), server.url("/middle"), server.url("/page")}));
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"start", "finish"}));
    EXPECT_EQ(view->currentURL(), server.url("/page"));
    EXPECT_EQ(view->paragraphs(), (std::vector<std::string>{"arrived", "cookie seen=1"}));
}

TEST_F(WebViewLoads, ARefusedRedirectStopsTheLoadWithoutFetchingIt) {
    view->loadRequest(server.url("/detour"));
    ASSERT_TRUE(settle());
    // The first URL was allowed, so the load had started and the refusal of its redirect must end
    // it as a failure, with code 102.
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"start", "fail 102"}));
    EXPECT_TRUE(view->paragraphs().empty());
    EXPECT_FALSE(view->isLoading());

    // Removes the events of the first load; without this the check for emptiness could not tell
    // whether the second load reported anything.
    recorder->events.clear();
    view->loadRequest(server.url("/refused"));
    EXPECT_TRUE(recorder->events.empty()) << "a refused first request does not start";
    EXPECT_FALSE(view->isLoading());
}

TEST_F(WebViewLoads, AnUnreachableServerFailsTheLoad) {
    // The port is asked for at run time, so the URL does not depend on a fixed number being free
    // of listeners.
    view->loadRequest("http://127.0.0.1:" + std::to_string(kit::testing::closedPort()) + "/");
    ASSERT_TRUE(settle());
    ASSERT_EQ(recorder->events.size(), 2u);
    // Only the prefix is compared, so the test does not depend on which error code a failed
    // connection gives.
    EXPECT_TRUE(recorder->events[1].starts_with("fail"));
}

}  // namespace
}  // namespace kit::ui
