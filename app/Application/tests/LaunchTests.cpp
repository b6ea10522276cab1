// Launch, the delayed start of the outside services, background and foreground, the network watch and the
// rotation rule of the navigation stacks.
#include <gtest/gtest.h>

#include "app/Application/tests/AppDelegateFixture.h"
#include "app/Shell/ILMLumoraFacade.h"
#include "app/Shell/TNVViewController.h"
#include "kit/foundation/data/PropertyList.h"
#include "kit/foundation/system/FileManager.h"
#include "kit/services/analytics/CrashReporter.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/Window.h"
#include "tests/support/ScopedRuntime.h"

namespace tunavo::apptest {
namespace {

using kit::services::Journal;

// The wall's facade, standing in for the wall module's: while a test records its calls, "LMLumora" makes
// this object; otherwise the class is unavailable, so no test here reaches the real wall's network.
std::vector<std::string>* g_wallCalls = nullptr;
// Points at a local of the running test, like g_wallCalls, and the two are set as a pair:
// setDelegate writes through both, with no check for null.
kit::Weak<ILMLumoraDelegate>* g_wallDelegate = nullptr;

// Holds no state of its own: each call goes straight into the running test's vector, which is why
// one instance can serve test after test.
class StandInLumora : public kit::Object, public ILMLumoraFacade {
    KIT_OBJECT(StandInLumora, kit::Object)
public:
    void initComponent() override { g_wallCalls->push_back("initComponent"); }
    void setDelegate(kit::Weak<ILMLumoraDelegate> d) override {
        g_wallCalls->push_back("setDelegate");
        *g_wallDelegate = std::move(d);
    }
    void updateContent() override { g_wallCalls->push_back("updateContent"); }
};

// For one test: "LMLumora" is available only while g_wallCalls is set, and its instance is the stand-in.
class WallStandIn {
public:
    // The lambda's static instance is made at the first request and kept for the rest of the
    // process, so a later launch in the same process gets the same object.
    explicit WallStandIn(const kit::runtime::Class& wall)
        : m_wall(wall), m_instance(wall, [](const kit::runtime::Class&) -> std::shared_ptr<kit::Object> {
              static const auto instance = StandInLumora::create();
              return instance;
          }) {
        // The rule reads g_wallCalls when it is asked, not here. SetUp builds this object before
        // the test body runs, so a body can still switch the wall on by setting g_wallCalls.
        m_wall.setAvailability([] { return g_wallCalls != nullptr; });
    }
    // Puts back an empty rule. The body runs before the members are destroyed, so the availability
    // goes first and the replaced instance after it.
    ~WallStandIn() { m_wall.setAvailability({}); }
    // A copy's destructor would clear the availability while the first object still relies on it.
    WallStandIn(const WallStandIn&) = delete;
    WallStandIn& operator=(const WallStandIn&) = delete;

private:
    const kit::runtime::Class& m_wall;
    tunavo::testing::ScopedReplacement<LumoraInstance> m_instance;
};

constexpr const char* HomeScreenEvent = "_Home View Action_";

std::string describe(const std::vector<std::string>& items) {
    return ::testing::PrintToString(items);
}

class AppLaunch : public AppDelegateFixture {
protected:
    void SetUp() override {
        AppDelegateFixture::SetUp();
        m_wall = std::make_unique<WallStandIn>(wallClass);
    }
    void TearDown() override {
        m_wall.reset();
        AppDelegateFixture::TearDown();
    }
    std::unique_ptr<WallStandIn> m_wall;

