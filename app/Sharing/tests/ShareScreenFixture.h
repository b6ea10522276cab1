// The share screen's test bed: a phone window whose root screen presents the share screen by the
// presenters' rule, the content server (uploads and its shortener) on loopback with the manual clock, the
// stand-ins set to a device that can mail and has one Twitter account and a Facebook login, and readers
// of the stand-ins' journal.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/Browsing/SoundDownloader.h"
#include "app/Browsing/tests/BrowsingTestSupport.h"
#include "app/Sharing/FacebookSharer.h"
#include "app/Sharing/SHAViewController.h"
#include "app/Sharing/TNVSharingSettings.h"
#include "app/Shell/SharePresentation.h"
#include "app/Shell/TNVAlertDialogMaker.h"
#include "app/Shell/TNVProgressBar.h"
#include "app/Statistics/StatisticCenter.h"
#include "kit/foundation/data/UserDefaults.h"
#include "kit/foundation/system/Bundle.h"
#include "kit/foundation/system/Device.h"
#include "kit/net/Reachability.h"
#include "kit/services/Journal.h"
#include "kit/services/analytics/AnalyticsService.h"
#include "kit/services/analytics/SocialNetworkSdk.h"
#include "kit/services/sharing/AccountStore.h"
#include "kit/services/sharing/ActivityIndicator.h"
#include "kit/services/sharing/ComposeViewController.h"
#include "kit/services/sharing/MailComposeViewController.h"
#include "kit/services/sharing/SharingServices.h"
#include "kit/services/sharing/SocialNetworkLogin.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/Application.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/Window.h"
#include "tools/content-server/ServerForTests.h"

namespace sharetest {

using kit::services::Journal;
using kit::services::JournalEntry;

// The screen that shows the share screen, as the list screens and the maker do.
class Presenter : public kit::ui::ViewController, public tunavo::RLYProtocol {
    KIT_OBJECT(Presenter, kit::ui::ViewController)
public:
    void show(const std::shared_ptr<kit::ui::ViewController>& share) {
        presentation.present(*this, share, nullptr);
    }
    void dismissSHAController() override {
        ++dismissals;
        kit::services::Journal::shared().record("test", "dismissSHAController");
        presentation.dismiss(*this);
    }
    tunavo::SharePresentation presentation;
    int dismissals = 0;

protected:
    Presenter() = default;
};

class ShareScreenFixture : public ::testing::Test {
protected:
    static constexpr const char* ProductShortLink = "http://sho.rt/tunavo";

    void SetUp() override {
        ASSERT_TRUE(fixture.server);
        kit::UserDefaults::resetForTesting();
        Journal::shared().reset();
        kit::services::resetSocialNetworkForTesting();
        kit::services::AccountStore::resetForTesting();
        kit::services::AccountStore::setTwitterAccounts({"account-1"});
        kit::services::MailComposeViewController::setCanSendMail(true);
        kit::services::sharing::SharingServices::resetForTesting();
        tunavo::FacebookSharer::shareFacebookSharer()->resetForTesting();
        kit::services::SocialAccessToken::setCurrentAccessToken(kit::services::SocialAccessToken{
            "token",
            "user",
            {kit::services::SocialBasicPermission, tunavo::FacebookSharer::PublishPermission}});
        kit::Reachability::setInternetStatus(kit::NetworkStatus::ReachableViaWiFi);
        tunavo::SoundDownloader::setContentServerURL(kit::Url::parse(server()));
        setInfo(tunavo::TNVSharingSettings::MakerSiteInfoKey, server());
        setInfo(tunavo::TNVSharingSettings::ProductShortLinkInfoKey, ProductShortLink);
        setInfo(tunavo::TNVSharingSettings::FacebookPageInfoKey, server() + "/tunavo_facebook_page.html");
        setInfo(tunavo::TNVSharingSettings::ShortenerInfoKey, server());
        setInfo(tunavo::TNVSharingSettings::ShortenerLoginInfoKey,
                tunavo::content::ShareStore::ShortenerLogin);
        setInfo(tunavo::TNVSharingSettings::ShortenerApiKeyInfoKey,
                tunavo::content::ShareStore::ShortenerApiKey);

        window = kit::ui::Window::create(kit::ui::Rect{0, 0, 375, 667});
        presenter = Presenter::create();
        navigation = kit::ui::NavigationController::create(presenter);
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        window->layoutAll();
        run(0.5);
    }
    void TearDown() override {
        // A composer left up keeps its sharer alive until it finishes.
        if (auto mail = mailComposer()) mail->cancel();
        if (auto shown = sheet()) shown->cancel();
        run(0.5);
        while (auto* top = kit::ui::AlertView::topAlert()) {
            top->dismissWithClickedButtonIndex(0, false);
            run(0.5);
        }
        screen.reset();
        navigation->setViewControllers({}, false);
        window->setRootViewController(nullptr);
        run(0.5);
        kit::services::sharing::ActivityIndicator::currentIndicator()->hide();
        tunavo::TNVProgressBar::resetCurrentInstance();
        tunavo::FacebookSharer::shareFacebookSharer()->resetForTesting();
        kit::services::sharing::SharingServices::resetForTesting();
        kit::services::resetSocialNetworkForTesting();
        kit::services::AccountStore::resetForTesting();
        kit::services::MailComposeViewController::setCanSendMail(true);
        kit::Reachability::setInternetStatus(kit::NetworkStatus::ReachableViaWiFi);
        tunavo::SHAViewController::setSendGuard(false);
        tunavo::TNVAlertDialogMaker::sharedInstance().reset();
        for (const char* key :
             {tunavo::TNVSharingSettings::MakerSiteInfoKey,
              tunavo::TNVSharingSettings::ProductShortLinkInfoKey,
              tunavo::TNVSharingSettings::FacebookPageInfoKey, tunavo::TNVSharingSettings::ShortenerInfoKey,
              tunavo::TNVSharingSettings::ShortenerLoginInfoKey,
              tunavo::TNVSharingSettings::ShortenerApiKeyInfoKey})
            kit::Bundle::main()->setInfoValue(key, kit::Value());
        kit::UserDefaults::resetForTesting();
        Journal::shared().reset();
        kit::Device::current().reset();
        tunavo::SoundDownloader::setContentServerURL(std::nullopt);
    }

