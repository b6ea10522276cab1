// The help page: preloading from the cache, silent reloads on update notices for its own page, the
// page-viewed notice, and link routing (cache, social agent, custom schemes, the system).

#include <gtest/gtest.h>

#include "app/Lumora/LMCache.h"
#include "app/Lumora/LMCacheManager.h"
#include "app/Lumora/LMLumora.h"
#include "app/Lumora/LMPageExpert.h"
#include "app/Lumora/Screens/LMLumoraViewController.h"
#include "app/Lumora/Screens/LMWebPageController.h"
#include "app/Lumora/tests/WallTestSupport.h"
#include "kit/foundation/loop/ManualClockScope.h"
#include "kit/services/sharing/MailComposeViewController.h"
#include "kit/ui/Application.h"
#include "kit/ui/Window.h"

namespace tunavo {
namespace {

using walltest::WallFixture;

// Each test starts from a help page whose preload out of the cache has already finished. SetUp
// stores a document, creates the page and pumps the loop until the preload completes; only then
// does it start counting viewed notices. The tests then store another document, post an update
// notice or offer the page a link, and look at the web view, the counter or the application's list
// of opened URLs.
class WallHelpPage : public WallFixture {
protected:
    void SetUp() override {
        WallFixture::SetUp();
        kit::ui::Application::reset();
        // Stored before the page is created and preloaded, because the preload is expected to show
        // this document.
        storeDocument("<p>First help</p>");
        page = std::static_pointer_cast<LMWebPageController>(lmCreateControllerForPage("Help"));
        page->view()->setFrame({0, 0, 320, 500});
        bool ready = false;
        page->preloadWithCompletion([&] { ready = true; });
        ASSERT_TRUE(pumpUntil([&] { return ready; }));
        // Observed only after the preload, so a notice posted while the first document loads is
        // not counted and the counter starts at 0 for the test.
        viewed =
            LMLumora::lmLumoraCenter().addObserver(LMLumoraPageWasViewedNotification, nullptr,
                                                   [this](const kit::Notification&) { ++viewedNotices; });
    }
    void TearDown() override {
        // The observer's callback captures this fixture, so the subscription ends before the rest
        // is taken down.
        viewed.reset();
        kit::ui::Application::reset();
        WallFixture::TearDown();
    }
    // Writes under the page's own cache key and internal URL, so a second call gives the same page
    // a newer document. A failed ASSERT leaves only this helper; the calling test goes on.
    static void storeDocument(const std::string& html) {
        auto cache = LMCacheManager::instance().primeCacheForKey(std::string("Help"));
        auto url = LMPageExpert::instance().internalURLForPage("Help", "html");
        ASSERT_TRUE(cache && url);
        cache->addResourceToCachedContentWithURL(*url, walltest::textBytes(html), std::nullopt);
    }
    // The page name travels in the notice's dictionary, and that is how a page tells its own
    // update from another page's.
    static void announceUpdate(const std::string& name) {
        LMLumora::lmLumoraCenter().post(LMLumoraPageWasUpdatedNotification, nullptr,
                                        kit::Dictionary{{LMLumoraPageKey, kit::Value(name)}});
    }
    // Counts direct subviews only. Together with a changed webView(), a count of 1 means that a
    // reload has finished and the old web view is gone.
    int webViewsShown() const {
        int count = 0;
        for (const auto& sub : page->view()->subviews())
            if (std::dynamic_pointer_cast<kit::ui::WebView>(sub)) ++count;
        return count;
    }

