// The ways into the running application from outside: the URL scheme, home-screen shortcuts, search
// results, pushes and the reminders, and the rule that none of them leaves the ringtone editor or the theme
// maker. The application is launched against the loopback feed server and has read the sample catalogue.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Application/tests/AppDelegateFixture.h"
#include "app/Catalogue/Sound.h"
#include "app/Shell/TNVThemeMakerScreen.h"
#include "app/Shell/TNVViewController.h"
#include "kit/base/Thread.h"
#include "kit/foundation/data/KeyedArchiver.h"
#include "kit/foundation/loop/Clock.h"
#include "kit/foundation/system/DateFormatter.h"
#include "kit/net/UrlSessionDataTask.h"
#include "kit/runtime/Class.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/Window.h"

using namespace tunavo;
using namespace tunavo::apptest;

namespace {

// Drives the launched application through its outside entry points and compares the class names on
// the navigation stack, the journalled deeplink sources and the log lines with tables of expected
// values. Screens that would come from other modules are replaced by bare ones registered under
// the same class names, so creation by name still works. The journal, the logs and the stack carry
// over between the cases of a table, so loops put them back before each case. Some effects are
// complete when the call returns and others only after the run loop has turned, and the tests
// check the two moments separately. The reminder tests stop the clock and fix the time zone and
// the random draws, so fire times can be compared exactly.
constexpr const char* EditorClass = "SoundProcessingController";
constexpr const char* ThemeMakerClass = TNVControllersCreator::ThemeMakerClassName;
constexpr const char* SourceScreenClass = TNVViewController::SourceScreenClassName;
constexpr const char* ListClass = TNVControllersCreator::SoundsListClassName;
constexpr const char* SavedClass = TNVControllersCreator::SavedClassName;
constexpr const char* BrowserClass = TNVControllersCreator::BrowserClassName;
constexpr const char* HomeClass = "TNVViewController";

// Declared ahead because the three pieces form a circle: the class factory below calls
// namedScreen, which builds a NamedScreen, whose constructor asks screenClassNamed for its class.
std::shared_ptr<kit::ui::ViewController> namedScreen(const char* name);

// The class registered under a name, defined here as a plain screen class when the build has none; its
// instances are named screens.
const kit::runtime::Class& screenClassNamed(const char* name) {
    // The lookup comes first so that a name is defined once, however many screens and tests ask
    // for it, and so that a class the build already has is used as it is.
    if (const auto* cls = kit::runtime::classNamed(name)) return *cls;
    return kit::runtime::Class::defineClass(
        name, &kit::ui::ViewController::staticClass(),
        [name] { return std::shared_ptr<kit::Object>(namedScreen(name)); }, {});
}

// A bare screen that the runtime sees as an instance of the named class (the editor, the theme maker and
// the ringtone maker's source screen are built by modules this test does not need).
class NamedScreen : public kit::ui::ViewController {
public:
    explicit NamedScreen(const char* name) : m_class(screenClassNamed(name)) {}
    // Reports the registered class in place of the C++ type, so screens of one C++ class can stand
    // on the stack under different names.
    const kit::runtime::Class& objectClass() const override { return m_class; }

private:
    const kit::runtime::Class& m_class;
};

// The theme maker as the screen factory drives it.
class NamedThemeMaker : public NamedScreen, public TNVThemeMakerScreen {
public:
    using NamedScreen::NamedScreen;
    // The three setters are empty because these tests look only at which screens are on the stack,
    // never at the theme maker's folder.
    void setFolder(std::shared_ptr<DispatchedThemeFolder>) override {}
    void setDispatcher(std::shared_ptr<FolderDispatcher>) override {}
    void becomeDelegateOfFolder(DispatchedThemeFolder&) override {}
};

std::shared_ptr<kit::ui::ViewController> namedScreen(const char* name) {
    // Compared as string_view so that the characters decide; comparing the two pointers would
    // depend on where the literals are stored.
    if (std::string_view(name) == ThemeMakerClass) return std::make_shared<NamedThemeMaker>(name);
    return std::make_shared<NamedScreen>(name);
}

// Builds what the system hands over when a search result is tapped: the activity type plus the
// identifier, which is the title of the collection to open.
kit::ui::UserActivity searchResult(const std::string& title) {
    return {kit::ui::SearchableItemActionType, {{kit::ui::SearchableItemActivityIdentifier, title}}};
}

// The number under "type" in userInfo selects the screen, while the item's own type string is the
// same for both shortcuts. The parameter is a kit::Value so that a case can also pass something
// that is not a number.
kit::ui::ShortcutItem shortcut(kit::Value type) {
    return {.type = "com.tunavo.tunavo.shrtcuts", .localizedTitle = "any", .userInfo = {{"type", type}}};
}

}  // namespace

