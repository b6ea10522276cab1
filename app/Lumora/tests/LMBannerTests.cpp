/*
 * Checks banners from the choice of one picture up to the list that is shown, along with
 * launching, store link rewriting, impressions, layout and rounded corners. Banners are built from
 * JSON text, and a test marks an app as installed by its URL scheme on the shared application.
 * That one state decides what a launch opens, which banners the source hides and whether an
 * impression counts. It lasts as long as the process, so the fixture clears it after each test.
 * Layout choices that are fixed on first use need a process of their own to be tried with other
 * screens.
 */
#include <gtest/gtest.h>

#include "app/Lumora/LMAffiliate.h"
#include "app/Lumora/LMBannerMetrics.h"
#include "app/Lumora/LMBannerTools.h"
#include "app/Lumora/LMBannersSource.h"
#include "app/Lumora/LMLumora.h"
#include "app/Lumora/tests/WallTestSupport.h"

using namespace tunavo;
using namespace tunavo::walltest;

namespace {

std::shared_ptr<LMBanner> banner(const std::string& text) {
    return LMBanner::create(json(text));
}

class Banners : public WallFixture {
protected:
    void TearDown() override {
        // Only these three schemes are cleared. A test that installs another one has to add it
        // here, or it stays installed for the tests that follow.
        for (const char* scheme : {"one", "two", "three"})
            kit::ui::Application::sharedApplication().setApplicationInstalledForScheme(scheme, false);
        WallFixture::TearDown();
    }
    void install(const char* scheme) {
        kit::ui::Application::sharedApplication().setApplicationInstalledForScheme(scheme, true);
    }
};

}  // namespace

// The banner metrics are fixed once per process: the default device (a 4.7-inch phone at scale 2, banner
// 225 points wide) needs images at least 450 pixels wide.
TEST_F(Banners, ImageIsTheFirstWideEnoughInTextOrderElseTheLast) {
    // The rows with 449, 450 and 451 are right only for this width, so any other metrics stop the
    // test before the table is read.
    ASSERT_EQ(LMBanner::screenBannerMetrics().bannerSize().width * 2, 450);
    struct Case {
        const char* images;
        std::optional<std::string> chosen;
    };
    // Sizes are ordered as text, where "1242x2208" comes before "320x480" because '1' is less than
    // '3'. The last entry is the fallback even when it is too narrow, as the lone 320 shows, and
    // an empty set gives no address at all.
    const Case cases[] = {
        {R"({"320x480":"a","640x1136":"b","1242x2208":"c"})", "c"},  // 1242x2208 sorts first
        {R"({"320x480":"a"})", "a"},
        {R"({"449x1":"a","450x1":"b","451x1":"c"})", "b"},  // exactly as wide as needed
        {R"({"1000x1":"","320x480":"a"})", "a"},            // the qualifying entry is empty: the last one
        {R"({"1000x1":7,"320x480":"a"})", "a"},             // not a string counts as empty
        {R"({})", std::nullopt},
    };
    for (const Case& c : cases) {
        auto b = banner(std::string(R"({"images_set":)") + c.images + "}");
        EXPECT_EQ(b->actualImageURLString(), c.chosen) << c.images;
    }
}

