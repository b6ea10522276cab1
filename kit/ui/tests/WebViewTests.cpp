// The web view stand-in: parsing, resource references, link taps through should-start.
#include <gtest/gtest.h>

#include "kit/foundation/loop/ManualClockScope.h"
#include "kit/foundation/loop/RunLoop.h"
#include "kit/ui/Image.h"
#include "kit/ui/WebView.h"

namespace kit::ui {
namespace {

class Journal : public WebViewDelegate {
public:
    std::vector<std::string> calls;
    std::string refuse;
    std::optional<bool> shouldStartLoadWithRequest(WebView&, const std::string& url,
                                                   WebViewNavigationType type) override {
        calls.push_back("should " + url + " " + std::to_string(static_cast<int>(type)));
        return url != refuse;
    }
    void webViewDidStartLoad(WebView&) override { calls.push_back("start"); }
    void webViewDidFinishLoad(WebView&) override { calls.push_back("finish"); }
    void didFailLoadWithError(WebView&, const kit::Error& e) override {
        calls.push_back("fail " + e.description);
    }
};

const char* Page = R"(<html><head><title>Help</title><link rel="stylesheet" href="style.css">
<script src="/js/app.js"></script><script>var hidden = 1;</script></head>
<body><h1>Ringtones</h1><p>Pick a   sound, then <a href="more.html">read more</a>.</p>
<img src="img/logo.png"><p>Or <a href="http://other.example/x">leave</a></p></body></html>)";

TEST(WebView, LoadsTextHandsReferencesToTheLoaderAndFinishesLater) {
    kit::ManualClockScope clock;
    auto web = WebView::create(Rect{0, 0, 320, 480});
    auto journal = std::make_shared<Journal>();
    web->setDelegate(journal);
    std::vector<std::string> requested;
    web->setResourceLoader([&](const std::string& url, WebResourceKind kind) -> std::optional<std::string> {
        requested.push_back(url);
        if (kind == WebResourceKind::Page) return std::string("<p>More help</p>");
        return std::nullopt;
    });
    web->loadHTMLString(Page, "http://help.example/docs/index.html");
    EXPECT_EQ(journal->calls,
              (std::vector<std::string>{"should http://help.example/docs/index.html 5", "start"}));
    EXPECT_TRUE(web->isLoading());
    EXPECT_EQ(web->paragraphs(),
              (std::vector<std::string>{"Help", "Ringtones", "Pick a sound, then read more.", "Or leave"}));
    EXPECT_EQ(requested,
              (std::vector<std::string>{"http://help.example/docs/style.css", "http://help.example/js/app.js",
                                        "http://help.example/docs/img/logo.png"}));
    kit::RunLoop::main().runFor(0);
    EXPECT_EQ(journal->calls.back(), "finish");
    EXPECT_FALSE(web->isLoading());

    journal->calls.clear();
    journal->refuse = "http://other.example/x";
    EXPECT_TRUE(web->tapLink("leave"));
    EXPECT_EQ(journal->calls, std::vector<std::string>{"should http://other.example/x 0"});
    EXPECT_TRUE(web->tapLink("read more"));
    kit::RunLoop::main().runFor(0);
    EXPECT_EQ(web->currentURL(), "http://help.example/docs/more.html");
    EXPECT_EQ(web->paragraphs(), std::vector<std::string>{"More help"});
    EXPECT_EQ(journal->calls.back(), "finish");
}

TEST(WebView, DrawsThePicturesItsLoaderAnswersWithDecodableBytesWhereTheyStand) {
    auto web = WebView::create(Rect{0, 0, 320, 480});
    const auto png = Image::filled(Size{8, 6}, Color::whiteColor())->pngData();
    web->setResourceLoader([&](const std::string& url, WebResourceKind) -> std::optional<std::string> {
        if (url.ends_with("logo.png") || url.ends_with("sized.png"))
            return std::string(png.begin(), png.end());
        if (url.ends_with("broken.png")) return std::string("not a picture");
        return std::nullopt;
    });
    web->loadHTMLString(R"(<p>Top</p><img src="logo.png"><img src="broken.png"><img src="missing.png">
        <p>Middle</p><img src="sized.png" width="60" height="40">)",
                        "http://help.example/");
    ASSERT_EQ(web->pictures().size(), 2u);
    EXPECT_EQ(web->pictures()[0].beforeParagraph, 1u);
    EXPECT_EQ(web->pictures()[0].size, (Size{8, 6}));
    EXPECT_EQ(web->pictures()[1].beforeParagraph, 2u);
    EXPECT_EQ(web->pictures()[1].size, (Size{60, 40}));
    EXPECT_EQ(web->paragraphs(), (std::vector<std::string>{"Top", "Middle"}));
}

TEST(WebView, TheBodyRulesOfItsStyleSheetsColourTheTextAndThePage) {
    struct Case {
        const char* name;
        const char* page;
        Color text;
        std::optional<Color> background;
    };
    const Color light = Color::rgba(240 / 255.0, 240 / 255.0, 240 / 255.0);
    const Color dark = Color::rgba(0x20 / 255.0, 0x20 / 255.0, 0x24 / 255.0);
    const std::vector<Case> cases = {
        {"linked sheet", R"(<link rel="stylesheet" href="help.css"><p>Help</p>)", light, dark},
        {"inline, short form",
         "<style>h1 { color: #000 } body{color:#fff;background-color:#000}</style><p>x</p>",
         Color::rgba(1, 1, 1), Color::rgba(0, 0, 0)},
        {"named colours are not read", "<style>body { color: red; background: white }</style><p>x</p>",
         Color::blackColor(), std::nullopt},
        {"no style", "<p>x</p>", Color::blackColor(), std::nullopt},
    };
    for (const Case& c : cases) {
        auto web = WebView::create(Rect{0, 0, 320, 480});
        web->setResourceLoader(
            [](const std::string& url, WebResourceKind kind) -> std::optional<std::string> {
                if (kind == WebResourceKind::Stylesheet && url.ends_with("help.css"))
                    return std::string("body { margin: 16px; background: #202024; color: #f0f0f0; }");
                return std::nullopt;
            });
        web->loadHTMLString(c.page, "http://help.example/");
        EXPECT_EQ(web->textColor(), c.text) << c.name;
        EXPECT_EQ(web->pageColor(), c.background) << c.name;
    }
}

TEST(WebView, WithoutALoaderALinkFailsAndAStoppedLoadNeverFinishes) {
    kit::ManualClockScope clock;
    auto web = WebView::create(Rect{0, 0, 320, 480});
    auto journal = std::make_shared<Journal>();
    web->setDelegate(journal);
    web->loadHTMLString("<p><a href='next.html'>next</a></p>", std::nullopt);
    web->stopLoading();
    kit::RunLoop::main().runFor(0);
    EXPECT_EQ(journal->calls, (std::vector<std::string>{"should about:blank 5", "start"}));
    web->tapLink("next");
    EXPECT_EQ(journal->calls.back(), "fail no page loader for next.html");
}

}  // namespace
}  // namespace kit::ui