    std::string server() const { return fixture.server->address(); }
    static void setInfo(const char* key, const std::string& value) {
        kit::Bundle::main()->setInfoValue(key, kit::Value(value));
    }
    void run(double seconds = 0.2) { kit::RunLoop::main().runFor(seconds); }
    bool pumpUntil(const std::function<bool()>& condition) { return browsingtest::pumpUntil(condition); }
    // Waits in real time for the condition while the manual clock moves on, so that the screen's own timers
    // (its close after a send) fire on the way. The clock goes at most ten times as fast as real time: a
    // transfer's time limit, on the same clock (three minutes for the shortener, more for an upload), cannot
    // run out within the ten real seconds a wait may last, however long a loaded machine keeps the server
    // from answering. Stepped as fast as the loop turns, the clock passed three minutes in a fifth of a
    // second.
    bool pumpWithClock(const std::function<bool()>& condition) {
        constexpr double ClockPace = 10;
        auto last = std::chrono::steady_clock::now();
        return pumpUntil([&] {
            const auto now = std::chrono::steady_clock::now();
            run(ClockPace * std::chrono::duration<double>(now - last).count());
            last = now;
            return condition();
        });
    }

    // A share screen for the item, shown by the presenter, its view loaded.
    std::shared_ptr<tunavo::SHAViewController> open(const tunavo::ShareItem& item) {
        auto made = tunavo::makeShareScreen(item, std::static_pointer_cast<tunavo::RLYProtocol>(presenter));
        screen = std::dynamic_pointer_cast<tunavo::SHAViewController>(made);
        EXPECT_TRUE(screen);
        if (!screen) return nullptr;
        presenter->show(screen);
        window->layoutAll();
        run(0.5);
        EXPECT_TRUE(screen->isViewLoaded());
        return screen;
    }
    void select(std::initializer_list<tunavo::SHAViewController::ServiceKey> keys) {
        for (auto key : keys) {
            auto button = screen->buttonForIndex(key);
            ASSERT_TRUE(button);
            screen->onActionFromUI(button.get());
            ASSERT_TRUE(button->isSelected()) << key;
        }
    }
    void tapDone() { screen->share(nullptr); }

    std::shared_ptr<kit::services::MailComposeViewController> mailComposer() {
        for (auto* at = static_cast<kit::ui::ViewController*>(navigation.get()); at;) {
            auto shown = at->presentedViewController();
            if (auto mail = std::dynamic_pointer_cast<kit::services::MailComposeViewController>(shown))
                return mail;
            at = shown.get();
        }
        auto shown = screen ? screen->presentedViewController() : nullptr;
        return std::dynamic_pointer_cast<kit::services::MailComposeViewController>(shown);
    }
    std::shared_ptr<kit::services::ComposeViewController> sheet() {
        auto shown = screen ? screen->presentedViewController() : nullptr;
        return std::dynamic_pointer_cast<kit::services::ComposeViewController>(shown);
    }

    static std::vector<JournalEntry> entries(const std::string& service, const std::string& call) {
        return Journal::shared().entries(service, call);
    }
    static std::string text(const JournalEntry& entry, const std::string& field) {
        return entry.field(field).asString().value_or("<none>");
    }
    // The calls of the share's road in order: what the server, the sheet, the mail and Facebook heard.
    static std::vector<std::string> road() {
        std::vector<std::string> calls;
        for (const auto& entry : Journal::shared().entries()) {
            if (entry.service == "analytics" || entry.call == "logIn" || entry.call == "result") continue;
            calls.push_back(entry.service + " " + entry.call);
        }
        return calls;
    }
    static std::string trimmedAnswer(std::string answer) {
        while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r')) answer.pop_back();
        return answer;
    }
    static std::vector<std::string> analyticsEvents() {
        std::vector<std::string> names;
        for (const auto& entry : entries("analytics", "event")) {
            std::string name = text(entry, "name");
            if (entry.hasField("param._Button tap_")) name += " " + text(entry, "param._Button tap_");
            names.push_back(name);
        }
        return names;
    }

    browsingtest::ServerFixture fixture;
    std::shared_ptr<kit::ui::Window> window;
    std::shared_ptr<Presenter> presenter;
    std::shared_ptr<kit::ui::NavigationController> navigation;
    std::shared_ptr<tunavo::SHAViewController> screen;
};

}  // namespace sharetest