TEST_F(Banners, LaunchOpensTheAppElseTheRewrittenStoreLink) {
    auto& application = kit::ui::Application::sharedApplication();
    // Opened addresses pile up in the shared application, so the test counts from where it
    // started.
    const auto before = application.openedURLs().size();
    // With "one" absent and "two" present, the additional scheme is opened and the store address
    // is left unused.
    install("two");
    banner(
        R"({"app_schema":"one","app_additional_schema":"two","app_url":"https://itunes.apple.com/us/app/id123"})")
        ->launch();
    ASSERT_EQ(application.openedURLs().size(), before + 1);
    EXPECT_EQ(application.openedURLs().back(), "two://");

    // Here "one" is not installed and there is no additional scheme, so the store link is what
    // remains.
    auto store = banner(R"({"app_schema":"one","app_url":"https://itunes.apple.com/us/app/x/id123?mt=8"})");
    store->setAffiliates(json(R"({"WW":{"partner_marker":"at=1","country_marker":"gb"}})"));
    store->launch();
    ASSERT_EQ(application.openedURLs().size(), before + 2);
    // The country marker replaces "us" with "gb", the title segment "x" is dropped, "mt=8" is
    // kept, and the partner marker is joined with "&" because a query already exists.
    EXPECT_EQ(application.openedURLs().back(), "https://itunes.apple.com/gb/app/id123?mt=8&at=1");
}

TEST_F(Banners, AffiliateRewriting) {
    struct Case {
        const char* link;
        const char* table;
        const char* expected;
    };
    // The marker is joined with "&" after an existing query and with "?" otherwise. A link that
    // already carries a partnerId stays as it is, and so does one to another host. The US entry is
    // used ahead of WW, while a table with DE alone changes nothing. A country marker without a
    // partner marker still rewrites the scheme and the path, and leaves a bare "?" at the end.
    const Case cases[] = {
        {"https://itunes.apple.com/us/app/id1?mt=8", R"({"WW":{"partner_marker":"at=1"}})",
         "https://itunes.apple.com/us/app/id1?mt=8&at=1"},
        {"https://itunes.apple.com/us/app/id1?partnerId=5&mt=8", R"({"WW":{"partner_marker":"at=1"}})",
         "https://itunes.apple.com/us/app/id1?partnerId=5&mt=8"},
        {"https://itunes.apple.com/us/app/id1", R"({"WW":{"partner_marker":"at=1"}})",
         "https://itunes.apple.com/us/app/id1?at=1"},
        {"https://itunes.apple.com/us/app/id1",
         R"({"US":{"partner_marker":"us=1"},"WW":{"partner_marker":"at=1"}})",
         "https://itunes.apple.com/us/app/id1?us=1"},
        {"itms-apps://itunes.apple.com/app/id123", R"({"WW":{"country_marker":"gb"}})",
         "https://itunes.apple.com/gb/app/id123?"},
        {"https://example.com/app/id1", R"({"WW":{"partner_marker":"at=1"}})", "https://example.com/app/id1"},
        {"https://itunes.apple.com/us/app/id1", R"({})", "https://itunes.apple.com/us/app/id1"},
        {"https://itunes.apple.com/us/app/id1", R"({"DE":{"partner_marker":"de=1"}})",
         "https://itunes.apple.com/us/app/id1"},
    };
    for (const Case& c : cases) {
        // The table goes through LMLumoraInfo because the rewriting takes the affiliates in their
        // parsed form and not as raw JSON.
        auto table = LMLumoraInfo::infoIn(
            LMLumoraInfo::lumoraInfoFromSource(json(std::string(R"({"affiliates":)") + c.table + "}")));
        auto rewritten = LMAffiliate::processITunesURL(*kit::Url::parse(c.link), table->affiliates());
        // A link that needs no change is still returned, so an empty result is a failure in every
        // row.
        ASSERT_TRUE(rewritten.has_value()) << c.link;
        EXPECT_EQ(rewritten->absoluteString(), c.expected) << c.link << " " << c.table;
    }
}

TEST_F(Banners, SourceShowsPremiumAndUpgradeAndHidesInstalledUnlessAllAre) {
    auto one = banner(R"({"banner_id":"1","type":"premium","app_schema":"one"})");
    auto two = banner(R"({"banner_id":"2","type":"upgrade","app_schema":"two"})");
    auto three = banner(R"({"banner_id":"3","type":"premium","app_schema":"three"})");
    auto social = banner(R"({"banner_id":"4","type":"social"})");
    // Joins the ids in the order of the list, so "123" checks the order as well as the selection.
    auto shown = [](const LMBannersSource& source) {
        std::string names;
        for (const auto& b : source.filterActualBanners()) names += b->banner_id().value_or("?");
        return names;
    };
    install("one");
    install("two");
    // The flag asks for installed apps to be hidden. One and two are installed, which leaves 3,
    // and the social banner is absent whatever the flag says.
    EXPECT_EQ(shown(LMBannersSource({one, two, three, social}, true)), "3");
    EXPECT_EQ(shown(LMBannersSource({one, two, three, social}, false)), "123");
    install("three");
    // With all three installed, hiding would leave an empty list, so the full one comes back.
    EXPECT_EQ(shown(LMBannersSource({one, two, three, social}, true)), "123");
}

TEST_F(Banners, AnImpressionIsSentOncePerBannerAndSession) {
    auto facade = LMLumora::instance();
    // The facade is shared by the process, so a new session first forgets impressions that other
    // tests have made.
    facade->onNewSession();
    auto b = banner(R"({"banner_id":"IMP-1","type":"premium"})");
    EXPECT_FALSE(facade->wasImpressionInCurrentSessionForBannerId(std::string("IMP-1")));
    b->sendImpressionIfPossible();
    EXPECT_TRUE(facade->wasImpressionInCurrentSessionForBannerId(std::string("IMP-1")));
    facade->onNewSession();
    EXPECT_FALSE(facade->wasImpressionInCurrentSessionForBannerId(std::string("IMP-1")));

    // A banner whose app is installed does not count as an impression.
    install("one");
    banner(R"({"banner_id":"IMP-2","app_schema":"one"})")->sendImpressionIfPossible();
    EXPECT_FALSE(facade->wasImpressionInCurrentSessionForBannerId(std::string("IMP-2")));
    EXPECT_FALSE(facade->wasImpressionInCurrentSessionForBannerId(std::nullopt));
    // Nothing is expected of this call except that it accepts a missing id and returns.
    facade->considerImpressionForBannerId(std::nullopt);
}

// Uses no fixture, because the results follow from the given design and container alone and not
// from the current device.
TEST(LMBannerMetrics, AdaptsTheDesignToTheContainer) {
    struct Case {
        const char* name;
        std::shared_ptr<const LMPrimaryBannerMetrics> design;
        LMSize container;
        LMSize banner;
        float bottom;
    };
    // Shrunk sizes are rounded to whole points. In the low landscape row the factor is about
    // 0.980, so 125 becomes 122.5 and then 123, and 221 becomes 216.7 and then 217. In the narrow
    // row it is about 0.772, so 192 by 341 becomes 148 by 263.
    const Case cases[] = {
        {"4-inch portrait", LMPrimaryBannerMetrics::iphone5Metrics(), {320, 568}, {192, 341}, 89},
        {"4-inch landscape", LMPrimaryBannerMetrics::iphone5Metrics(), {568, 320}, {125, 221}, 24},
        {"tablet 768x960", LMPrimaryBannerMetrics::ipadMetrics(), {768, 960}, {328, 579}, 175},
        // Lower than 1.2 banner heights (265.2): 260 / 265.2 shrinks both sides; 280 leaves them.
        {"landscape, low", LMPrimaryBannerMetrics::iphone5Metrics(), {568, 260}, {123, 217}, 10},
        {"landscape, high enough", LMPrimaryBannerMetrics::iphone5Metrics(), {568, 280}, {125, 221}, 14},
        // Narrower than 1.35 banner widths (259.2): 255 / 259.2 shrinks both sides; 265 leaves them.
        {"a little narrow", LMPrimaryBannerMetrics::iphone5Metrics(), {255, 568}, {189, 335}, 91},
        {"wide enough", LMPrimaryBannerMetrics::iphone5Metrics(), {265, 568}, {192, 341}, 89},
        // Narrower than 1.35 banner widths: 200 / 259.2 shrinks both sides.
        {"narrow", LMPrimaryBannerMetrics::iphone5Metrics(), {200, 568}, {148, 263}, 0},
    };
    for (const Case& c : cases) {
        LMBannerMetrics metrics(c.design, c.container);
        EXPECT_EQ(metrics.bannerSize(), c.banner) << c.name;
        // A bottom of 0 in the table means "not checked"; it is not an expected space of zero.
        if (c.bottom > 0) {
            EXPECT_EQ(metrics.carouselBottomSpace(), c.bottom) << c.name;
        }
        EXPECT_FLOAT_EQ(metrics.bannersSpacing(), 1.075f);
    }
}

// The phone design is chosen once per process by the screen's height in points, so each height is tried in
// a process of its own; the design shows in the container it was made for.
using BannerDesignDeathTest = WallFixture;

TEST_F(BannerDesignDeathTest, ThePhoneDesignFollowsTheScreenHeight) {
    // This style runs the test program afresh for each child. A plain fork would inherit a design
    // that an earlier test had already caused to be chosen.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The heights lie in pairs around each threshold: 666 still gets the design for 568, while 667
    // gets its own. Anything below 568 falls to the design for 480.
    const struct {
        double height;
        float designedFor;
    } cases[] = {{567, 480}, {568, 568}, {666, 568}, {667, 667}, {735, 667}, {736, 736}};
    for (const auto& c : cases) {
        // A failed expectation inside the child would not reach the parent, so the result travels
        // as the exit code. The device is changed in the child only, and the parent keeps its own.
        EXPECT_EXIT(
            {
                kit::Device::current().setIdiom(kit::InterfaceIdiom::Phone);
                kit::Device::current().setScreenSize({320, c.height});
                const auto design = LMPrimaryBannerMetrics::currentMetrics();
                const bool designed = design->designatedContainerSize().portrait.height == c.designedFor;
                exitRemovingFolders(designed ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "")
            << c.height;
    }
}

TEST_F(Banners, ScreenStringsIgnoreTheOrientation) {
    kit::Device::current().setScreenSize({375, 667});
    kit::Device::current().setScreenScale(2);
    EXPECT_EQ(LMScreenInfo::lm_screenString(), "375x667@2x");
    EXPECT_EQ(LMScreenInfo::lm_nativeScreenString(), "750x1334@2x");
    // The native string multiplies points by the native scale, so 375 x 667 at 3 becomes 1125 x
    // 2001. Until this call the native scale was the same as the screen scale of 2.
    kit::Device::current().setNativeScale(3);
    EXPECT_EQ(LMScreenInfo::lm_nativeScreenString(), "1125x2001@3x");
}

TEST_F(Banners, BannerPicturesGetRoundedCornersFromPngOrJpeg) {
    const auto red = kit::ui::Image::filled({60, 40}, kit::ui::Color::rgba(1, 0, 0));
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        kit::InterfaceIdiom idiom;
        int clearAt;  // a pixel on the diagonal that the corner cuts away
    };
    const Case cases[] = {
        {"png on a phone", red->pngData(), kit::InterfaceIdiom::Phone, 1},
        {"jpeg on a phone", red->jpegData(0.9), kit::InterfaceIdiom::Phone, 1},
        {"png on a tablet", red->pngData(), kit::InterfaceIdiom::Pad, 4},
    };
    for (const Case& c : cases) {
        kit::Device::current().setIdiom(c.idiom);
        const std::string path = home.path() + "/banner.picture";
        // Building the string from the two iterators keeps zero bytes, at which a C string would
        // end. The file name gives no hint of the format either.
        kit::testing::writeText(path, std::string(c.bytes.begin(), c.bytes.end()));
        auto rounded = LMBannerTools::lmCompleteBannerImageWithPath(path);
        ASSERT_NE(rounded, nullptr) << c.name;
        EXPECT_EQ(rounded->scale(), 1) << c.name;
        // The width stays at 60 with a scale of 1, so rounding neither resizes the picture nor
        // adapts it to the screen scale.
        EXPECT_EQ(rounded->size().width, 60) << c.name;
        EXPECT_EQ(rounded->pixelAt(c.clearAt, c.clearAt).alpha, 0) << c.name;
        // The last pixel is (59, 39), so this is the matching point in the opposite corner: (58,
        // 38) on a phone and (55, 35) on a tablet.
        EXPECT_EQ(rounded->pixelAt(59 - c.clearAt, 39 - c.clearAt).alpha, 0) << c.name;
        // Red is compared loosely because JPEG is lossy. Alpha must be exactly 1, since only the
        // corners may become transparent.
        EXPECT_GT(rounded->pixelAt(30, 20).red, 0.9) << c.name;
        EXPECT_EQ(rounded->pixelAt(30, 20).alpha, 1) << c.name;
    }
    kit::testing::writeText(home.path() + "/not-a-picture", "text");
    EXPECT_EQ(LMBannerTools::lmCompleteBannerImageWithPath(home.path() + "/not-a-picture"), nullptr);
    EXPECT_EQ(LMBannerTools::lmCompleteBannerImageWithPath(home.path() + "/missing"), nullptr);
}
