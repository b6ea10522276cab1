// The sound-list screen over a real store and list models: section headers, offline marks, the current
// row through reuse, insertions and reloads, update reports, the idle header, the hint button and the
// release of its model.
#include <gtest/gtest.h>

#include "app/Browsing/SoundsListViewController.h"
#include "app/Browsing/tests/BrowsingUITestSupport.h"
#include "app/Catalogue/Lists/tests/ListsTestSupport.h"
#include "kit/ui/Window.h"

using namespace tunavo;
using namespace tunavo::testing;
using browsingtest::TablePath;
using browsingtest::UIFixture;
using kit::ui::TableView;

// Counts the network-change notices that reach the screen.
class CountingListScreen : public SoundsListViewController {
    KIT_OBJECT(CountingListScreen, SoundsListViewController)
public:
    // The count goes up before the base class handles the notice, and the call is still passed on,
    // so a test can check both how often the screen was told and what it then drew.
    void reachabilityChanged() override {
        ++changes;
        SoundsListViewController::reachabilityChanged();
    }
    int changes = 0;
};
KIT_DEFINE_CLASS(CountingListScreen, "CountingListScreen")

namespace {

// Fixture for the tests below. A test stores sounds with prepare, asks the dispatcher for a model
// and hands it to show, then reads the table through cell and selectedID.
class SoundsListScreen : public ListsTest {
protected:
    // The network status is set through a static call and so outlives a test. It is put back to
    // WiFi here, even after a failed assertion, so that a test that ends offline or on WWAN does
    // not change what the next one sees.
    ~SoundsListScreen() override {
        kit::Reachability::setInternetStatus(kit::NetworkStatus::ReachableViaWiFi);
    }

    // Title and info are derived from the id, so a test can expect "Sound 2" for id 2 without
    // keeping the object.
    std::shared_ptr<Sound> sound(int32_t id, const std::string& type = "Funny", int32_t duration = 30) {
        auto made = typedSound(id, type);
        made->setTitle("Sound " + std::to_string(id));
        made->setInfo("info " + std::to_string(id));
        made->setDuration(duration);
        return made;
    }
    // The catalogue collection "Hits" listing ids, with these sounds stored.
    void prepare(SoundIDList ids, const std::vector<std::shared_ptr<Sound>>& stored) {
        // Restarting first lets one test call prepare several times, each with its own "Hits". The
        // ids may name sounds that are not stored; tests use this to let a listed sound arrive
        // later through addSound.
        restart();
        for (const auto& s : stored) store->addSound(s);
        addCategory("Hits", std::move(ids));
    }
    // The screen on the model, shown in the window and laid out.
    template <class Screen = SoundsListViewController>
    std::shared_ptr<Screen> show(const std::shared_ptr<CollectionFolder>& model,
                                 std::optional<TablePath> selected = std::nullopt) {
        // The model, its delegate and any selection are set before the screen becomes the window's
        // root, so the first layout already draws the current row and the header for it.
        auto screen = Screen::create();
        screen->setCollectionFolder(model);
        model->setDelegate(std::static_pointer_cast<CollectionFolderDelegate>(screen));
        // Position and sound id are set together, with the id read from the model at that
        // position. The path must therefore name an existing row, as the item is used without a
        // null check.
        if (selected) {
            screen->setSelectedIndexPath(selected);
            screen->setSelectedSoundID(model->itemForSection(selected->section, selected->row)->ID());
        }
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
        window->layoutAll();
        return screen;
    }
    // Gives null when the table has no cell for the row, as when it is scrolled out of view, so
    // callers that use the result directly must ask for a row on screen.
    TNVSoundCell* cell(SoundsListViewController& screen, TablePath path) {
        return dynamic_cast<TNVSoundCell*>(screen.tView()->cellForRowAtIndexPath(path));
    }
    // The id is looked up in the model at the screen's current path, not taken from the id the
    // screen was given. A path left pointing at the wrong row after an insertion therefore shows
    // up as a different id.
    std::optional<int32_t> selectedID(SoundsListViewController& screen) {
        auto& path = screen.selectedIndexPath();
        if (!path) return std::nullopt;
        auto found = screen.collectionFolder()->itemForSection(path->section, path->row);
        return found ? found->ID() : std::nullopt;
    }

