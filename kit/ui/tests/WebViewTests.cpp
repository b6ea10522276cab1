// The web view stand-in: parsing, the requests it makes for its pages, resources and link targets (the
// registered URL protocols first, then the network), link taps through should-start.
#include <gtest/gtest.h>

#include <atomic>
#include <map>

#include "kit/foundation/loop/ManualClockScope.h"
#include "kit/foundation/loop/RunLoop.h"
#include "kit/net/UrlProtocol.h"
#include "kit/net/tests/LoopbackServer.h"
#include "kit/runtime/Class.h"
#include "kit/ui/Image.h"
#include "kit/ui/WebView.h"

namespace kit::ui {
namespace {

// Writes each callback down as a line of text in the order it comes, so a test can compare a whole
// load with one list.
class WebViewJournal : public WebViewDelegate {
public:
    std::vector<std::string> calls;
    // The one address to turn down, compared as a whole string with the address the web view
    // passes.
    std::string refuse;
    std::optional<bool> shouldStartLoadWithRequest(WebView&, const std::string& url,
                                                   WebViewNavigationType type) override {
        // Noted before the verdict, so a refused request shows up too. The number is the
        // navigation type's value: the tests see 5 for loadHTMLString and 0 for a tapped link.
        calls.push_back("should " + url + " " + std::to_string(static_cast<int>(type)));
        return url != refuse;
    }
    void webViewDidStartLoad(WebView&) override { calls.push_back("start"); }
    void webViewDidFinishLoad(WebView&) override { calls.push_back("finish"); }
    void didFailLoadWithError(WebView&, const kit::Error& e) override {
        calls.push_back("fail " + e.description);
    }
};

// Answers every request made for a document of "help.example" from its table (absent: 404), and notes each
// request as "<url> for <main document>".
class HelpSiteProtocol : public kit::UrlProtocol {
    KIT_OBJECT(HelpSiteProtocol, kit::UrlProtocol)
public:
    // Static, because the tests never hold the protocol's instances. It lasts as long as the
    // program, so SetUp has to empty it.
    static std::map<std::string, std::string>& site() {
        static std::map<std::string, std::string> files;
        return files;
    }
    static std::vector<std::string>& asked() {
        static std::vector<std::string> requests;
        return requests;
    }
    static bool canInitWithRequest(const kit::HttpRequest& request) {
        // Goes by the host of the page, not of the resource: a stylesheet on another host is taken
        // too if a help.example page asks for it. A request without a main document is left alone,
        // and startLoading relies on that when it dereferences the main document.
        return request.mainDocumentURL && request.mainDocumentURL->host() == "help.example";
    }
    static kit::HttpRequest canonicalRequestForRequest(const kit::HttpRequest& request) { return request; }
    void startLoading() override {
        asked().push_back(request().url.absoluteString() + " for " +
                          request().mainDocumentURL->absoluteString());
        auto found = site().find(request().url.absoluteString());
        const int status = found == site().end() ? 404 : 200;
        // Response, data and finish are all delivered inside startLoading, in that order. Storage
        // is refused so that a later load of the same address has to ask again.
        client()->didReceiveResponse(*this,
                                     kit::HttpResponse::create(status, "HTTP/1.1 " + std::to_string(status),
                                                               kit::HttpResponse::Fields{}),
                                     kit::UrlCacheStoragePolicy::NotAllowed);
        // A 404 carries no data but still finishes below, so to the client it is a completed load
        // and not an error.
        if (found != site().end())
            client()->didLoadData(*this, kit::Data(found->second.begin(), found->second.end()));
        client()->didFinishLoading(*this);
    }
    // Nothing is left to stop, since startLoading has delivered everything by the time it returns.
    void stopLoading() override {}

protected:
    HelpSiteProtocol(kit::HttpRequest request, std::shared_ptr<kit::UrlProtocolClient> client)
        : kit::UrlProtocol(std::move(request), std::move(client)) {}
};

KIT_DEFINE_CLASS(HelpSiteProtocol, "TestHelpSiteProtocol")

class WebViewPages : public ::testing::Test {
protected:
    void SetUp() override {
        HelpSiteProtocol::site().clear();
        HelpSiteProtocol::asked().clear();
        kit::UrlProtocol::registerClass<HelpSiteProtocol>();
        web->setDelegate(journal);
    }
    // Undoes the registration in SetUp, which would otherwise go on answering for tests outside
    // this fixture.
    void TearDown() override { kit::UrlProtocol::unregisterClass<HelpSiteProtocol>(); }
    static void serve(const std::string& url, const std::string& body) {
        // Serving an address again replaces its body.
        HelpSiteProtocol::site()[url] = body;
    }

