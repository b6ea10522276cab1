// The promoted-apps page's carousel: impressions (swipes, initial scroll, appearance), taps and clicks,
// refreshes that remove installed apps, lookups outside the list, preloading without pictures, shared
// picture loads, and carousel rebuilds that overlap.

#include <gtest/gtest.h>

#include "app/Lumora/LMCacheManager.h"
#include "app/Lumora/LMPageExpert.h"
#include "app/Lumora/Screens/LMBannerImageProvider.h"
#include "app/Lumora/Screens/LMBannersCarouselController.h"
#include "app/Lumora/Screens/LMBannersPageController.h"
#include "app/Lumora/tests/WallTestSupport.h"
#include "kit/foundation/data/JSON.h"
#include "kit/foundation/loop/ManualClockScope.h"
#include "kit/ui/Application.h"
#include "kit/ui/Window.h"
#include "tests/support/ScopedRuntime.h"

namespace tunavo {
namespace {

using walltest::WallFixture;

// The object is joined from plain text, so neither argument may hold a quote or a backslash. For
// "A" and "one" it has the id A, the scheme one and an app address that ends in /A.
std::shared_ptr<LMBanner> carouselBanner(const std::string& id, const std::string& scheme) {
    auto parsed = kit::JSON::parse(R"({"banner_id":")" + id + R"(","type":"premium","app_schema":")" +
                                   scheme + R"(","app_url":"https://store.example/)" + id + R"("})");
    EXPECT_TRUE(parsed.has_value());
    return LMBanner::create(*parsed);
}

// Both senders of the carousel class are replaced for the length of a test, so the tests compare
// lists of banner ids. The replacements are the last members and are therefore destroyed first,
// while the vectors their lambdas write to still exist.
class WallCarousel : public WallFixture {
protected:
    void SetUp() override {
        WallFixture::SetUp();
        kit::ui::Application::reset();
        window = kit::ui::Window::create(kit::ui::Rect{0, 0, 320, 568});
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        // Takes back the installed marks that tests set on these schemes. The loop leaves any
        // other scheme alone, so a test that marks a new name has to add it here.
        for (const char* scheme : {"one", "two", "three", "four"})
            kit::ui::Application::sharedApplication().setApplicationInstalledForScheme(scheme, false);
        kit::ui::Application::reset();
        WallFixture::TearDown();
    }
    // Returns a carousel that is preloaded, in the window and has appeared. The appearance has by
    // then reported the current banner, so a test about later reports clears the impressions
    // first. With hideInstalled set, the source leaves out banners whose app is installed.
    std::shared_ptr<LMBannersCarouselController> shownCarousel(std::vector<std::shared_ptr<LMBanner>> banners,
                                                               bool hideInstalled = false) {
        source = std::make_shared<LMBannersSource>(std::move(banners), hideInstalled);
        auto controller = LMBannersCarouselController::create(
            source, std::make_shared<LMBannerImageProvider>(
                        LMCacheManager::instance().primeCacheForKey(std::string("More"))));
        controller->view()->setFrame({0, 0, 320, 568});
        bool ready = false;
        controller->preloadWithCompletion([&] { ready = true; });
        // The completion writes to a local variable, so the wait has to end before this function
        // returns.
        EXPECT_TRUE(pumpUntil([&] { return ready; }));
        window->addSubview(controller->view());
        // Called by hand, and this call is what makes the first impression.
        controller->viewDidAppear(false);
        return controller;
    }
    // The tests that call this hold a manual clock and rely on the default second being long
    // enough for a scroll to end.
    static void settle(double seconds = 1) { kit::RunLoop::main().runFor(seconds); }

    std::shared_ptr<kit::ui::Window> window;
    std::shared_ptr<LMBannersSource> source;
    std::vector<std::string> impressions;
    std::vector<std::string> clicks;
    // Impressions and clicks are recorded here instead of going to the wall's service.
    tunavo::testing::ScopedReplacement<LMBannersCarouselController::SendImpression> recordImpressions{
        LMBannersCarouselController::staticClass(), [this](const kit::runtime::Class&, const LMBanner& b) {
            // A banner without an id is recorded as an empty string, so its report still counts in
            // the comparisons.
            impressions.push_back(b.banner_id().value_or(""));
        }};
    tunavo::testing::ScopedReplacement<LMBannersCarouselController::SendClick> recordClicks{
        LMBannersCarouselController::staticClass(), [this](const kit::runtime::Class&, const LMBanner& b) {
            clicks.push_back(b.banner_id().value_or(""));
        }};
};

// An appearance reports once until the view disappears. The list is A after the helper, still A
// after a second appearance in a row, and A, A once a disappearance comes between.
TEST_F(WallCarousel, TheInitialScrollReportsNothingAndTheAppearanceReportsTheCurrentBannerOnce) {
    auto controller =
        shownCarousel({carouselBanner("A", "one"), carouselBanner("B", "two"), carouselBanner("C", "three")});
    EXPECT_EQ(controller->carousel()->currentItemIndex(), 0);
    EXPECT_EQ(impressions, std::vector<std::string>{"A"});
    controller->viewDidAppear(false);
    EXPECT_EQ(impressions, std::vector<std::string>{"A"});
    controller->viewWillDisappear(false);
    controller->viewDidAppear(false);
    EXPECT_EQ(impressions, (std::vector<std::string>{"A", "A"}));
}