class WaysIn : public AppDelegateFixture {
protected:
    // The names are registered before a test launches the application, so a screen requested by
    // class name during the launch itself can already be made.
    void SetUp() override {
        AppDelegateFixture::SetUp();
        // The ringtone maker's source screen and the theme maker, made by class name like the real ones.
        screenClassNamed(SourceScreenClass);
        screenClassNamed(ThemeMakerClass);
    }

    void launchAndRead(const kit::Dictionary& options = {}) {
        launch(options);
        // A failed ASSERT leaves only this helper, not the calling test, which goes on with the
        // failure recorded.
        ASSERT_TRUE(waitForRead());
    }
    // Goes through the delegate's window, so it can be used only after a launch. stack() and
    // push() use the result without a null check.
    std::shared_ptr<kit::ui::NavigationController> navigation() {
        return kit::objectCast<kit::ui::NavigationController>(delegate->window->rootViewController());
    }
    // Class names from the bottom of the stack to the top, so the first is the home screen and the
    // last the visible one.
    std::vector<std::string> stack() {
        std::vector<std::string> names;
        for (const auto& screen : navigation()->viewControllers()) names.push_back(screen->className());
        return names;
    }
    void push(const std::vector<const char*>& names) {
        // Pushed without animation, so the stack is complete when the call returns and the entry
        // point under test meets no push still moving.
        for (const char* name : names) navigation()->pushViewController(namedScreen(name), false);
    }
    // Lets the navigator, the delayed opening of a collection and pushes settle.
    void settle() { kit::RunLoop::main().runFor(1.5); }

    // The sources that "Start From Deeplink" events reported, in order.
    static std::vector<std::string> deeplinkSources() {
        std::vector<std::string> sources;
        for (const auto& entry :
             kit::services::Journal::shared().entries(kit::services::SocialNetworkServiceName, "appEvent")) {
            for (const auto& [key, value] : entry.fields)
                if (key == "param.Source") sources.push_back(value.asString().value_or("?"));
        }
        return sources;
    }
};

// --- URLs
// ----------------------------------------------------------------------------------------------------

struct URLCase {
    // Only a pointer: a URL built at run time needs its string to outlive the table, as `social`
    // does in the test below.
    const char* url;
    bool handled;
    std::vector<std::string> stackAfter;
    std::vector<std::string> sources;
};

TEST_F(WaysIn, OnlyTheSavedURLOpensAScreen) {
    const std::string social = kit::services::SocialNetworkSdk::urlScheme() + "://authorize";
    // The scheme must be "ringtones" and the part after "//" must be "saved"; a further path or
    // query changes nothing. "ringtones:saved" lacks the "//" and is refused. Refused URLs still
    // report the source "Other", while the social scheme is handled without reporting one.
    const URLCase cases[] = {
        {"ringtones://saved", true, {HomeClass, SavedClass}, {"Other"}},
        {"ringtones://saved/list?x=1", true, {HomeClass, SavedClass}, {"Other"}},
        {"ringtones://popular", false, {HomeClass}, {"Other"}},
        {"ringtones:saved", false, {HomeClass}, {"Other"}},
        {"ringtones://", false, {HomeClass}, {"Other"}},
        {"http://saved/", false, {HomeClass}, {"Other"}},
        {"saved://ringtones", false, {HomeClass}, {"Other"}},
        {social.c_str(), true, {HomeClass}, {}},  // the social network's SDK takes its own scheme
    };
    launchAndRead();
    for (const auto& c : cases) {
        // Home again and an empty journal, so the stack, the sources and the attribution count
        // below belong to this URL alone.
        navigation()->popToRootViewControllerAnimated(false);
        kit::services::Journal::shared().reset();
        EXPECT_EQ(app().openURLFromApplication(c.url, std::string("com.example.mail")), c.handled) << c.url;
        settle();
        EXPECT_EQ(stack(), c.stackAfter) << c.url;
        EXPECT_EQ(deeplinkSources(), c.sources) << c.url;
        auto opened =
            kit::services::Journal::shared().entries(kit::services::FirstAttributionServiceName, "openURL");
        // The attribution service hears of each URL exactly once, whether it was handled, refused
        // or taken by the social SDK.
        ASSERT_EQ(opened.size(), 1u) << c.url;
    }
}

// The same URL reports "Other" when it arrives in a running application; given through the launch
// options it opens the same screen and reports nothing.
TEST_F(WaysIn, ALaunchURLIsOpenedWithoutAReportedSource) {
    launch({{kit::ui::LaunchOptionsURLKey, "ringtones://saved"}});
    ASSERT_TRUE(waitForRead());
    settle();
    EXPECT_EQ(stack(), (std::vector<std::string>{HomeClass, SavedClass}));
    EXPECT_TRUE(deeplinkSources().empty());
}

// --- The redirect rule
// -----------------------------------------------------------------------------------------

struct Entry {
    const char* label;
    // Receives the test as a parameter, so the table's lambdas need no captures and one loop can
    // run each of them over each stack.
    std::function<void(WaysIn&)> enter;
};