    kit::ManualClockScope clock;
    std::shared_ptr<WebView> web = WebView::create(Rect{0, 0, 320, 480});
    std::shared_ptr<WebViewJournal> journal = std::make_shared<WebViewJournal>();
};

// Holds one reference relative to the folder, one from the site's root, an inline script that
// needs no request, a run of spaces to fold, and two links for the tests to tap.
const char* Page = R"(<html><head><title>Help</title><link rel="stylesheet" href="style.css">
<script src="/js/app.js"></script><script>var hidden = 1;</script></head>
<body><h1>Ringtones</h1><p>Pick a   sound, then <a href="more.html">read more</a>.</p>
<img src="img/logo.png"><p>Or <a href="http://other.example/x">leave</a></p></body></html>)";

TEST_F(WebViewPages, ShowsTheBodyTextAndFinishesOnceItsResourcesAreIn) {
    // Only the link's target is served. The stylesheet, script and image all get a 404, and the
    // page must finish all the same.
    serve("http://help.example/docs/more.html", "<p>More help</p>");
    web->loadHTMLString(Page, "http://help.example/docs/index.html");
    // Checked before the run loop turns: the delegate's approval, the parsing and the resource
    // requests all happen within loadHTMLString, and only the finish waits.
    EXPECT_EQ(journal->calls,
              (std::vector<std::string>{"should http://help.example/docs/index.html 5", "start"}));
    EXPECT_TRUE(web->isLoading());
    // The head's title names the page; it is not part of the page's text.
    EXPECT_EQ(web->paragraphs(),
              (std::vector<std::string>{"Ringtones", "Pick a sound, then read more.", "Or leave"}));
    // Each resource is asked for with the page as its main document.
    const std::string forPage = " for http://help.example/docs/index.html";
    // In document order: "style.css" resolves against /docs/, while "/js/app.js" starts at the
    // root.
    EXPECT_EQ(HelpSiteProtocol::asked(),
              (std::vector<std::string>{"http://help.example/docs/style.css" + forPage,
                                        "http://help.example/js/app.js" + forPage,
                                        "http://help.example/docs/img/logo.png" + forPage}));
    // No time needs to pass; one turn of the loop delivers the answers that are waiting.
    kit::RunLoop::main().runFor(0);
    EXPECT_EQ(journal->calls.back(), "finish");
    EXPECT_FALSE(web->isLoading());

    // A link's target is asked of the delegate first, and is the main document of its own request.
    journal->calls.clear();
    HelpSiteProtocol::asked().clear();
    journal->refuse = "http://other.example/x";
    // True although the delegate refuses the load, so the result does not say whether a load
    // began.
    EXPECT_TRUE(web->tapLink("leave"));
    EXPECT_EQ(journal->calls, std::vector<std::string>{"should http://other.example/x 0"});
    EXPECT_TRUE(web->tapLink("read more"));
    kit::RunLoop::main().runFor(0);
    // The whole list is compared, which also shows that the refused link sent no request.
    EXPECT_EQ(HelpSiteProtocol::asked(),
              std::vector<std::string>{
                  "http://help.example/docs/more.html for http://help.example/docs/more.html"});
    EXPECT_EQ(web->currentURL(), "http://help.example/docs/more.html");
    EXPECT_EQ(web->paragraphs(), std::vector<std::string>{"More help"});
    EXPECT_EQ(journal->calls.back(), "finish");
}

// A block inside a link ends the paragraph before it: the link's text is what follows the block's start
// (a fuzzed page made the link's text begin past the emptied paragraph).
TEST_F(WebViewPages, ALinkHoldingABlockKeepsTheTextAfterTheBlocksStart) {
    web->loadHTMLString(R"(<body><p>A long lead <a href="x.html">in<p>side</p>end</a></p></body>)",
                        "http://help.example/docs/index.html");
    ASSERT_EQ(web->links().size(), 1u);
    // The inner <p> closes "A long lead in" and its </p> closes "side", so of the link's text only
    // the part after the last break remains.
    EXPECT_EQ(web->links().front().text, "end");
    EXPECT_EQ(web->links().front().url, "http://help.example/docs/x.html");
    EXPECT_EQ(web->paragraphs(), (std::vector<std::string>{"A long lead in", "side", "end"}));
}

TEST_F(WebViewPages, DrawsThePicturesAnsweredWithDecodableBytesWhereTheyStand) {
    const auto png = Image::filled(Size{8, 6}, Color::whiteColor())->pngData();
    serve("http://help.example/logo.png", std::string(png.begin(), png.end()));
    serve("http://help.example/sized.png", std::string(png.begin(), png.end()));
    // Answered with 200 but not decodable, whereas missing.png gets a 404. Neither may leave a
    // picture or keep the page from finishing.
    serve("http://help.example/broken.png", "not a picture");
    web->loadHTMLString(R"(<p>Top</p><img src="logo.png"><img src="broken.png"><img src="missing.png">
        <p>Middle</p><img src="sized.png" width="60" height="40">)",
                        "http://help.example/");
    EXPECT_TRUE(web->pictures().empty());  // until the answers are in
    kit::RunLoop::main().runFor(0);
    // Two of the four images remain. The test stops here on any other count, as the lines below
    // index the list.
    ASSERT_EQ(web->pictures().size(), 2u);
    // Counts the paragraphs that stand above the picture: 1 puts it between "Top" and "Middle",
    // and 2, the number of paragraphs, puts it after the last.
    EXPECT_EQ(web->pictures()[0].beforeParagraph, 1u);
    EXPECT_EQ(web->pictures()[0].size, (Size{8, 6}));
    EXPECT_EQ(web->pictures()[1].beforeParagraph, 2u);
    // The width and height attributes win over the picture's own 8 by 6, which the first picture
    // keeps for want of them.
    EXPECT_EQ(web->pictures()[1].size, (Size{60, 40}));
    EXPECT_EQ(web->paragraphs(), (std::vector<std::string>{"Top", "Middle"}));
}