// A scroll by two places passes over B, and each banner that becomes current on the way is
// reported, not just the one where the scroll stops.
TEST_F(WallCarousel, ASwipeFromTheFirstToTheThirdBannerReportsTheSecondAndTheThird) {
    auto controller =
        shownCarousel({carouselBanner("A", "one"), carouselBanner("B", "two"), carouselBanner("C", "three")});
    // Drops the A that the appearance reported, so the list below holds the swipe alone.
    impressions.clear();
    kit::ManualClockScope clock;
    controller->carousel()->scrollToItemAtIndex(2, true);
    settle();
    EXPECT_EQ(impressions, (std::vector<std::string>{"B", "C"}));
    EXPECT_EQ(controller->pageControl()->currentPage(), 2);
}

// The same call means two things: an index other than the current one scrolls to it, the current
// index opens the app. From index 0, a tap on 1 scrolls and a second tap on 1 opens.
TEST_F(WallCarousel, ASideTapScrollsAndAMiddleTapOpensTheAppClickingOnlyWhenNotInstalled) {
    auto controller = shownCarousel({carouselBanner("A", "one"), carouselBanner("B", "two")});
    auto& app = kit::ui::Application::sharedApplication();
    kit::ManualClockScope clock;
    auto& carousel = *controller->carousel();
    controller->didSelectItemAtIndex(carousel, 1);
    settle();
    EXPECT_EQ(carousel.currentItemIndex(), 1);
    EXPECT_TRUE(clicks.empty());

    app.setApplicationInstalledForScheme("two", true);
    // The check below is on the growth of this count, so addresses opened earlier do not matter.
    const size_t opened = app.openedURLs().size();
    controller->didSelectItemAtIndex(carousel, 1);
    EXPECT_TRUE(clicks.empty());
    // Has to stop the test on failure, since back() on an empty list is undefined.
    ASSERT_EQ(app.openedURLs().size(), opened + 1);
    // An installed app is opened by its bare scheme, here the app_schema "two" followed by "://",
    // and not by its store address.
    EXPECT_EQ(app.openedURLs().back(), "two://");

    controller->didSelectItemAtIndex(carousel, 0);
    // The scroll back must end first: only when index 0 is current does the next tap on it open
    // the app.
    settle();
    controller->didSelectItemAtIndex(carousel, 0);
    // Scheme "one" was not marked as installed, so opening A counts as a click. B, opened while
    // installed, left no entry.
    EXPECT_EQ(clicks, std::vector<std::string>{"A"});
}

// The source hides installed apps here. Marking "one" turns A, B, C into B, C, and B takes the
// current place without any swipe.
TEST_F(WallCarousel, ARefreshRemovesANewlyInstalledAppAndReportsTheBannerNowCurrent) {
    auto controller = shownCarousel(
        {carouselBanner("A", "one"), carouselBanner("B", "two"), carouselBanner("C", "three")}, true);
    impressions.clear();
    kit::ui::Application::sharedApplication().setApplicationInstalledForScheme("one", true);
    bool done = false;
    controller->refreshExposedBannersWithCompletion([&] { done = true; });
    ASSERT_TRUE(pumpUntil([&] { return done; }));
    ASSERT_EQ(controller->exposedBanners().size(), 2u);
    EXPECT_EQ(controller->exposedBanners()[0]->banner_id(), "B");
    EXPECT_EQ(controller->carousel()->numberOfItems(), 2);
    // B is reported because it became current through the removal. C, which only moved up a place,
    // is not.
    EXPECT_EQ(impressions, std::vector<std::string>{"B"});
}

// With two banners the valid indexes are 0 and 1, so 2 is the first one past the end. The lookup
// gives null there, and sending an impression for null has to be harmless.
TEST_F(WallCarousel, LookupsOutsideTheListFindNoBannerAndSendNothing) {
    auto controller = shownCarousel({carouselBanner("A", "one"), carouselBanner("B", "two")});
    impressions.clear();
    for (int index : {-1, 2, 99}) {
        EXPECT_EQ(controller->bannerAtIndex(index), nullptr);
        controller->sendImpressionForBanner(controller->bannerAtIndex(index));
    }
    // The list shrinks to nothing: the current index is -1 and every report finds nothing.
    source = std::make_shared<LMBannersSource>(std::vector<std::shared_ptr<LMBanner>>{}, false);
    // No image provider is needed, because an empty list has no picture to load.
    auto empty = LMBannersCarouselController::create(source, nullptr);
    empty->view()->setFrame({0, 0, 320, 568});
    bool ready = false;
    empty->preloadWithCompletion([&] { ready = true; });
    ASSERT_TRUE(pumpUntil([&] { return ready; }));
    window->addSubview(empty->view());
    empty->viewDidAppear(false);
    EXPECT_EQ(empty->carousel()->currentItemIndex(), -1);
    bool refreshed = false;
    empty->refreshExposedBannersWithCompletion([&] { refreshed = true; });
    ASSERT_TRUE(pumpUntil([&] { return refreshed; }));
    // The impressions were cleared once at the top, so this covers the three lookups as well as
    // the empty carousel's appearance and refresh.
    EXPECT_TRUE(impressions.empty());
}

