// What the factory and navigator tests share: a store and dispatcher on a home of their own, the main loop
// on the manual clock, a key window with a navigation stack, and stand-in screens registered under the
// real screens' class names that write down what the factory does to them, in order.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include <string>
#include <vector>

#include "app/Catalogue/Lists/tests/ListsTestSupport.h"
#include "app/Shell/ShellClasses.h"
#include "app/Shell/TNVControllersCreator.h"
#include "app/Shell/TNVLoadingIndicator.h"
#include "app/Shell/TNVNavigatorCirclip.h"
#include "app/Shell/TNVScreenRoles.h"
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

class StandInListScreen : public kit::ui::ViewController, public RecordingCollectionDelegate {
    KIT_OBJECT(StandInListScreen, kit::ui::ViewController)
public:
    std::string kind;
    std::shared_ptr<CollectionFolder> folder;
    StandInListScreen() = default;
};

class StandInTreeScreen : public kit::ui::ViewController, public RecordingTreeDelegate {
    KIT_OBJECT(StandInTreeScreen, kit::ui::ViewController)
public:
    std::string kind;
    std::shared_ptr<TreeFolder> typeFolder, categoryFolder, current;
    std::shared_ptr<FolderDispatcher> dispatcher;
    StandInTreeScreen() = default;
};

inline std::string titleOf(const std::shared_ptr<TreeFolder>& folder) {
    auto tree = folder ? folder->tree() : nullptr;
    return tree && tree->title() ? *tree->title() : "none";
}

// Registers stand-ins for the list screens, the browser, the themes list and the theme maker.
inline void registerStandInScreens() {
    for (const char* name :
         {TNVControllersCreator::SoundsListClassName, TNVControllersCreator::SavedClassName,
          TNVControllersCreator::FavoritesClassName}) {
        std::string kind = name;
        TNVScreenRoles::registerRole<TNVListScreenRole>(
            name, {.make =
                       [kind] {
                           auto screen = std::make_shared<StandInListScreen>();
                           screen->kind = kind;
                           factorySteps().push_back(kind + " made");
                           return screen;
                       },
                   .setCollectionFolder =
                       [kind](kit::ui::ViewController& screen, std::shared_ptr<CollectionFolder> folder) {
                           factorySteps().push_back(kind + " folder " + (folder ? "set" : "none"));
                           static_cast<StandInListScreen&>(screen).folder = std::move(folder);
                       },
                   .folderDelegate = [kind](const ScreenPtr& screen) -> kit::Weak<CollectionFolderDelegate> {
                       factorySteps().push_back(kind + " delegate");
                       return std::static_pointer_cast<StandInListScreen>(screen);
                   }});
    }
    auto tree = [](kit::ui::ViewController& s) -> StandInTreeScreen& {
        return static_cast<StandInTreeScreen&>(s);
    };
    TNVScreenRoles::registerRole<TNVBrowserRole>(
        TNVControllersCreator::BrowserClassName,
        {.make =
             [] {
                 factorySteps().push_back("browser made");
                 return std::make_shared<StandInTreeScreen>();
             },
         .setTypeFolder =
             [tree](kit::ui::ViewController& s, std::shared_ptr<TreeFolder> f) {
                 factorySteps().push_back("browser type " + titleOf(f));
                 tree(s).typeFolder = std::move(f);
             },
         .setCategoryFolder =
             [tree](kit::ui::ViewController& s, std::shared_ptr<TreeFolder> f) {
                 factorySteps().push_back("browser category " + titleOf(f));
                 tree(s).categoryFolder = std::move(f);
             },
         .setDispatcher =
             [tree](kit::ui::ViewController& s, std::shared_ptr<FolderDispatcher> d) {
                 factorySteps().push_back(std::string("browser dispatcher ") + (d ? "set" : "none"));
                 tree(s).dispatcher = std::move(d);
             },
         .resetCurrentFolderWith =
             [tree](kit::ui::ViewController& s, const std::shared_ptr<TreeFolder>& f) {
                 factorySteps().push_back("browser current " + titleOf(f));
                 tree(s).current = f;
                 if (f) f->setDelegate(std::static_pointer_cast<StandInTreeScreen>(s.shared_from_this()));
             },
         .categoryFolder = [tree](kit::ui::ViewController& s) { return tree(s).categoryFolder; },
         .openCollectionWithTitle =
             [](kit::ui::ViewController&, const std::optional<std::string>& title) {
                 factorySteps().push_back("browser open " + title.value_or("none"));
             }});
    TNVScreenRoles::registerRole<TNVThemesListRole>(
        TNVControllersCreator::ThemesListClassName,
        {.make =
             [] {
                 factorySteps().push_back("themes made");
                 return std::make_shared<StandInTreeScreen>();
             },
         .setTreeFolder =
             [](kit::ui::ViewController&, std::shared_ptr<ThemesTreeFolder> f) {
                 factorySteps().push_back(std::string("themes tree ") + (f ? "set" : "none"));
             },
         .setDispatcher =
             [](kit::ui::ViewController&, std::shared_ptr<FolderDispatcher>) {
                 factorySteps().push_back("themes dispatcher");
             },
         .treeDelegate = [](const ScreenPtr& s) -> kit::Weak<TreeFolderDelegate> {
             factorySteps().push_back("themes delegate");
             return std::static_pointer_cast<StandInTreeScreen>(s);
         }});
    TNVScreenRoles::registerRole<TNVThemeMakerRole>(
        TNVControllersCreator::ThemeMakerClassName,
        {.make =
             [] {
                 factorySteps().push_back("maker made");
                 return std::make_shared<StandInTreeScreen>();
             },
         .setFolder =
             [](kit::ui::ViewController&, std::shared_ptr<DispatchedThemeFolder> f) {
                 factorySteps().push_back(std::string("maker folder ") + (f ? "set" : "none"));
             },
         .setDispatcher =
             [](kit::ui::ViewController&, std::shared_ptr<FolderDispatcher>) {
                 factorySteps().push_back("maker dispatcher");
             },
         .setFolderDelegate = [](DispatchedThemeFolder&,
                                 const ScreenPtr&) { factorySteps().push_back("maker delegate"); }});
}

class NavigationTest : public ListsTest {
protected:
    NavigationTest() {
        registerShellClasses();
        kit::ui::Application::reset();
        TNVScreenRoles::resetForTesting();
        registerStandInScreens();
        factorySteps().clear();
        TNVControllersCreator::resetForTesting();
        TNVControllersCreator::currentCreator()->setDispatcher(dispatcher);
        TNVNavigatorCirclip::resetForTesting();
        TNVLoadingIndicator::resetSharedInstance();
        kit::Reachability::setInternetStatus(kit::NetworkStatus::ReachableViaWiFi);
        kit::services::Journal::shared().reset();
        window = kit::ui::Window::create({0, 0, 320, 480});
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        TNVNavigatorCirclip::currentClip()->setNavigationController(navigation);
    }
    ~NavigationTest() override {
        TNVNavigatorCirclip::resetForTesting();
        TNVLoadingIndicator::resetSharedInstance();
        StatisticCenter::resetForTesting();
        TNVControllersCreator::resetForTesting();
        TNVScreenRoles::resetForTesting();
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
