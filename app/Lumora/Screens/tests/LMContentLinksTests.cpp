// The help page's cached content and links: content-read addresses, answers from the page's prime cache
// (and only for configured pages), the social link table and the fallback "mailto" address.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "app/Lumora/LMCache.h"
#include "app/Lumora/LMCacheManager.h"
#include "app/Lumora/Screens/LMContentReadAgent.h"
#include "app/Lumora/Screens/LMSocialAgent.h"
#include "app/Lumora/tests/WallTestSupport.h"
#include "kit/ui/Application.h"

namespace tunavo {
namespace {

namespace fs = std::filesystem;
using walltest::WallFixture;

std::set<std::string> entriesBelow(const std::string& folder) {
    std::set<std::string> names;
    if (!fs::exists(folder)) return names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) names.insert(entry.path().string());
    return names;
}

TEST(WallContentRead, AddressesGainAndLoseExactlyThePrefix) {
    const std::string plain = "https://lumora-content.invalid/Help/logo.png";
    const std::string read = "lmcontentread-https://lumora-content.invalid/Help/logo.png";
    EXPECT_EQ(LMContentReadAgent::contentReadURLFromURL(plain), read);
    EXPECT_EQ(LMContentReadAgent::contentReadURLFromURL(read), read);
    EXPECT_EQ(LMContentReadAgent::urlFromContentReadURL(read), plain);
    EXPECT_EQ(LMContentReadAgent::urlFromContentReadURL(plain), plain);
    EXPECT_TRUE(LMContentReadAgent::isContentReadRequest("https://elsewhere.example/a.png", read));
    EXPECT_FALSE(LMContentReadAgent::isContentReadRequest("https://elsewhere.example/", std::nullopt));
    EXPECT_FALSE(LMContentReadAgent::isContentReadURL("LMCONTENTREAD-http://x/"));
}

class WallContent : public WallFixture {
protected:
    void SetUp() override {
        WallFixture::SetUp();
        cache = LMCacheManager::instance().primeCacheForKey(std::string("Help"));
        ASSERT_TRUE(cache);
    }
    static std::string document(const std::string& name) {
        return std::string("lmcontentread-") + walltest::ContentBase + name;
    }
    std::shared_ptr<LMCache> cache;
};

TEST_F(WallContent, AbsoluteResourcesOfAPageAreAnsweredFromItsCacheAndMissingOnesEmpty) {
    const std::string image = "https://images.example/banner.png";
    cache->addResourceToCachedContentWithURL(*kit::Url::parse(image), walltest::textBytes("picture"),
                                             std::nullopt);

    auto found = LMContentReadAgent::instance().responseForRequest(image, document("Help.html"));
    EXPECT_EQ(found.statusCode, 200);
    EXPECT_EQ(walltest::bytesText(found.body), "picture");

    auto missing = LMContentReadAgent::instance().responseForRequest("https://images.example/none.png",
                                                                     document("Help.html"));
    EXPECT_EQ(missing.statusCode, 200);
    EXPECT_TRUE(missing.body.empty());
    const std::vector<std::pair<std::string, std::string>> noCache{
        {"Cache-Control", "no-cache, must-revalidate"}, {"Pragma", "no-cache"}};
    EXPECT_EQ(missing.headers, noCache);
}

TEST_F(WallContent, DocumentsNamedOutsideThePageListGetTheEmptyAnswerAndLeaveCachesWhole) {
    const std::string caches = fs::path(LMCacheManager::rootCachesDirectory()).parent_path().string();
    kit::testing::writeText(caches + "/other-library/keep.txt", "keep");
    const auto before = entriesBelow(caches);
    for (const char* name : {"...html", "..html", "Other.html", "..%2F..%2FHelp.html", "sub/Help.html"}) {
        auto answer = LMContentReadAgent::instance().responseForRequest(document("x.png"), document(name));
        EXPECT_TRUE(answer.body.empty()) << name;
        EXPECT_FALSE(LMContentReadAgent::instance().primeCacheForRequest(document("x.png"), document(name)))
            << name;
    }
    EXPECT_EQ(entriesBelow(caches), before);
}

class WallLinks : public WallFixture {
protected:
    void TearDown() override {
        LMSocialAgent::setMailPresenter(nullptr);
        LMSocialAgent::setTweetPresenter(nullptr);
        kit::ui::Application::sharedApplication().setApplicationInstalledForScheme("fb", false);
        WallFixture::TearDown();
    }
    std::shared_ptr<kit::ui::ViewController> over = kit::ui::ViewController::create();
    LMSocialAgent agent{over};
};

TEST_F(WallLinks, TheLinkTableWithoutAMailAccount) {
    struct Case {
        const char* link;
        std::optional<std::string> answer;
    };
    const Case cases[] = {
        {"https://example.com/", "https://example.com/"},
        {"social://fb?app_link=fb%3A%2F%2Fpage%2F1&link=https%3A%2F%2Ffb.example%2Forvane",
         "https://fb.example/orvane"},
        {"social://tw?text=hi&link=https%3A%2F%2Ftw.example%2Fshare", "https://tw.example/share"},
        {"social://ru?link=https%3A%2F%2Fstore.example%2Frate", "https://store.example/rate"},
        {"social://zz?link=x", "social://zz?link=x"},
        {"social://sa?subject=Try%20it&body=a%26b", "mailto:?body=a%26b&subject=Try%20it&"},
        {"social://ef?to=a%40b.c", "mailto:a%40b.c?to=a%40b.c&"},
        // The recipient is escaped like every value: it cannot add fields.
        {"social://sa?to=a%40b.c%3Fbcc%3Dx%40y.z",
         "mailto:a%40b.c%3Fbcc%3Dx%40y.z?to=a%40b.c%3Fbcc%3Dx%40y.z&"},
        {"social://sa?to=a=b", "mailto:?"},  // a part with a second "=" is dropped
    };
    for (const auto& c : cases) EXPECT_EQ(agent.handleSocialURL(c.link), c.answer) << c.link;
}

TEST_F(WallLinks, AFacebookAppThatCanBeOpenedIsPreferred) {
    kit::ui::Application::sharedApplication().setApplicationInstalledForScheme("fb", true);
    EXPECT_EQ(agent.handleSocialURL("social://fb?app_link=fb%3A%2F%2Fpage%2F1&link=https%3A%2F%2Ffb.example"),
              "fb://page/1");
}

TEST_F(WallLinks, AMailLinkBecomesAContactMailWithTheDeviceDescription) {
    std::optional<LMMailRequest> composed;
    LMSocialAgent::setMailPresenter([&](const LMMailRequest& mail, kit::ui::ViewController& sheetOver) {
        EXPECT_EQ(&sheetOver, over.get());
        composed = mail;
        return true;
    });
    EXPECT_EQ(agent.handleSocialURL("mailto:help@orvane.example?subject=Hello&body=Hi"), std::nullopt);
    ASSERT_TRUE(composed);
    EXPECT_EQ(composed->to, std::vector<std::string>{"help@orvane.example"});
    EXPECT_EQ(composed->subject, "Hello");
    EXPECT_FALSE(composed->isHTML);
    EXPECT_EQ(composed->body, "Hi" + LMSocialAgent::deviceDescription());
    EXPECT_NE(composed->body.find("\n\nApp version - 2.4\nSystem - "), std::string::npos);

    composed.reset();
    EXPECT_EQ(agent.handleSocialURL("social://sa?subject=S&body=%3Cb%3Ex%3C%2Fb%3E"), std::nullopt);
    ASSERT_TRUE(composed);
    EXPECT_TRUE(composed->isHTML);
    EXPECT_TRUE(composed->to.empty());
    EXPECT_EQ(composed->body, "<b>x</b>");
}

TEST_F(WallLinks, WithoutAMailAccountAContactMailGoesToTheSystemEscaped) {
    auto answer = agent.handleSocialURL("mailto:help@orvane.example?subject=Hello");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->rfind("mailto:help%40orvane.example?", 0), 0u) << *answer;
    EXPECT_EQ(answer->back(), '&');
    EXPECT_NE(answer->find("body=%0A%0AApp%20version%20-%202.4"), std::string::npos) << *answer;
}

}  // namespace
}  // namespace tunavo
