// What the promotion tests share: a device home with fresh user defaults, the device's defaults, an empty
// journal, a key window with a root screen, the bundle's cobrand token, and the launch sequence of the
// promotion patches (store affiliate first, cross-promotion second). Everything is put back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/Promotion/ACPCoordinator.h"
#include "app/Promotion/ALAffiliateManager.h"
#include "app/Promotion/AdjustAnalyticsTracker.h"
#include "kit/crypto/Base64.h"
#include "kit/foundation/data/UserDefaults.h"
#include "kit/foundation/loop/NotificationCenter.h"
#include "kit/foundation/system/Bundle.h"
#include "kit/foundation/system/Device.h"
#include "kit/foundation/system/Sandbox.h"
#include "kit/foundation/system/Url.h"
#include "kit/services/AttributionSdk.h"
#include "kit/services/HostedBackend.h"
#include "kit/services/Journal.h"
#include "kit/services/StoreProductViewController.h"
#include "kit/ui/Application.h"
#include "kit/ui/Screen.h"
#include "kit/ui/Window.h"
#include "tests/support/TestFiles.h"

namespace tunavo::testing {

inline constexpr const char* CobrandToken = "tnv";
inline const std::vector<std::string> ValidCampaigns = {"tunavo_artist", "tunavo_track", "tunavo_ringtone"};

class PromotionTest : public ::testing::Test {
protected:
    void SetUp() override {
        kit::Sandbox::setHome(m_home.path());
        kit::UserDefaults::resetForTesting();
        kit::services::Journal::shared().reset();
        kit::Device::current().reset();
        kit::Bundle::main()->setInfoValue("ORNAppCobrandToken", CobrandToken);
        window = kit::ui::Window::create(kit::ui::Screen::mainScreen().bounds());
        root = kit::ui::ViewController::create();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        ALAffiliateManager::resetForTesting();
        ACPCoordinator::resetForTesting();
        AdjustAnalyticsTracker::resetForTesting();
        kit::services::StoreProductViewController::setStoreServerURL(std::nullopt);
        kit::services::BackendClient::reset();
        kit::services::AttributionSdk::reset();
        window.reset();
        root.reset();
        kit::ui::Application::reset();
        kit::Device::current().reset();
        kit::Bundle::main()->setInfoValue("ORNAppCobrandToken", kit::Value());
        kit::services::Journal::shared().reset();
        kit::UserDefaults::resetForTesting();
    }

    // The application's launch: activation, the valid campaigns, then the cross-promotion patch.
    void launchPromotion() {
        ALAffiliateManager::sharedManager()->activateForWindow(window);
        ALAffiliateManager::sharedManager()->setValidCampaignsArray(ValidCampaigns);
        UIApplicationAdjustCrossPromo::injectAdjustCrossPromo();
    }

    static kit::ui::Application& app() { return kit::ui::Application::sharedApplication(); }
    static std::vector<kit::services::JournalEntry> journal(const std::string& service,
                                                            const std::string& call) {
        return kit::services::Journal::shared().entries(service, call);
    }

    // A "datatag" value: the JSON text in Base64, escaped for a query.
    static std::string dataTag(const std::string& json) {
        return kit::addingPercentEscapes(kit::crypto::Base64::encode(json),
                                         kit::CharacterSet::alphanumerics());
    }

    std::shared_ptr<kit::ui::Window> window;
    std::shared_ptr<kit::ui::ViewController> root;

private:
    kit::testing::TemporaryFolder m_home{"promotion"};
};

// Records the notices of one name.
struct NoticeRecorder {
    explicit NoticeRecorder(const std::string& name)
        : subscription(kit::NotificationCenter::defaultCenter().addObserver(
              name, nullptr, [this](const kit::Notification& notice) { notices.push_back(notice); })) {}
    std::vector<kit::Notification> notices;
    kit::Subscription subscription;
};

}  // namespace tunavo::testing