struct StackCase {
    std::vector<const char*> screens;  // pushed above the home screen
    // The log line expected when the redirection is refused; empty when it must go through.
    std::optional<const char*> refusal;
};

TEST_F(WaysIn, NoWayInLeavesTheEditorOrTheThemeMaker) {
    const Entry entries[] = {
        {"shortcut", [](WaysIn& t) { t.app().performShortcutItem(shortcut(0)); }},
        {"URL", [](WaysIn& t) { t.app().openURLFromApplication("ringtones://saved"); }},
        {"search", [](WaysIn& t) { t.app().continueUserActivity(searchResult("Music")); }},
        {"push",
         [](WaysIn& t) {
             t.app().receiveRemoteNotification({{"aps", kit::Dictionary{{"content-available", 1}}}}, {});
         }},
    };
    // The guarded screen is placed on top, under a list, and between two lists, so a check of the
    // visible screen alone would not pass. The last row holds only lists and shows that the
    // refusals come from the guarded screens, not from the depth of the stack.
    const StackCase stacks[] = {
        {{EditorClass}, "SoundProcessingController finded in navigation stack NOT REDIRECT TO NEW"},
        {{EditorClass, ListClass},
         "SoundProcessingController finded in navigation stack NOT REDIRECT TO NEW"},
        {{ThemeMakerClass}, "ThemeMakerViewController finded in navigation stack NOT REDIRECT TO NEW"},
        {{ListClass, ThemeMakerClass, ListClass},
         "ThemeMakerViewController finded in navigation stack NOT REDIRECT TO NEW"},
        {{ListClass, ListClass}, std::nullopt},
    };
    launchAndRead();
    for (const auto& entry : entries) {
        for (const auto& s : stacks) {
            navigation()->popToRootViewControllerAnimated(false);
            push(s.screens);
            // Taken after the pushes and before the entry, so a refusal can be shown to leave the
            // whole stack as it was, not just its top.
            auto before = stack();
            logs.clear();
            entry.enter(*this);
            settle();
            std::string label = std::string(entry.label) + " over " + before.back();
            if (s.refusal) {
                EXPECT_EQ(stack(), before) << label;
                EXPECT_EQ(logCount(*s.refusal), 1u) << label;
                // The navigator must hold no waiting request either; a request kept back could
                // still redirect later, after the refusal.
                EXPECT_FALSE(TNVNavigatorCirclip::currentClip()->isWaiting()) << label;
            } else {
                EXPECT_EQ(stack().front(), HomeClass) << label;
                EXPECT_NE(stack(), before) << label;  // returned home and opened the requested screen
                EXPECT_EQ(logCount("NOT REDIRECT"), 0u) << label;
            }
        }
    }
}

TEST_F(WaysIn, ARedirectionDismissesAPresentedScreenAndPopsHome) {
    launchAndRead();
    push({ListClass, ListClass});
    auto presented = namedScreen(ListClass);
    // Presented over a stack that is already two lists deep, so one URL has to undo both: dismiss
    // the presented screen and pop the lists before "Saved" is pushed.
    navigation()->presentViewController(presented, false);
    ASSERT_TRUE(navigation()->presentedViewController());
    EXPECT_TRUE(app().openURLFromApplication("ringtones://saved"));
    settle();
    EXPECT_FALSE(navigation()->presentedViewController());
    EXPECT_EQ(stack(), (std::vector<std::string>{HomeClass, SavedClass}));
}

// --- Shortcuts
// -----------------------------------------------------------------------------------------------

TEST_F(WaysIn, TheTwoShortcutsArePublishedFromSystemNineOn) {
    for (const char* version : {"9.3", "9.0", "8.4"}) {
        // Each pass starts from fresh state: the 8.4 pass expects no items right after the 9.0
        // pass has published two.
        resetSharedState();
        kit::Device::current().setSystemVersion(version);
        auto made = TNVAppDelegate::create();
        made->createShorcutsItemsForApplication(app());
        const auto& items = app().shortcutItems();
        if (std::string(version) == "8.4") {
            EXPECT_TRUE(items.empty()) << version;
            continue;
        }
        // Stops the test on a wrong count, because the loop below indexes both items.
        ASSERT_EQ(items.size(), 2u) << version;
        struct Expected {
            const char* title;
            const char* icon;
            int type;
        };
        // Order matters, as the items are compared by position. The type numbers are the ones the
        // shortcut handler tells apart: 1 opens the ringtone maker's source screen, 0 the list of
        // new sounds.
        const Expected expected[] = {{"Ringtone Maker", "icon_maker_force", 1}, {"New", "icon_new_force", 0}};
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(items[i].type, "com.tunavo.tunavo.shrtcuts");
            EXPECT_EQ(items[i].localizedTitle, expected[i].title);
            EXPECT_EQ(items[i].iconTemplateImageName, std::optional<std::string>(expected[i].icon));
            EXPECT_FALSE(items[i].localizedSubtitle);
            EXPECT_EQ(items[i].userInfo.at("type"), kit::Value(expected[i].type));
        }
    }
}