    std::shared_ptr<LMWebPageController> page;
    kit::Subscription viewed;
    int viewedNotices = 0;
};

TEST_F(WallHelpPage, ShowsTheCachedDocument) {
    ASSERT_TRUE(page->webView());
    EXPECT_EQ(page->webView()->paragraphs(), std::vector<std::string>{"First help"});
}

TEST_F(WallHelpPage, AnotherPagesNoticeIsIgnored) {
    announceUpdate("More");
    // Gives a wrongly started reload time to show itself before the checks.
    kit::RunLoop::main().runFor(0.1);
    EXPECT_EQ(page->nextWebView(), nullptr);
    EXPECT_EQ(webViewsShown(), 1);
}

TEST_F(WallHelpPage, AnOffScreenUpdateReloadsSilentlyIntoOneWebViewWithoutAViewedNotice) {
    storeDocument("<p>Second help</p>");
    // Holding the first web view keeps its address in use, so the pointer comparison below cannot
    // mistake a new view for the old one.
    auto first = page->webView();
    announceUpdate("Help");
    ASSERT_TRUE(pumpUntil([&] { return page->webView() != first && webViewsShown() == 1; }));
    EXPECT_EQ(page->webView()->paragraphs(), std::vector<std::string>{"Second help"});
    EXPECT_EQ(page->webView()->alpha(), 1);
    // The page's view was never put into a window, so the reload does not count as a viewing.
    EXPECT_EQ(viewedNotices, 0);
}

TEST_F(WallHelpPage, AnOnScreenUpdatePostsAViewedNotice) {
    auto window = kit::ui::Window::create(kit::ui::Rect{0, 0, 320, 568});
    window->makeKeyAndVisible();
    window->addSubview(page->view());
    // The view must already be in the visible window here. The counter is read without running the
    // loop, so the viewed notice has to come during this post.
    announceUpdate("Help");
    EXPECT_EQ(viewedNotices, 1);
}

TEST_F(WallHelpPage, LinksAreRoutedToTheCacheTheAgentAHandlerOrTheSystem) {
    auto& app = kit::ui::Application::sharedApplication();
    auto& web = *page->webView();
    using Nav = kit::ui::WebViewNavigationType;
    // The page's own documents load from the cache.
    EXPECT_EQ(page->shouldStartLoadWithRequest(web, "lmcontentread-http://lumora-content.invalid/Help.html",
                                               Nav::LinkClicked),
              true);
    // A store link opens outside; the page stays.
    EXPECT_EQ(page->shouldStartLoadWithRequest(web, "https://store.example/app/id1", Nav::LinkClicked),
              false);
    // Stops the test here if nothing was opened, since back() needs an element.
    ASSERT_FALSE(app.openedURLs().empty());
    EXPECT_EQ(app.openedURLs().back(), "https://store.example/app/id1");
    // A mail link goes to the agent; without an account the system's mail handler gets the escaped address.
    app.setApplicationInstalledForScheme("mailto", true);
    // This switch is static and outlives the call, so it is set back right after the link is
    // handled.
    kit::services::MailComposeViewController::setCanSendMail(false);
    EXPECT_EQ(page->shouldStartLoadWithRequest(web, "mailto:help@orvane.example", Nav::LinkClicked), false);
    kit::services::MailComposeViewController::setCanSendMail(true);
    // rfind with position 0 is a prefix test: "@" must arrive as "%40", and the fields after "?"
    // are left open.
    EXPECT_EQ(app.openedURLs().back().rfind("mailto:help%40orvane.example?", 0), 0u);
    // A link nothing can open is dropped.
    const size_t opened = app.openedURLs().size();
    EXPECT_EQ(page->shouldStartLoadWithRequest(web, "nothing://here", Nav::LinkClicked), false);
    EXPECT_EQ(app.openedURLs().size(), opened);
    // A registered scheme goes to its handler with the wall.
    auto wall = LMLumoraViewController::create();
    // The handler below is passed this wall, so it must be set before the link is followed.
    page->setLumoraController(wall);
    std::string handled;
    LMLumoraViewController::registerCustomURLScheme("helpdesk",
                                                    [&](const std::string& url, LMLumoraViewController& w) {
                                                        EXPECT_EQ(&w, wall.get());
                                                        handled = url;
                                                    });
    EXPECT_EQ(page->shouldStartLoadWithRequest(web, "helpdesk://ticket", Nav::LinkClicked), false);
    EXPECT_EQ(handled, "helpdesk://ticket");
    // A handled link is not also handed to the system: the count of opened URLs is still the one
    // taken before the dropped link.
    EXPECT_EQ(app.openedURLs().size(), opened);
}

}  // namespace
}  // namespace tunavo
