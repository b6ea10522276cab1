// The listening scenario end to end: the application launched as the device launches it, against the local
// content server over the generated sample catalogue on loopback, with the statistics hooks in place after
// the delayed start. The store fills from the served feed; the browser, opened through the screen factory,
// opens a collection; a row downloads its signed sound and plays it on the manual clock, goes on to the next
// row, repeats it, stars it and saves it; the analytics journal and the rate prompt see every step.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/Application/tests/AppDelegateFixture.h"
#include "app/Browsing/FavoritesViewController.h"
#include "app/Browsing/RingtoneCollectionViewController.h"
#include "app/Browsing/SoundsListViewController.h"
#include "app/Browsing/TNVRepeatModeRelay.h"
#include "app/Browsing/TNVSoundCell.h"
#include "app/Catalogue/Lists/CollectionFolder.h"
#include "app/Shell/TNVAlertDialogMaker.h"
#include "app/Statistics/tests/AnalyticsJournal.h"
#include "kit/services/analytics/KX3Brevanto.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/TableView.h"
#include "kit/ui/Window.h"
#include "tests/support/TestFiles.h"
#include "tools/content-server/ContentServer.h"

using namespace tunavo;

namespace {

// The system's own texts the scenario looks for.
constexpr const char* CollectionTitle = "Effects";  // the feed gives it no translated title
constexpr const char* FavoritesTitle = "Favorites";
constexpr const char* SavedTitle = "Saved";
constexpr const char* CounterRoute = "/counter";
constexpr const char* SoundIdParameter = "sound_id";
constexpr const char* DoneButtonTitle = "Done";
// The rate-prompt type the content server names at launch: a row tap's event.
constexpr const char* RowTapRateType = "3";
constexpr uint32_t RowTapEvent = 3;
constexpr uint32_t LastingStopEvent = 2;
// The stop check runs this long after a stop.
constexpr double StopCheckDelay = 2.0;

// A request as the content server saw it, before routing.
struct SeenRequest {
    std::string path;
    std::multimap<std::string, std::string> params;
};

class ListeningScenario : public ::testing::Test {
public:
    kit::testing::TemporaryFolder home{"tunavo-scenario-home"};
    kit::ManualClockScope clock{kit::testing::realNow()};
    std::unique_ptr<content::ContentServer> server;
    std::shared_ptr<TNVAppDelegate> delegate;

    void SetUp() override {
        kit::Sandbox::setHome(home.path());
        apptest::AppDelegateFixture::resetSharedState();
        auto started = content::ContentServer::start(
            {.catalogueFolder = catalogue().string(), .rateType = RowTapRateType});
        ASSERT_TRUE(started) << started.error().toString();
        server = std::move(*started);
        // Counted before routing: a logger runs only after the answer is sent, when the client may already
        // have moved on.
        server->server().set_pre_routing_handler([this](const httplib::Request& request, httplib::Response&) {
            std::lock_guard lock(m_mutex);
            m_requests.push_back({request.path, {request.params.begin(), request.params.end()}});
            return httplib::Server::HandlerResponse::Unhandled;
        });
        kit::Bundle::main()->setInfoValue(TNVAppDelegateKeys::ContentServerInfoKey,
                                          kit::Value(server->address()));
        prepareApplication();
    }

    void TearDown() override {
        if (delegate && delegate->listsParser) {
            delegate->listsParser->abortParsing();
            kit::RunLoop::main().runUntil([this] { return !delegate->listsParser->isParsing(); }, 5);
        }
        if (delegate && delegate->window) delegate->window->setRootViewController(nullptr);
        kit::RunLoop::main().runUntil([] { return false; }, 0.05);
        delegate.reset();
        apptest::AppDelegateFixture::resetSharedState();
        kit::Bundle::main()->setInfoValue(TNVAppDelegateKeys::ContentServerInfoKey, kit::Value());
        server.reset();
    }

