/*
 * Loads an HTML page, follows its redirects, reads it with libxml2 into paragraphs, links,
 * pictures and two colours, and draws those. loadRequest goes through start, fetch and arrive to
 * parse; loadHTMLString goes from start straight to parse. parse shows the text at once, then
 * fetches the references it gathered, and resourceArrived shows the page again when the last one
 * is in. A load gets a new m_generation, which late answers are checked against, so an answer for
 * a replaced or stopped load changes nothing. Exchanges bring their answers back to the main
 * thread, where the view's state is changed.
 */
#include "kit/ui/WebView.h"

#include <libxml/HTMLparser.h>
#include <libxml/uri.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>

#include "kit/base/Log.h"
#include "kit/foundation/loop/Queues.h"
#include "kit/net/HttpTransfer.h"
#include "kit/net/UrlProtocol.h"
#include "kit/runtime/Class.h"
#include "kit/ui/GraphicsContext.h"
#include "kit/ui/TextLayout.h"

namespace kit::ui {

KIT_DEFINE_CLASS(WebView, "UIWebView")

namespace {

// Stands as the page's URL when HTML is loaded without a base; resolve then leaves references as
// they are written.
constexpr const char* BlankPage = "about:blank";
// The first code is for HTML that libxml2 gives no document for, the second for an address that is
// not a URL or for too many redirects.
constexpr int64_t CannotParseError = 1;
constexpr int64_t CannotLoadError = 2;
constexpr int FirstRedirectStatus = 300;
constexpr int LastRedirectStatus = 399;
constexpr double Margin = 8;

// These end the running paragraph both before and after their content. "br" has no content, so its
// second flush finds nothing to add.
const std::set<std::string> BlockElements = {"p",  "div", "br", "h1",      "h2",     "h3",
                                             "h4", "li",  "tr", "section", "article"};

enum class ResourceKind { Image, Stylesheet, Script };
// Answers a reference of the page (resolved against its URL): its bytes, or nothing.
using ResourceLoader = std::function<std::optional<std::string>(const std::string& url, ResourceKind kind)>;

// Gives the same empty string for a missing attribute and an empty one. xmlGetProp returns a copy,
// which must be released with xmlFree.
std::string attribute(xmlNode* node, const char* name) {
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    if (!value) return {};
    std::string result(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return result;
}

std::string resolve(const std::string& reference, const std::string& base) {
    if (base.empty() || base == BlankPage) return reference;
    xmlChar* built = xmlBuildURI(reinterpret_cast<const xmlChar*>(reference.c_str()),
                                 reinterpret_cast<const xmlChar*>(base.c_str()));
    if (!built) return reference;
    std::string result(reinterpret_cast<const char*>(built));
    xmlFree(built);
    return result;
}

// A run of whitespace becomes one space, written only when another character follows, so both ends
// come out trimmed: "  a   b " gives "a b".
std::string collapse(const std::string& text) {
    std::string out;
    bool space = false;
    for (char c : text) {
        if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
            space = !out.empty();
            continue;
        }
        if (space) out += ' ';
        space = false;
        out += c;
    }
    return out;
}

// A CSS colour written "#rgb" or "#rrggbb"; other forms are not read.
std::optional<Color> hexColor(const std::string& value) {
    // Cuts at the first space, semicolon or exclamation mark, so "#fff !important" is read as
    // "#fff".
    std::string digits = value.substr(0, value.find_first_of(" ;!"));
    if (digits.empty() || digits[0] != '#') return std::nullopt;
    digits.erase(0, 1);
    // Doubles each digit, as CSS does: "#fa0" becomes "ffaa00", that is 255, 170, 0.
    if (digits.size() == 3) digits = {digits[0], digits[0], digits[1], digits[1], digits[2], digits[2]};
    if (digits.size() != 6 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return std::nullopt;
    const unsigned long rgb = std::strtoul(digits.c_str(), nullptr, 16);
    return Color::rgba(((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0, (rgb & 0xff) / 255.0);
}

// The text and page colours that the "body" rules of a style sheet give ("color", "background" or
// "background-color" as a hex colour): all the styling this stand-in follows, so a page made for a dark
// background stays readable.
void readBodyColors(const std::string& css, std::optional<Color>& text, std::optional<Color>& page) {
    // Later rules overwrite earlier ones, and a value hexColor cannot read leaves the colour found
    // so far.
    for (size_t at = css.find("body"); at != std::string::npos; at = css.find("body", at + 4)) {
        const size_t open = css.find_first_not_of(" \t\r\n", at + 4);
        // Only blanks may stand between "body" and the brace, so "body.dark {" and "body p {" are
        // passed over.
        if (open == std::string::npos || css[open] != '{') continue;
        const size_t close = css.find('}', open);
        // A rule without its closing brace runs to the end of the sheet.
        const std::string rule =
            css.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
        size_t start = 0;
        while (start < rule.size()) {
            size_t end = rule.find(';', start);
            if (end == std::string::npos) end = rule.size();
            const std::string declaration = rule.substr(start, end - start);
            start = end + 1;
            const size_t colon = declaration.find(':');
            if (colon == std::string::npos) continue;
            std::string name = declaration.substr(0, colon);
            name.erase(0, name.find_first_not_of(" \t\r\n"));
            name.erase(name.find_last_not_of(" \t\r\n") + 1);
            std::string value = declaration.substr(colon + 1);
            value.erase(0, value.find_first_not_of(" \t\r\n"));
            if (name == "color") {
                if (auto color = hexColor(value)) text = color;
            } else if (name == "background" || name == "background-color") {
                if (auto color = hexColor(value)) page = color;
            }
        }
    }
}

// Walks the parsed page: text by block, links, and the references the loader gets.
class PageWalker {
public:
    PageWalker(const std::string& base, const ResourceLoader& loader) : m_base(base), m_loader(loader) {}
    std::vector<std::string> paragraphs;
    std::vector<WebView::Link> links;
    std::vector<WebView::Picture> pictures;
    std::optional<Color> textColor;
    std::optional<Color> pageColor;

    // Goes through a node and its following siblings, recursing into children, so text gathers in
    // m_current in document order. Text after the last block stays there until the caller calls
    // flush.
    void walk(xmlNode* node) {
        for (; node; node = node->next) {
            if (node->type == XML_TEXT_NODE) {
                m_current += reinterpret_cast<const char*>(node->content);
                continue;
            }
            if (node->type != XML_ELEMENT_NODE) continue;
            std::string name = reinterpret_cast<const char*>(node->name);
            // The head's title names the page; it is not part of the page's text.
            if (name == "title") continue;
            if (name == "script" || name == "style") {
                // The script's bytes are not used; asking the loader puts the address among the
                // references to fetch, and the load then waits for it.
                if (name == "script") reference(attribute(node, "src"), ResourceKind::Script);
                if (name == "style") {
                    for (xmlNode* text = node->children; text; text = text->next) {
                        if (text->content) style(reinterpret_cast<const char*>(text->content));
                    }
                }
                continue;
            }
            if (name == "img") picture(node);
            if (name == "link") {
                // On the first reading the loader answers nothing, so linked sheets colour the
                // page only from the second.
                if (auto css = reference(attribute(node, "href"), ResourceKind::Stylesheet)) style(*css);
            }
            bool block = BlockElements.count(name) > 0;
            if (block) flush();
            if (name == "a") {
                // With "see " already gathered, before is 4 and a link around "here" gets the text
                // "here", which also stays in the paragraph.
                size_t before = m_current.size();
                walk(node->children);
                // A block inside the link ends a paragraph and empties the current text: the link's text
                // is then what follows the block.
                if (before > m_current.size()) before = 0;
                links.push_back(
                    {collapse(m_current.substr(before)), resolve(attribute(node, "href"), m_base)});
            } else {
                walk(node->children);
            }
            if (block) flush();
        }
    }
    // Closes the running paragraph. Blank text adds none, so two flushes in a row leave no empty
    // paragraph.
    void flush() {
        std::string text = collapse(m_current);
        if (!text.empty()) paragraphs.push_back(text);
        m_current.clear();
    }

private:
    void style(const std::string& css) { readBodyColors(css, textColor, pageColor); }
    std::optional<std::string> reference(const std::string& url, ResourceKind kind) {
        if (url.empty() || !m_loader) return std::nullopt;
        return m_loader(resolve(url, m_base), kind);
    }
    // An image the loader answers with decodable bytes is drawn where it stands in the text.
    void picture(xmlNode* node) {
        auto bytes = reference(attribute(node, "src"), ResourceKind::Image);
        if (!bytes || bytes->empty()) return;
        auto image = Image::imageWithData(std::vector<uint8_t>(bytes->begin(), bytes->end()));
        if (!image) return;
        // Text before the image must become a paragraph first, because the picture records how
        // many paragraphs precede it: after two paragraphs it stores 2 and is drawn before index
        // 2.
        flush();
        Size size = image->size();
        // atof gives 0 for a missing attribute, which keeps the image's own size in that
        // direction.
        const double width = std::atof(attribute(node, "width").c_str());
        const double height = std::atof(attribute(node, "height").c_str());
        if (width > 0) size.width = width;
        if (height > 0) size.height = height;
        pictures.push_back({paragraphs.size(), std::move(image), size});
    }
    std::string m_base;
    // Kept by reference, so the loader must outlive the walker.
    const ResourceLoader& m_loader;
    std::string m_current;
};

}  // namespace

// What one request brought back; filled by a URL protocol or the network thread, read on the main thread
// once the exchange has reported.
struct WebView::Hop {
    std::shared_ptr<const kit::HttpResponse> response;
    std::string body;
    std::optional<kit::Error> error;
};

// One request of the web view: answered by the registered URL protocol that takes it, else by the network.
// Its answer reaches the main queue once; a cancelled exchange reports nothing. It holds its protocol (which
// holds it as its client) until it reports or is cancelled.
class WebView::Exchange final : public kit::UrlProtocolClient, public std::enable_shared_from_this<Exchange> {
public:
    using Done = std::function<void(const Hop&)>;
    explicit Exchange(Done done) : m_done(std::move(done)) {}

    // The network is used only when no registered protocol takes the request. shared_from_this
    // needs the exchange to be owned by a shared_ptr before this call.
    void start(kit::HttpRequest request) {
        m_protocol = kit::UrlProtocol::protocolForRequest(request, shared_from_this());
        if (m_protocol) {
            // The local copy keeps the protocol alive through startLoading even if cancel clears
            // m_protocol meanwhile.
            auto protocol = m_protocol;
            protocol->startLoading();
            return;
        }
        // The handlers hold the exchange weakly because it owns the transfer they are given to;
        // strong references could form a cycle.
        std::weak_ptr<Exchange> weak = shared_from_this();
        kit::HttpTransfer::Handlers handlers;
        handlers.response = [weak](std::shared_ptr<const kit::HttpResponse> response) {
            if (auto self = weak.lock()) self->m_hop.response = std::move(response);
        };
        handlers.body = [weak](const char* bytes, size_t length) {
            if (auto self = weak.lock()) self->m_hop.body.append(bytes, length);
            return kit::HttpTransfer::BodyResult::Taken;
        };
        handlers.completion = [weak](std::optional<kit::Error> error) {
            if (auto self = weak.lock()) self->complete(std::move(error));
        };
        m_transfer = kit::HttpTransfer::create(std::move(request), std::move(handlers));
        m_transfer->start();
    }
    // Main thread.
    void cancel() {
        // Checked again when a queued answer runs, so an answer already on its way to the main
        // thread is dropped too.
        m_cancelled = true;
        if (auto protocol = std::exchange(m_protocol, nullptr)) protocol->stopLoading();
        if (auto transfer = std::exchange(m_transfer, nullptr)) transfer->cancel();
    }

    void didReceiveResponse(kit::UrlProtocol&, std::shared_ptr<const kit::HttpResponse> response,
                            kit::UrlCacheStoragePolicy) override {
        m_hop.response = std::move(response);
    }
    void didLoadData(kit::UrlProtocol&, const kit::Data& data) override {
        m_hop.body.append(data.begin(), data.end());
    }
    void didFinishLoading(kit::UrlProtocol&) override { complete(std::nullopt); }
    void didFailWithError(kit::UrlProtocol&, const kit::Error& error) override { complete(error); }

private:
    void complete(std::optional<kit::Error> error) {
        // The atomic swap lets only the first report through, whichever thread it comes from; a
        // failure after a finish is ignored.
        if (m_completed.exchange(true)) return;
        m_hop.error = std::move(error);
        // The closure's shared_ptr keeps the exchange and m_hop alive while the callback runs,
        // even when the callback drops the view's own reference. The resets end the mutual hold
        // between exchange and protocol.
        kit::MainQueue::async([self = shared_from_this()] {
            self->m_protocol.reset();
            self->m_transfer.reset();
            if (!self->m_cancelled) self->m_done(self->m_hop);
        });
    }

    Done m_done;
    Hop m_hop;
    std::atomic<bool> m_completed{false};
    bool m_cancelled = false;  // main thread
    std::shared_ptr<kit::UrlProtocol> m_protocol;
    std::shared_ptr<kit::HttpTransfer> m_transfer;
};

WebView::~WebView() {
    // Without this, a protocol and its exchange could go on holding each other after the view is
    // gone, until the request reported.
    cancelExchanges();
}

void WebView::cancelExchanges() {
    if (auto page = std::exchange(m_pageExchange, nullptr)) page->cancel();
    for (const auto& resource : m_resourceExchanges) resource->cancel();
    m_resourceExchanges.clear();
}

bool WebView::start(const std::string& url, WebViewNavigationType type) {
    auto d = m_delegate.lock();
    // No delegate, or an empty answer from it, counts as yes. A refusal returns before anything is
    // touched, so a load already under way goes on.
    if (d && !d->shouldStartLoadWithRequest(*this, url, type).value_or(true)) return false;
    cancelExchanges();
    // Answers of the earlier load carry the old number and fail the comparison, even if they are
    // already queued.
    ++m_generation;
    m_loading = true;
    m_url = url;
    if (d) d->webViewDidStartLoad(*this);
    return true;
}

void WebView::loadHTMLString(const std::string& html, const std::optional<std::string>& baseURL) {
    if (!start(baseURL.value_or(BlankPage), WebViewNavigationType::Other)) return;
    parse(html);
}

// Reads the page again with its resources as they stand: text, links, pictures and colours. False when
// the page cannot be read.
bool WebView::show(const std::function<std::optional<std::string>(const std::string&)>& resource) {
    // NONET keeps libxml2 from fetching anything itself, and RECOVER reads broken markup as far as
    // it can. Without a document the method returns before the shown text, links and pictures are
    // replaced.
    htmlDocPtr doc =
        htmlReadMemory(m_html.data(), static_cast<int>(m_html.size()), m_url.c_str(), "UTF-8",
                       HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
    if (!doc) return false;
    const ResourceLoader loader = [&resource](const std::string& url, ResourceKind) { return resource(url); };
    PageWalker walker(m_url, loader);
    walker.walk(xmlDocGetRootElement(doc));
    walker.flush();
    xmlFreeDoc(doc);
    m_paragraphs = std::move(walker.paragraphs);
    m_links = std::move(walker.links);
    m_pictures = std::move(walker.pictures);
    // Black is used when no rule gives a text colour; without a page colour drawRect paints no
    // background.
    m_textColor = walker.textColor.value_or(Color::blackColor());
    m_pageColor = walker.pageColor;
    setNeedsDisplay();
    return true;
}

// Ends a load that waits for nothing, but through the main queue, so the delegate is not told of
// the finish inside the call that began the load. A stop or a new load in between changes the
// generation and drops the report.
void WebView::finishLater() {
    uint64_t generation = m_generation;
    std::weak_ptr<WebView> weak = std::static_pointer_cast<WebView>(sharedFromThis());
    kit::MainQueue::async([weak, generation] {
        auto self = weak.lock();
        if (!self || self->m_generation != generation || !self->m_loading) return;
        self->m_loading = false;
        if (auto d = self->m_delegate.lock()) d->webViewDidFinishLoad(*self);
    });
}

void WebView::parse(const std::string& html) {
    // Kept for the second reading, which needs the same text once the resources are in.
    m_html = html;
    m_resources.clear();
    m_resourcesAwaited = 0;
    uint64_t generation = m_generation;
    std::weak_ptr<WebView> weak = std::static_pointer_cast<WebView>(sharedFromThis());
    // The first reading shows the text and gathers the references, each asked for once.
    std::vector<std::string> wanted;
    const bool read = show([this, &wanted](const std::string& url) -> std::optional<std::string> {
        // emplace succeeds only for an address not seen before, so an image used three times is
        // fetched once. The empty entry marks it as missing until its bytes arrive.
        if (m_resources.emplace(url, std::nullopt).second) wanted.push_back(url);
        return std::nullopt;
    });
    if (!read) {
        kit::Error error{ErrorDomain, CannotParseError, "the page could not be read"};
        // Posted for the same reason as in finishLater, with the same checks.
        kit::MainQueue::async([weak, generation, error] {
            auto self = weak.lock();
            if (!self || self->m_generation != generation || !self->m_loading) return;
            self->m_loading = false;
            if (auto d = self->m_delegate.lock()) d->didFailLoadWithError(*self, error);
        });
        return;
    }
    const auto page = kit::Url::parse(m_url);
    for (const std::string& url : wanted) {
        auto parsed = kit::Url::parse(url);
        if (!parsed) continue;  // stays missing
        kit::HttpRequest request(*parsed);
        request.mainDocumentURL = page;
        request.maximumBodyLength = MaxDocumentBytes;
        request.maximumDuration = MaxLoadSeconds;
        auto exchange = std::make_shared<Exchange>([weak, generation, url](const Hop& hop) {
            if (auto self = weak.lock()) self->resourceArrived(generation, url, hop);
        });
        m_resourceExchanges.push_back(exchange);
        // Answers come back through the main queue, so none is handled until this loop has counted
        // them all; otherwise the first could bring the count to 0 and end the load early.
        ++m_resourcesAwaited;
        exchange->start(std::move(request));
    }
    // No reference, or none that parses as a URL, leaves nothing to wait for.
    if (m_resourcesAwaited == 0) finishLater();
}

// A resource is in (a failure or an answer outside 2xx counts as missing); with the last one the page is
// read again with all of them and the load finishes.
void WebView::resourceArrived(uint64_t generation, const std::string& url, const Hop& hop) {
    if (generation != m_generation || !m_loading || m_resourcesAwaited == 0) return;
    const int status = hop.response ? hop.response->statusCode() : 0;
    // Status 0 stands for an answer that came without a response object; its body is accepted.
    if (!hop.error && (status == 0 || (status >= 200 && status < FirstRedirectStatus)))
        m_resources[url] = hop.body;
    // Failures count down too, so a missing image cannot hold the load open.
    if (--m_resourcesAwaited > 0) return;
    m_resourceExchanges.clear();
    // An address whose fetch failed still has its empty entry, so the page is shown without that
    // resource.
    show([this](const std::string& reference) -> std::optional<std::string> {
        auto found = m_resources.find(reference);
        return found == m_resources.end() ? std::nullopt : found->second;
    });
    // Cleared before the delegate is told, so that a load it starts from the callback is not
    // marked as ended here.
    m_loading = false;
    if (auto d = m_delegate.lock()) d->webViewDidFinishLoad(*this);
}

// Tells the delegate nothing. The new generation also drops a finish or failure that is already
// queued.
void WebView::stopLoading() {
    m_loading = false;
    ++m_generation;
    cancelExchanges();
}

void WebView::loadRequest(const std::string& url) {
    if (!start(url, WebViewNavigationType::Other)) return;
    fetch(url, 0);
}

// Requests one hop; redirects counts those already followed, 0 for the first request.
void WebView::fetch(const std::string& url, int redirects) {
    auto parsed = kit::Url::parse(url);
    if (!parsed) {
        // This failure reaches the delegate directly from here, not through the queue.
        fail({ErrorDomain, CannotLoadError, "not a URL: " + url});
        return;
    }
    kit::HttpRequest request(*parsed);
    // A redirect then comes back as an ordinary response, so arrive can ask the delegate about it
    // and update m_url.
    request.shouldFollowRedirects = false;
    request.mainDocumentURL = parsed;  // a page is its own main document
    request.maximumBodyLength = MaxDocumentBytes;
    request.maximumDuration = MaxLoadSeconds;
    uint64_t generation = m_generation;
    std::weak_ptr<WebView> weak = std::static_pointer_cast<WebView>(sharedFromThis());
    m_pageExchange = std::make_shared<Exchange>([weak, generation, url, redirects](const Hop& hop) {
        if (auto self = weak.lock()) self->arrive(generation, url, redirects, hop);
    });
    // The local reference keeps the exchange alive through start if the member is cleared or
    // replaced meanwhile.
    auto exchange = m_pageExchange;
    exchange->start(std::move(request));
}

// One response is in: a redirect is followed when the delegate lets it start, anything else is the page.
void WebView::arrive(uint64_t generation, const std::string& url, int redirects, const Hop& hop) {
    if (generation != m_generation || !m_loading) return;
    // hop lives in the exchange released here; the queued closure in complete still holds that
    // exchange, so hop and url stay valid for the rest of the method.
    m_pageExchange.reset();
    if (hop.error) {
        fail(*hop.error);
        return;
    }
    int status = hop.response ? hop.response->statusCode() : 0;
    auto location = hop.response ? hop.response->headerField("Location") : std::nullopt;
    // A 3xx answer without a Location is shown as a page, and so is an error answer such as 404.
    if (status >= FirstRedirectStatus && status <= LastRedirectStatus && location) {
        std::string next = resolve(*location, url);
        // redirects starts at 0, so MaximumRedirects hops are followed and the next one fails.
        if (redirects >= MaximumRedirects) {
            fail({ErrorDomain, CannotLoadError, "too many redirects from " + url});
            return;
        }
        auto d = m_delegate.lock();
        // Refusing a redirect ends the load with an error, whereas a refusal in start leaves the
        // view as it was.
        if (d && !d->shouldStartLoadWithRequest(*this, next, WebViewNavigationType::Other).value_or(true)) {
            fail({ErrorDomain, FrameLoadInterruptedError, "Frame load interrupted"});
            return;
        }
        m_url = next;
        fetch(next, redirects + 1);
        return;
    }
    m_url = url;
    parse(hop.body);
}

void WebView::fail(kit::Error error) {
    m_loading = false;
    kit::logf("WebView: the load of %s failed: %s", m_url.c_str(), error.description.c_str());
    if (auto d = m_delegate.lock()) d->didFailLoadWithError(*this, error);
}

// Compares with the collapsed link text, so the caller must pass it without extra blanks; of
// several links with the same text the first is taken. Returns true once a link is found, even
// when the delegate refuses the load.
bool WebView::tapLink(const std::string& text) {
    for (const Link& link : m_links) {
        if (link.text != text) continue;
        if (start(link.url, WebViewNavigationType::LinkClicked)) fetch(link.url, 0);
        return true;
    }
    return false;
}

// Draws from the top down with y as the running position. A view 320 wide leaves a column of 304
// between the margins, and a paragraph or picture is followed by a gap of 4.
void WebView::drawRect(GraphicsContext& context, const Rect&) {
    if (m_pageColor) {
        context.setFillColor(*m_pageColor);
        context.fillRect(bounds());
    }
    double y = Margin;
    double width = bounds().width() - 2 * Margin;
    size_t next = 0;
    // next only moves forward, which works because pictures are stored in document order and their
    // paragraph counts never decrease.
    auto drawPicturesBefore = [&](size_t paragraph) {
        for (; next < m_pictures.size() && m_pictures[next].beforeParagraph <= paragraph; ++next) {
            const Picture& picture = m_pictures[next];
            context.drawImage(*picture.image,
                              {Margin, y, std::min(picture.size.width, width), picture.size.height});
            y += picture.size.height + Margin / 2;
        }
    };
    for (size_t index = 0; index < m_paragraphs.size(); ++index) {
        drawPicturesBefore(index);
        const std::string& paragraph = m_paragraphs[index];
        for (const TextLine& line : TextLayout::lines(paragraph, m_font, width)) {
            context.drawText(line.text, {Margin, y}, m_font, m_textColor);
            y += m_font.lineHeight();
        }
        y += Margin / 2;
    }
    // Pictures after the last paragraph carry a count equal to m_paragraphs.size(), an index the
    // loop does not reach. A page of pictures alone is drawn entirely here.
    drawPicturesBefore(m_paragraphs.size());
}

}  // namespace kit::ui
