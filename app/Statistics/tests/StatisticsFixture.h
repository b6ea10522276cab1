// What the statistics tests share: a device home with fresh user defaults, the device's defaults, an
// empty journal and a key window; everything the front started is put back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/Promotion/ACPCoordinator.h"
#include "app/Promotion/AdjustAnalyticsTracker.h"
#include "app/Statistics/StatisticCenter.h"
#include "kit/foundation/data/UserDefaults.h"
#include "kit/foundation/system/Device.h"
#include "kit/foundation/system/Sandbox.h"
#include "kit/services/AttributionSdk.h"
#include "kit/services/Journal.h"
#include "kit/services/analytics/AnalyticsService.h"
#include "kit/services/analytics/SocialNetworkSdk.h"
#include "kit/ui/Application.h"
#include "kit/ui/Screen.h"
#include "kit/ui/ViewController.h"
#include "kit/ui/Window.h"
#include "tests/support/TestFiles.h"

namespace tunavo::testing {

// Much of what the statistics code touches is process-wide, so isolation between tests rests on
// SetUp and TearDown and not on the fixture object alone. A derived fixture that overrides SetUp
// has to call this one.
class StatisticsTest : public ::testing::Test {
protected:
    void SetUp() override {
        kit::Sandbox::setHome(m_home.path());
        kit::UserDefaults::resetForTesting();
        kit::services::Journal::shared().reset();
        // Wipes an idiom set earlier, so a test must choose its own after SetUp.
        kit::Device::current().reset();
        window = kit::ui::Window::create(kit::ui::Screen::mainScreen().bounds());
        window->setRootViewController(kit::ui::ViewController::create());
        window->makeKeyAndVisible();
    }
    // Resets the front and the objects it started before the window and the application. The
    // journal is emptied near the end, so entries written by the resets before it are dropped too.
    void TearDown() override {
        StatisticCenter::resetForTesting();
        ACPCoordinator::resetForTesting();
        AdjustAnalyticsTracker::resetForTesting();
        kit::services::AttributionSdk::reset();
        kit::services::AnalyticsService::resetForTesting();
        kit::services::SocialNetworkSdk::resetForTesting();
        // Gives up the fixture's reference before the application itself is reset.
        window.reset();
        kit::ui::Application::reset();
        kit::Device::current().reset();
        kit::services::Journal::shared().reset();
        kit::UserDefaults::resetForTesting();
    }

    static std::vector<kit::services::JournalEntry> journal(const std::string& service,
                                                            const std::string& call) {
        return kit::services::Journal::shared().entries(service, call);
    }
    static std::vector<kit::services::JournalEntry> analyticsEvents() {
        return journal(kit::services::AnalyticsServiceName, "event");
    }

    // Held for the length of the test, so that the key window stays alive through this reference.
    std::shared_ptr<kit::ui::Window> window;

private:
    // GoogleTest builds a new fixture object for each test, so each test gets its own folder. It
    // is destroyed with the fixture, after TearDown; calling SetUp again within one test reuses
    // the same folder.
    kit::testing::TemporaryFolder m_home{"statistics"};
};

}  // namespace tunavo::testing