struct ShortcutCase {
    const char* label;
    kit::Value type;
    // Kept apart from the settled stack so that a screen that arrives late, or one that is pushed
    // a second time, is noticed.
    std::vector<std::string> atOnce;  // right after the shortcut
    std::vector<std::string> settled;
};

TEST_F(WaysIn, ShortcutsReturnHomeAndOpenTheirScreen) {
    // An unknown number and a value that is no number still return home, but open nothing there.
    const ShortcutCase cases[] = {
        {"maker", 1, {HomeClass, SourceScreenClass}, {HomeClass, SourceScreenClass}},
        {"new", 0, {HomeClass, ListClass}, {HomeClass, ListClass}},  // the catalogue is ready
        {"other type", 5, {HomeClass}, {HomeClass}},
        {"no number", "one", {HomeClass}, {HomeClass}},
    };
    launchAndRead();
    for (const auto& c : cases) {
        navigation()->popToRootViewControllerAnimated(false);
        // Two lists first, so that "new" ending with a single list above home proves the pop;
        // starting from home it would only prove the push.
        push({ListClass, ListClass});
        bool completed = false;
        app().performShortcutItem(shortcut(c.type), [&](bool) { completed = true; });
        // Checked before the run loop turns: the completion has to be called within
        // performShortcutItem, also for types that open nothing.
        EXPECT_TRUE(completed) << c.label;
        EXPECT_EQ(stack(), c.atOnce) << c.label;
        settle();
        EXPECT_EQ(stack(), c.settled) << c.label;
    }
}

class LaunchShortcut : public WaysIn, public ::testing::WithParamInterface<const char*> {};

TEST_P(LaunchShortcut, IsHandledFromSystemNineOn) {
    kit::Device::current().setSystemVersion(GetParam());
    // The application's cached system version is dropped after the new one is set and before the
    // launch that depends on it.
    resetSystemVersionCache();
    launch({{kit::ui::LaunchOptionsShortcutItemKey, shortcut(1).toValue()}});
    // Compared as text, so the major version in the parameters has to be a single digit: "9.3"
    // sorts after "9" and "8.4" before it.
    bool nine = std::string(GetParam()) >= "9";
    const std::vector<std::string> expected =
        nine ? std::vector<std::string>{HomeClass, SourceScreenClass} : std::vector<std::string>{HomeClass};
    // Looked at before the catalogue is read: the maker's screen opens during the launch and does
    // not wait for the feed.
    EXPECT_EQ(stack(), expected);
    EXPECT_EQ(app().shortcutItems().size(), nine ? 2u : 0u);
    ASSERT_TRUE(waitForRead());
}

INSTANTIATE_TEST_SUITE_P(Systems, LaunchShortcut, ::testing::Values("9.3", "8.4"));

// --- Search results
// ------------------------------------------------------------------------------------------

TEST_F(WaysIn, ALaunchFromASearchResultOpensTheCollectionOnceTheCatalogueIsRead) {
    // The launch options nest the activity one level deeper, under the activity dictionary's key,
    // with its type stored beside it.
    kit::Dictionary activity{{kit::ui::LaunchOptionsUserActivityKey, searchResult("Music").toValue()},
                             {kit::ui::LaunchOptionsUserActivityTypeKey, kit::ui::SearchableItemActionType}};
    launch({{kit::ui::LaunchOptionsUserActivityDictionaryKey, activity}});
    // At launch there is no catalogue to look in yet, so the title is kept on the delegate; it
    // must be gone once the collection has been asked for, or it would be left to be opened again.
    // The source is reported at launch, without waiting for the read.
    EXPECT_EQ(delegate->ringtonsCollectionForOpen, std::optional<std::string>("Music"));
    EXPECT_EQ(deeplinkSources(), std::vector<std::string>{"Search API"});
    ASSERT_TRUE(waitForRead());
    settle();
    EXPECT_FALSE(delegate->ringtonsCollectionForOpen);
    EXPECT_EQ(stack().at(1), BrowserClass);  // the collection itself: see the disabled test below
}

TEST_F(WaysIn, ASearchResultLaunchIsIgnoredBeforeSystemNine) {
    kit::Device::current().setSystemVersion("8.4");
    kit::Dictionary activity{{kit::ui::LaunchOptionsUserActivityKey, searchResult("Music").toValue()}};
    launch({{kit::ui::LaunchOptionsUserActivityDictionaryKey, activity}});
    // Neither a title kept for later nor a reported source: on 8.4 the activity in the options has
    // no effect at all.
    EXPECT_FALSE(delegate->ringtonsCollectionForOpen);
    EXPECT_TRUE(deeplinkSources().empty());
    ASSERT_TRUE(waitForRead());
}

