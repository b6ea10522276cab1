// What the factory and navigator tests share: a store and dispatcher on a home of their own, the main loop
// on the manual clock, a key window with a navigation stack, and stand-in screens registered under the
// real screens' class names that write down what the factory does to them, in order.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include <string>
#include <vector>

#include "app/Catalogue/Lists/tests/ListsTestSupport.h"
#include "app/Shell/TNVControllersCreator.h"
#include "app/Shell/TNVListScreen.h"
#include "app/Shell/TNVLoadingIndicator.h"
#include "app/Shell/TNVNavigatorCirclip.h"
#include "app/Shell/TNVThemesListScreen.h"
#include "app/Statistics/StatisticCenter.h"
#include "kit/net/Reachability.h"
#include "kit/services/Journal.h"
#include "kit/ui/Application.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/Window.h"

namespace tunavo::testing {

// Every step the factory takes on a stand-in screen, as "<screen> <step> <argument>".
inline std::vector<std::string>& factorySteps() {
    static std::vector<std::string> steps;
    return steps;
}

// Stand-ins for the list screens, the browser, the themes list and the theme maker, registered under the
// real screens' class names (NavigationFixture.cpp). They are available only while standInScreensShown()
// says so; otherwise those classes are "not available", as in a program without the later modules.
bool& standInScreensShown();
// Runs when a stand-in screen is made, before the factory sets anything on it (empty: nothing).
std::function<void()>& standInMadeHook();

class StandInListScreen : public kit::ui::ViewController,
                          public RecordingCollectionDelegate,
                          public TNVListScreen {
    KIT_OBJECT(StandInListScreen, kit::ui::ViewController)
public:
    std::string kind;
    std::shared_ptr<CollectionFolder> folder;
    StandInListScreen() = default;
    void setCollectionFolder(std::shared_ptr<CollectionFolder> model) override;
    kit::Weak<CollectionFolderDelegate> collectionFolderDelegate() override;
};

class StandInTreeScreen : public kit::ui::ViewController, public RecordingTreeDelegate {
    KIT_OBJECT(StandInTreeScreen, kit::ui::ViewController)
public:
    std::string kind;
    std::shared_ptr<TreeFolder> typeFolder, categoryFolder, current;
    std::shared_ptr<FolderDispatcher> dispatcher;
    StandInTreeScreen() = default;
};

// The themes list (also the one the tutorial goes back to).
class StandInThemesList : public StandInTreeScreen, public TNVThemesListScreen {
    KIT_OBJECT(StandInThemesList, StandInTreeScreen)
public:
    void didCreate();  // notes the making
    void setTreeFolder(std::shared_ptr<ThemesTreeFolder> f) override {
        factorySteps().push_back(std::string("themes tree ") + (f ? "set" : "none"));
    }
    void setDispatcher(std::shared_ptr<FolderDispatcher>) override {
        factorySteps().push_back("themes dispatcher");
    }
    kit::Weak<TreeFolderDelegate> treeFolderDelegate() override {
        factorySteps().push_back("themes delegate");
        return std::static_pointer_cast<StandInTreeScreen>(shared_from_this());
    }
};

inline std::string titleOf(const std::shared_ptr<TreeFolder>& folder) {
    auto tree = folder ? folder->tree() : nullptr;
    return tree && tree->title() ? *tree->title() : "none";
}

class NavigationTest : public ListsTest {
protected:
    NavigationTest() {
        kit::ui::Application::reset();
        standInScreensShown() = true;
        standInMadeHook() = {};
        factorySteps().clear();
        TNVControllersCreator::resetForTesting();
        TNVControllersCreator::currentCreator()->setDispatcher(dispatcher);
        TNVNavigatorCirclip::resetForTesting();
        TNVLoadingIndicator::resetSharedInstance();
        kit::Reachability::setInternetStatus(kit::NetworkStatus::ReachableViaWiFi);
        kit::services::Journal::shared().reset();
        window = kit::ui::Window::create(kit::ui::Rect{0, 0, 320, 480});
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        TNVNavigatorCirclip::currentClip()->setNavigationController(navigation);
    }
    ~NavigationTest() override {
        TNVNavigatorCirclip::resetForTesting();
        TNVLoadingIndicator::resetSharedInstance();
        StatisticCenter::resetForTesting();
        TNVControllersCreator::resetForTesting();
        standInScreensShown() = false;
        standInMadeHook() = {};
        kit::Reachability::setInternetStatus(kit::NetworkStatus::ReachableViaWiFi);
        kit::services::Journal::shared().reset();
        window.reset();
        kit::ui::Application::reset();
    }

    void addSounds(int count, int firstID = 1) {
        for (int id = firstID; id < firstID + count; ++id) store->addSound(makeSound(id));
    }
    bool indicatorShown() const {
        auto view = TNVLoadingIndicator::sharedInstance().indicatorView();
        return view && view->superview() != nullptr;
    }
    // The analytics events' event texts, in order.
    static std::vector<std::string> loggedEvents() {
        std::vector<std::string> out;
        for (const auto& entry : kit::services::Journal::shared().entries("analytics", "event"))
            for (const auto& [key, value] : entry.fields)
                if (key.starts_with("param.")) out.push_back(*value.asString());
        return out;
    }

    std::shared_ptr<kit::ui::Window> window;
    std::shared_ptr<kit::ui::ViewController> rootScreen = kit::ui::ViewController::create();
    std::shared_ptr<kit::ui::NavigationController> navigation =
        kit::ui::NavigationController::create(rootScreen);
};

}  // namespace tunavo::testing
