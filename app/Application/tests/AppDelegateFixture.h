// What the delegate's tests share: a device home of their own, the main loop on the manual clock (at today's
// date, so the content server accepts signatures), every shared service put back, and a feed server on
// loopback whose "/items" answer each test chooses (the generated sample feed by default). The bundle
// information names that server as the content server, as the simulated device does.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "app/Application/ApplicationSetup.h"
#include "app/Application/TNVAppDelegate.h"
#include "app/Application/TNVAppDelegateKeys.h"
#include "app/Catalogue/Encryptor.h"
#include "app/Catalogue/Feed/ListsParser.h"
#include "app/Catalogue/Lists/FolderDispatcher.h"
#include "app/Catalogue/ListsBase.h"
#include "app/Promotion/ACPCoordinator.h"
#include "app/Promotion/ALAffiliateManager.h"
#include "app/Promotion/AdjustAnalyticsTracker.h"
#include "app/Shell/SystemVersion.h"
#include "app/Shell/TNVControllersCreator.h"
#include "app/Shell/TNVNavigatorCirclip.h"
#include "app/Shell/TNVSpotlightManager.h"
#include "app/SoundProcessingUtils/TNVAudioManager.h"
#include "app/Statistics/KXPBrevanto.h"
#include "app/Statistics/StatisticCenter.h"
#include "app/Statistics/TNVInterstitalManager.h"
#include "app/Statistics/TNVRateReviewEventChecker.h"
#include "kit/base/Log.h"
#include "kit/foundation/data/UserDefaults.h"
#include "kit/foundation/loop/ManualClockScope.h"
#include "kit/foundation/loop/RunLoop.h"
#include "kit/foundation/system/Bundle.h"
#include "kit/foundation/system/Device.h"
#include "kit/foundation/system/Sandbox.h"
#include "kit/net/Reachability.h"
#include "kit/net/tests/LoopbackServer.h"
#include "kit/runtime/Class.h"
#include "kit/services/AttributionSdk.h"
#include "kit/services/HostedBackend.h"
#include "kit/services/Journal.h"
#include "kit/services/SearchableIndex.h"
#include "kit/services/analytics/AnalyticsService.h"
#include "kit/services/analytics/FirstAttributionService.h"
#include "kit/services/analytics/SocialNetworkSdk.h"
#include "kit/ui/Application.h"
#include "tests/support/ScopedRuntime.h"
#include "tests/support/TestFiles.h"

namespace tunavo::apptest {

using kit::testing::readText;
using kit::testing::realNow;
using kit::testing::TemporaryFolder;
using kit::testing::writeText;

// The generated sample feed, with its sound addresses left as they are (the tests never download).
inline std::string sampleFeed() {
    return readText(std::filesystem::path(TUNAVO_SAMPLE_CATALOGUE_DIR) / "items.xml");
}

// A loopback HTTP server whose "/items" handler the test sets; it counts the feed requests.
class FeedServer {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    FeedServer()
        : m_loopback([this](httplib::Server& server) {
              server.Get("/items", [this](const httplib::Request& request, httplib::Response& response) {
                  ++m_feedRequests;
                  Handler handler;
                  {
                      std::lock_guard lock(m_mutex);
                      handler = m_handler;
                  }
                  handler(request, response);
              });
          }) {}
    void setHandler(Handler handler) {
        std::lock_guard lock(m_mutex);
        m_handler = std::move(handler);
    }
    void answer(int status, std::string body) {
        setHandler([status, body](const httplib::Request&, httplib::Response& response) {
            response.status = status;
            response.set_content(body, "text/xml");
        });
    }
    std::string address() const { return m_loopback.url(""); }
    int feedRequests() const { return m_feedRequests; }
    httplib::Server& server() { return m_loopback.server(); }

private:
    std::mutex m_mutex;
    Handler m_handler = [](const httplib::Request&, httplib::Response& response) {
        response.set_content(sampleFeed(), "text/xml");
    };
    std::atomic<int> m_feedRequests{0};
    kit::testing::LoopbackServer m_loopback;  // last: it stops serving before the handler goes
};

class AppDelegateFixture : public ::testing::Test {
public:
    TemporaryFolder home{"tunavo-app-home"};
    kit::ManualClockScope clock{realNow()};
    FeedServer feed;
    kit::LogCapture logs;
    std::shared_ptr<TNVAppDelegate> delegate;

    // The wall is left out: its sessions and content updates have tests of their own, and its network
    // thread would outlive the test's home. A test that wants the facade installs its own stand-in.
    const kit::runtime::Class& wallClass = *kit::runtime::classNamed(TNVAppDelegateKeys::WallFacadeClassName);
    tunavo::testing::ScopedAvailability withoutWall{wallClass, false};