TEST_F(WaysIn, ASearchResultWhileRunningOpensTheBrowserThenTheCollection) {
    launchAndRead();
    push({ListClass});
    // An activity of another type is answered with false and leaves the stack alone; the single
    // source expected at the end shows that it reported nothing either.
    EXPECT_FALSE(app().continueUserActivity({"com.example.browsing", {}}));
    EXPECT_EQ(stack(), (std::vector<std::string>{HomeClass, ListClass}));
    EXPECT_TRUE(app().continueUserActivity(searchResult("Music")));
    // Right after the call the list has given way to the browser, and the collection itself is not
    // there yet.
    EXPECT_EQ(stack(), (std::vector<std::string>{HomeClass, BrowserClass}));
    settle();
    EXPECT_EQ(deeplinkSources(), std::vector<std::string>{"Search API"});
}

// The home screen opens the collection 0.1 s after pushing the browser, while that push still moves; the
// collection's push follows once the browser's ends.
TEST_F(WaysIn, ASearchResultOpensTheCollectionAfterTheBrowser) {
    launchAndRead();
    EXPECT_TRUE(app().continueUserActivity(searchResult("Music")));
    settle();
    // Collection above browser: going back from the collection leads to the browser and not
    // straight home.
    EXPECT_EQ(stack(), (std::vector<std::string>{HomeClass, BrowserClass, ListClass}));
}

// --- Pushes
// ----------------------------------------------------------------------------------------------------

struct PushCase {
    const char* label;
    kit::Dictionary payload;
    kit::ui::ApplicationState state;
    kit::ui::BackgroundFetchResult result;
};

TEST_F(WaysIn, OnlyAnActiveContentAvailablePushReadsTheCatalogueAgain) {
    using kit::ui::ApplicationState;
    using kit::ui::BackgroundFetchResult;
    // Takes any value, so the table can give the same key as a number, a string, a boolean or an
    // array.
    auto aps = [](kit::Value available) {
        return kit::Dictionary{{"aps", kit::Dictionary{{"content-available", available}}}};
    };
    // The value must amount to exactly one: 1, "1" and true count, while 2, "yes" and an array do
    // not. Even a proper 1 is turned down unless the application is active.
    const PushCase cases[] = {
        {"1", aps(1), ApplicationState::Active, BackgroundFetchResult::NewData},
        {"\"1\"", aps("1"), ApplicationState::Active, BackgroundFetchResult::NewData},
        {"true", aps(true), ApplicationState::Active, BackgroundFetchResult::NewData},
        {"0", aps(0), ApplicationState::Active, BackgroundFetchResult::NoData},
        {"2", aps(2), ApplicationState::Active, BackgroundFetchResult::NoData},
        {"\"0\"", aps("0"), ApplicationState::Active, BackgroundFetchResult::NoData},
        {"\"yes\"", aps("yes"), ApplicationState::Active, BackgroundFetchResult::NoData},
        {"an array", aps(kit::Array{1}), ApplicationState::Active, BackgroundFetchResult::NoData},
        {"no aps", {{"alert", "hello"}}, ApplicationState::Active, BackgroundFetchResult::NoData},
        {"aps without the key",
         {{"aps", kit::Dictionary{{"badge", 1}}}},
         ApplicationState::Active,
         BackgroundFetchResult::NoData},
        {"1 in the background", aps(1), ApplicationState::Background, BackgroundFetchResult::NoData},
        {"1 while inactive", aps(1), ApplicationState::Inactive, BackgroundFetchResult::NoData},
    };
    launchAndRead();
    for (const auto& c : cases) {
        navigation()->popToRootViewControllerAnimated(false);
        // Raised beforehand so the check below can tell the outcomes apart: a push that reads the
        // catalogue lowers the flag, the others leave it raised.
        defaults().setBool(true, TNVAppDelegateKeys::NewContentAvailable);
        // Set only for the cases that are not active; the active ones rely on the end of the loop
        // having brought the application back to the front.
        if (c.state != ApplicationState::Active) app().setApplicationState(c.state);
        int requests = feed.feedRequests();
        logs.clear();
        std::optional<BackgroundFetchResult> result;
        app().receiveRemoteNotification(c.payload, [&](BackgroundFetchResult r) { result = r; });
        // The result must be there before the run loop turns, so the platform is answered without
        // waiting for the catalogue to arrive.
        ASSERT_TRUE(result) << c.label;  // answered at once
        EXPECT_EQ(*result, c.result) << c.label;
        bool newData = c.result == BackgroundFetchResult::NewData;
        EXPECT_EQ(newContentFlag(), !newData) << c.label;
        EXPECT_EQ(logCount("didReceiveRemoteNotification NEW"), 1u) << c.label;
        if (c.state != ApplicationState::Active) {
            EXPECT_EQ(logCount("REMOTE NOTIFICATION FAILED update with push notifications swiched OFF"), 1u)
                << c.label;
        }
        if (newData) {
            // First a request beyond the ones counted before the push must reach the server, which
            // proves that a new read began; only then is its end awaited.
            ASSERT_TRUE(pumpUntil([&] { return feed.feedRequests() > requests; })) << c.label;
            ASSERT_TRUE(waitForRead()) << c.label;
            settle();
            EXPECT_EQ(stack(), (std::vector<std::string>{HomeClass, ListClass})) << c.label;
        } else {
            settle();
            // Counted after settling, so a request started with a delay would be caught too.
            EXPECT_EQ(feed.feedRequests(), requests) << c.label;
            EXPECT_EQ(stack().size(), 1u) << c.label;
        }
        EXPECT_TRUE(deeplinkSources().empty()) << c.label;
        if (c.state != ApplicationState::Active) {
            // Lowered before returning to the front, so that the value this case planted plays no
            // part there. The read that follows is awaited so that it cannot count as a request of
            // the next case.
            defaults().setBool(false, TNVAppDelegateKeys::NewContentAvailable);
            toForeground();
            ASSERT_TRUE(waitForRead()) << c.label;
            settle();
        }
    }
}

