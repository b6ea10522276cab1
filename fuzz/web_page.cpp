// A web page as a server or the wall's cache gives it, read by the web view. Every request the page makes
// (style sheets, images, scripts) is answered with the same bytes by a URL protocol, so the style and
// picture readers see them too and nothing goes to the network. The load ends; every paragraph has text;
// each picture stands before a paragraph that exists, with a positive size.
#include "fuzz/FuzzSupport.h"
#include "kit/base/Log.h"
#include "kit/foundation/loop/RunLoop.h"
#include "kit/net/UrlProtocol.h"
#include "kit/runtime/Class.h"
#include "kit/ui/WebView.h"

namespace {

std::string& pageBytes() {
    static std::string bytes;
    return bytes;
}

class EchoProtocol : public kit::UrlProtocol {
    KIT_OBJECT(EchoProtocol, kit::UrlProtocol)
public:
    static bool canInitWithRequest(const kit::HttpRequest&) { return true; }
    static kit::HttpRequest canonicalRequestForRequest(const kit::HttpRequest& request) { return request; }
    void startLoading() override {
        client()->didReceiveResponse(
            *this,
            kit::HttpResponse::create(200, std::string("HTTP/1.1 200 OK"), kit::HttpResponse::Fields{}),
            kit::UrlCacheStoragePolicy::NotAllowed);
        client()->didLoadData(*this, kit::Data(pageBytes().begin(), pageBytes().end()));
        client()->didFinishLoading(*this);
    }
    void stopLoading() override {}

protected:
    EchoProtocol(kit::HttpRequest request, std::shared_ptr<kit::UrlProtocolClient> client)
        : kit::UrlProtocol(std::move(request), std::move(client)) {}
};

KIT_DEFINE_CLASS(EchoProtocol, "FuzzEchoProtocol")

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tunavo::fuzz::setUp();
    static const bool registered = kit::UrlProtocol::registerClass<EchoProtocol>();
    (void)registered;
    kit::LogCapture quiet;
    pageBytes() = tunavo::fuzz::text(data, size);
    auto web = kit::ui::WebView::create(kit::ui::Rect{0, 0, 320, 480});
    web->loadHTMLString(pageBytes(), std::string("http://pages.example/help/index.html"));
    tunavo::fuzz::require(kit::RunLoop::main().runUntil([&] { return !web->isLoading(); }, 10),
                          "the page's load ends");
    for (const auto& paragraph : web->paragraphs())
        tunavo::fuzz::require(!paragraph.empty(), "a paragraph has text");
    for (const auto& picture : web->pictures()) {
        tunavo::fuzz::require(picture.image != nullptr, "a picture has an image");
        tunavo::fuzz::require(picture.beforeParagraph <= web->paragraphs().size(),
                              "a picture stands before a paragraph that exists");
        tunavo::fuzz::require(picture.size.width > 0 && picture.size.height > 0, "a picture has a size");
    }
    return 0;
}
