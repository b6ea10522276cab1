// Sounds the list screen can or cannot get a playable file for, against the content server on loopback: an
// answer of 200 that is not audio ends in the screen's failure state (the loading text stops, Save stays
// disabled, nothing plays); titles that cannot name a file as they stand play and save under a repaired
// name.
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

TEST_F(DownloadRefusal, AnAnswerThatIsNotASoundEndsInTheFailureStateWithoutARetry) {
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
    EXPECT_EQ(server.requestCount("/page/"), 1u) << "a refused answer is not asked for again";
    EXPECT_FALSE(std::filesystem::exists(*sound->soundLibraryPath()));
    EXPECT_FALSE(screen->collectionFolder()->isSoundLoaded(sound));
}

// A transfer that times out (the time allowed runs out with half the sound come) is the network's failure,
// not a refusal: while online the list asks again at once, and the sound plays from a file holding it
// whole.
TEST_F(DownloadRefusal, ATimedOutTransferIsAskedForAgainAndPlays) {
    auto sound = servedSound(1, 20);  // long enough that its first half reaches the device ahead of the rest
    const std::string body = browsingtest::readText(tones.file("Tone 1.wav"));
    // "/half/<name>": half of the tone, then the rest once the gate opens.
    server.server->server().Get(
        R"(/half/.*)", [held = gate, body](const httplib::Request&, httplib::Response& response) {
            response.set_content_provider(body.size(), "audio/wav",
                                          [body, held](size_t offset, size_t, httplib::DataSink& sink) {
                                              const size_t half = body.size() / 2;
                                              if (offset < half) return sink.write(body.data(), half);
                                              if (!held.waitOpen(20)) return false;
                                              return sink.write(body.data() + offset, body.size() - offset);
                                          });
        });
    sound->setUrl(server.url("/half/one.wav"));
    showOnly(sound);
    tap(*screen, {0, 0});
    const std::string partial = kit::Sandbox::cachesPath() + "/" + *sound->fileStem() + ".download";
    ASSERT_TRUE(pumpUntil(
        [&] { return std::filesystem::exists(partial) && std::filesystem::file_size(partial) > 0; }));
    advance(SoundDownloader::MaxTransferSeconds);
    ASSERT_TRUE(pumpUntil([&] { return server.requestCount("/half/") == 2; })) << "asked for again";
    EXPECT_TRUE(screen->loadingTimer()) << "still loading: no failure shown";
    gate.open();
    ASSERT_TRUE(pumpUntil([&] { return playing(*screen); }));
    EXPECT_EQ(server.requestCount("/half/"), 2u);
    EXPECT_EQ(browsingtest::readText(*sound->soundLibraryPath()), body);
    EXPECT_FALSE(std::filesystem::exists(partial));
}

// Feed titles that cannot name a file as they stand (too long for the file system, or holding a "/") are
// fetched, played and saved under their repaired name, with no network failure and no alert.
TEST_F(DownloadRefusal, TitlesThatCannotNameAFileAsTheyStandStillPlayAndSave) {
    std::string longTitle;
    for (int i = 0; i < 90; ++i) longTitle += "\xe9\x9f\xb3";
    struct Case {
        const char* name;
        std::string title;
        std::string savedName;  // below Documents
    };
    const std::vector<Case> cases = {
        {"90 CJK characters", longTitle, longTitle.substr(0, 81 * 3) + " ~1.m4r"},
        {"a separator", "AC/DC", "AC_DC ~2.m4r"},
    };
    int32_t id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto sound = servedSound(++id);
        sound->setTitle(c.title);
        showOnly(sound);
        tap(*screen, {0, 0});
        ASSERT_TRUE(pumpUntil([&] { return playing(*screen); }));
        EXPECT_TRUE(screen->saveButton()->isEnabled());
        EXPECT_EQ(server.requestCount("/sounds/tone" + std::to_string(id)), 1u) << "one request, no retries";

        screen->saveSound();
        advance(SoundsListViewController::SavedDialogDelay);
        EXPECT_TRUE(TNVAlertDialogMaker::sharedInstance().currentDialog()) << "the saved dialog";
        auto saved = store->collectionForTitle("Saved")->soundsID();
        ASSERT_TRUE(saved);
        EXPECT_NE(std::find(saved->begin(), saved->end(), id), saved->end());
        EXPECT_EQ(browsingtest::readText(kit::Sandbox::documentsPath() + "/" + c.savedName),
                  browsingtest::readText(*sound->soundLibraryPath()));
        EXPECT_FALSE(TNVAlertDialogMaker::sharedInstance().alertTimer()) << "no internet-error report";
        if (auto dialog = TNVAlertDialogMaker::sharedInstance().currentDialog())
            dialog->buttonTitlePressed(std::string("Done"));
        screen->stopAudioPlayer();
    }
}

}  // namespace