    static std::filesystem::path catalogue() { return TUNAVO_SAMPLE_CATALOGUE_DIR; }
    kit::ui::Application& app() { return kit::ui::Application::sharedApplication(); }
    std::shared_ptr<ListsBase> store() { return delegate->folderDispatcher->base(); }
    kit::ui::Window& window() { return *delegate->window; }
    std::shared_ptr<kit::ui::NavigationController> navigation() {
        return std::dynamic_pointer_cast<kit::ui::NavigationController>(window().rootViewController());
    }
    template <class Screen>
    std::shared_ptr<Screen> top() {
        auto nav = navigation();
        return nav && !nav->viewControllers().empty()
                   ? std::dynamic_pointer_cast<Screen>(nav->viewControllers().back())
                   : nullptr;
    }

    std::vector<SeenRequest> requests() {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }
    std::vector<SeenRequest> requestsFor(const std::string& path) {
        auto seen = requests();
        std::erase_if(seen, [&](const SeenRequest& r) { return r.path != path; });
        return seen;
    }

    // Real time: transfers end and their outcome reaches the main thread.
    static bool pumpUntil(const std::function<bool()>& condition) {
        return kit::RunLoop::main().runUntil(condition, 10);
    }
    static void settle() {
        kit::RunLoop::main().runUntil([] { return false; }, 0.1);
    }
    // Manual time: timers, delayed performs and playback move on.
    static void advance(double seconds) {
        kit::RunLoop::main().runFor(seconds);
        settle();
    }
    // Both: what comes after a delay of manual time and work on other threads (the saved-item dialog, after
    // its delay and once the catalogue's archive is written, which may itself wait for a delay) is waited
    // for by moving the manual clock on in small steps with real time between them, until it holds or 10
    // real seconds pass.
    static bool stepUntil(const std::function<bool()>& condition) {
        constexpr double ManualStep = 0.1;
        constexpr double RealSlice = 0.02;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            kit::RunLoop::main().runFor(ManualStep);
            kit::RunLoop::main().runUntil(condition, RealSlice);
        }
        return true;
    }

    static bool playing(SoundsListViewController& screen) {
        return screen.audioPlayer() && screen.audioPlayer()->isPlaying();
    }
    static std::shared_ptr<Sound> currentSound(SoundsListViewController& screen) {
        const auto& path = screen.selectedIndexPath();
        return path ? screen.collectionFolder()->itemForSection(path->section, path->row) : nullptr;
    }
    bool listed(const std::string& collectionTitle, int32_t id) {
        auto collection = store()->collectionForTitle(collectionTitle);
        auto ids = collection ? collection->soundsID() : nullptr;
        return ids && std::find(ids->begin(), ids->end(), id) != ids->end();
    }
    static size_t rateRequests() { return tunavo::testing::rateSpotRequests(); }
    static std::vector<std::string> analytics() { return tunavo::testing::analyticsEvents(); }

private:
    std::mutex m_mutex;
    std::vector<SeenRequest> m_requests;
};

// Where each expected line stands in the journal, searching on from the previous one; -1 when missing.
std::vector<long> positionsInOrder(const std::vector<std::string>& journal,
                                   const std::vector<std::string>& expected) {
    std::vector<long> positions;
    size_t from = 0;
    for (const auto& line : expected) {
        auto found = std::find(journal.begin() + long(std::min(from, journal.size())), journal.end(), line);
        if (found == journal.end()) {
            positions.push_back(-1);
            continue;
        }
        positions.push_back(long(found - journal.begin()));
        from = size_t(found - journal.begin()) + 1;
    }
    return positions;
}

// The scenario's steps, in the order the test takes them; each leaves the screens where the next starts.
class ListeningScenarioSteps : public ListeningScenario {
public:
    // Launch as the device does; the store fills from the served feed, the delayed start installs the
    // statistics hooks ten seconds later, and the rate-prompt type comes from the content server.
    void launch() {
        delegate = TNVAppDelegate::create();
        delegate->setRandomMinutesSource([] { return 0; });
        ASSERT_TRUE(app().launch(delegate, {}));
        ASSERT_TRUE(pumpUntil([this] { return !delegate->listsParser->isParsing(); }));
        settle();
        ASSERT_TRUE(store()->collectionForTitle(CollectionTitle)) << "the served feed reached the store";
        advance(10);
        ASSERT_TRUE(pumpUntil([] {
            auto checker = TNVRateReviewEventChecker::sharedInstance();
            return !checker->isLoading() && checker->currentType() == RowTapEvent;
        }));
        kit::services::Journal::shared().reset();
        ratesBefore = rateRequests();
    }

