// Fixtures of the listening flow's tests: a store and dispatcher over a content server on loopback that
// serves short generated tones, the manual clock at today's date, the application's resources, a
// navigation stack in a phone-sized window, and the journal of the outside services for the rate
// prompt's and the analytics' reports.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/Browsing/SoundsListViewController.h"
#include "app/Browsing/tests/BrowsingTestSupport.h"
#include "app/Browsing/tests/BrowsingUITestSupport.h"
#include "app/Catalogue/Lists/FolderDispatcher.h"
#include "app/Catalogue/ListsBase.h"
#include "app/Catalogue/SoundFileOwners.h"
#include "app/Shell/RLYProtocol.h"
#include "app/Shell/TNVAlertDialogMaker.h"
#include "app/Statistics/KXPBrevanto.h"
#include "app/Statistics/StatisticCenter.h"
#include "app/Statistics/TNVRateReviewEventChecker.h"
#include "app/Statistics/tests/AnalyticsJournal.h"
#include "kit/foundation/data/UserDefaults.h"
#include "kit/media/tests/MediaFixtures.h"
#include "kit/net/Reachability.h"
#include "kit/services/Journal.h"
#include "kit/services/analytics/AnalyticsService.h"
#include "kit/services/analytics/KX3Brevanto.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/Window.h"

namespace listeningtest {

using browsingtest::TablePath;

class ListeningFixture : public ::testing::Test {
public:
    ListeningFixture() {
        // The built resources: the application's files and the signing key the build adds to them.
        kit::Bundle::setMainBundlePath(builtResources);
        kit::UserDefaults::resetForTesting();
        kit::services::Journal::shared().reset();
        dispatcher->setBase(store);
        tunavo::SoundDownloader::setContentServerURL(kit::Url::parse(server.server->address()));
        tunavo::TNVRateReviewEventChecker::sharedInstance()->setCurrentType(0);
    }
    ~ListeningFixture() override {
        gate.open();
        if (navigation) navigation->setViewControllers({}, false);
        window->setRootViewController(nullptr);
        kit::RunLoop::main().runUntil([] { return false; }, 0.05);
        tunavo::SoundDownloader::setContentServerURL(std::nullopt);
        kit::Reachability::setInternetStatus(kit::NetworkStatus::ReachableViaWiFi);
        tunavo::StatisticCenter::resetForTesting();
        tunavo::TNVAlertDialogMaker::sharedInstance().reset();
        tunavo::TNVRateReviewEventChecker::resetForTesting();
        tunavo::KXPBrevanto::resetForTesting();
        kit::services::KX3Brevanto::resetForTesting();
        kit::services::AnalyticsService::resetForTesting();
        tunavo::FolderDispatcher::resetCurrentDispatcherForTesting();
        kit::services::Journal::shared().reset();
        kit::UserDefaults::resetForTesting();
    }

    // A sound of `seconds` of tone served by the content server, added to the store; `duration` is what
    // the feed says.
    std::shared_ptr<tunavo::Sound> servedSound(int32_t id, double seconds = 1.5, int32_t duration = 30) {
        const std::string name = "Tone " + std::to_string(id);
        const std::string local = tones.file(name + ".wav");
        mediatest::writeWav(local, uint32_t(seconds * Rate), Rate, mediatest::tone);
        auto sound = browsingtest::makeSound(
            id, name, server.addSound("tone" + std::to_string(id) + ".m4r", browsingtest::readText(local)));
        sound->setDuration(duration);
        sound->setType(std::string(SoundType));
        store->addSound(sound);
        return sound;
    }
    // Notes the file at `path` as the sound's, as the application notes a file it writes for the sound.
    static void noteWritten(const tunavo::Sound& sound, const std::string& path) {
        const auto bytes = tunavo::SoundFileOwners::bytesOf(path, *sound.ID());
        ASSERT_TRUE(bytes);
        ASSERT_TRUE(tunavo::SoundFileOwners::noteBytes(*sound.fileName(), *sound.ID(), *bytes));
    }
    std::shared_ptr<tunavo::Collection> collection(const std::string& title, tunavo::SoundIDList ids) {
        auto made = tunavo::Collection::create();
        made->setTitle(title);
        made->setTag(std::string("c"));
        made->setSoundsID(std::move(ids));
        store->addCollection(made);
        return made;
    }
    std::shared_ptr<tunavo::CollectionFolder> hits() {
        return dispatcher->dispatchSingleCollectionFolderWithTitle("Hits");
    }

    // The screen on the model, on top of a navigation stack in the window, laid out and appeared.
    template <class Screen = tunavo::SoundsListViewController>
    std::shared_ptr<Screen> show(const std::shared_ptr<tunavo::CollectionFolder>& model) {
        auto screen = Screen::create();
        screen->setCollectionFolder(model);
        model->setDelegate(std::static_pointer_cast<tunavo::CollectionFolderDelegate>(screen));
        navigation = kit::ui::NavigationController::create(screen);
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        window->layoutAll();
        return screen;
    }

    // "/refuse/<name>" answers 403; "/stall/<name>" waits at the gate, then answers 404.
    void addRefusingRoutes() {
        server.server->server().Get(
            R"(/refuse/.*)",
            [](const httplib::Request&, httplib::Response& response) { response.status = 403; });
        server.server->server().Get(R"(/stall/.*)",
                                    [this](const httplib::Request&, httplib::Response& response) {
                                        gate.waitOpen(20);
                                        response.status = 404;
                                    });
    }
    std::shared_ptr<tunavo::Sound> soundAt(int32_t id, const std::string& path) {
        auto sound = browsingtest::makeSound(id, "Tone " + std::to_string(id), server.url(path));
        sound->setDuration(30);
        sound->setType(std::string(SoundType));
        store->addSound(sound);
        return sound;
    }

    static void tap(tunavo::SoundsListViewController& screen, TablePath path) {
        screen.tableViewDidSelectRowAtIndexPath(*screen.tView(), path);
    }
    // Real time: lets transfers end and their outcome reach the main thread.
    static bool pumpUntil(const std::function<bool()>& condition) {
        return browsingtest::pumpUntil(condition);
    }
    static void settle() {
        kit::RunLoop::main().runUntil([] { return false; }, 0.1);
    }
    // Manual time: timers, delayed performs and playback move on.
    static void advance(double seconds) {
        kit::RunLoop::main().runFor(seconds);
        settle();
    }

    static bool playing(tunavo::SoundsListViewController& screen) {
        return screen.audioPlayer() && screen.audioPlayer()->isPlaying();
    }
    static size_t rateRequests() { return tunavo::testing::rateSpotRequests(); }
    static std::vector<std::string> analytics() { return tunavo::testing::analyticsEvents(); }
    static void clearJournal() { kit::services::Journal::shared().reset(); }

    static constexpr int Rate = 8000;
    static constexpr const char* SoundType = "Funny";
    browsingtest::Gate gate;
    browsingtest::ServerFixture server;
    std::string builtResources = kit::Bundle::main()->bundlePath();
    browsingtest::UIFixture ui;
    mediatest::TempFolder tones;
    std::shared_ptr<tunavo::ListsBase> store = tunavo::ListsBase::create();
    std::shared_ptr<tunavo::FolderDispatcher> dispatcher = tunavo::FolderDispatcher::create();
    std::shared_ptr<kit::ui::Window> window = kit::ui::Window::create(kit::ui::Rect{0, 0, 320, 480});
    std::shared_ptr<kit::ui::NavigationController> navigation;
};

}  // namespace listeningtest