TEST_F(WallCarousel, BannersWithoutPicturesCompletePreloadingAtOnce) {
    // No banner here has a picture for this screen: the layout asks for none.
    auto controller = shownCarousel({carouselBanner("A", "one")});
    // The helper has already waited for the completion; this adds that the screen's own state
    // agrees with it.
    EXPECT_TRUE(controller->isPreloaded());
}

// The second request comes before the loop has run, while the first is still open. Both callbacks
// must be served, two deliveries from one decoding.
TEST_F(WallCarousel, TwoRequestsForOnePictureShareOneDecoding) {
    auto provider = std::make_shared<LMBannerImageProvider>(
        LMCacheManager::instance().primeCacheForKey(std::string("More")));
    int delivered = 0;
    provider->provideImageWithURL("https://images.example/a.png", [&](auto) { ++delivered; });
    provider->provideImageWithURL("https://images.example/a.png", [&](auto) { ++delivered; });
    ASSERT_TRUE(pumpUntil([&] { return delivered == 2; }));
    EXPECT_EQ(provider->decodingCount(), 1);
}

class WallMorePage : public WallCarousel {
protected:
    // Stores the page's banners the way the content update does.
    void storeBanners(const std::vector<std::string>& ids) {
        // The cache key, the page name in the address below and the name the page is created with
        // must be the same, or the page would not find this list.
        auto cache = LMCacheManager::instance().primeCacheForKey(std::string("More"));
        kit::Array list;
        for (const auto& id : ids)
            list.push_back(kit::Value(carouselBanner(id, "x" + id)->visibleDictionary()));
        auto url = LMPageExpert::instance().internalURLForPage("More", "banners");
        ASSERT_TRUE(url);
        cache->addArchivedValue(*url, kit::Value(list));
    }
    // Counts by type, so other child controllers of the page do not disturb the result.
    static int carouselChildren(const LMBannersPageController& page) {
        int count = 0;
        for (const auto& child : page.childViewControllers())
            if (std::dynamic_pointer_cast<LMBannersCarouselController>(child)) ++count;
        return count;
    }
};

TEST_F(WallMorePage, UpdatesCrossFadeToANewCarouselAndOverlappingOnesLeaveExactlyOne) {
    // Stored before the page is created, so that its first preloading already finds banners.
    storeBanners({"A", "B"});
    auto page = std::static_pointer_cast<LMBannersPageController>(lmCreateControllerForPage("More"));
    page->view()->setFrame({0, 0, 320, 500});
    bool ready = false;
    page->preloadWithCompletion([&] { ready = true; });
    ASSERT_TRUE(pumpUntil([&] { return ready; }));
    auto first = page->carouselController();
    ASSERT_TRUE(first);
    EXPECT_EQ(carouselChildren(*page), 1);

    // One update: the new carousel fades in and the old one is gone after the fade.
    page->pageDidUpdated();
    ASSERT_TRUE(pumpUntil([&] { return page->carouselController() != first; }));
    // There is no further wait here: when the page names the new carousel as its own, the old one
    // must already be gone.
    EXPECT_EQ(carouselChildren(*page), 1);
    EXPECT_EQ(first->parentViewController(), nullptr);

    // Two updates within one fade (the clock stands still while both carousels are built): at the end
    // exactly one carousel is a child, the newest, fully shown.
    kit::ManualClockScope clock;
    page->pageDidUpdated();
    // The old carousel stays a child during the fade, so the count goes from 1 to 2, and to 3 with
    // the second update.
    ASSERT_TRUE(pumpUntil([&] { return carouselChildren(*page) == 2; }));
    page->pageDidUpdated();
    ASSERT_TRUE(pumpUntil([&] { return carouselChildren(*page) == 3; }));
    // The latest carousel is the last child. It is taken now, while all three are present, to be
    // compared with the one that remains.
    auto newest = std::dynamic_pointer_cast<LMBannersCarouselController>(page->childViewControllers().back());
    // Twice the fade's length lets both overlapping fades end.
    kit::RunLoop::main().runFor(LMBannersPageController::CarouselFadeDuration * 2);
    EXPECT_EQ(carouselChildren(*page), 1);
    EXPECT_EQ(page->carouselController(), newest);
    EXPECT_EQ(newest->parentViewController(), page.get());
    EXPECT_EQ(newest->view()->alpha(), 1);
}

}  // namespace
}  // namespace tunavo
