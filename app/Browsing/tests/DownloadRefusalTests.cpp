// Sounds the list screen can never get a playable file for: an answer of 200 that is not audio, and a
// title that cannot name a file. Both end in the screen's failure state (the loading text stops, Save stays
// disabled, nothing plays), against the content server on loopback.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/Browsing/tests/ListeningTestSupport.h"

using namespace tunavo;
using namespace listeningtest;

namespace {

class DownloadRefusal : public ListeningFixture {
public:
    void showOnly(const std::shared_ptr<Sound>& sound) {
        collection("Hits", {*sound->ID()});
        screen = show(hits());
    }
    bool inFailureState() {
        return !screen->loadingTimer() && !screen->saveButton()->isEnabled() && !screen->audioPlayer();
    }
    std::shared_ptr<SoundsListViewController> screen;
};

TEST_F(DownloadRefusal, AnAnswerThatIsNotASoundFailsLikeARefusedOne) {
    // "/page/<name>" answers 200 with an error page.
    server.server->server().Get(R"(/page/.*)", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("<html><body>Service unavailable</body></html>", "text/html");
    });
    auto sound = soundAt(1, "/page/one.m4r");
    showOnly(sound);
    tap(*screen, {0, 0});
    ASSERT_TRUE(pumpUntil([&] { return !screen->loadingTimer(); }));
    settle();
    EXPECT_TRUE(inFailureState());
    EXPECT_EQ(server.requestCount("/page/"), 6u) << "restarted as a refused sound is";
    EXPECT_FALSE(std::filesystem::exists(*sound->soundLibraryPath()));
    EXPECT_FALSE(screen->collectionFolder()->isSoundLoaded(sound));
}

TEST_F(DownloadRefusal, ATitleThatCannotNameAFileFailsAtOnceWithoutARequestOrANetworkReport) {
    auto sound = soundAt(1, "/sounds/tone1.m4r");
    sound->setTitle(std::string("AC/DC"));
    showOnly(sound);
    tap(*screen, {0, 0});
    EXPECT_TRUE(inFailureState()) << "before any turn of the loop";
    settle();
    EXPECT_TRUE(inFailureState());
    EXPECT_EQ(server.requestCount("/sounds/"), 0u);
    EXPECT_FALSE(TNVAlertDialogMaker::sharedInstance().alertTimer()) << "no internet-error report";
}

}  // namespace