TEST_F(WaysIn, TheOlderPushCallbackReportsThePushSource) {
    launchAndRead();
    // Called on the delegate itself, since the application object delivers pushes through the
    // newer callback, which reports no source.
    delegate->didReceiveRemoteNotification(app(), {{"aps", kit::Dictionary{{"alert", "hi"}}}});
    EXPECT_EQ(deeplinkSources(), std::vector<std::string>{"Push"});
}

namespace {

// Counts the copies of the closure it is captured in that are alive, and whether one ended off the main
// thread: what the session's queue still holds when the main thread has run the completion.
struct CopiesOfAClosure {
    // Atomic because copies may end on the session's queue while the main thread is reading.
    std::atomic<int> alive{0};
    std::atomic<bool> oneEndedOffTheMainThread{false};
};
class ClosureCopy {
public:
    explicit ClosureCopy(std::shared_ptr<CopiesOfAClosure> copies) : m_copies(std::move(copies)) {
        ++m_copies->alive;
    }
    // Delegates to the counting constructor, so each copy adds one. Declaring it also leaves the
    // class without a move constructor, so moving a closure copies this member and is counted as
    // well.
    ClosureCopy(const ClosureCopy& other) : ClosureCopy(other.m_copies) {}
    ClosureCopy& operator=(const ClosureCopy&) = delete;
    ~ClosureCopy() {
        // The flag is set before the count drops: the test reads it once the count is 0, and in
        // the other order it could miss the last copy.
        if (!kit::isMainThread()) m_copies->oneEndedOffTheMainThread = true;
        --m_copies->alive;
    }

private:
    std::shared_ptr<CopiesOfAClosure> m_copies;
};

}  // namespace

TEST_F(WaysIn, ANewSoundSavedPushFilesTheSoundsThenCompletesOnTheMainThread) {
    launchAndRead();
    // The sound lies in the container shared with the extension and is archived with its full path
    // as URL; the record in the group's defaults is a list of such archives.
    auto file =
        std::filesystem::path(kit::Sandbox::appGroupPath(TNVAppDelegateKeys::AppGroupSuite)) / "Chime.m4a";
    writeText(file, "chime");
    auto sound = Sound::create();
    sound->setID(9001);
    sound->setTitle("Chime");
    sound->setUrl(file.string());
    sound->setType("s");
    auto archived = kit::KeyedArchiver::archivedData(kit::Value(sound));
    ASSERT_TRUE(archived);
    kit::UserDefaults group(TNVAppDelegateKeys::AppGroupSuite);
    ASSERT_TRUE(group.setObject(kit::Array{kit::Value(*archived)}, TNVAppDelegateKeys::AddedSoundsList));

    // The starting values are the opposite of what is expected, so a completion that sets nothing
    // cannot pass.
    struct Completion {
        std::optional<kit::ui::BackgroundFetchResult> result;
        bool onMain = false;
        bool recordsLeft = true;
    } done;
    // The completion holds the delegate's work alive too: every copy of it, like the delegate, must end
    // on the main thread, never on the session's queue after the main thread is done with it.
    auto copies = std::make_shared<CopiesOfAClosure>();
    app().receiveRemoteNotification(
        {{"newSoundSaved", 1}, {"aps", kit::Dictionary{{"content-available", 1}}}},
        [&, copy = ClosureCopy(copies)](kit::ui::BackgroundFetchResult r) {
            done.result = r;
            done.onMain = kit::isMainThread();
            // Read inside the completion, because the order is the point: the list of added sounds
            // must already be cleared when the result is given, not some time later.
            done.recordsLeft = !kit::UserDefaults(TNVAppDelegateKeys::AppGroupSuite)
                                    .objectForKey(TNVAppDelegateKeys::AddedSoundsList)
                                    .isNull();
        });
    ASSERT_TRUE(delegate->soundsCopyTask);
    // Waiting for the result alone would be too early, as the queue may still hold a copy then and
    // the flag would be read before that copy ends.
    ASSERT_TRUE(pumpUntil([&] { return done.result.has_value() && copies->alive == 0; }));
    EXPECT_EQ(*done.result, kit::ui::BackgroundFetchResult::NewData);
    EXPECT_TRUE(done.onMain);
    EXPECT_FALSE(copies->oneEndedOffTheMainThread);
    EXPECT_FALSE(done.recordsLeft);  // filed before the platform hears the result
    EXPECT_EQ(delegate->soundsCopyTask->state(), kit::UrlSessionDataTask::State::Completed);
    // "Chime.m4a" from the shared container arrives in Documents with the ringtone extension, m4r.
    EXPECT_TRUE(std::filesystem::exists(documents() / "Chime.m4r"));
    EXPECT_EQ(logCount("UIBackgroundFetchResult NewData"), 0u);  // the content-available part is not read
}