    // Counts the journal's analytics events of that one name; events of other names add 0.
    size_t homeScreenEvents() {
        size_t count = 0;
        for (const auto& entry : Journal::shared().entries("analytics", "event")) {
            count += entry.field("name") == kit::Value(HomeScreenEvent) ? 1 : 0;
        }
        return count;
    }
    // Gives null when the window's root is some other kind of controller, so a caller asserts the
    // result before using it.
    std::shared_ptr<kit::ui::NavigationController> navigation() {
        return std::dynamic_pointer_cast<kit::ui::NavigationController>(
            delegate->window->rootViewController());
    }
};

TEST_F(AppLaunch, BuildsTheApplicationInItsOrder) {
    launch();

    EXPECT_FALSE(app().isStatusBarHidden());
    EXPECT_EQ(app().minimumBackgroundFetchInterval(), kit::ui::BackgroundFetchIntervalNever);
    ASSERT_TRUE(delegate->window);
    EXPECT_TRUE(delegate->window->isKeyWindow());
    auto stack = navigation();
    ASSERT_TRUE(stack);
    EXPECT_TRUE(stack->isNavigationBarHidden());
    // Stops the test here if the stack is empty, as front() on an empty list is undefined.
    ASSERT_FALSE(stack->viewControllers().empty());
    EXPECT_EQ(stack->viewControllers().front(), delegate->viewController);
    EXPECT_EQ(delegate->viewController->dispatcher(), delegate->folderDispatcher);
    EXPECT_EQ(FolderDispatcher::currentDispatcher(), delegate->folderDispatcher);
    EXPECT_EQ(delegate->listsParser->base(), store());
    EXPECT_TRUE(delegate->internetReach);
    EXPECT_TRUE(TNVAudioManager::controller());
    EXPECT_EQ(app().shortcutItems().size(), 2u);

    // The steps that leave a trace, in the order they ran: backend set-up (7), page views of the stack
    // (13), the messaging session (16), push tracking (20) and the social network's launch hook (24).
    const auto calls = journalCalls();
    const std::vector<std::string> ordered = {"backend.setApplicationId", "analytics.logAllPageViews",
                                              "messaging.registerObserver", "backend.setDefaultACL",
                                              "social.didFinishLaunching"};
    // Starting at -1 lets the first call sit at index 0. Each later index must be strictly
    // greater, and other calls may lie between: 0, 3, 5 passes, 3, 2 fails.
    long previous = -1;
    for (const auto& call : ordered) {
        long index = journalIndex(call);
        EXPECT_GT(index, previous) << call << " in " << describe(calls);
        previous = index;
    }
    // The source is chosen (14) before the extension's sounds are looked at (18).
    EXPECT_GE(logIndex("SET EXTERNAL CALL BACK"), 0);
    // Only means something together with the check above: an absent first marker with a negative
    // index would make this comparison pass for nothing.
    EXPECT_GT(logIndex("addedSoundsList"), logIndex("SET EXTERNAL CALL BACK")) << describe(logs.lines());

    // The feed is read beyond the launch call itself, so the request and the store's counts are
    // looked at only once the read has ended.
    ASSERT_TRUE(waitForRead());
    EXPECT_EQ(feed.feedRequests(), 1);
    EXPECT_EQ(typeCollections(), 5u);
    EXPECT_EQ(store()->soundsCount(), 30u);
}

TEST_F(AppLaunch, OutsideServicesStartTenSecondsAfterLaunch) {
    // The crash reporter starts once per process, like its SDK: after an earlier test of the process
    // started it, this launch's start is the one the SDK ignores.
    const std::string crashReporterStart =
        kit::services::CrashReporter::isStarted() ? "startIgnored" : "start";
    launch();
    ASSERT_TRUE(waitForRead());

    // Stops short of the ten seconds, where nothing may have started yet; the 2 seconds further
    // down make 11 and cross the mark.
    kit::RunLoop::main().runFor(9);
    // This visit comes too early to be logged. The total after the second visit is 1, not 2, so
    // the early one is dropped and not kept for later.
    delegate->viewController->navigateToMorePage();
    EXPECT_EQ(homeScreenEvents(), 0u);
    EXPECT_EQ(Journal::shared().entries("conversionPing").size(), 0u);

    kit::RunLoop::main().runFor(2);
    const std::vector<std::string> started = {"conversionPing.report", "firstAttribution.start",
                                              "adConversion.appOpen", "crashReporter." + crashReporterStart,
                                              "analytics.startSession"};
    long previous = -1;
    for (const auto& call : started) {
        long index = journalIndex(call);
        EXPECT_GT(index, previous) << call << " in " << describe(journalCalls());
        previous = index;
    }
    // g_wallCalls is null in this test, so the wall's step finds no class; the single log line
    // shows that the step was still tried, once.
    EXPECT_EQ(logCount("LMLumora is not available"), 1u);

    delegate->viewController->navigateToMorePage();
    EXPECT_EQ(homeScreenEvents(), 1u);

    // Once per process: a return to the foreground does not start them again.
    toBackground();
    toForeground();
    // Longer than the launch delay, so a second delayed start set off by the return would have
    // left its entries by now.
    kit::RunLoop::main().runFor(11);
    EXPECT_EQ(Journal::shared().entries("crashReporter", crashReporterStart).size(), 1u);
    EXPECT_EQ(logCount("LMLumora is not available"), 1u);
}

TEST_F(AppLaunch, WallFacadeIsStartedUpdatedAndLightsTheIndicator) {
    std::vector<std::string> calls;
    kit::Weak<ILMLumoraDelegate> wallDelegate;
    // Set before launch, so that the wall is available by the time the delayed start asks for it.
    g_wallCalls = &calls;
    g_wallDelegate = &wallDelegate;
    launch();
    kit::RunLoop::main().runFor(10);
    EXPECT_EQ(calls, (std::vector<std::string>{"initComponent", "setDelegate", "updateContent"}));
    // The wall is handed a weak reference; locking it shows the delegate is alive and keeps it so
    // for the calls below.
    auto heard = wallDelegate.lock();
    ASSERT_TRUE(heard);
    EXPECT_EQ(heard.get(), static_cast<ILMLumoraDelegate*>(delegate.get()));

    heard->lmWillStartContentUpdating();
    EXPECT_TRUE(app().isNetworkActivityIndicatorVisible());
    heard->lmDidFinishContentUpdating();
    EXPECT_FALSE(app().isNetworkActivityIndicatorVisible());

    toBackground();
    toForeground();
    EXPECT_EQ(calls.back(), "updateContent");
    // Three calls from the start plus one updateContent for the return: initComponent and
    // setDelegate are not repeated.
    EXPECT_EQ(calls.size(), 4u);
    EXPECT_EQ(logCount("LMLumora is not available"), 0u);

    // Both point at locals of this body. Clearing them also makes the wall unavailable again for
    // the tests that follow.
    g_wallCalls = nullptr;
    g_wallDelegate = nullptr;
}

TEST_F(AppLaunch, FirstLaunchMovesOlderListsIntoANewStore) {
    // The absent archive is what makes this a first launch.
    ASSERT_FALSE(std::filesystem::exists(ListsBase::pathToArchive()));
    const kit::Array favourites{kit::Dictionary{{"uniqueId", int64_t(7)}, {"title", "Soft Marimba"}}};
    auto bytes = kit::PropertyList::write(favourites, kit::PropertyList::Format::Binary);
    ASSERT_TRUE(bytes);
    ASSERT_TRUE(kit::FileManager::writeAtomically((documents() / ".Favorites.plist").string(), *bytes));

    launch();

    auto ids = store()->collectionForTitle("Favorites")->soundsID();
    ASSERT_TRUE(ids);
    EXPECT_EQ(*ids, SoundIDList{7});
    // The old file goes once its list is in the store, and the archive now exists, so the next
    // launch no longer meets the conditions set up here.
    EXPECT_FALSE(std::filesystem::exists(documents() / ".Favorites.plist"));
    EXPECT_TRUE(std::filesystem::exists(ListsBase::pathToArchive()));
    ASSERT_TRUE(waitForRead());
    // Moving the old lists does not stand in for the feed: it is still requested once, and the
    // total is the same 30 as in a launch without old lists.
    EXPECT_EQ(feed.feedRequests(), 1);
    EXPECT_EQ(store()->soundsCount(), 30u);
}

// A feed that sends its sounds one by one, slowly, until the returned flag is set. The flag is shared with
// the server's threads, which may still send once the test body has returned.
std::shared_ptr<std::atomic<bool>> serveSlowly(FeedServer& feed) {
    auto stop = std::make_shared<std::atomic<bool>>(false);
    feed.setHandler([stop](const httplib::Request&, httplib::Response& response) {
        // Shared with the provider, which is called again for each piece after this handler has
        // returned.
        auto text = std::make_shared<std::string>(sampleFeed());
        response.set_chunked_content_provider(
            "text/xml", [text, stop](size_t offset, httplib::DataSink& sink) {
                // The offset counts the bytes already sent. A text of 300 bytes goes out as 120,
                // 120 and 60, and the call at offset 300 ends it. The result is true for a
                // finished text and false for one cut short by the flag.
                if (offset >= text->size() || *stop) {
                    sink.done();
                    return !*stop;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(15));
                size_t length = std::min<size_t>(120, text->size() - offset);
                sink.write(text->data() + offset, length);
                return true;
            });
    });
    return stop;
}

TEST_F(AppLaunch, GoingToTheBackgroundMidReadArchivesAWholeStore) {
    const auto stop = serveSlowly(feed);
    launch();
    ASSERT_TRUE(pumpUntil([this] { return store()->soundsCount() >= 5; }));
    // Fewer than all 30 sounds proves that the read is still under way when the application leaves
    // the foreground.
    ASSERT_LT(store()->soundsCount(), 30u);

    toBackground();

    EXPECT_TRUE(pumpUntil([this] { return !delegate->listsParser->isParsing(); }, 2));
    auto bytes = kit::FileManager::readFile(ListsBase::pathToArchive());
    ASSERT_TRUE(bytes);
    auto archived = ListsBase::fromArchivedData(*bytes);
    ASSERT_TRUE(archived) << archived.error().toString();
    const auto archivedCount = (*archived)->soundsCount();
    EXPECT_GE(archivedCount, 5u);
    // Sounds may still arrive after the archive is written, so it may hold fewer than the store,
    // but not fewer than the 5 seen before.
    EXPECT_LE(archivedCount, store()->soundsCount());
    // Every collection the archive holds reads back with its list.
    for (const auto& [title, collection] : (*archived)->collectionList()) {
        EXPECT_TRUE(collection->title()) << title;
    }
    EXPECT_EQ(app().scheduledLocalNotifications().size(), 4u);
    *stop = true;
}

TEST_F(AppLaunch, ReturningToTheForegroundRefreshesInItsOrder) {
    launch();
    ASSERT_TRUE(waitForRead());
    toBackground();
    // Going to the background schedules notifications; without any, the check that the return
    // clears them would prove nothing.
    ASSERT_FALSE(app().scheduledLocalNotifications().empty());
    // Both badges start from values other than 0, so that each reset shows.
    app().setApplicationIconBadgeNumber(3);
    kit::services::BackendInstallation::currentInstallation()->setBadge(2);
    // Launch writes the same two markers in the opposite order; left in the log, they would spoil
    // the order check below.
    logs.clear();
    const auto updatesBefore = Journal::shared().entries("messaging", "update").size();

    toForeground();

    // Extension sounds (step 4) before the source choice (11).
    EXPECT_GE(logIndex("addedSoundsList"), 0);
    EXPECT_GT(logIndex("SET EXTERNAL CALL BACK"), logIndex("addedSoundsList")) << describe(logs.lines());
    EXPECT_TRUE(app().scheduledLocalNotifications().empty());
    EXPECT_EQ(app().applicationIconBadgeNumber(), 0);
    EXPECT_EQ(kit::services::BackendInstallation::currentInstallation()->badge(), 0);
    EXPECT_GT(Journal::shared().entries("messaging", "update").size(), updatesBefore);
    ASSERT_TRUE(waitForRead());
    // One request from launch and one from the return.
    EXPECT_EQ(feed.feedRequests(), 2);
}

struct NetworkWatchCase {
    const char* name;
    size_t typeCollections;
    kit::NetworkStatus statusAfter;
    // Whether the change of status leads to one more feed request.
    bool reads;
};

class NetworkWatch : public AppDelegateFixture, public ::testing::WithParamInterface<NetworkWatchCase> {};

TEST_P(NetworkWatch, ReadsOnlyWhileTheTypeTreeIsNearlyEmpty) {
    const auto& param = GetParam();
    // The failed first read leaves the type tree empty, so that the loop below alone decides how
    // many collections it has.
    feed.answer(404, "not here");
    launch();
    ASSERT_TRUE(waitForRead());
    ASSERT_EQ(typeCollections(), 0u);
    for (size_t i = 0; i < param.typeCollections; ++i) {
        auto collection = Collection::create();
        collection->setTitle("Type " + std::to_string(i));
        collection->setTag("t");
        collection->setSoundsID(SoundIDList{});
        store()->addCollection(collection);
    }
    ASSERT_EQ(typeCollections(), param.typeCollections);
    feed.answer(200, sampleFeed());
    // Taken after launch, whose own request must not count as the network watch's.
    const int before = feed.feedRequests();

    // Going through NotReachable first makes the next status a real change, save in the
    // StillUnreachable case, where it repeats. Each runFor(0) gives the run loop a turn before the
    // next step.
    kit::Reachability::setInternetStatus(kit::NetworkStatus::NotReachable);
    kit::RunLoop::main().runFor(0);
    kit::Reachability::setInternetStatus(param.statusAfter);
    kit::RunLoop::main().runFor(0);
    ASSERT_TRUE(waitForRead());

    EXPECT_EQ(feed.feedRequests() - before, param.reads ? 1 : 0);
}

// The limit lies between one and two collections: 0 and 1 read again, 2 does not. StillUnreachable
// has 1, so only the missing network holds its read back.
INSTANTIATE_TEST_SUITE_P(
    Cases, NetworkWatch,
    ::testing::Values(NetworkWatchCase{"EmptyTree", 0, kit::NetworkStatus::ReachableViaWiFi, true},
                      NetworkWatchCase{"OneCollection", 1, kit::NetworkStatus::ReachableViaWWAN, true},
                      NetworkWatchCase{"TwoCollections", 2, kit::NetworkStatus::ReachableViaWiFi, false},
                      NetworkWatchCase{"StillUnreachable", 1, kit::NetworkStatus::NotReachable, false}),
    [](const auto& test) { return std::string(test.param.name); });

struct RotationCase {
    const char* name;
    kit::InterfaceIdiom idiom;
    // The expected orientation bits. 6 is 4 + 2, so a tablet allows the phone's orientation and
    // one more.
    unsigned mask;
};

class Rotation : public AppDelegateFixture, public ::testing::WithParamInterface<RotationCase> {};

TEST_P(Rotation, EveryNavigationStackFollowsTheIdiom) {
    kit::Device::current().setIdiom(GetParam().idiom);
    launch();
    auto appStack =
        std::dynamic_pointer_cast<kit::ui::NavigationController>(delegate->window->rootViewController());
    ASSERT_TRUE(appStack);
    // A stack the application did not build, to show that the rule belongs to navigation
    // controllers in general and not to the application's own one.
    auto otherStack = kit::ui::NavigationController::create(kit::ui::ViewController::create());
    for (const auto& stack : {appStack, otherStack}) {
        EXPECT_TRUE(stack->shouldAutorotate());
        EXPECT_EQ(stack->supportedInterfaceOrientations(), GetParam().mask);
    }
}

INSTANTIATE_TEST_SUITE_P(Idioms, Rotation,
                         ::testing::Values(RotationCase{"Tablet", kit::InterfaceIdiom::Pad, 6u},
                                           RotationCase{"Phone", kit::InterfaceIdiom::Phone, 2u},
                                           RotationCase{"NoIdiom", kit::InterfaceIdiom::Unspecified, 2u}),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace

KIT_DEFINE_CLASS(StandInLumora, "StandInLumora")

}  // namespace tunavo::apptest
