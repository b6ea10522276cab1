// The wall's cached content for web views: content-read addresses, and the answers the read protocol gives
// through the URL protocols (from the page's prime cache, only for configured pages, never from the server).

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "app/Lumora/LMCache.h"
#include "app/Lumora/LMCacheManager.h"
#include "app/Lumora/Screens/LMContentReadAgent.h"
#include "app/Lumora/Screens/LMReadURLProtocol.h"
#include "app/Lumora/tests/WallTestSupport.h"
#include "kit/ui/Image.h"
#include "kit/ui/WebView.h"

namespace tunavo {
namespace {

namespace fs = std::filesystem;
using walltest::WallFixture;

// Lists the full paths of files and folders at every depth. A missing folder gives an empty set,
// where the iterator would throw. As a set, two listings compare equal whatever order the file
// system returns.
std::set<std::string> entriesBelow(const std::string& folder) {
    std::set<std::string> names;
    if (!fs::exists(folder)) return names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) names.insert(entry.path().string());
    return names;
}

// Builds a content-read address below the content base. It serves for resources such as x.png as
// well as for page documents.
std::string document(const std::string& name) {
    return std::string("lmcontentread-") + walltest::ContentBase + name;
}

// The request's own address must parse, since the result is dereferenced. The main document says
// which page is asking, and the protocol chooses the page's cache by it.
kit::HttpRequest requestFor(const std::string& url, const std::string& mainDocument) {
    kit::HttpRequest request(*kit::Url::parse(url));
    request.mainDocumentURL = kit::Url::parse(mainDocument);
    return request;
}

// What a protocol told its client.
class Recorder : public kit::UrlProtocolClient {
public:
    std::shared_ptr<const kit::HttpResponse> response;
    std::optional<kit::UrlCacheStoragePolicy> policy;
    std::string data;
    bool finished = false;
    void didReceiveResponse(kit::UrlProtocol&, std::shared_ptr<const kit::HttpResponse> received,
                            kit::UrlCacheStoragePolicy storage) override {
        response = std::move(received);
        policy = storage;
    }
    void didLoadData(kit::UrlProtocol&, const kit::Data& bytes) override {
        // Appends, so an answer delivered in several pieces ends up whole.
        data.append(bytes.begin(), bytes.end());
    }
    void didFinishLoading(kit::UrlProtocol&) override { finished = true; }
    void didFailWithError(kit::UrlProtocol&, const kit::Error&) override {
        // A missing resource has to be answered with an empty response, so an error reaching the
        // client fails the test in any case.
        ADD_FAILURE() << "no failure expected";
    }
};

// Both conversions leave an address alone that already has the wanted form, so applying one twice
// does no harm.
TEST(WallContentRead, AddressesGainAndLoseExactlyThePrefix) {
    const std::string plain = "https://lumora-content.invalid/Help/logo.png";
    const std::string read = "lmcontentread-https://lumora-content.invalid/Help/logo.png";
    EXPECT_EQ(LMContentReadAgent::contentReadURLFromURL(plain), read);
    EXPECT_EQ(LMContentReadAgent::contentReadURLFromURL(read), read);
    EXPECT_EQ(LMContentReadAgent::urlFromContentReadURL(read), plain);
    EXPECT_EQ(LMContentReadAgent::urlFromContentReadURL(plain), plain);
    // The main document decides: a picture from another host belongs to a content-read page when
    // that page's address carries the prefix.
    EXPECT_TRUE(LMContentReadAgent::isContentReadRequest("https://elsewhere.example/a.png", read));
    EXPECT_FALSE(LMContentReadAgent::isContentReadRequest("https://elsewhere.example/", std::nullopt));
    // The prefix is compared with its case, so the same letters in capitals do not count.
    EXPECT_FALSE(LMContentReadAgent::isContentReadURL("LMCONTENTREAD-http://x/"));
}

class WallContent : public WallFixture {
protected:
    void SetUp() override {
        WallFixture::SetUp();
        LMContentReadAgent::instance();  // registers the read protocol
        cache = LMCacheManager::instance().primeCacheForKey(std::string("Help"));
        ASSERT_TRUE(cache);
    }
    // Resources are stored under their plain address, without the content-read prefix.
    void store(const std::string& url, const std::string& bytes) {
        cache->addResourceToCachedContentWithURL(*kit::Url::parse(url), walltest::textBytes(bytes),
                                                 std::nullopt);
    }
    // The protocol that takes the request answers the recorder; null when the request is the network's.
    static std::shared_ptr<Recorder> answer(const std::string& url, const std::string& mainDocument) {
        auto recorder = std::make_shared<Recorder>();
        // Goes through the registered protocols as a real load would, so the tests also cover
        // whether the read protocol takes the request at all.
        auto protocol = kit::UrlProtocol::protocolForRequest(requestFor(url, mainDocument), recorder);
        if (!protocol) return nullptr;
        EXPECT_TRUE(std::dynamic_pointer_cast<LMReadURLProtocol>(protocol)) << url;
        protocol->startLoading();
        // The recorder is returned without running the loop, so startLoading has to deliver the
        // whole answer within the call.
        return recorder;
    }
    std::shared_ptr<LMCache> cache;
};

TEST_F(WallContent, APageInAWebViewGetsItsResourcesFromTheCacheAndTheServerSeesNoRequest) {
    walltest::WallServer server;
    // Answers every path with white text. A stylesheet that came from the server would therefore
    // show in the text colour, which the cached one sets to #202024.
    server.server().Get(R"(/.*)", [](const httplib::Request&, httplib::Response& r) {
        r.set_content("body { color: #ffffff }", "text/css");
    });
    server.start();
    // A real encoded picture, so the 8 by 6 size checked below proves that the cached bytes were
    // decoded.
    const auto png = kit::ui::Image::filled(kit::ui::Size{8, 6}, kit::ui::Color::whiteColor())->pngData();
    store(std::string(walltest::ContentBase) + "f/banner.png", std::string(png.begin(), png.end()));
    store(std::string(walltest::ContentBase) + "style.css", "body { color: #202024 }");
    const std::string page =
        "<link rel='stylesheet' href='style.css'><p>Help</p>"
        "<img src='http://lumora-content.invalid/f/banner.png'>"
        "<img src='http://lumora-content.invalid/f/none.png'>";
    auto web = kit::ui::WebView::create(kit::ui::Rect{0, 0, 320, 480});
    auto settle = [&] { return kit::RunLoop::main().runUntil([&] { return !web->isLoading(); }, 10); };

    web->loadHTMLString(page, document("Help.html"));
    ASSERT_TRUE(settle());
    EXPECT_TRUE(server.seen().empty());
    ASSERT_EQ(web->pictures().size(), 1u);  // the missing one is an empty answer
    EXPECT_EQ(web->pictures()[0].size, (kit::ui::Size{8, 6}));
    EXPECT_EQ(web->textColor(), kit::ui::Color::rgba(0x20 / 255.0, 0x20 / 255.0, 0x24 / 255.0));

    // The same document under its plain address is no content-read page: its references go to the server.
    web->loadHTMLString(page, std::string(walltest::ContentBase) + "Help.html");
    ASSERT_TRUE(settle());
    // The three references, one stylesheet and two pictures, each make a request. The page's own
    // text is passed in as a string and needs none.
    EXPECT_EQ(server.seen().size(), 3u);
}

// An empty success keeps the page loading normally where an error would not. The found picture
// comes from another host, so the page's document and not the picture's host leads to the cache.
TEST_F(WallContent, AMissingResourceIsAnEmpty200WithTheTwoNoCacheFieldsOnly) {
    store("https://images.example/banner.png", "picture");
    auto found = answer("https://images.example/banner.png", document("Help.html"));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->data, "picture");

