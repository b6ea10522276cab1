// The limits of what the kit's screens read from the network, against a hostile server: a picture for an
// image view and a web view's page are taken up to their size limit and refused a byte past it, and cut off
// once their transfer has taken the time it is allowed, and not before.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/foundation/loop/ManualClockScope.h"
#include "kit/foundation/loop/RunLoop.h"
#include "kit/ui/Image.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/WebView.h"
#include "kit/ui/net/ImageURLLoader.h"
#include "tests/support/AnswerLimits.h"

namespace kit::ui {
namespace {

using kit::testing::AnswerPatience;
using kit::testing::HostileServer;

class LoadJournal final : public WebViewDelegate {
public:
    void webViewDidFinishLoad(WebView&) override { outcome = "finish"; }
    void didFailLoadWithError(WebView&, const kit::Error& error) override {
        outcome = "fail " + std::to_string(error.code);
    }
    std::optional<std::string> outcome;
};

// One load of either reader: "set" or "not set" for a picture, "finish" or "fail <code>" for a page.
class Load {
public:
    Load(bool picture, const HostileServer& server) {
        if (picture) {
            m_view = ImageView::createWithImage(nullptr);
            m_loader = ImageURLLoader::load(m_view, server.url("/cover.png"), [this](bool set) {
                m_journal->outcome = set ? "set" : "not set";
            });
        } else {
            m_web = WebView::create(Rect{0, 0, 320, 480});
            m_web->setDelegate(m_journal);
            m_web->loadRequest(server.url("/help.html"));
        }
    }
    bool waitForEnd() {
        return RunLoop::main().runUntil([this] { return m_journal->outcome.has_value(); }, AnswerPatience);
    }
    const std::optional<std::string>& outcome() const { return m_journal->outcome; }

private:
    std::shared_ptr<LoadJournal> m_journal = std::make_shared<LoadJournal>();
    std::shared_ptr<ImageView> m_view;
    std::shared_ptr<ImageURLLoader> m_loader;
    std::shared_ptr<WebView> m_web;
};

// A picture (its bytes past the PNG's end are padding a decoder never reads) or a page of `length` bytes.
std::string bodyOf(bool picture, uint64_t length) {
    std::string body;
    if (picture) {
        const auto png = Image::filled({6, 4}, Color::rgba(1, 0, 0))->pngData();
        body.assign(png.begin(), png.end());
    } else {
        body = "<p>Help</p>";
    }
    body.resize(length, picture ? '\0' : ' ');
    return body;
}

struct Reader {
    const char* name;
    bool picture;
    uint64_t maximumBytes;
    double maximumSeconds;
    const char* taken;
};

const Reader Readers[] = {
    {"a picture", true, ImageURLLoader::MaxImageBytes, ImageURLLoader::MaxLoadSeconds, "set"},
    {"a web page", false, WebView::MaxDocumentBytes, WebView::MaxLoadSeconds, "finish"},
};

TEST(NetworkAnswerLimits, AnAnswerIsTakenUpToItsSizeAndRefusedPastIt) {
    for (const Reader& reader : Readers) {
        for (const uint64_t length : kit::testing::sizesAround(reader.maximumBytes)) {
            SCOPED_TRACE(std::string(reader.name) + ", " + std::to_string(length) + " bytes");
            const std::string answer = kit::testing::wholeAnswer(bodyOf(reader.picture, length));
            HostileServer server(
                [&answer](HostileServer::Connection& connection) { connection.write(answer); });
            Load load(reader.picture, server);
            ASSERT_TRUE(load.waitForEnd());
            if (length <= reader.maximumBytes) {
                EXPECT_EQ(load.outcome(), reader.taken);
            } else {
                EXPECT_EQ(load.outcome(), reader.picture ? "not set" : "fail -1103");
            }
        }
    }
}

TEST(NetworkAnswerLimits, ATransferIsCutWhenItsTimeIsOverAndNotBefore) {
    for (const Reader& reader : Readers) {
        for (const auto& side : kit::testing::timesAround(reader.maximumSeconds)) {
            SCOPED_TRACE(std::string(reader.name) + ", " + side.name);
            const std::string body = bodyOf(reader.picture, 4096);
            HostileServer server(
                [&body](HostileServer::Connection& c) { kit::testing::writeHalfThenHeld(c, body); });
            ManualClockScope clock;
            Load load(reader.picture, server);
            ASSERT_TRUE(
                kit::testing::runClockTo(side, server, 1, [&] { return load.outcome().has_value(); }));
            ASSERT_TRUE(load.waitForEnd());
            if (side.over) {
                EXPECT_EQ(load.outcome(), reader.picture ? "not set" : "fail -1001");
            } else {
                EXPECT_EQ(load.outcome(), reader.taken);
            }
        }
    }
}

}  // namespace
}  // namespace kit::ui
