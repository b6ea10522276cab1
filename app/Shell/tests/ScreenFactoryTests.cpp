// The screen factory: the screen-type table, the list model each builder picks, the order of each
// builder's steps on its screen, a screen class nobody registered, and the statistics hooks (logged once,
// before the screen is built, also when builders call each other).
#include "app/Shell/TNVControllersCreatorStatistics.h"
#include "app/Shell/tests/NavigationFixture.h"
#include "app/Statistics/StatisticsSwap.h"

namespace tunavo {
namespace {

using testing::factorySteps;
using testing::NavigationTest;
using testing::StandInListScreen;
using testing::StandInTreeScreen;
using Steps = std::vector<std::string>;

class ScreenFactory : public NavigationTest {};

TEST_F(ScreenFactory, ScreenTypesNameTheirBuilders) {
    // The position in this list is the screen type, 0 to 5. The last entry, type 6, is the first
    // value past the table and must give nothing.
    const std::vector<std::optional<std::string>> expected = {
        "collectionNewController",
        "savedCollectionController",
        "favoritesCollectionController",
        "popularCollectionController",
        "ringtonesCollectionController",
        "themeMakerControllerWithNewFolder",
        std::nullopt,
    };
    for (uint32_t type = 0; type < expected.size(); ++type)
        EXPECT_EQ(TNVControllersCreator::selectorForControllerForType(type), expected[type])
            << "type " << type;
    // The largest value catches a range check that adds to the type and wraps round to 0.
    EXPECT_EQ(TNVControllersCreator::selectorForControllerForType(UINT32_MAX), std::nullopt);
}

TEST_F(ScreenFactory, CollectionListsPickTheirModelKindByTitle) {
    struct Case {
        std::string title;
        bool singleSection;
    };
    // "New" and "Popular" get the single-section model, and another title gets the multi-section
    // one. Both kinds are checked below, so a model that claimed to be both would fail.
    for (const Case& c : {Case{"New", true}, Case{"Popular", true}, Case{"Party Songs", false}}) {
        auto collection = testing::makeCollection(c.title, "c", {1, 2});
        store->addCollection(collection);
        auto screen = std::dynamic_pointer_cast<StandInListScreen>(
            TNVControllersCreator::soundsListControllerWithCollection(collection));
        ASSERT_TRUE(screen) << c.title;
        ASSERT_TRUE(screen->folder) << c.title;
        EXPECT_EQ(screen->folder->isKindOf<SingleSectionCollectionFolder>(), c.singleSection) << c.title;
        EXPECT_EQ(screen->folder->isKindOf<MultiSectionCollectionFolder>(), !c.singleSection) << c.title;
        // The screen is cast to the delegate type before comparing, because a base class can sit
        // at a different address from the object that contains it.
        EXPECT_EQ(screen->folder->delegate().lock().get(),
                  static_cast<CollectionFolderDelegate*>(screen.get()));

        // Counted just before the call, because building the screen above may already have
        // registered a model of its own.
        auto before = dispatcher->collectionFolderList().size();
        auto model = TNVControllersCreator::collectionFolderForCollection(collection);
        ASSERT_TRUE(model);
        EXPECT_EQ(model->isKindOf<SingleSectionCollectionFolder>(), c.singleSection);
        EXPECT_EQ(dispatcher->collectionFolderList().size(), before + 1) << "the model is registered";
    }
}

TEST_F(ScreenFactory, BuildersTakeTheirStepsInOrder) {
    store->addCollection(testing::makeCollection("New", "n", {1}));
    struct Case {
        const char* name;
        std::function<void()> build;
        Steps steps;
    };
    // The lists are compared whole, so a missing, extra or swapped step fails. List screens get
    // their folder before becoming its delegate; the browser gets both models and the dispatcher
    // before its current model is chosen.
    const std::vector<Case> cases = {
        {"saved",
         [] { TNVControllersCreator::savedCollectionController(); },
         {"SavedViewController made", "SavedViewController folder set", "SavedViewController delegate"}},
        {"favourites",
         [] { TNVControllersCreator::favoritesCollectionController(); },
         {"FavoritesViewController made", "FavoritesViewController folder set",
          "FavoritesViewController delegate"}},
        {"new",
         [] { TNVControllersCreator::collectionNewController(); },
         {"SoundsListViewController made", "SoundsListViewController folder set",
          "SoundsListViewController delegate"}},
        {"browser",
         [] { TNVControllersCreator::ringtonesCollectionController(); },
         {"browser made", "browser type Type", "browser category Category", "browser dispatcher set",
          "browser current Type"}},
        {"themes",
         [] { TNVControllersCreator::soundThemesCollectionController(); },
         {"themes made", "themes tree set", "themes dispatcher", "themes delegate"}},
    };
    for (const auto& c : cases) {
        factorySteps().clear();
        c.build();
        EXPECT_EQ(factorySteps(), c.steps) << c.name;
    }
    // The saved and favourites builders ran in the loop, and their folders must now be held by the
    // dispatcher.
    EXPECT_TRUE(dispatcher->favoriteFolder());
    EXPECT_TRUE(dispatcher->savedFolder());
}

TEST_F(ScreenFactory, BrowserOpensOnTheTypeModelAndLeavesCategoryWithoutDelegate) {
    auto browser =
        std::dynamic_pointer_cast<StandInTreeScreen>(TNVControllersCreator::ringtonesCollectionController());
    ASSERT_TRUE(browser);
    EXPECT_EQ(browser->current, browser->typeFolder);
    EXPECT_EQ(browser->typeFolder->delegate().lock().get(), static_cast<TreeFolderDelegate*>(browser.get()));
    // The browser opens on the type model, so only that one reports to it; the category model's
    // delegate locks to null.
    EXPECT_FALSE(browser->categoryFolder->delegate().lock());
}

TEST_F(ScreenFactory, ThemeMakerIsAddedOnlyWhenTheUserHasNoTheme) {
    // Without a theme the list holds the themes screen and the theme maker, and one stored theme
    // leaves a single screen.
    EXPECT_EQ(TNVControllersCreator::soundThemeMakerViewControllers().size(), 2u);
    store->addTheme(testing::makeTheme("Mine"));
    EXPECT_EQ(TNVControllersCreator::soundThemeMakerViewControllers().size(), 1u);
}

TEST_F(ScreenFactory, UnregisteredScreenIsLoggedAndNothingIsBuilt) {
    testing::standInScreensShown() = false;
    kit::LogCapture log;
    EXPECT_FALSE(TNVControllersCreator::savedCollectionController());
    EXPECT_FALSE(TNVControllersCreator::ringtonesCollectionController());
    // A screen that cannot be made is left out of the list, rather than put in as a null entry.
    EXPECT_TRUE(TNVControllersCreator::soundThemeMakerViewControllers().empty());
    EXPECT_TRUE(log.contains("SavedViewController is not available"));
    EXPECT_TRUE(log.contains("RingtoneCollectionViewController is not available"));
    EXPECT_TRUE(log.contains("ThemesCollectionViewController is not available"));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(
        TNVControllersCreator::performCreationSelector("noSuchBuilder")));
}

// The navigator and deep links run builders by name: every builder without argument, and none other.
TEST_F(ScreenFactory, CreationSelectorsAreTheBuildersWithoutArgument) {
    store->addCollection(testing::makeCollection("New", "n", {1}));
    store->addCollection(testing::makeCollection("Popular", "p", {2}));
    enum class Gives { Screen, List, Nothing };
    // A trailing colon marks a builder that takes an argument, and such a name must be refused.
    // prepareToGatherStatistics takes no argument either but builds no screen, so it is refused as
    // well.
    const std::vector<std::pair<std::string, Gives>> cases = {
        {"favoritesCollectionController", Gives::Screen},
        {"savedCollectionController", Gives::Screen},
        {"ringtonesCollectionController", Gives::Screen},
        {"soundThemeMakerViewControllers", Gives::List},
        {"soundThemesCollectionController", Gives::Screen},
        {"themeMakerControllerWithNewFolder", Gives::Screen},
        {"popularCollectionController", Gives::Screen},
        {"collectionNewController", Gives::Screen},
        {"soundsListControllerWithCollection:", Gives::Nothing},
        {"themeMakerControllerWithFolder:", Gives::Nothing},
        {"listControllerWithFolderTitle:", Gives::Nothing},
        {"collectionFolderForCollection:", Gives::Nothing},
        {"prepareToGatherStatistics", Gives::Nothing},
    };
    for (const auto& [selector, gives] : cases) {
        // A new capture for each selector, so the message found below belongs to this one and not
        // to an earlier round.
        kit::LogCapture log;
        auto created = TNVControllersCreator::performCreationSelector(selector);
        if (gives == Gives::Screen) {
            auto* screen = std::get_if<ScreenPtr>(&created);
            // get_if gives a pointer into the result, null when it holds another kind, so both the
            // kind and the screen inside it are checked.
            EXPECT_TRUE(screen && *screen) << selector;
        } else if (gives == Gives::List) {
            auto* list = std::get_if<ScreenList>(&created);
            EXPECT_TRUE(list && !list->empty()) << selector;
        } else {
            EXPECT_TRUE(std::holds_alternative<std::monostate>(created)) << selector;
            EXPECT_TRUE(log.contains("no builder named " + selector)) << selector;
        }
    }
}

TEST_F(ScreenFactory, WithoutDispatcherScreensComeWithoutModels) {
    // Without a dispatcher there is nowhere to get a model from; the screen must still be built,
    // with its folder left empty.
    TNVControllersCreator::currentCreator()->setDispatcher(nullptr);
    auto screen =
        std::dynamic_pointer_cast<StandInListScreen>(TNVControllersCreator::savedCollectionController());
    ASSERT_TRUE(screen);
    EXPECT_FALSE(screen->folder);
}

class FactoryHooks : public ScreenFactory {
protected:
    // The hooks are swapped into the creator class itself and would stay for later tests. The
    // fixture's destructor runs even when a test fails or returns early, so they are undone here.
    ~FactoryHooks() override { statistics_detail::undoSwapsForTesting(); }
    static void install() {
        kit::runtime::invokeClass<PrepareToGatherStatistics>(TNVControllersCreator::staticClass());
    }
};

TEST_F(FactoryHooks, EachHookedBuilderLogsOnceBeforeItBuilds) {
    install();
    struct Case {
        const char* name;
        std::function<void()> build;
        Steps events;
    };
    // Each build is a function, so it runs after the journal is reset and its events stand alone.
    // "Popular" and "new" expect their own event only, without the one for a collection's list,
    // and the two unhooked builders expect none.
    const std::vector<Case> cases = {
        {"saved", [] { TNVControllersCreator::savedCollectionController(); }, {"_Transition to Saved View_"}},
        {"favourites",
         [] { TNVControllersCreator::favoritesCollectionController(); },
         {"_Transition to Favorites View_"}},
        {"browser",
         [] { TNVControllersCreator::ringtonesCollectionController(); },
         {"_Transition to Ringtone Collection View_"}},
        {"a collection's list",
         [] {
             TNVControllersCreator::soundsListControllerWithCollection(
                 testing::makeCollection("Rock", "r", {1}));
         },
         {"_Transition to Theme Sounds Collection_"}},
        {"theme maker on a theme",
         [] { TNVControllersCreator::themeMakerControllerWithFolder(nullptr); },
         {"_Transition to Sound Theme Maker View_"}},
        {"unhooked themes list", [] { TNVControllersCreator::soundThemesCollectionController(); }, {}},
        {"popular",
         [] { TNVControllersCreator::popularCollectionController(); },
         {"_Transition to Popular Collection View_"}},
        {"new by type 0",
         [] {
             // Goes from type to selector to builder, and the hook must be met on this route too.
             // Type 0 has a name in the table, so the optional can be read directly.
             TNVControllersCreator::performCreationSelector(
                 *TNVControllersCreator::selectorForControllerForType(0));
         },
         {"_Transition to New Collection View_"}},
        {"theme maker by type 5",
         [] { TNVControllersCreator::viewControllerForType(5); },
         {"_Transition to Sound Theme Maker View_"}},
        {"themes with no theme",
         [] { TNVControllersCreator::soundThemeMakerViewControllers(); },
         {"_Transition to Theme Sounds Collection_", "_Transition to Sound Theme Maker View_"}},
        {"unhooked list by title", [] { TNVControllersCreator::listControllerWithFolderTitle("New"); }, {}},
    };
    for (const auto& c : cases) {
        kit::services::Journal::shared().reset();
        c.build();
        EXPECT_EQ(loggedEvents(), c.events) << c.name;
    }
}

TEST_F(FactoryHooks, TheEventIsLoggedBeforeTheScreenExists) {
    install();
    size_t eventsWhenMade = SIZE_MAX;
    testing::standInMadeHook() = [&] { eventsWhenMade = loggedEvents().size(); };
    TNVControllersCreator::savedCollectionController();
    EXPECT_EQ(eventsWhenMade, 1u);
}

TEST_F(FactoryHooks, BuildersLogNothingBeforeInstallation) {
    // Same builders as above but without install, which shows that the events come from the hooks
    // and not from the builders.
    TNVControllersCreator::savedCollectionController();
    TNVControllersCreator::ringtonesCollectionController();
    EXPECT_TRUE(loggedEvents().empty());
}

}  // namespace
}  // namespace tunavo