TEST_F(WebViewPages, TheBodyRulesOfItsStyleSheetsColourTheTextAndThePage) {
    struct Case {
        const char* name;
        const char* page;
        Color text;
        std::optional<Color> background;
    };
    // The colours of the linked sheet: #f0f0f0 is 240 in each channel, and #202024 is 0x20, 0x20,
    // 0x24.
    const Color light = Color::rgba(240 / 255.0, 240 / 255.0, 240 / 255.0);
    const Color dark = Color::rgba(0x20 / 255.0, 0x20 / 255.0, 0x24 / 255.0);
    // Order matters, as one web view loads them all: the unreadable names follow a white-on-black
    // page, so black text and no background also prove that the earlier colours are gone. The h1
    // rule must not reach the body's text.
    const std::vector<Case> cases = {
        {"linked sheet", R"(<link rel="stylesheet" href="help.css"><p>Help</p>)", light, dark},
        {"inline, short form",
         "<style>h1 { color: #000 } body{color:#fff;background-color:#000}</style><p>x</p>",
         Color::rgba(1, 1, 1), Color::rgba(0, 0, 0)},
        {"named colours are not read", "<style>body { color: red; background: white }</style><p>x</p>",
         Color::blackColor(), std::nullopt},
        {"no style", "<p>x</p>", Color::blackColor(), std::nullopt},
    };
    serve("http://help.example/help.css", "body { margin: 16px; background: #202024; color: #f0f0f0; }");
    for (const Case& c : cases) {
        web->loadHTMLString(c.page, "http://help.example/");
        // The linked sheet is applied only once its answer has come in, which takes a turn of the
        // loop.
        kit::RunLoop::main().runFor(0);
        EXPECT_EQ(web->textColor(), c.text) << c.name;
        EXPECT_EQ(web->pageColor(), c.background) << c.name;
    }
}

TEST_F(WebViewPages, AStoppedLoadNeverFinishesAndALinkNoOneCanLoadFails) {
    serve("http://help.example/a.png", "bytes");
    web->loadHTMLString("<p><a href='next.html'>next</a></p><img src='http://help.example/a.png'>",
                        std::nullopt);
    // Stopped before the loop has turned, so "finish" must stay out of the journal even when it
    // does turn. Without a base the page goes by about:blank.
    web->stopLoading();
    kit::RunLoop::main().runFor(0);
    EXPECT_EQ(journal->calls, (std::vector<std::string>{"should about:blank 5", "start"}));
    // Without a base the target stays relative: neither a protocol nor the network can load it.
    web->tapLink("next");
    // Waits for the call that follows the new load's "start". Should the tap begin nothing, the
    // first load's "start" stays last and the wait runs out.
    ASSERT_TRUE(kit::RunLoop::main().runUntil([&] { return journal->calls.back() != "start"; }, 10));
    EXPECT_TRUE(journal->calls.back().starts_with("fail")) << journal->calls.back();
    EXPECT_FALSE(web->isLoading());
}

TEST_F(WebViewPages, TheProtocolsAreAskedBeforeTheNetworkWhichGetsWhatTheyLeave) {
    // Atomic because httplib runs its handlers on its own threads while the test reads the count.
    // Declared before the server, so it outlives the handler that refers to it.
    std::atomic<int> served{0};
    kit::testing::LoopbackServer server([&](httplib::Server& s) {
        s.Get("/remote.css", [&](const httplib::Request&, httplib::Response& r) {
            ++served;
            r.set_content("body { color: #ffffff }", "text/css");
        });
    });
    const std::string page = "<link rel='stylesheet' href='" + server.url("/remote.css") + "'><p>x</p>";
    // A real server answers in its own time, so a single turn of the loop is not enough here; the
    // result is false if the page is still loading at the limit.
    auto settle = [&] { return kit::RunLoop::main().runUntil([&] { return !web->isLoading(); }, 10); };
    // Made for a page of the protocol's site, the absolute reference is answered by it (404 here).
    web->loadHTMLString(page, "http://help.example/index.html");
    ASSERT_TRUE(settle());
    EXPECT_EQ(served, 0);
    // The 404 brings no rules, so the text keeps its default black.
    EXPECT_EQ(web->textColor(), Color::blackColor());
    // Made for a page no protocol takes, it goes to the network.
    web->loadHTMLString(page, server.url("/index.html"));
    ASSERT_TRUE(settle());
    // The same reference as before; only the page's address has changed, and with it who answers.
    EXPECT_EQ(served, 1);
    EXPECT_EQ(web->textColor(), Color::rgba(1, 1, 1));
}

}  // namespace
}  // namespace kit::ui