    // Declared before the window, so it is built before it and destroyed after it.
    UIFixture ui;
    std::shared_ptr<kit::ui::Window> window = kit::ui::Window::create(kit::ui::Rect{0, 0, 320, 480});
};

TEST_F(SoundsListScreen, SectionHeadersFollowTheModelsTitles) {
    // Both "Hits" and "New" are empty here; the empty "New" still has one section, whose header
    // carries the message.
    prepare({}, {});
    addCategory("New", {});
    auto empty = show(dispatcher->dispatchSingleCollectionFolderWithTitle("New"));
    auto& table = *empty->tView();
    ASSERT_EQ(table.numberOfSections(), 1);
    EXPECT_EQ(empty->heightForHeaderInSection(table, 0), SoundsListViewController::SectionHeaderHeight);
    auto header =
        std::dynamic_pointer_cast<TNVSoundSectionHeaderView>(empty->viewForHeaderInSection(table, 0));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->headerLabel()->text(), "No sounds saved yet");
    EXPECT_FALSE(empty->sectionHeader()) << "the outlet is cleared once the header is taken";

    prepare({1, 2}, {sound(1), sound(2)});
    auto single = show(dispatcher->dispatchSingleCollectionFolderWithTitle("Hits"));
    EXPECT_EQ(single->heightForHeaderInSection(*single->tView(), 0), 0);

    // Sounds 1 and 3 share a type, so three sounds give two sections. "Funny" comes first because
    // the type of sound 1 does, not by alphabet.
    prepare({1, 2, 3}, {sound(1, "Funny"), sound(2, "Animals"), sound(3, "Funny")});
    auto multi = show(dispatcher->dispatchCollectionFolderWithTitle("Hits"));
    std::vector<std::string> titles;
    for (int64_t section = 0; section < multi->tView()->numberOfSections(); ++section) {
        EXPECT_EQ(multi->heightForHeaderInSection(*multi->tView(), section),
                  SoundsListViewController::SectionHeaderHeight);
        auto view = std::dynamic_pointer_cast<TNVSoundSectionHeaderView>(
            multi->viewForHeaderInSection(*multi->tView(), section));
        titles.push_back(view->headerLabel()->text());
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"Funny", "Animals"}));
}

TEST_F(SoundsListScreen, OfflineMarksFollowTheNetworkWithOneReloadAfterSeveralAppearances) {
    prepare({1, 2, 3}, {sound(1), sound(2), sound(3)});
    auto model = dispatcher->dispatchSingleCollectionFolderWithTitle("Hits");
    // Sound 2, at row 1, is the only one given to loadSound, and row 1 is the only one whose mark
    // is expected while offline.
    model->loadSound(store->soundsForIDS(SoundIDList{2}).front());
    auto screen = show<CountingListScreen>(model);
    // These come on top of the appearance in show. If each one registered the screen again, a
    // single network change would be counted several times instead of once.
    for (int i = 0; i < 3; ++i) screen->viewWillAppear(false);
    auto marks = [&] {
        std::vector<bool> shown;
        for (int64_t row = 0; row < 3; ++row)
            shown.push_back(!cell(*screen, {0, row})->cacheStatusView()->isHidden());
        return shown;
    };
    EXPECT_EQ(marks(), (std::vector<bool>{false, false, false}));

    kit::Reachability::setInternetStatus(kit::NetworkStatus::NotReachable);
    turnMainLoop();
    window->layoutAll();
    EXPECT_EQ(screen->changes, 1);
    EXPECT_EQ(marks(), (std::vector<bool>{false, true, false}));

    // WWAN counts as a connection, so the mark at row 1 goes again. The counter is not reset,
    // hence 2.
    kit::Reachability::setInternetStatus(kit::NetworkStatus::ReachableViaWWAN);
    turnMainLoop();
    window->layoutAll();
    EXPECT_EQ(screen->changes, 2);
    EXPECT_EQ(marks(), (std::vector<bool>{false, false, false}));
}