    // The browser from the screen factory; a collection tapped opens its list screen.
    void openCollection() {
        auto browser = TNVControllersCreator::ringtonesCollectionController();
        ASSERT_TRUE(browser);
        navigation()->pushViewController(browser, false);
        settle();
        window().layoutAll();
        ASSERT_TRUE(window().tapTitle(CollectionTitle));
        settle();
        window().layoutAll();
        list = top<SoundsListViewController>();
        ASSERT_TRUE(list) << "the collection's list screen is on top";
        first = list->collectionFolder()->itemForSection(0, 0);
        second = list->collectionFolder()->itemForSection(0, 1);
        ASSERT_TRUE(first && second && first->ID() && second->ID() && first->url() && first->title() &&
                    second->title());
    }

    // The first row tapped: its signed download is accepted at once and lands byte for byte in Library.
    void playFirstRow() {
        ASSERT_TRUE(list->tView()->tapRow({0, 0}));
        ASSERT_TRUE(pumpUntil([this] { return playing(*list); })) << "the first row's sound plays";
        EXPECT_EQ(currentSound(*list), first);
        EXPECT_EQ(rateRequests(), ratesBefore + 1) << "a row tap is rate-prompt event 3";

        const auto url = kit::Url::parse(*first->url());
        ASSERT_TRUE(url && url->path());
        const std::string served = *url->path();
        const auto downloads = requestsFor(served);
        ASSERT_EQ(downloads.size(), 1u) << served << ": accepted at the first request";
        for (const char* signedPart : {"Expires", "Signature", "Key-Pair-Id"})
            EXPECT_EQ(downloads.front().params.count(signedPart), 1u) << signedPart;
        ASSERT_TRUE(first->soundLibraryPath());
        EXPECT_EQ(kit::testing::readText(*first->soundLibraryPath()),
                  kit::testing::readText(catalogue() / std::filesystem::path(served).relative_path()));
    }

    // Played to its end in mode 0: the next row, fetched ahead, plays at once.
    void goOnToTheNextRow() {
        ASSERT_TRUE(pumpUntil([this] { return list->collectionFolder()->isSoundLoaded(second); }));
        for (int step = 0; step < MaxSteps && currentSound(*list) == first; ++step) advance(Step);
        EXPECT_EQ(currentSound(*list), second);
        EXPECT_TRUE(playing(*list));
        EXPECT_EQ(rateRequests(), ratesBefore + 2) << "going on to the next row is a row tap too";
    }

    // Repeat-one: the end of the sound starts the same sound again.
    void repeatTheSound() {
        list->repeatButtonPressed();
        ASSERT_EQ(list->repeatRelay()->repeatMode(), TNVRepeatModeRelay::RepeatOne);
        const auto playsBefore = list->repeatRelay()->repeatCounter();
        for (int step = 0; step < MaxSteps && list->repeatRelay()->repeatCounter() == playsBefore; ++step)
            advance(Step);
        EXPECT_GT(list->repeatRelay()->repeatCounter(), playsBefore);
        EXPECT_EQ(currentSound(*list), second);
        EXPECT_TRUE(playing(*list));
    }

    // The star of the playing row puts the sound into "Favorites".
    void starTheSound() {
        ASSERT_TRUE(list->selectedIndexPath());
        auto cell =
            dynamic_cast<TNVSoundCell*>(list->tView()->cellForRowAtIndexPath(*list->selectedIndexPath()));
        ASSERT_TRUE(cell && cell->favoriteButton());
        ASSERT_TRUE(window().tapView(*cell->favoriteButton()));
        settle();
        EXPECT_TRUE(listed(FavoritesTitle, *second->ID()));
    }