// --- Push registration and notifications
// ---------------------------------------------------------------------

TEST_F(WaysIn, TheTokenIsKeptForTheExtensionFromSystemEightOn) {
    for (const char* version : {"9.3", "8.0", "7.1"}) {
        kit::Device::current().setSystemVersion(version);
        resetSystemVersionCache();
        kit::UserDefaults group(TNVAppDelegateKeys::AppGroupSuite);
        // Removes the token the pass before stored; without this the 7.1 pass would find the one
        // kept for 8.0.
        group.removeObjectForKey("deviceTokenKey");
        auto made = TNVAppDelegate::create();
        logs.clear();
        // The first byte is below 0x10 on purpose: each byte must give two hex digits, so 0a keeps
        // its zero and the text is "0ab1ff".
        made->didRegisterForRemoteNotificationsWithDeviceToken(app(), kit::Data{0x0a, 0xb1, 0xff});
        EXPECT_EQ(logCount("Uh oh! token resaved: 0ab1ff"), 1u) << version;
        auto kept = kit::UserDefaults(TNVAppDelegateKeys::AppGroupSuite).stringForKey("deviceTokenKey");
        if (std::string(version) == "7.1") {
            EXPECT_FALSE(kept) << version;
        } else {
            EXPECT_EQ(kept, std::optional<std::string>("0ab1ff")) << version;
        }
    }
    auto made = TNVAppDelegate::create();
    made->didFailToRegisterForRemoteNotificationsWithError(app(), kit::Error{"push", 3, "no entitlement"});
    EXPECT_EQ(logCount("Error: no entitlement"), 1u);
}

struct NotificationLaunchCase {
    const char* label;
    kit::Dictionary options;
    std::vector<std::string> sources;
};

TEST_F(WaysIn, NotificationsReportTheirSourceAndOpenNothing) {
    kit::ui::LocalNotification reminder{.fireDate = 0, .alertBody = "hi"};
    // The presence of the key decides: an empty remote payload still reports "Push". When both are
    // given, the local notification wins and only one source is reported.
    const NotificationLaunchCase cases[] = {
        {"local", {{kit::ui::LaunchOptionsLocalNotificationKey, reminder.toValue()}}, {"Local"}},
        {"remote", {{kit::ui::LaunchOptionsRemoteNotificationKey, kit::Dictionary{}}}, {"Push"}},
        {"both",
         {{kit::ui::LaunchOptionsLocalNotificationKey, reminder.toValue()},
          {kit::ui::LaunchOptionsRemoteNotificationKey, kit::Dictionary{}}},
         {"Local"}},
        {"none", {}, {}},
    };
    for (const auto& c : cases) {
        kit::services::Journal::shared().reset();
        TNVAppDelegate::create()->handleLaunchOptionsForOpenFromNotification(c.options);
        EXPECT_EQ(deeplinkSources(), c.sources) << c.label;
    }
    launchAndRead();
    // Clears what the launch journalled, so the one source expected below comes from the reminder
    // received while running.
    kit::services::Journal::shared().reset();
    app().receiveLocalNotification(reminder);
    settle();
    EXPECT_EQ(deeplinkSources(), std::vector<std::string>{"Local"});
    EXPECT_EQ(stack(), std::vector<std::string>{HomeClass});
}

// --- Reminders
// -------------------------------------------------------------------------------------------------

struct ReminderTimeCase {
    const char* localTime;  // "yyyy-MM-dd HH:mm:ss" in the device's time zone
    // Seconds from the start of the current minute to the next local midnight, before the
    // reminder's own offset is added.
    int64_t base;
};

class Reminders : public AppDelegateFixture {
protected:
    // A fixed zone keeps the results the same on any machine. The dates used here all lie in its
    // winter time, so adding seconds never shifts the local hour.
    static constexpr const char* Zone = "America/New_York";
    static constexpr const char* Format = "yyyy-MM-dd HH:mm:ss";

