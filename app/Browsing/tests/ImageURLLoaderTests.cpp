/*
 * Loads pictures by URL into an image view from a local HTTP server and checks what the view ends
 * up holding. The fixture's routes answer with a real PNG, with text labelled as a PNG, and with a
 * PNG held back by a gate. Each test pumps the main run loop until the load's callback has told
 * its outcome, then looks at the view.
 */
#include <gtest/gtest.h>

#include "app/Browsing/tests/BrowsingTestSupport.h"
#include "kit/ui/Image.h"
#include "kit/ui/net/ImageURLLoader.h"

using namespace browsingtest;
using kit::ui::Color;
using kit::ui::Image;
using kit::ui::ImageURLLoader;
using kit::ui::ImageView;

namespace {

// The width tells the served pictures apart: 6 is the red one, 9 the slow blue one.
std::string png(Color color, double width) {
    auto data = Image::filled({width, 4}, color)->pngData();
    return std::string(data.begin(), data.end());
}

class ImageLoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(fixture.server, nullptr);
        auto& server = fixture.server->server();
        server.Get("/red.png", [](const httplib::Request&, httplib::Response& r) {
            r.set_content(png(Color::rgba(1, 0, 0), 6), "image/png");
        });
        server.Get("/text.png", [](const httplib::Request&, httplib::Response& r) {
            r.set_content("not a picture", "image/png");
        });
        // The route keeps its own copy of the gate: its thread may leave the wait after the test has ended.
        server.Get("/slow.png", [gate = slowGate](const httplib::Request&, httplib::Response& r) {
            gate.waitOpen(10);
            r.set_content(png(Color::rgba(0, 0, 1), 9), "image/png");
        });
    }
    ServerFixture fixture;
    Gate slowGate;
    std::shared_ptr<ImageView> view = ImageView::create();
};

TEST_F(ImageLoaderTest, OnlyHttpPicturesThatArePngReachTheView) {
    // These are turned down at the call itself: no loader comes back, so there is no outcome to
    // wait for.
    for (const char* url : {"ftp://127.0.0.1/red.png", "file:///tmp/red.png", "not a url", ""}) {
        EXPECT_EQ(ImageURLLoader::load(view, url), nullptr) << url;
    }
    std::optional<bool> outcome;
    auto loader = ImageURLLoader::load(view, fixture.url("/text.png"), [&](bool set) { outcome = set; });
    ASSERT_TRUE(pumpUntil([&] { return outcome.has_value(); }));
    EXPECT_FALSE(*outcome);
    EXPECT_EQ(view->image(), nullptr);

    // Without the reset the earlier false would end the next wait at once.
    outcome.reset();
    loader = ImageURLLoader::load(view, fixture.url("/red.png"), [&](bool set) { outcome = set; });
    ASSERT_TRUE(pumpUntil([&] { return outcome.has_value(); }));
    EXPECT_TRUE(*outcome);
    ASSERT_NE(view->image(), nullptr);
    EXPECT_EQ(view->image()->size().width, 6);
}

TEST_F(ImageLoaderTest, ACancelledSlowLoadNeverReplacesALaterPicture) {
    bool slowTold = false;
    auto slow = ImageURLLoader::load(view, fixture.url("/slow.png"), [&](bool) { slowTold = true; });
    slow->cancel();
    std::optional<bool> outcome;
    auto fast = ImageURLLoader::load(view, fixture.url("/red.png"), [&](bool set) { outcome = set; });
    ASSERT_TRUE(pumpUntil([&] { return outcome.has_value(); }));
    // Opened only once the red picture is in, so a late blue one would replace it and show as
    // width 9.
    slowGate.open();
    // The condition is never true, so the loop runs the whole 0.3 seconds, time for a late answer
    // to arrive.
    kit::RunLoop::main().runUntil([] { return false; }, 0.3);
    EXPECT_FALSE(slowTold);
    ASSERT_NE(view->image(), nullptr);
    EXPECT_EQ(view->image()->size().width, 6);
}

}  // namespace