    // Save: into "Saved", counted on the server with the sound's ID, the file copied into Documents.
    void saveTheSound() {
        ASSERT_TRUE(window().tapView(*list->saveButton()));
        ASSERT_TRUE(stepUntil([] {
            return TNVAlertDialogMaker::sharedInstance().currentDialog() != nullptr;
        })) << "the saved-item dialog";
        EXPECT_TRUE(listed(SavedTitle, *second->ID()));
        ASSERT_TRUE(pumpUntil([this] { return !requestsFor(CounterRoute).empty(); }));
        const auto counted = requestsFor(CounterRoute);
        ASSERT_EQ(counted.size(), 1u);
        ASSERT_EQ(counted.front().params.count(SoundIdParameter), 1u);
        EXPECT_EQ(counted.front().params.find(SoundIdParameter)->second, std::to_string(*second->ID()));
        ASSERT_TRUE(second->soundDocumentPath() && second->soundLibraryPath());
        ASSERT_TRUE(pumpUntil([this] { return std::filesystem::exists(*second->soundDocumentPath()); }));
        EXPECT_EQ(kit::testing::readText(*second->soundDocumentPath()),
                  kit::testing::readText(*second->soundLibraryPath()));
        TNVAlertDialogMaker::sharedInstance().currentDialog()->buttonTitlePressed(
            std::string(DoneButtonTitle));
    }

    // A pause that lasts past the stop check is rate-prompt event 2, once that is the type asked for.
    void pauseForAWhile() {
        TNVRateReviewEventChecker::sharedInstance()->setCurrentType(LastingStopEvent);
        list->pauseButtonPressed();
        advance(StopCheckDelay + Step);
        EXPECT_EQ(rateRequests(), ratesBefore + 3);
    }

    // The favourites screen from the screen factory lists the starred sound.
    void openFavorites() {
        auto favorites = std::dynamic_pointer_cast<FavoritesViewController>(
            TNVControllersCreator::favoritesCollectionController());
        ASSERT_TRUE(favorites);
        navigation()->pushViewController(favorites, false);
        settle();
        window().layoutAll();
        auto listedFirst = favorites->collectionFolder()->itemForSection(0, 0);
        ASSERT_TRUE(listedFirst);
        EXPECT_EQ(listedFirst->ID(), second->ID());
    }

    // The journal, in order: the screen factory's transitions, the browser's row, the play, Next, repeat and
    // Save with the sound's title and ID, the pause, the favourites.
    void expectTheReports() {
        const std::string atHome = "_Home View Action_ _Button tap_=";
        const std::string player = "_Player View Action_ _Button tap_=";
        const std::vector<std::string> expected = {
            atHome + "_Transition to Ringtone Collection View_",
            atHome + "_Transition to Theme Sounds Collection_",  // the list screen of the tapped collection
            "_Ringtone Collection View Action_ _Select cell_=_Transition to Player View_ _Sound title "
            "played_=" +
                std::string(CollectionTitle),
            player + "_Player play sound_ _Sound title played_=" + *first->title(),
            player + "_Player play sound_ _Sound ID played_=" + std::to_string(*first->ID()),
            player + "_Player next sound_",
            player + "_Player toggle repeat_",
            player + "_Player save sound_ _Sound title played_=" + *second->title(),
            player + "_Player save sound_ _Sound ID played_=" + std::to_string(*second->ID()),
            player + "_Player pause sound_",
            atHome + "_Transition to Favorites View_",
        };
        const auto journal = analytics();
        const auto positions = positionsInOrder(journal, expected);
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_GE(positions[i], 0) << "missing or out of order: " << expected[i];
        if (HasFailure()) {
            for (const auto& line : journal) ADD_FAILURE() << "journal: " << line;
        }
    }

    // Playback moves on in steps of manual time, at most this many.
    static constexpr double Step = 0.5;
    static constexpr int MaxSteps = 20;
    size_t ratesBefore = 0;
    std::shared_ptr<SoundsListViewController> list;
    std::shared_ptr<Sound> first;
    std::shared_ptr<Sound> second;
};

TEST_F(ListeningScenarioSteps, ABrowsedSoundDownloadsPlaysGoesOnRepeatsIsStarredAndSaved) {
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_NO_FATAL_FAILURE(openCollection());
    ASSERT_NO_FATAL_FAILURE(playFirstRow());
    ASSERT_NO_FATAL_FAILURE(goOnToTheNextRow());
    ASSERT_NO_FATAL_FAILURE(repeatTheSound());
    ASSERT_NO_FATAL_FAILURE(starTheSound());
    ASSERT_NO_FATAL_FAILURE(saveTheSound());
    ASSERT_NO_FATAL_FAILURE(pauseForAWhile());
    ASSERT_NO_FATAL_FAILURE(openFavorites());
    expectTheReports();
}

}  // namespace