TEST_F(SoundsListScreen, TheCurrentRowComesBackSelectedWhenItsCellIsReused) {
    SoundIDList ids;
    std::vector<std::shared_ptr<Sound>> sounds;
    for (int32_t id = 1; id <= 30; ++id) {
        ids.push_back(id);
        sounds.push_back(sound(id));
    }
    prepare(ids, sounds);
    auto screen = show(dispatcher->dispatchSingleCollectionFolderWithTitle("Hits"), TablePath{0, 1});
    auto& table = *screen->tView();
    // An offset of 1500 points is more than three times the window's height of 480, so row 1 loses
    // its cell. On the way back the selection has to come from the screen's current path, and row
    // 0 must not inherit it from a reused cell.
    table.setContentOffset({0, 60 * 25});
    window->layoutAll();
    EXPECT_EQ(table.cellForRowAtIndexPath({0, 1}), nullptr);
    table.setContentOffset({0, 0});
    window->layoutAll();
    ASSERT_TRUE(cell(*screen, {0, 1}));
    EXPECT_TRUE(cell(*screen, {0, 1})->isSelected());
    EXPECT_FALSE(cell(*screen, {0, 0})->isSelected());
}

TEST_F(SoundsListScreen, UpdateReportsRedrawOnlyForShownRows) {
    SoundIDList ids;
    std::vector<std::shared_ptr<Sound>> sounds;
    for (int32_t id = 1; id <= 20; ++id) {
        ids.push_back(id);
        sounds.push_back(sound(id));
    }
    prepare(ids, sounds);
    auto screen = show(dispatcher->dispatchSingleCollectionFolderWithTitle("Hits"));
    struct Case {
        const char* name;
        int64_t section, row;
        bool redrawn;
    } cases[] = {
        {"a shown row", 0, 2, true},
        {"a row scrolled out of view", 0, 15, false},
        {"a sound the model does not list", kit::NotFound, kit::NotFound, false},
        {"a section the table does not have", 4, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The stale text goes into row 0 while the report names another row, so its disappearance
        // shows that a report for one shown row redraws the others too. The cell is fetched again
        // for the check because a redraw may put a different one in its place.
        auto* first = cell(*screen, {0, 0});
        first->artistLabel()->setText("stale");
        screen->updateItemInSection(c.section, c.row);
        window->layoutAll();
        EXPECT_EQ(cell(*screen, {0, 0})->artistLabel()->text(), c.redrawn ? "Sound 1" : "stale");
    }
}

TEST_F(SoundsListScreen, TheCurrentPositionStaysOnItsSoundWhenSoundsArriveOrTheListIsRebuilt) {
    // "Hits" lists 1 to 5; 2 and 4 arrive later, before and after the current sound 3.
    prepare({1, 2, 3, 4, 5}, {sound(1), sound(3), sound(5)});
    auto model = dispatcher->dispatchSingleCollectionFolderWithTitle("Hits");
    auto screen = show(model, TablePath{0, 1});
    ASSERT_EQ(selectedID(*screen), 3);
    // The shown list goes from 1, 3, 5 to 1, 2, 3, 5, so sound 3 moves from row 1 to row 2. Sound
    // 4 then lands after it and must leave the position alone.
    store->addSound(sound(2));
    turnMainLoop();
    EXPECT_EQ(screen->selectedIndexPath(), (TablePath{0, 2}));
    EXPECT_EQ(selectedID(*screen), 3);
    store->addSound(sound(4));
    turnMainLoop();
    EXPECT_EQ(screen->selectedIndexPath(), (TablePath{0, 2}));

    // A rebuilt list: the sound is found again where it now stands, or the position goes with it.
    model->hardSoundDelete(store->soundsForIDS(SoundIDList{1}).front());
    turnMainLoop();
    // The model is rebuilt before the screen reloads, so the lookup runs on the new list. Without
    // sound 1 it is 2, 3, 4, 5, which puts sound 3 at row 1.
    model->setupFolder();
    screen->reloadData();
    EXPECT_EQ(selectedID(*screen), 3);
    EXPECT_EQ(screen->selectedIndexPath(), (TablePath{0, 1}));
    model->hardSoundDelete(store->soundsForIDS(SoundIDList{3}).front());
    turnMainLoop();
    model->setupFolder();
    screen->reloadData();
    EXPECT_EQ(screen->selectedIndexPath(), std::nullopt);
}

TEST_F(SoundsListScreen, ANewSectionBeforeTheCurrentOneShiftsIt) {
    prepare({1, 2, 3}, {sound(1, "Funny"), sound(3, "Funny")});
    auto screen = show(dispatcher->dispatchCollectionFolderWithTitle("Hits"), TablePath{0, 1});
    ASSERT_EQ(selectedID(*screen), 3);
    store->addSound(sound(2, "Animals"));
    turnMainLoop();
    // Checked by id rather than by section number: the position must still lead to sound 3 once
    // "Animals" has a section of its own.
    EXPECT_EQ(selectedID(*screen), 3);
}

TEST_F(SoundsListScreen, HeaderAndControlsWithAndWithoutACurrentSound) {
    prepare({1, 2, 3}, {sound(1), sound(2, "Funny", 75), sound(3)});
    auto idle = show(dispatcher->dispatchSingleCollectionFolderWithTitle("Hits"));
    auto bar = idle->playerControls();
    ASSERT_TRUE(bar);
    EXPECT_FALSE(bar->nextButton()->isEnabled());
    EXPECT_FALSE(bar->prevButton()->isEnabled());
    EXPECT_FALSE(idle->saveButton()->isEnabled());
    EXPECT_FALSE(idle->collectionLabel()->isHidden());
    EXPECT_EQ(idle->collectionLabel()->text(), "Hits");
    // Mode 0 shows the repeat button.
    EXPECT_FALSE(bar->repeatButton()->isHidden());
    EXPECT_TRUE(bar->repeatOneButton()->isHidden());

    auto current = show(dispatcher->dispatchSingleCollectionFolderWithTitle("Hits"), TablePath{0, 1});
    EXPECT_TRUE(current->collectionLabel()->isHidden());
    EXPECT_EQ(current->soundLabel()->text(), "Sound 2");
    // The second half is the duration of 75 given to sound 2, written whole with no carry into
    // minutes.
    EXPECT_EQ(current->durationLabel()->text(), "00:00 / 00:75");
    EXPECT_TRUE(current->saveButton()->isEnabled());
    EXPECT_TRUE(current->playerControls()->nextButton()->isEnabled());
    EXPECT_TRUE(current->playerControls()->prevButton()->isEnabled());
}

TEST_F(SoundsListScreen, TheHintButtonCoversTheControlBar) {
    prepare({}, {});
    auto screen = show(dispatcher->dispatchSingleCollectionFolderWithTitle("Hits"));
    auto hint = screen->hintButtonWithTitle("Add some", "back");
    // The hint is added after show has laid the window out, so another layout pass is needed
    // before its frame is read.
    window->layoutAll();
    const auto bar = screen->playerControls()->frame();
    const auto whole = screen->view()->bounds();
    EXPECT_EQ(hint->frame(), (kit::ui::Rect{0, whole.height() - bar.height(), whole.width(), bar.height()}));
    // The line above ties the hint to the bottom strip of the view; this one shows that the bar
    // itself lies there, so the hint covers it exactly.
    EXPECT_EQ(hint->frame(), bar);
    EXPECT_EQ(hint->titleForState(kit::ui::ControlStateNormal), "Add some");
    EXPECT_EQ(hint->titleColorForState(kit::ui::ControlStateHighlighted), kit::ui::Color::whiteColor());
}

TEST_F(SoundsListScreen, ReleasingTheScreenLetsItsModelGo) {
    prepare({1}, {sound(1)});
    auto model = dispatcher->dispatchSingleCollectionFolderWithTitle("Hits");
    std::weak_ptr<CollectionFolder> weakModel = model;
    auto screen = show(model);
    // The test drops its own references, the window's and then the screen's, and turns the main
    // loop so that pending work can finish. The model expires only if nothing still alive, such as
    // the dispatcher, owns it and the screen and model do not own each other.
    model.reset();
    window->setRootViewController(nullptr);
    screen.reset();
    turnMainLoop();
    EXPECT_TRUE(weakModel.expired());
}

}  // namespace
