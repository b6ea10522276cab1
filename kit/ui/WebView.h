// The web view stand-in: loads an HTML string under a base URL, or a page by URL through kit/net one hop at
// a time (the delegate's should-start is asked before the first request and before following each
// redirect; cookies go through the shared cookie storage), parses it with libxml2's HTML parser, shows the
// page's text, hands each image, stylesheet and script reference (resolved against the base URL) to a
// pluggable resource loader (none by default), and lets link taps through should-start. Navigation to
// another page asks the loader for its HTML. The delegate hears should-start, did-start, then did-finish
// (on a later turn of the main queue) or did-fail. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/base/Error.h"
#include "kit/base/Weak.h"
#include "kit/ui/Font.h"
#include "kit/ui/Image.h"
#include "kit/ui/View.h"

namespace kit {
class HttpTransfer;
}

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
enum class WebResourceKind { Page, Image, Stylesheet, Script };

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
    // Gets each reference; for a page it answers the page's HTML (empty: it cannot).
    using ResourceLoader =
        std::function<std::optional<std::string>(const std::string& url, WebResourceKind kind)>;
    struct Link {
        std::string text;
        std::string url;
    };

    void setDelegate(kit::Weak<WebViewDelegate> delegate) { m_delegate = std::move(delegate); }
    void setResourceLoader(ResourceLoader loader) { m_loader = std::move(loader); }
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
    // The page's pictures that could be decoded (PNG or JPEG, as the loader answered them), each drawn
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
    // Input: a tap on the first link showing the text.
    bool tapLink(const std::string& text);

    bool drawsContent() const override { return true; }
    void drawRect(GraphicsContext& context, const Rect& rect) override;
    std::vector<std::string> dumpTexts() const override { return m_paragraphs; }

    static constexpr const char* ErrorDomain = "WebKitErrorDomain";
    static constexpr int64_t FrameLoadInterruptedError = 102;
    static constexpr int MaximumRedirects = 16;

protected:
    explicit WebView(Rect frame = {}) : View(frame) {}

private:
    struct Hop;
    void fetch(const std::string& url, int redirects);
    void arrive(uint64_t generation, const std::string& url, int redirects, const Hop& hop);
    void fail(kit::Error error);
    bool start(const std::string& url, WebViewNavigationType type);
    void parse(const std::string& html);
    kit::Weak<WebViewDelegate> m_delegate;
    ResourceLoader m_loader;
    std::string m_url;
    std::vector<std::string> m_paragraphs;
    std::vector<Link> m_links;
    std::vector<Picture> m_pictures;
    // From the page's style sheets' "body" rules; the defaults of a page without them.
    Color m_textColor = Color::blackColor();
    std::optional<Color> m_pageColor;
    bool m_loading = false;
    uint64_t m_generation = 0;
    std::shared_ptr<kit::HttpTransfer> m_transfer;
    Font m_font = Font::systemFontOfSize(14);
};

}  // namespace kit::ui