    void SetUp() override {
        kit::Sandbox::setHome(home.path());
        resetSharedState();
        kit::Bundle::main()->setInfoValue(TNVAppDelegateKeys::ContentServerInfoKey,
                                          kit::Value(feed.address()));
        prepareApplication();
    }

    void TearDown() override {
        if (delegate && delegate->listsParser) {
            delegate->listsParser->abortParsing();
            kit::RunLoop::main().runUntil([this] { return !delegate->listsParser->isParsing(); }, 5);
        }
        kit::RunLoop::main().runFor(0);
        delegate.reset();
        resetSharedState();
        kit::Bundle::main()->setInfoValue(TNVAppDelegateKeys::ContentServerInfoKey, kit::Value());
    }

    static void resetSharedState() {
        kit::ui::Application::reset();
        kit::UserDefaults::resetForTesting();
        kit::Device::current().reset();
        resetSystemVersionCache();
        kit::Reachability::setInternetStatus(kit::NetworkStatus::ReachableViaWiFi);
        kit::services::Journal::shared().reset();
        kit::services::SearchableIndex::defaultSearchableIndex().reset();
        kit::services::BackendClient::reset();
        kit::services::AttributionSdk::reset();
        kit::services::AnalyticsService::resetForTesting();
        kit::services::FirstAttributionService::resetForTesting();
        kit::services::SocialNetworkSdk::resetForTesting();
        StatisticCenter::resetForTesting();
        TNVRateReviewEventChecker::resetForTesting();
        TNVInterstitalManager::resetForTesting();
        KXPBrevanto::resetForTesting();
        ALAffiliateManager::resetForTesting();
        ACPCoordinator::resetForTesting();
        AdjustAnalyticsTracker::resetForTesting();
        TNVAudioManager::resetForTests();
        TNVSpotlightManager::resetForTesting();
        TNVNavigatorCirclip::resetForTesting();
        TNVControllersCreator::resetForTesting();
        FolderDispatcher::resetCurrentDispatcherForTesting();
        Encryptor::resetSharedEncryptor();
    }

    kit::ui::Application& app() { return kit::ui::Application::sharedApplication(); }
    std::shared_ptr<ListsBase> store() { return delegate->folderDispatcher->base(); }
    kit::UserDefaults defaults() { return kit::UserDefaults::standardUserDefaults(); }
    bool newContentFlag() { return defaults().boolForKey(TNVAppDelegateKeys::NewContentAvailable); }
    std::filesystem::path documents() { return kit::Sandbox::documentsPath(); }
    std::filesystem::path feedCopy() { return documents() / TNVAppDelegateKeys::FeedCopyFileName; }

    void launch(const kit::Dictionary& options = {}) {
        delegate = TNVAppDelegate::create();
        delegate->setRandomMinutesSource([] { return 0; });
        ASSERT_TRUE(app().launch(delegate, options));
    }

    // Waits (in real time) for the running read to end and for its notices to be handled on the main thread.
    bool waitForRead() {
        bool ended =
            kit::RunLoop::main().runUntil([this] { return !delegate->listsParser->isParsing(); }, 10);
        kit::RunLoop::main().runFor(0);
        return ended;
    }
    bool pumpUntil(const std::function<bool()>& condition, double seconds = 10) {
        return kit::RunLoop::main().runUntil(condition, seconds);
    }

    void toBackground() { app().setApplicationState(kit::ui::ApplicationState::Background); }
    void toForeground() { app().setApplicationState(kit::ui::ApplicationState::Active); }

    size_t typeCollections() {
        auto tree = store()->treeForTitle("Type");
        auto list = tree ? tree->collectionsList() : nullptr;
        return list ? list->size() : 0;
    }
    size_t logCount(const std::string& fragment) {
        size_t count = 0;
        for (const auto& line : logs.lines()) count += line.find(fragment) != std::string::npos ? 1 : 0;
        return count;
    }
    // The index of the first log line holding the fragment, or -1.
    long logIndex(const std::string& fragment) {
        auto lines = logs.lines();
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].find(fragment) != std::string::npos) return long(i);
        }
        return -1;
    }
    // The journal's calls, "<service>.<call>", in the order they came.
    std::vector<std::string> journalCalls() {
        std::vector<std::string> calls;
        for (const auto& entry : kit::services::Journal::shared().entries())
            calls.push_back(entry.service + "." + entry.call);
        return calls;
    }
    long journalIndex(const std::string& call) {
        auto calls = journalCalls();
        for (size_t i = 0; i < calls.size(); ++i) {
            if (calls[i] == call) return long(i);
        }
        return -1;
    }
};

}  // namespace tunavo::apptest
