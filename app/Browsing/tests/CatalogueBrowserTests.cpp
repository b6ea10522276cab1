// The catalogue browser over the two tree models of a real store: the header colours and the delegate
// on a switch, insertions into the tree not on show, opening by title and opening a row.
#include <gtest/gtest.h>

#include "app/Browsing/RingtoneCollectionViewController.h"
#include "app/Browsing/SoundsListViewController.h"
#include "app/Browsing/tests/BrowsingUITestSupport.h"
#include "app/Catalogue/Lists/tests/ListsTestSupport.h"
#include "app/Shell/TNVControllersCreator.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/Window.h"
#include "tests/support/ScopedRuntime.h"

using namespace tunavo;
using namespace tunavo::testing;
using browsingtest::UIFixture;
using kit::ui::Color;
using kit::ui::ControlStateNormal;

namespace {

// Shows a browser in a navigation controller and a window over a small store. Kind "t" puts a
// collection in the type tree and "c" in the category tree, so the first holds Animals and the
// second Hits and Bells, in the order they were added.
class CatalogueBrowser : public ListsTest {
protected:
    void SetUp() override {
        restart();
        store->addCollection(makeCollection("Animals", "t"));
        store->addCollection(makeCollection("Hits", "c"));
        auto translated = makeCollection("Bells", "c");
        // The row shows the translation while opening by title goes by "Bells"; this one
        // collection lets the tests tell the two apart.
        translated->setTitleTranslate("Cloches");
        store->addCollection(translated);
        turnMainLoop();
        // The browser opens collections through the screen factory; this one records them.
        listScreens.emplace(
            TNVControllersCreator::staticClass(),
            [this](const kit::runtime::Class&, const std::shared_ptr<Collection>& collection) {
                // Keeps the collection the browser passed, so a test can check which one was
                // opened without reading the screen.
                opened.push_back(collection);
                auto screen = SoundsListViewController::create();
                auto model = dispatcher->dispatchCollectionFolderWithTitle(collection->title());
                screen->setCollectionFolder(model);
                return ScreenPtr(screen);
            });
        browser = RingtoneCollectionViewController::create();
        browser->setTypeFolder(dispatcher->dispatchTreeFolderWithTitle("Type"));
        browser->setCategoryFolder(dispatcher->dispatchTreeFolderWithTitle("Category"));
        browser->setDispatcher(dispatcher);
        // Both folders must be set before this call, which takes the type folder back from the
        // browser to show it first.
        browser->resetCurrentFolderWith(browser->typeFolder());
        navigation = kit::ui::NavigationController::create(browser);
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        // The rows are read from the table's cells, so the window is laid out before a test looks
        // at them.
        window->layoutAll();
    }
    // Puts the factory's own list screens back while the fixture the recorder points to still
    // exists. Resetting an empty optional does nothing, so a test may have done it earlier.
    void TearDown() override { listScreens.reset(); }

    // Reads the texts from the cells, not from the folder, so the window has to be laid out after
    // a change. A row without a cell is left out, which shows up as a shorter list.
    std::vector<std::string> rows() {
        std::vector<std::string> texts;
        auto& table = *browser->tView();
        for (int64_t row = 0; row < table.numberOfRowsInSection(0); ++row)
            if (auto* cell = table.cellForRowAtIndexPath({0, row}))
                texts.push_back(cell->textLabel()->text());
        return texts;
    }
    // The cast brings the browser to the delegate's type so that both sides compare as the same
    // base pointer. An unset or expired delegate locks to null and gives false.
    bool isDelegate(const std::shared_ptr<TreeFolder>& folder) {
        return folder->delegate().lock() == std::static_pointer_cast<TreeFolderDelegate>(browser);
    }