    auto missing = answer("https://images.example/none.png", document("Help.html"));
    ASSERT_TRUE(missing && missing->response);
    EXPECT_EQ(missing->response->statusCode(), 200);
    EXPECT_TRUE(missing->response->statusLine().starts_with("HTTP/1.1 200"));
    const kit::HttpResponse::Fields noCache{{"Cache-Control", "no-cache, must-revalidate"},
                                            {"Pragma", "no-cache"}};
    // The whole field list is compared, so any additional header fails the test.
    EXPECT_EQ(missing->response->allHeaderFields(), noCache);
    // If the empty answer were kept, it could hide the picture after it has been stored.
    EXPECT_EQ(missing->policy, kit::UrlCacheStoragePolicy::NotAllowed);
    EXPECT_TRUE(missing->data.empty());
    EXPECT_TRUE(missing->finished);

    // A link out of the page (its own main document, a plain address) is not the protocol's.
    EXPECT_EQ(answer("https://store.example/app", "https://store.example/app"), nullptr);
}

// None of these names is exactly the configured page's document: some are dots, one is another
// page, one climbs with encoded slashes and one puts Help.html in a subfolder. The protocol still
// takes each request and answers it empty, so nothing goes on to the network.
TEST_F(WallContent, DocumentsNamedOutsideThePageListGetTheEmptyAnswerAndLeaveCachesWhole) {
    // One level above the wall's caches, so that changes to neighbouring folders are seen too.
    const std::string caches = fs::path(LMCacheManager::rootCachesDirectory()).parent_path().string();
    kit::testing::writeText(caches + "/other-library/keep.txt", "keep");
    // Cuts off the prefix by its length, because the cache is filled under plain addresses.
    store(document("x.png").substr(std::char_traits<char>::length("lmcontentread-")), "in Help");
    // Taken after the two writes, so that any difference at the end comes from the requests.
    const auto before = entriesBelow(caches);
    for (const char* name : {"...html", "..html", "Other.html", "..%2F..%2FHelp.html", "sub/Help.html"}) {
        auto answered = answer(document("x.png"), document(name));
        ASSERT_TRUE(answered) << name;
        EXPECT_EQ(answered->response->statusCode(), 200) << name;
        EXPECT_TRUE(answered->data.empty()) << name;
        EXPECT_FALSE(LMContentReadAgent::instance().primeCacheForRequest(
            requestFor(document("x.png"), document(name))))
            << name;
    }
    // Asking for an unknown page must neither create a folder for it nor remove anything. The
    // comparison covers paths, not file contents.
    EXPECT_EQ(entriesBelow(caches), before);
    // The configured page's own document does find it.
    EXPECT_EQ(answer(document("x.png"), document("Help.html"))->data, "in Help");
}

// The protocol decides through its partner, so without one it takes no request and leaves them all
// to the network.
TEST_F(WallContent, WithoutAPartnerTheProtocolDeclinesEveryRequest) {
    auto partner = LMReadURLProtocol::partner();
    ASSERT_EQ(partner.get(), &LMContentReadAgent::instance());
    LMReadURLProtocol::setPartner({});
    EXPECT_FALSE(LMReadURLProtocol::canInitWithRequest(requestFor(document("x.png"), document("Help.html"))));
    EXPECT_EQ(answer(document("x.png"), document("Help.html")), nullptr);
    // The partner is shared by the whole class of protocols, so it is put back for the tests that
    // follow.
    LMReadURLProtocol::setPartner(partner);
    EXPECT_TRUE(LMReadURLProtocol::canInitWithRequest(requestFor(document("x.png"), document("Help.html"))));
}

}  // namespace
}  // namespace tunavo
