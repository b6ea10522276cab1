// The URL-protocol registry: which registered class takes a request (newest first, by its URL and its main
// document's URL), the canonical request the protocol is made with, and the answer it gives its client.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "kit/net/UrlProtocol.h"
#include "kit/runtime/Class.h"

namespace kit {
namespace {

// An absent main document and a URL without a host both give "", which equals no host looked for
// below.
std::string mainDocumentHost(const HttpRequest& request) {
    return request.mainDocumentURL ? request.mainDocumentURL->host().value_or("") : "";
}

// Answers 200 with the body "<name> <url>" and the request's "X-Canonical" field.
class AnsweringProtocol : public UrlProtocol {
    KIT_OBJECT(AnsweringProtocol, UrlProtocol)
public:
    // Calls the client back before it returns, in the order response, data, finish; taker relies
    // on this when it reads the second recorded call straight after startLoading.
    void startLoading() override {
        auto response = HttpResponse::create(200, std::string("HTTP/1.1 200 OK"),
                                             HttpResponse::Fields{{"X-Canonical", canonicalMark()}});
        client()->didReceiveResponse(*this, response, UrlCacheStoragePolicy::NotAllowed);
        // name() is virtual, so the body tells which class was made. The space ends the name for
        // taker, so a name must hold no space itself.
        const std::string body = name() + " " + request().url.absoluteString();
        client()->didLoadData(*this, Data(body.begin(), body.end()));
        client()->didFinishLoading(*this);
    }
    void stopLoading() override {}

protected:
    AnsweringProtocol(HttpRequest request, std::shared_ptr<UrlProtocolClient> client)
        : UrlProtocol(std::move(request), std::move(client)) {}
    virtual std::string name() const { return "answering"; }
    // Reads the request the protocol holds, not the one that was asked for, so the mark shows
    // whether the canonical request was passed on. Field names are compared by exact case.
    std::string canonicalMark() const {
        for (const auto& [field, value] : request().headerFields)
            if (field == "X-Canonical") return value;
        return "none";
    }
};

// Takes requests whose URL uses the "cached-" scheme prefix, or whose main document does; its canonical
// request is marked.
class CachedProtocol : public AnsweringProtocol {
    KIT_OBJECT(CachedProtocol, AnsweringProtocol)
public:
    static bool canInitWithRequest(const HttpRequest& request) {
        // A URL without a scheme counts as "" and fails the prefix test; "cached-https" passes,
        // plain "https" does not.
        auto cached = [](const Url& url) { return url.scheme().value_or("").starts_with("cached-"); };
        return cached(request.url) || (request.mainDocumentURL && cached(*request.mainDocumentURL));
    }
    static HttpRequest canonicalRequestForRequest(const HttpRequest& request) {
        // Works on a copy, so the URL and the main document carry over and only the header field
        // differs.
        HttpRequest canonical = request;
        canonical.setHeaderField("X-Canonical", "cached");
        return canonical;
    }

protected:
    using AnsweringProtocol::AnsweringProtocol;
    std::string name() const override { return "cached"; }
};

// Takes every request made for a page of "pages.example".
class PagesProtocol : public AnsweringProtocol {
    KIT_OBJECT(PagesProtocol, AnsweringProtocol)
public:
    static bool canInitWithRequest(const HttpRequest& request) {
        return mainDocumentHost(request) == "pages.example";
    }
    static HttpRequest canonicalRequestForRequest(const HttpRequest& request) { return request; }

protected:
    using AnsweringProtocol::AnsweringProtocol;
    std::string name() const override { return "pages"; }
};

KIT_DEFINE_CLASS(AnsweringProtocol, "TestAnsweringProtocol")
KIT_DEFINE_CLASS(CachedProtocol, "TestCachedProtocol")
KIT_DEFINE_CLASS(PagesProtocol, "TestPagesProtocol")

class ProtocolClientRecorder : public UrlProtocolClient {
public:
    std::vector<std::string> calls;
    void didReceiveResponse(UrlProtocol&, std::shared_ptr<const HttpResponse> response,
                            UrlCacheStoragePolicy policy) override {
        calls.push_back("response " + std::to_string(response->statusCode()) + " " +
                        response->headerField("X-Canonical").value_or("") +
                        (policy == UrlCacheStoragePolicy::NotAllowed ? " not-stored" : " stored"));
    }
    void didLoadData(UrlProtocol&, const Data& data) override {
        // taker skips these five characters, "data ", to reach the name, so the prefix and its
        // offset must change together.
        calls.push_back("data " + std::string(data.begin(), data.end()));
    }
    void didFinishLoading(UrlProtocol&) override { calls.push_back("finish"); }
    void didFailWithError(UrlProtocol&, const Error& error) override {
        calls.push_back("fail " + error.description);
    }
};

HttpRequest requestFor(const std::string& url, const std::optional<std::string>& mainDocument) {
    // Dereferenced without a check, so url must be text that parses.
    HttpRequest request(*Url::parse(url));
    if (mainDocument) request.mainDocumentURL = Url::parse(*mainDocument);
    return request;
}

class UrlProtocols : public ::testing::Test {
protected:
    // Registration outlasts a single test, so both classes are removed here or they could take
    // requests in the next one. A test may have removed a class already, or not registered it, so
    // unregisterClass has to accept a class that is not there.
    void TearDown() override {
        UrlProtocol::unregisterClass<CachedProtocol>();
        UrlProtocol::unregisterClass<PagesProtocol>();
    }
    // The name of the class that takes the request, "network" when none does.
    static std::string taker(const std::string& url, const std::optional<std::string>& mainDocument) {
        auto recorder = std::make_shared<ProtocolClientRecorder>();
        auto protocol = UrlProtocol::protocolForRequest(requestFor(url, mainDocument), recorder);
        if (!protocol) return "network";
        protocol->startLoading();
        // The response is at 0 and the data at 1; at() throws if fewer calls were recorded.
        const std::string& data = recorder->calls.at(1);
        return data.substr(5, data.find(' ', 5) - 5);
    }
};

TEST_F(UrlProtocols, TheNewestClassThatTakesARequestAnswersItAndTheRestGoToTheNetwork) {
    struct Case {
        const char* url;
        std::optional<std::string> mainDocument;
        const char* taker;
    };
    // The order of these two calls matters: PagesProtocol comes second and is asked first, so the
    // row that both classes take expects "pages".
    UrlProtocol::registerClass<CachedProtocol>();
    UrlProtocol::registerClass<PagesProtocol>();
    const Case cases[] = {
        {"cached-https://a.example/page.html", std::nullopt, "cached"},
        // A resource of a cached page, given by an absolute web address, is the cached page's.
        {"https://images.example/logo.png", "cached-https://a.example/page.html", "cached"},
        {"https://images.example/logo.png", "https://pages.example/index.html", "pages"},
        // Both take it: the one registered last is asked first.
        {"cached-https://a.example/x.png", "https://pages.example/index.html", "pages"},
        {"https://images.example/logo.png", "https://other.example/", "network"},
        {"https://pages.example/index.html", std::nullopt, "network"},
    };
    for (const Case& c : cases) EXPECT_EQ(taker(c.url, c.mainDocument), c.taker) << c.url;

    // Registering again moves a class to the front; an unregistered class is asked no more.
    UrlProtocol::registerClass<CachedProtocol>();
    // The same request went to "pages" in the table above; only the order of registration has
    // changed.
    EXPECT_EQ(taker("cached-https://a.example/x.png", "https://pages.example/index.html"), "cached");
    UrlProtocol::unregisterClass<CachedProtocol>();
    EXPECT_EQ(taker("cached-https://a.example/x.png", "https://pages.example/index.html"), "pages");
    // PagesProtocol is still registered but needs a main document, so nothing takes this request.
    EXPECT_EQ(taker("cached-https://a.example/page.html", std::nullopt), "network");
    UrlProtocol::unregisterClass<PagesProtocol>();
    EXPECT_EQ(taker("https://images.example/logo.png", "https://pages.example/index.html"), "network");
}

TEST_F(UrlProtocols, AProtocolIsMadeWithTheCanonicalRequestAndAnswersItsClientInOrder) {
    UrlProtocol::registerClass<CachedProtocol>();
    auto recorder = std::make_shared<ProtocolClientRecorder>();
    // The image's own URL is plain https; its main document alone makes CachedProtocol take it.
    auto protocol = UrlProtocol::protocolForRequest(
        requestFor("https://images.example/logo.png", "cached-https://a.example/page.html"), recorder);
    ASSERT_TRUE(protocol);
    EXPECT_EQ(protocol->client(), recorder);
    EXPECT_TRUE(recorder->calls.empty());  // made, not started
    ASSERT_TRUE(protocol->request().mainDocumentURL);
    EXPECT_EQ(protocol->request().mainDocumentURL->absoluteString(), "cached-https://a.example/page.html");
    protocol->startLoading();
    // requestFor sets no "X-Canonical" field, so "cached" in the first call shows that the
    // protocol was made with the canonical request; the original would give "none".
    EXPECT_EQ(recorder->calls,
              (std::vector<std::string>{"response 200 cached not-stored",
                                        "data cached https://images.example/logo.png", "finish"}));
}

}  // namespace
}  // namespace kit