    kit::DateFormatter local() {
        kit::DateFormatter formatter(Format);
        // The POSIX locale makes the fixed pattern parse and print alike whatever the device's
        // language and clock settings are.
        formatter.setLocaleIdentifier(kit::PosixLocaleIdentifier);
        formatter.setTimeZone(Zone);
        return formatter;
    }
    // Schedules the reminders at that local time with the random minutes drawn in turn from `minutes`.
    std::vector<kit::ui::LocalNotification> scheduleAt(const char* localTime, std::vector<int> minutes) {
        kit::Device::current().setTimeZone(Zone);
        auto date = local().dateFromString(localTime);
        EXPECT_TRUE(date) << localTime;
        // The clock must stand still before the delegate reads the time. A date that does not
        // parse has already failed the test above; 0 only lets the call go on.
        kit::Clock::useManual(date ? date->sinceEpoch : 0);
        auto made = TNVAppDelegate::create();
        // Shared so that copies of the closure draw from one list. Each reminder takes one value
        // and an empty list must not be drawn from, so callers pass four.
        auto draws = std::make_shared<std::vector<int>>(std::move(minutes));
        made->setRandomMinutesSource([draws] {
            int next = draws->front();
            draws->erase(draws->begin());
            return next;
        });
        made->setLocalNotif();
        return app().scheduledLocalNotifications();
    }
};

TEST_F(Reminders, FourRemindersFallAroundNoonOnTheThirdSeventhFifteenthAndThirtiethDay) {
    // A leftover that scheduling has to clear away: with it still there the count below would be
    // five.
    app().scheduleLocalNotification({.fireDate = 1, .alertBody = "left from before"});
    auto reminders = scheduleAt("2024-01-15 23:59:30", {0, 59, 1, 30});
    ASSERT_EQ(reminders.size(), 4u);
    struct Expected {
        const char* time;
        const char* firesAt;
        const char* body;
    };
    // Each time is the base, the offset and the drawn minutes in seconds. At 23:59:30 the base is
    // 60, so the first is 60 + 216000 (two and a half days) + 0 = 216060, and the second 60 +
    // 561600 + 59 * 60 = 565200. The base starts from the whole minute, so the 30 seconds remain
    // in the fire times.
    const Expected expected[] = {
        {"216060", "2024-01-18 12:00:30", "Looks like it’s time to change your ringtone!"},
        {"565200", "2024-01-22 12:59:30", "Jazz up! Create new ringtones from favorite songs!"},
        {"1252920", "2024-01-30 12:01:30", "Be creative! Assign custom ringtones to people you care about."},
        {"2550660", "2024-02-14 12:30:30", "Go further! Set a specific tone for every caller."},
    };
    for (size_t i = 0; i < 4; ++i) {
        const auto& reminder = reminders[i];
        EXPECT_EQ(reminder.userInfo, (kit::Dictionary{{"time", expected[i].time}})) << i;
        EXPECT_EQ(local().stringFromDate(kit::Date{reminder.fireDate}), expected[i].firesAt) << i;
        EXPECT_EQ(reminder.alertBody, std::optional<std::string>(expected[i].body)) << i;
        EXPECT_EQ(reminder.timeZone, std::optional<std::string>(Zone)) << i;
        EXPECT_EQ(reminder.soundName, std::optional<std::string>(kit::ui::LocalNotificationDefaultSoundName))
            << i;
    }
    EXPECT_EQ(app().pushRegistration().userNotificationSettingsTypes, std::optional<unsigned>(7));
}

TEST_F(Reminders, TheBaseCountsWholeMinutesToLocalMidnight) {
    // Seconds are ignored, so 23:59:30 and 23:59:59 both give 60. Midnight itself counts to the
    // next one, giving 86400 and not 0. At 12:34:56 there are 1440 - 754 = 686 minutes left, which
    // is 41160 seconds.
    const ReminderTimeCase cases[] = {
        {"2024-01-15 23:59:30", 60},
        {"2024-01-15 23:59:59", 60},
        {"2024-01-15 00:00:00", 86400},
        {"2024-01-15 12:34:56", 41160},
    };
    for (const auto& c : cases) {
        auto reminders = scheduleAt(c.localTime, {0, 0, 0, 0});
        // Still four on each later pass, so scheduling again replaces the earlier reminders
        // instead of adding to them.
        ASSERT_EQ(reminders.size(), 4u) << c.localTime;
        EXPECT_EQ(reminders[0].userInfo.at("time"), kit::Value(std::to_string(c.base + 216000)))
            << c.localTime;
        // Exact equality holds because the manual clock has not moved since the reminders were
        // scheduled.
        EXPECT_EQ(reminders[0].fireDate - kit::Clock::now(), double(c.base + 216000)) << c.localTime;
    }
}

TEST_F(Reminders, OlderSystemsScheduleThemWithoutRegisteringSettings) {
    kit::Device::current().setSystemVersion("7.1");
    resetSystemVersionCache();
    EXPECT_EQ(scheduleAt("2024-01-15 20:00:00", {5, 5, 5, 5}).size(), 4u);
    // On 7.1 the settings stay unset, although the reminders themselves are scheduled as on newer
    // systems.
    EXPECT_FALSE(app().pushRegistration().userNotificationSettingsTypes);
}
