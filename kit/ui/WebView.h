// The web view stand-in: loads an HTML string under a base URL, or a page by URL one hop at a time (the
// delegate's should-start is asked before the first request and before following each redirect; cookies go
// through the shared cookie storage), parses it with libxml2's HTML parser and shows the page's body text
// (the head's title is not shown). Every request it makes (pages, redirects, link targets, and the images,
// stylesheets and scripts a page refers to, resolved against its URL) goes first to the URL protocols
// registered with kit/net (UrlProtocol.h) and only when none takes it to the network. A page's request
// names the page itself as its main document, a resource's names the page that refers to it. The page's
// text shows at once; its pictures and colours once all its resources are in, and then the load finishes.
// The delegate hears should-start, did-start, then did-finish (on a later turn of the main queue) or
// did-fail. Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/base/Error.h"
#include "kit/base/Weak.h"
#include "kit/ui/Font.h"
#include "kit/ui/Image.h"
#include "kit/ui/View.h"

namespace kit::ui {

class WebView;

enum class WebViewNavigationType {
    LinkClicked = 0,
    FormSubmitted = 1,
    BackForward = 2,
    Reload = 3,
    FormResubmitted = 4,
    Other = 5
};

class WebViewDelegate {
public:
    virtual ~WebViewDelegate() = default;
    // Optional: empty (not implemented) lets the load start.
    virtual std::optional<bool> shouldStartLoadWithRequest(WebView&, const std::string& /*url*/,
                                                           WebViewNavigationType) {
        return std::nullopt;
    }
    virtual void webViewDidStartLoad(WebView&) {}
    virtual void webViewDidFinishLoad(WebView&) {}
    virtual void didFailLoadWithError(WebView&, const kit::Error&) {}
};

class WebView : public View {
    KIT_OBJECT(WebView, View)
public:
    struct Link {
        std::string text;
        std::string url;
    };

    void setDelegate(kit::Weak<WebViewDelegate> delegate) { m_delegate = std::move(delegate); }
    void loadHTMLString(const std::string& html, const std::optional<std::string>& baseURL);
    // A plain GET of the URL; a load still under way is replaced. Redirects are followed by the view
    // itself, each one only when the delegate lets it start.
    void loadRequest(const std::string& url);
    void stopLoading();
    bool isLoading() const { return m_loading; }
    const std::string& currentURL() const { return m_url; }

    // The page's text by paragraph, and its links.
    const std::vector<std::string>& paragraphs() const { return m_paragraphs; }
    const std::vector<Link>& links() const { return m_links; }
    // The page's pictures that could be decoded (PNG or JPEG, as their requests answered), each drawn
    // before the paragraph of its index, at its "width"/"height" attributes or its own size.
    struct Picture {
        size_t beforeParagraph = 0;
        std::shared_ptr<Image> image;
        Size size;
    };
    const std::vector<Picture>& pictures() const { return m_pictures; }
    // The colours the page's style sheets give its body (text, page); black text on no page by default.
    const Color& textColor() const { return m_textColor; }
    const std::optional<Color>& pageColor() const { return m_pageColor; }
    // Input: a tap on the first link showing the text: the target loads when the delegate lets it start.
    bool tapLink(const std::string& text);

    bool drawsContent() const override { return true; }
    void drawRect(GraphicsContext& context, const Rect& rect) override;
    std::vector<std::string> dumpTexts() const override { return m_paragraphs; }

    static constexpr const char* ErrorDomain = "WebKitErrorDomain";
    static constexpr int64_t FrameLoadInterruptedError = 102;
    static constexpr int MaximumRedirects = 16;
    // The largest page or resource taken from the network (a help page and its pictures are a few
    // hundred kilobytes each), and the longest each transfer may take: 2 MB at 4 KB a second.
    static constexpr uint64_t MaxDocumentBytes = 8 * 1024 * 1024;
    static constexpr double MaxLoadSeconds = 600;

    ~WebView() override;

protected:
    explicit WebView(Rect frame = {}) : View(frame) {}

private:
    struct Hop;
    class Exchange;
    void fetch(const std::string& url, int redirects);
    void arrive(uint64_t generation, const std::string& url, int redirects, const Hop& hop);
    void fail(kit::Error error);
    bool start(const std::string& url, WebViewNavigationType type);
    void cancelExchanges();
    void parse(const std::string& html);
    void resourceArrived(uint64_t generation, const std::string& url, const Hop& hop);
    bool show(const std::function<std::optional<std::string>(const std::string&)>& resource);
    void finishLater();
    kit::Weak<WebViewDelegate> m_delegate;
    std::string m_url;
    // The page being shown, read again once its resources are in, and their bytes by URL (nothing while
    // awaited, or for a missing one).
    std::string m_html;
    std::map<std::string, std::optional<std::string>> m_resources;
    size_t m_resourcesAwaited = 0;
    std::vector<std::string> m_paragraphs;
    std::vector<Link> m_links;
    std::vector<Picture> m_pictures;
    // From the page's style sheets' "body" rules; the defaults of a page without them.
    Color m_textColor = Color::blackColor();
    std::optional<Color> m_pageColor;
    bool m_loading = false;
    uint64_t m_generation = 0;
    std::shared_ptr<Exchange> m_pageExchange;
    std::vector<std::shared_ptr<Exchange>> m_resourceExchanges;
    Font m_font = Font::systemFontOfSize(14);
};

}  // namespace kit::ui