    // Declared first, so the application and device are reset before the window is made, and again
    // only after the screens and the window are gone.
    UIFixture ui;
    std::shared_ptr<kit::ui::Window> window = kit::ui::Window::create(kit::ui::Rect{0, 0, 320, 480});
    std::shared_ptr<RingtoneCollectionViewController> browser;
    std::shared_ptr<kit::ui::NavigationController> navigation;
    std::vector<std::shared_ptr<Collection>> opened;
    // Optional because it is installed in the set-up and can be dropped in the middle of a test.
    std::optional<tunavo::testing::ScopedReplacement<SoundsListControllerWithCollection>> listScreens;
};

// The first step presses nothing and checks the opening state; the repeated category press checks
// that choosing the list already on show changes nothing.
TEST_F(CatalogueBrowser, HeaderButtonsSwitchListsColoursAndTheDelegate) {
    struct Step {
        const char* press;
        Color type, category;
        std::vector<std::string> rows;
    } steps[] = {
        {nullptr, Color::whiteColor(), Color::grayColor(), {"Animals"}},
        {"displayCategoryList", Color::grayColor(), Color::whiteColor(), {"Hits", "Cloches"}},
        {"displayCategoryList", Color::grayColor(), Color::whiteColor(), {"Hits", "Cloches"}},
        {"displayTypeList", Color::whiteColor(), Color::grayColor(), {"Animals"}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.press ? step.press : "opening");
        if (step.press) {
            auto* button = std::string(step.press) == "displayTypeList" ? browser->typeButton().get()
                                                                        : browser->categoryButton().get();
            // Sends the touch through the button instead of calling the browser, so the link from
            // button to action is tested too.
            button->sendActionsForControlEvents(kit::ui::ControlEventTouchUpInside);
            window->layoutAll();
        }
        EXPECT_EQ(browser->typeButton()->titleColorForState(ControlStateNormal), step.type);
        EXPECT_EQ(browser->categoryButton()->titleColorForState(ControlStateNormal), step.category);
        EXPECT_EQ(rows(), step.rows);
        // Exactly one tree has the browser as its delegate, the one on show; the other must have
        // let go of it.
        const bool onCategory = browser->currentFolder() == browser->categoryFolder();
        EXPECT_EQ(isDelegate(browser->categoryFolder()), onCategory);
        EXPECT_EQ(isDelegate(browser->typeFolder()), !onCategory);
    }
    EXPECT_EQ(browser->typeButton()->titleForState(ControlStateNormal), "Type");
}

TEST_F(CatalogueBrowser, OnlyTheTreeOnShowAddsRows) {
    // Birds belongs to the category tree while the type tree is on show, so the visible rows must
    // stay as they are.
    store->addCollection(makeCollection("Birds", "c"));
    turnMainLoop();
    window->layoutAll();
    EXPECT_EQ(rows(), (std::vector<std::string>{"Animals"}));
    store->addCollection(makeCollection("Cars", "t"));
    turnMainLoop();
    window->layoutAll();
    EXPECT_EQ(rows(), (std::vector<std::string>{"Animals", "Cars"}));
    // Switching reads the whole category tree, so Birds appears as its third row although the
    // browser was not showing that tree when it was added.
    browser->displayCategoryList();
    window->layoutAll();
    EXPECT_EQ(rows(), (std::vector<std::string>{"Hits", "Cloches", "Birds"}));
}

TEST_F(CatalogueBrowser, OpeningByTitleLooksInTheCategoryTreeOnly) {
    browser->resetCurrentFolderWith(browser->categoryFolder());
    // Animals is only in the type tree, Cloches is a translation and not a title, and Nothing is
    // in neither tree.
    for (const char* missing : {"Animals", "Cloches", "Nothing"}) browser->openCollectionWithTitle(missing);
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(navigation->topViewController(), browser.get());
    browser->openCollectionWithTitle("Bells");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0]->title(), "Bells");
}

TEST_F(CatalogueBrowser, ARowTapPushesTheListScreenOfThatRowsCollection) {
    browser->displayCategoryList();
    window->layoutAll();
    // Row 1 of the category list reads "Cloches", so the collection to be opened is the one titled
    // "Bells".
    ASSERT_TRUE(browser->tView()->tapRow({0, 1}));
    kit::RunLoop::main().runFor(1);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0]->title(), "Bells");
    auto* pushed = dynamic_cast<SoundsListViewController*>(navigation->topViewController());
    ASSERT_TRUE(pushed);
    // Compares the objects and not their titles: the pushed screen must show the very collection
    // the browser handed over.
    EXPECT_EQ(pushed->collectionFolder()->collection(), opened[0]);
    EXPECT_FALSE(browser->tView()->indexPathForSelectedRow());
    // A row outside the list opens nothing.
    browser->didSelectRowAtIndexPath(*browser->tView(), {0, 7});
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(CatalogueBrowser, TheScreenFactoryBuildsTheBrowserAndTheListScreensItOpens) {
    // From here on nothing is recorded in the opened list, so the outcome is read from the
    // navigation stack.
    listScreens.reset();  // the factory's own list screens
    TNVControllersCreator::resetForTesting();
    // The new factory needs this test's dispatcher before it builds the browser, which takes its
    // two folders and its dispatcher from there.
    TNVControllersCreator::currentCreator()->setDispatcher(dispatcher);
    auto built = std::dynamic_pointer_cast<RingtoneCollectionViewController>(
        TNVControllersCreator::ringtonesCollectionController());
    ASSERT_TRUE(built);
    EXPECT_EQ(built->currentFolder(), built->typeFolder());
    EXPECT_EQ(built->typeFolder()->title(), "Type");
    EXPECT_EQ(built->categoryFolder()->title(), "Category");
    EXPECT_EQ(built->dispatcher(), dispatcher);

    navigation->setViewControllers({built}, false);
    window->layoutAll();
    built->displayCategoryList();
    window->layoutAll();
    // Row 0 of the category list is Hits.
    ASSERT_TRUE(built->tView()->tapRow({0, 0}));
    kit::RunLoop::main().runFor(1);
    auto pushed = std::dynamic_pointer_cast<SoundsListViewController>(navigation->viewControllers().back());
    ASSERT_TRUE(pushed);
    EXPECT_EQ(pushed->collectionFolder()->title(), "Hits");
    // The factory must also make the list screen the delegate of its folder, a link the recorder
    // in the set-up does not make itself.
    EXPECT_EQ(pushed->collectionFolder()->delegate().lock(),
              std::static_pointer_cast<CollectionFolderDelegate>(pushed));
    // Drops the factory that holds this test's dispatcher, so that a later test does not start
    // with it.
    TNVControllersCreator::resetForTesting();
}

}  // namespace
