// The share screen from the tap on Done until it closes: the guard, the upload of an item without a link,
// Facebook's link, the shortening and the tweet, the mail and its file, closing, and the answers of the
// server and the shortener that are not links.
#include <atomic>
#include <filesystem>
#include <mutex>

#include "app/Catalogue/ListsBase.h"
#include "app/Catalogue/StoreArchiver.h"
#include "app/Catalogue/Theme.h"
#include "app/Catalogue/tests/CatalogueTestSupport.h"
#include "app/Sharing/tests/ShareScreenFixture.h"
#include "app/Shell/TNVProgressBar.h"
#include "app/Themes/ThemeFolder.h"
#include "kit/base/Log.h"
#include "kit/net/tests/LoopbackServer.h"
#include "tests/support/SmallDisk.h"

namespace sharetest {
namespace {

using browsingtest::makeSound;
using tunavo::SHAViewController;

// A stand-in for the shortening service that answers what the test sets, and keeps the queries it got.
class ScriptedShortener {
public:
    // The handler uses the mutex, so the status, body and targets that a test sets or reads
    // through the methods below stay consistent while a request is being answered.
    ScriptedShortener()
        : m_server([this](httplib::Server& server) {
              server.Get("/v3/shorten", [this](const httplib::Request& request, httplib::Response& response) {
                  // The hold is waited out before the mutex is taken, so answer() and targets() do
                  // not block while a request is held. It also means that a held request is
                  // missing from targets() until the gate lets it through.
                  if (m_hold) m_gate.waitOpen(10);
                  std::lock_guard lock(m_mutex);
                  m_targets.push_back(request.target);
                  response.status = m_status;
                  response.set_content(m_body, "text/plain");
              });
          }) {}
    // Opening the gate lets a handler that is still held run to its end before the members are
    // destroyed, so a test that never calls release() does not leave the server waiting on it.
    ~ScriptedShortener() { m_gate.open(); }
    void answer(int status, std::string body) {
        std::lock_guard lock(m_mutex);
        m_status = status;
        m_body = std::move(body);
    }
    // Only a request that arrives after this call is held, so it has to come before the tap that
    // starts the shortening.
    void hold() { m_hold = true; }
    void release() { m_gate.open(); }
    std::string address() const { return m_server.url(""); }
    std::vector<std::string> targets() {
        std::lock_guard lock(m_mutex);
        return m_targets;
    }

private:
    std::mutex m_mutex;
    int m_status = 200;
    std::string m_body;
    std::vector<std::string> m_targets;
    std::atomic<bool> m_hold{false};
    browsingtest::Gate m_gate;
    // Declared last so that it is destroyed first: the handler uses the mutex, the gate, the
    // answer and the list above, and they must outlive the server that runs it.
    kit::testing::LoopbackServer m_server;
};

class ShareSending : public ShareScreenFixture {
protected:
    // A sound the user made: no link, its file in Library.
    std::shared_ptr<tunavo::Sound> ownSound(const std::string& title = "Gong") {
        // Without a link the share has to upload the sound before Facebook or Twitter can get an
        // address, which is why the upload tests start from here. The file is written in full at
        // once, so a test that limits writing must set its limit after this call.
        auto sound = makeSound(-1, title, std::nullopt);
        browsingtest::writeText(*sound->soundLibraryPath(), body);
        tunavo::testing::noteOwnFile(*sound);
        return sound;
    }
    // A catalogue sound behind the server's signed link, not on the device.
    std::shared_ptr<tunavo::Sound> catalogueSound(const std::string& title = "Bell") {
        // The sound has its link from the start, so sharing it needs no upload; its bytes have to
        // be fetched when the mail wants them as an attachment. The served bytes are the same body
        // that ownSound() writes, so both kinds of sound are checked against one size.
        return makeSound(7, title, fixture.addSound("bell.m4r", body));
    }
    std::shared_ptr<tunavo::ThemeFolder> theme() {
        auto made = tunavo::Theme::create();
        made->setTitle(std::string("Morning"));
        made->setCollectionToSound(tunavo::CollectionToSound{{"Alarm", 12}});
        auto folder = tunavo::ThemeFolder::create();
        folder->setTheme(made);
        return folder;
    }
    std::shared_ptr<SHAViewController> openTheme() {
        return open(std::static_pointer_cast<tunavo::DispatchedThemeFolder>(theme()));
    }
    // This counts what the presenter was asked, not whether the screen object is gone: the fixture
    // still holds the screen until screen.reset(). The count stays up, so a test that opens
    // several screens sets dismissals back to 0 before each.
    bool closed() const { return presenter->dismissals > 0; }
    size_t mails() { return entries("mail", "compose").size(); }
    size_t tweets() { return entries("twitter", "compose").size(); }
    size_t posts() { return entries("social", "graphRequest").size(); }
    // Sounds and themes are journalled under different calls. Adding them up lets an expected 0
    // rule out both kinds of upload, and an expected 1 rule out a second one of either kind.
    size_t uploads() {
        return entries(tunavo::content::ShareJournalService, "share").size() +
               entries(tunavo::content::ShareJournalService, "shareTheme").size();
    }
    // The newest sound upload wins, and a theme's link is looked at only when no sound was
    // uploaded since the journal was last reset. With no upload at all the result is an empty
    // string.
    std::string uploadedLink() {
        auto shares = entries(tunavo::content::ShareJournalService, "share");
        if (shares.empty()) shares = entries(tunavo::content::ShareJournalService, "shareTheme");
        return shares.empty() ? std::string() : text(shares.back(), "link");
    }
    // The link the tweet's item carried after the shortening, as logged.
    static std::string tweetedLink(const kit::LogCapture& log) {
        for (const auto& line : log.lines())
            if (line.starts_with("shorten item url ")) return line.substr(17);
        return "<not logged>";
    }
    // The alert on top as "title: message", or "(none)"; the failure alert is the only one these roads show.
    static std::string failureAlert() {
        // Only the topmost alert is read, so a second one beneath it shows up only after the first
        // is dismissed. An alert with an empty message gives "Share failed: " with the space at
        // the end, and the expected texts rely on that.
        auto* alert = kit::ui::AlertView::topAlert();
        if (!alert || !alert->isVisible()) return "(none)";
        return alert->title() + ": " + alert->message();
    }
    // The shortener must outlive the share, since the setting keeps only its address. Its queries
    // are kept in targets() and are not written to the journal by its handler.
    void useShortener(ScriptedShortener& shortener) {
        setInfo(tunavo::TNVSharingSettings::ShortenerInfoKey, shortener.address());
    }

    // Expected attachment sizes are taken from body.size(), so the length can change here without
    // touching the tests.
    const std::string body = browsingtest::soundBody(3000, 1);
};

TEST_F(ShareSending, ASecondTapAndALogoutAfterTheTapDoNothing) {
    auto shown = open(ownSound());
    ASSERT_TRUE(shown);
    select({2});
    tapDone();
    // The second tap and the logout come with no run in between, while the first send is still
    // under way. The single upload and single post at the end show that the second tap started
    // nothing of its own.
    tapDone();
    shown->logout(nullptr);
    EXPECT_TRUE(kit::services::SocialAccessToken::currentAccessToken());  // still logged in
    EXPECT_TRUE(shown->shareButtonFacebook()->isSelected());
    ASSERT_TRUE(pumpUntil([&] { return posts() > 0; }));
    // The screen closes about a second after the Facebook post, so 1.1 is just enough to see it
    // gone.
    run(1.1);
    EXPECT_TRUE(closed());
    EXPECT_EQ(uploads(), 1u);
    EXPECT_EQ(posts(), 1u);
}

// A ringtone's Base64 text is far larger than a small form: the upload still goes through.
TEST_F(ShareSending, AFullSizeRingtoneIsUploaded) {
    auto sound = makeSound(-2, "Long Tone", std::nullopt);
    // 300000 bytes become 400000 characters of Base64, four for every three bytes.
    const std::string large = browsingtest::soundBody(300000, 2);
    browsingtest::writeText(*sound->soundLibraryPath(), large);
    tunavo::testing::noteOwnFile(*sound);
    auto shown = open(sound);
    ASSERT_TRUE(shown);
    select({2});
    tapDone();
    // Waiting for closed() as well ends the wait as soon as the share fails, so the upload count
    // below reports the failure instead of a timeout.
    ASSERT_TRUE(pumpWithClock([&] { return posts() > 0 || closed(); }));
    ASSERT_EQ(uploads(), 1u);
    // The server logs the size of the decoded sound, so the expected value is 300000 and not the
    // length of the Base64 text.
    EXPECT_EQ(entries(tunavo::content::ShareJournalService, "share")[0].field("bytes"),
              kit::Value(int64_t(large.size())));
    EXPECT_EQ(posts(), 1u);
}

TEST_F(ShareSending, NothingSelectedClosesAtOnce) {
    auto shown = open(ownSound());
    ASSERT_TRUE(shown);
    tapDone();
    // Checked without running the loop first: with no service selected the dismissal happens
    // within the tap itself.
    EXPECT_TRUE(closed());
    EXPECT_EQ(uploads(), 0u);
}

TEST_F(ShareSending, MailAloneWithTheFileGoesAtOnceWithoutUpload) {
    auto sound = ownSound();
    auto shown = open(sound);
    ASSERT_TRUE(shown);
    select({0});
    tapDone();
    run(0.5);
    ASSERT_EQ(mails(), 1u);
    const auto compose = entries("mail", "compose")[0];
    EXPECT_EQ(text(compose, "attachment.0.name"), *sound->fileName());
    EXPECT_EQ(text(compose, "attachment.0.mimeType"), "application/octet-stream");
    EXPECT_EQ(compose.field("attachment.0.bytes"), kit::Value(int64_t(body.size())));
    // The request count covers the server's path and not just the journal, so an upload that was
    // sent but refused would be noticed too.
    EXPECT_EQ(fixture.requestCount("/share"), 0u);
    // The composer goes; the screen closes when it shows again.
    auto composer = mailComposer();
    ASSERT_TRUE(composer);
    composer->send();
    run(1);
    EXPECT_TRUE(closed());
    // The whole list is compared, so an extra event, a missing one or a different order fails the
    // test.
    EXPECT_EQ(analyticsEvents(),
              (std::vector<std::string>{"_Share Item_", "_Share View Action_ _Share on Email_"}));
}

TEST_F(ShareSending, MailAloneForACatalogueSoundFetchesItAndUploadsNothing) {
    auto shown = open(catalogueSound());
    ASSERT_TRUE(shown);
    select({0});
    tapDone();
    // The sound is not on the device, so the mail can only open after the download. The equal byte
    // count then shows that the fetched file was attached.
    ASSERT_TRUE(pumpWithClock([&] { return mails() > 0; }));
    EXPECT_EQ(entries("mail", "compose")[0].field("attachment.0.bytes"), kit::Value(int64_t(body.size())));
    EXPECT_EQ(fixture.requestCount("/share"), 0u);
    EXPECT_EQ(uploads(), 0u);
}

TEST_F(ShareSending, MailAndFacebookForAnOwnSoundUploadFirstAndPostTheSignedAnswer) {
    auto shown = open(ownSound());
    ASSERT_TRUE(shown);
    select({0, 2});
    tapDone();
    ASSERT_TRUE(pumpWithClock([&] { return mails() > 0; }));
    ASSERT_EQ(uploads(), 1u);
    EXPECT_EQ(shown->shareStringURL(), std::optional(uploadedLink()));
    const auto feed = entries("social", "graphRequest");
    ASSERT_EQ(feed.size(), 1u);
    EXPECT_EQ(text(feed[0], "path"), "me/feed");
    // The uploaded link is put into the track parameter of the Facebook page. Only the beginning
    // is compared, up to the "?" that follows the link, because what comes after it is not the
    // subject here.
    const std::string page = server() + "/tunavo_facebook_page.html?track=" + uploadedLink() + "?";
    EXPECT_TRUE(text(feed[0], "param.link").starts_with(page)) << text(feed[0], "param.link");
    // Upload, then Facebook, then the mail.
    const auto calls = road();
    // A call that is not in the list gives the position past its end, which would pass as "later".
    // The comparisons hold only because the post and the mail were already found above.
    const auto at = [&](const std::string& call) {
        return std::find(calls.begin(), calls.end(), call) - calls.begin();
    };
    EXPECT_LT(at("contentServer share"), at("social graphRequest"));
    EXPECT_LT(at("social graphRequest"), at("mail compose"));
}

TEST_F(ShareSending, TwitterGetsTheShortLinkBeforeTheMessage) {
    auto sound = catalogueSound();
    auto shown = open(sound);
    ASSERT_TRUE(shown);
    shown->messageTextView()->setText("Hear this");
    select({1});
    tapDone();
    ASSERT_TRUE(pumpWithClock([&] { return tweets() > 0; }));
    const auto shortened = entries(tunavo::content::ShareJournalService, "shorten");
    ASSERT_EQ(shortened.size(), 1u);
    // The link sent to the shortener is the sound's own address with a query after it, so the test
    // compares the address and the "?" and leaves the query open.
    EXPECT_TRUE(text(shortened[0], "longUrl").starts_with(*sound->url() + "?"))
        << text(shortened[0], "longUrl");
    const std::string tweet = text(entries("twitter", "compose")[0], "text");
    const std::string shortLink = trimmedAnswer(text(shortened[0], "answer"));
    // The order is short link, the user's message, then the product phrase after " * ". The short
    // link is trimmed because the shortener's text answer may end in a line break.
    EXPECT_EQ(tweet, shortLink + " Hear this * Cool ringtone made in Tunavo (" + ProductShortLink + ")");
    EXPECT_TRUE(shortLink.starts_with(server() + "/s/"));
    ASSERT_TRUE(sheet());
    sheet()->post();
    run(0.5);
    EXPECT_TRUE(closed());
}

TEST_F(ShareSending, TheLongLinkGoesToTheShortenerEscaped) {
    // The query of the long link must not mix with the shortener's own. Unescaped, the "&" before
    // "s" would end longUrl early and the "+" could be read as a space; here "e=1&s=a+b/c=" has to
    // become "e%3D1%26s%3Da%2Bb%2Fc%3D".
    const auto url =
        SHAViewController::shortenURLFor(*kit::Url::parse("http://a.example/s/x.m4r?e=1&s=a+b/c="));
    ASSERT_TRUE(url);
    EXPECT_TRUE(url->absoluteString().ends_with(
        "&longUrl=http%3A%2F%2Fa.example%2Fs%2Fx.m4r%3Fe%3D1%26s%3Da%2Bb%2Fc%3D&format=txt"))
        << url->absoluteString();
}

TEST_F(ShareSending, AnAlreadyShortLinkIsTweetedAsTheLongLink) {
    auto sound = makeSound(8, "Short", server() + "/s/" + tunavo::content::ShareStore::ProductShortCode);
    auto shown = open(sound);
    ASSERT_TRUE(shown);
    // The tweet text does not show the link in this case, so the log is the only place where the
    // test can see which link the item carried.
    kit::LogCapture log;
    select({1});
    tapDone();
    ASSERT_TRUE(pumpWithClock([&] { return tweets() > 0; }));
    const auto shortened = entries(tunavo::content::ShareJournalService, "shorten");
    ASSERT_EQ(shortened.size(), 1u);
    EXPECT_EQ(trimmedAnswer(text(shortened[0], "answer")), "ALREADY_A_BITLY_LINK");
    EXPECT_TRUE(tweetedLink(log).starts_with(*sound->url() + "?")) << tweetedLink(log);
    // The signed long link and the message together pass 116 units: the message goes alone.
    EXPECT_EQ(text(entries("twitter", "compose")[0], "text"),
              "Cool ringtone made in Tunavo (" + std::string(ProductShortLink) + ")");
    // This refusal is not treated as an error: the long link is used without the "Shorten URL
    // Error" alert that other refusals bring up.
    EXPECT_EQ(kit::ui::AlertView::topAlert(), nullptr);
}

// A tweet text of 85 code units keeps the short link, one of 86 goes without it; and the link leads the
// sheet's text only while link and tweet together stay below 116 units.
TEST_F(ShareSending, TheShortLinkStaysOnlyWithATweetBelowEightySixUnits) {
    ScriptedShortener shortener;
    useShortener(shortener);
    const std::string link40 = "http://s.co/" + std::string(28, 'a');
    const struct {
        size_t units;
        std::string link;
        bool keeps;
    } cases[] = {
        {85, "http://s.co/a", true},
        {86, "http://s.co/a", false},
        {75, link40, true},   // 115 units with the link
        {76, link40, false},  // 116
    };
    for (const auto& [units, link, keeps] : cases) {
        // The answer ends in a line break and the expected tweet does not, so each case that keeps
        // its link also checks the trimming.
        shortener.answer(200, link + "\n");
        Journal::shared().reset();
        presenter->dismissals = 0;
        // The guard is static and outlives the screen. Left set by the previous case, it would
        // make the next tap on Done do nothing.
        tunavo::SHAViewController::setSendGuard(false);
        auto shown = open(catalogueSound());
        ASSERT_TRUE(shown);
        const std::string message(units, 'x');  // at 85 and more the message alone is the tweet
        shown->messageTextView()->setText(message);
        select({1});
        tapDone();
        ASSERT_TRUE(pumpWithClock([&] { return tweets() > 0; }));
        EXPECT_EQ(text(entries("twitter", "compose")[0], "text"), keeps ? link + " " + message : message)
            << units;
        sheet()->cancel();
        run(0.5);
        EXPECT_TRUE(closed());
        screen.reset();
        // The archive is removed with the screen, so the next case does not start from what this
        // one left on disk.
        std::filesystem::remove(tunavo::ListsBase::pathToArchive());
    }
}

TEST_F(ShareSending, CancellingTheSheetStillOpensTheMail) {
    auto sound = catalogueSound();
    // With the file already in Documents the mail needs no download, so what holds it back below
    // can only be the open tweet sheet.
    browsingtest::writeText(*sound->soundDocumentPath(), body);
    tunavo::testing::noteOwnFile(*sound);
    auto shown = open(sound);
    ASSERT_TRUE(shown);
    select({0, 1});
    tapDone();
    ASSERT_TRUE(pumpWithClock([&] { return tweets() > 0; }));
    EXPECT_EQ(mails(), 0u);
    sheet()->cancel();
    run(0.5);
    // The cancelled sheet does not end the share: the mail is still to come, and the screen closes
    // only after the composer has gone as well.
    EXPECT_FALSE(closed());
    ASSERT_EQ(mails(), 1u);
    auto composer = mailComposer();
    ASSERT_TRUE(composer);
    composer->cancel();
    run(1);
    EXPECT_TRUE(closed());
}

TEST_F(ShareSending, OfflineFacebookAlonePostsNothingAndClosesAfterASecond) {
    kit::Reachability::setInternetStatus(kit::NetworkStatus::NotReachable);
    auto shown = open(catalogueSound());
    ASSERT_TRUE(shown);
    select({2});
    tapDone();
    // The two runs bracket the delay of one second: still open after 0.9, closed after 1.1. The
    // sound has its own link, so no upload takes part in the timing.
    run(0.9);
    EXPECT_FALSE(closed());
    run(0.2);
    EXPECT_TRUE(closed());
    EXPECT_EQ(posts(), 0u);
    EXPECT_EQ(uploads(), 0u);
    EXPECT_EQ(failureAlert(), "Share failed: No internet connection");
}

// An upload server that answers every upload with the status and the text the test sets.
class ScriptedUploads {
public:
    // Status and body are captured by value, since the handlers run long after the constructor's
    // parameters are gone. Nothing is journalled here, so uploads() stays 0 whatever this server
    // receives.
    ScriptedUploads(int status, std::string body)
        : m_server([status, body](httplib::Server& server) {
              auto answer = [status, body](const httplib::Request&, httplib::Response& response) {
                  response.status = status;
                  response.set_content(body, "text/plain");
              };
              server.Post("/share", answer);
              server.Post("/shareTheme", answer);
          }) {}
    std::string address() const { return m_server.url(""); }

private:
    kit::testing::LoopbackServer m_server;
};

// Every road on which nothing reaches Facebook or Twitter ends with "Share failed" on screen (and why, when
// offline), and it stays there after the screen has closed until the user closes it.
TEST_F(ShareSending, EveryFailedShareLeavesTheFailureOnScreenUntilDismissed) {
    struct Case {
        const char* name;
        int uploadStatus;  // 0: the content server itself
        const char* uploadAnswer;
        bool offline;
        bool ownSound;  // else a catalogue sound with its link
        std::vector<SHAViewController::ServiceKey> services;
        const char* alert;
    };
    const std::vector<Case> cases = {
        {"upload answers 500", 500, "Internal Server Error", false, true, {2}, "Share failed: "},
        {"upload answers 404", 404, "", false, true, {1, 2}, "Share failed: "},
        {"upload answers text that is not a link", 200, "Saved!", false, true, {2}, "Share failed: "},
        {"upload while offline", 0, "", true, true, {2}, "Share failed: No internet connection"},
        {"Facebook offline", 0, "", true, false, {2}, "Share failed: No internet connection"},
        {"Twitter offline", 0, "", true, false, {1}, "Share failed: No internet connection"},
        {"Facebook and Twitter offline", 0, "", true, false, {1, 2}, "Share failed: No internet connection"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Journal::shared().reset();
        presenter->dismissals = 0;
        SHAViewController::setSendGuard(false);
        // Lives for one case only. The address is set back to the fixture's server at the end of
        // the loop body, before this server is destroyed.
        std::optional<ScriptedUploads> uploadServer;
        if (c.uploadStatus) {
            uploadServer.emplace(c.uploadStatus, c.uploadAnswer);
            tunavo::SoundDownloader::setContentServerURL(kit::Url::parse(uploadServer->address()));
        }
        // Set in both directions for every case, so that an offline case does not leave the next
        // one offline.
        kit::Reachability::setInternetStatus(c.offline ? kit::NetworkStatus::NotReachable
                                                       : kit::NetworkStatus::ReachableViaWiFi);
        auto shown = open(c.ownSound ? ownSound() : catalogueSound());
        ASSERT_TRUE(shown);
        for (auto key : c.services) select({key});
        tapDone();
        ASSERT_TRUE(pumpWithClock([&] { return closed(); }));
        // The alert has to outlast the screen, so it is looked for well after the dismissal and
        // not just at that moment.
        run(3);  // long after the screen went
        EXPECT_EQ(failureAlert(), c.alert);
        EXPECT_EQ(posts(), 0u);
        EXPECT_EQ(tweets(), 0u);
        EXPECT_FALSE(tunavo::TNVProgressBar::currentInstance()->superview()) << "the progress panel is gone";
        auto* alert = kit::ui::AlertView::topAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->buttonTitleAtIndex(0), std::optional<std::string>("Close"));
        // Dismissing the top alert would uncover a second one beneath it, so the "(none)" below
        // proves that the failure was reported once.
        alert->dismissWithClickedButtonIndex(0, false);
        run(0.5);
        EXPECT_EQ(failureAlert(), "(none)") << "one alert a failed share";
        screen.reset();
        run(0.2);
        tunavo::SoundDownloader::setContentServerURL(kit::Url::parse(server()));
    }
}

// A share that went out shows no failure.
TEST_F(ShareSending, ASuccessfulShareShowsNoFailure) {
    auto shown = open(ownSound());
    ASSERT_TRUE(shown);
    select({2});
    tapDone();
    ASSERT_TRUE(pumpWithClock([&] { return closed(); }));
    // The extra time gives a late alert the chance to appear before its absence is checked.
    run(1);
    EXPECT_EQ(posts(), 1u);
    EXPECT_EQ(failureAlert(), "(none)");
}

TEST_F(ShareSending, CancelLogsAfterAskingThePresenter) {
    auto shown = open(ownSound());
    ASSERT_TRUE(shown);
    shown->back(nullptr);
    EXPECT_TRUE(closed());
    std::vector<std::string> calls;
    for (const auto& entry : Journal::shared().entries())
        if (entry.service == "test" || entry.service == "analytics")
            calls.push_back(entry.call + " " + text(entry, "param._Button tap_"));
    EXPECT_EQ(calls, (std::vector<std::string>{"dismissSHAController <none>", "event _Share cancel_"}));
}

TEST_F(ShareSending, AScreenReleasedWhileShorteningDropsTheAnswer) {
    ScriptedShortener shortener;
    shortener.answer(200, "http://s.co/a\n");
    shortener.hold();
    useShortener(shortener);
    std::weak_ptr<SHAViewController> weak;
    std::weak_ptr<tunavo::RLYRequest> request;
    {
        auto shown = open(catalogueSound());
        ASSERT_TRUE(shown);
        weak = shown;
        select({1});
        tapDone();
        // While the gate is shut the shortener records no target, so it is normally the screen's
        // request that ends this wait. It shows that the shortening has begun before the screen is
        // taken away.
        ASSERT_TRUE(pumpUntil([&] { return !shortener.targets().empty() || shown->request() != nullptr; }));
        // Held weakly, so that the test does not keep the request alive and can see it end by
        // itself.
        request = shown->request();
        shown->back(nullptr);
        screen.reset();
    }
    run(0.5);
    // The screen has to be gone while the answer is still held back, which shows that the pending
    // request does not own it. Only then is the gate opened.
    EXPECT_TRUE(weak.expired());
    shortener.release();
    ASSERT_TRUE(pumpUntil([&] { return !shortener.targets().empty(); }));
    // The answer reaches the request, which ends and lets itself go with no screen to hand it to.
    ASSERT_TRUE(pumpUntil([&] { return request.expired(); }));
    run(0.5);
    EXPECT_EQ(tweets(), 0u);
}

// Upload answers: a link with a line break is trimmed and used; anything that is not an http or https
// link with a host takes the failed road (mail alone then still goes with its file).
TEST_F(ShareSending, UploadAnswersThatAreNotLinksFail) {
    struct Case {
        std::string answer;
        bool used;
    };
    // The last answer has a host but the wrong scheme, and the empty one must fail like any other
    // text that is not a link.
    const Case cases[] = {{"http://content.example/shared/1.m4r\n", true},
                          {"OK", false},
                          {"", false},
                          {"<html><body>Error</body></html>", false},
                          {"ftp://content.example/shared/1.m4r", false}};
    for (const auto& c : cases) {
        Journal::shared().reset();
        presenter->dismissals = 0;
        SHAViewController::setSendGuard(false);
        auto shown = open(ownSound());
        ASSERT_TRUE(shown);
        select({0, 2});
        // The answer is handed over without a tap on Done, so the guard is set by hand to put the
        // screen in the state of a share under way.
        SHAViewController::setSendGuard(true);
        shown->itemUploadedWithResponseString(c.answer);
        run(0.5);
        EXPECT_EQ(posts(), c.used ? 1u : 0u) << c.answer;
        EXPECT_EQ(mails(), 1u) << c.answer;  // the mail goes with its file either way
        if (c.used) {
            EXPECT_EQ(shown->shareStringURL(),
                      std::optional<std::string>("http://content.example/shared/1.m4r"));
        } else {
            EXPECT_FALSE(shown->shareStringURL()) << c.answer;
            EXPECT_EQ(failureAlert(), "Share failed: ");
        }
        mailComposer()->cancel();
        run(1);
        EXPECT_TRUE(closed()) << c.answer;
        screen.reset();
        run(0.2);
    }
}

TEST_F(ShareSending, AFailedUploadWithoutMailCloses) {
    auto shown = open(ownSound());
    ASSERT_TRUE(shown);
    select({2});
    SHAViewController::setSendGuard(true);
    shown->itemUploadedWithResponseString("OK");
    // Checked right after the call, with no run: when no mail is waiting, the failed answer closes
    // the screen at once.
    EXPECT_TRUE(closed());
    EXPECT_EQ(posts(), 0u);
}

TEST_F(ShareSending, AThemeWithMailAndFacebookIsUploadedPostedAndNotMailed) {
    auto shown = openTheme();
    ASSERT_TRUE(shown);
    select({0, 2});
    tapDone();
    // A theme has no single file to attach, and the tap itself takes the mail out of the
    // selection. What is left is an ordinary Facebook share.
    EXPECT_FALSE(shown->shareButtonMail()->isSelected());
    ASSERT_TRUE(pumpWithClock([&] { return posts() > 0; }));
    run(1.1);
    EXPECT_TRUE(closed());
    EXPECT_EQ(entries(tunavo::content::ShareJournalService, "shareTheme").size(), 1u);
    EXPECT_EQ(mails(), 0u);
    EXPECT_TRUE(
        text(entries("social", "graphRequest")[0], "param.link").find("?track=" + uploadedLink() + "?") !=
        std::string::npos);
}

// A theme is shared once the catalogue's archive holds it; an archive that cannot be written (a full disk)
// ends in the share failure, which says why, instead of leaving the progress up, and the screen closes.
TEST_F(ShareSending, AThemeIsSharedOnlyWithItsArchiveWrittenAndAFailedWriteEndsInTheShareFailure) {
    for (const bool full : {false, true}) {
        SCOPED_TRACE(full ? "the disk is full" : "there is room");
        auto store = tunavo::ListsBase::create();
        // Kept in a variable for the whole round, because the theme's upload waits for this
        // archive to be written.
        auto archiver = tunavo::StoreArchiver::create(store);
        presenter->dismissals = 0;
        Journal::shared().reset();
        auto shown = openTheme();
        ASSERT_TRUE(shown);
        select({2});
        {
            // The limit starts after the screen is open, so only the writes caused by the tap can
            // fail, and it ends with this block so that closing and the later checks run without
            // it.
            std::optional<tunavo::testing::FileSizeLimit> limit;
            if (full) limit.emplace(64);
            tapDone();
            // The outcome to wait for differs: on a full disk nothing will ever be posted, so
            // closing is the sign that the share has ended.
            ASSERT_TRUE(pumpWithClock([&] { return full ? closed() : posts() > 0; }));
        }
        run(1.1);
        EXPECT_TRUE(closed());
        EXPECT_FALSE(tunavo::TNVProgressBar::currentInstance()->hasProgressTimer()) << "the progress is gone";
        EXPECT_EQ(uploads(), full ? 0u : 1u);
        EXPECT_EQ(posts(), full ? 0u : 1u);
        const std::string alert = failureAlert();
        if (full) {
            EXPECT_TRUE(alert.starts_with("Share failed: ")) << alert;
            EXPECT_NE(alert.find("File too large"), std::string::npos) << "the write's reason: " << alert;
        } else {
            EXPECT_EQ(alert, "(none)");
        }
        // Only the round with room must have nothing left to write. After a failed write an
        // outstanding archive is accepted.
        EXPECT_FALSE(archiver->hasOutstandingArchive() && !full);
        while (auto* top = kit::ui::AlertView::topAlert()) {
            top->dismissWithClickedButtonIndex(0, false);
            run(0.5);
        }
        screen.reset();
    }
}

TEST_F(ShareSending, MailAloneForAThemeFailsAndCloses) {
    auto shown = openTheme();
    ASSERT_TRUE(shown);
    select({0});
    tapDone();
    // Once the mail is dropped for the theme no service is left, yet this is a failure and not the
    // silent close of a tap with nothing selected, since the user did ask for something.
    EXPECT_TRUE(closed());
    EXPECT_EQ(failureAlert(), "Share failed: ");
    run(0.5);
    EXPECT_EQ(uploads(), 0u);
    EXPECT_EQ(mails(), 0u);
}

TEST_F(ShareSending, ASoundWhoseFileCannotBeFetchedIsNotMailedEmpty) {
    // No sound was added to the fixture under this name, so the address is well formed but the
    // download cannot succeed.
    auto sound = makeSound(9, "Gone", server() + "/sounds/missing.m4r");
    auto shown = open(sound);
    ASSERT_TRUE(shown);
    select({0});
    tapDone();
    ASSERT_TRUE(pumpWithClock([&] { return closed(); }));
    EXPECT_EQ(mails(), 0u);
    EXPECT_TRUE(failureAlert().starts_with("Share failed: ")) << failureAlert();
}

// A share that cannot start says why, once: the ringtone's file was removed (it has no address to fetch it
// from), the sound's download failed after the restarts the list screens allow (online: six requests;
// offline: none goes out, and the word is that there is no connection), or its upload text could not be
// written (the file size limit).
TEST_F(ShareSending, AShareThatCannotStartSaysWhyOnce) {
    struct Case {
        const char* name;
        // A function and not a finished sound, so that each case makes its files within its own
        // round, after the journal has been reset.
        std::function<std::shared_ptr<tunavo::Sound>()> sound;
        bool offline;
        bool writeLimited;
        std::vector<SHAViewController::ServiceKey> services;
        std::string alert;  // "title: message"; a trailing "*" takes any rest
        size_t requests;    // of the sound's address that reached the server
    };
    const std::vector<Case> cases = {
        {"a ringtone whose file was removed",
         [&] {
             auto sound = ownSound();
             std::filesystem::remove(*sound->soundLibraryPath());
             return sound;
         },
         false,
         false,
         {2},
         "Share failed: This sound's file is not on the device.",
         0},
        // The mail needs the sound's file: it is fetched first.
        {"a download the server refuses",
         [&] { return makeSound(9, "Gone", server() + "/sounds/missing.m4r"); },
         false,
         false,
         {0},
         "Share failed: *",
         6},
        // Offline the transfer fails on the device: nothing reaches the server, and nothing is sent again.
        {"a download while offline",
         [&] { return makeSound(9, "Gone", server() + "/sounds/missing.m4r"); },
         true,
         false,
         {0},
         "Share failed: No internet connection",
         0},
        {"an upload text that cannot be written",
         [&] { return ownSound(); },
         false,
         true,
         {2},
         "Share failed: File too large",
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Journal::shared().reset();
        presenter->dismissals = 0;
        SHAViewController::setSendGuard(false);
        // The fixture's count goes on through all the cases, so each case is measured by the
        // difference: the refused download adds 6, and the offline one that follows it adds 0.
        const size_t before = fixture.requestCount("/sounds/missing.m4r");
        kit::Reachability::setInternetStatus(c.offline ? kit::NetworkStatus::NotReachable
                                                       : kit::NetworkStatus::ReachableViaWiFi);
        // The sound's file is written here, before the limit below is set. Otherwise the limited
        // case would fail on the sound itself and not on its upload text.
        auto shown = open(c.sound());
        ASSERT_TRUE(shown);
        for (auto key : c.services) select({key});
        {
            std::optional<tunavo::testing::FileSizeLimit> limit;
            if (c.writeLimited) limit.emplace(64);
            tapDone();
            ASSERT_TRUE(pumpWithClock([&] { return closed(); }));
        }
        run(1.1);
        const std::string alert = failureAlert();
        if (c.alert.ends_with("*")) {
            // The star is cut off before comparing. "Share failed: *" has 15 characters, so the
            // next check asks for at least 16 in the alert, which means that some reason must
            // follow the prefix.
            EXPECT_TRUE(alert.starts_with(c.alert.substr(0, c.alert.size() - 1))) << alert;
            EXPECT_GT(alert.size(), c.alert.size()) << "the download's reason: " << alert;
        } else {
            EXPECT_EQ(alert, c.alert);
        }
        EXPECT_EQ(fixture.requestCount("/sounds/missing.m4r") - before, c.requests);
        EXPECT_EQ(uploads(), 0u);
        EXPECT_EQ(posts(), 0u);
        EXPECT_EQ(mails(), 0u);
        while (auto* top = kit::ui::AlertView::topAlert()) {
            top->dismissWithClickedButtonIndex(0, false);
            run(0.5);
            EXPECT_EQ(failureAlert(), "(none)") << "said once";
        }
        screen.reset();
    }
    kit::Reachability::setInternetStatus(kit::NetworkStatus::ReachableViaWiFi);
}

// On a disk that is really full (ENOSPC) the share says "Not enough space to save": a sound's upload text
// in Caches, and a theme whose catalogue archive in Documents cannot be written.
TEST_F(ShareSending, OnADiskWithNoSpaceLeftTheShareSaysNotEnoughSpace) {
    for (const bool isTheme : {false, true}) {
        SCOPED_TRACE(isTheme ? "a theme" : "a sound");
        // The small disk takes the place of just the folder that the share writes to: Documents
        // for the theme's archive, Caches for the sound's upload text. It is set up before the
        // archiver and the sound are made, and the sound's own file lies in Library, outside it.
        kit::testing::SmallDisk disk(isTheme ? kit::Sandbox::documentsPath() : kit::Sandbox::cachesPath(),
                                     1024 * 1024);
        // The skip leaves the whole test, not just this round, so where such a disk cannot be
        // mounted neither half is covered.
        if (!disk.mounted()) GTEST_SKIP() << "ENOSPC not covered here: " << disk.refusal();
        // Declared after the disk and therefore destroyed before it, so the archiver does not
        // outlive the folder it writes to.
        std::shared_ptr<tunavo::StoreArchiver> archiver;
        if (isTheme) archiver = tunavo::StoreArchiver::create(tunavo::ListsBase::create());
        Journal::shared().reset();
        presenter->dismissals = 0;
        SHAViewController::setSendGuard(false);
        auto shown = isTheme ? openTheme() : open(ownSound());
        ASSERT_TRUE(shown);
        select({2});
        // Filled only after the screen is open, so that the preparations still find room and the
        // first write to fail belongs to the share.
        ASSERT_TRUE(disk.fill());
        tapDone();
        ASSERT_TRUE(pumpWithClock([&] { return closed(); }));
        run(1.1);
        EXPECT_EQ(failureAlert(), "Share failed: Not enough space to save");
        EXPECT_EQ(uploads(), 0u);
        while (auto* top = kit::ui::AlertView::topAlert()) {
            top->dismissWithClickedButtonIndex(0, false);
            run(0.5);
        }
        screen.reset();
    }
}

// Shortener answers that are not a short link keep the long one, after the alert.
TEST_F(ShareSending, ShortenerAnswersThatAreNotLinksKeepTheLongLink) {
    struct Case {
        int status;
        std::string body;
    };
    const Case cases[] = {
        {200, "INVALID_APIKEY\n"}, {500, "http://s.co/a\n"}, {200, ""}, {200, "javascript:alert(1)"}};
    ScriptedShortener shortener;
    useShortener(shortener);
    for (const auto& c : cases) {
        Journal::shared().reset();
        presenter->dismissals = 0;
        SHAViewController::setSendGuard(false);
        shortener.answer(c.status, c.body);
        auto sound = catalogueSound();
        auto shown = open(sound);
        ASSERT_TRUE(shown);
        kit::LogCapture log;
        select({1});
        tapDone();
        ASSERT_TRUE(pumpWithClock([&] { return tweets() > 0; })) << c.body;
        // The tweet sheet is already open while this alert is still up, so the shortening error is
        // told to the user without holding back the tweet.
        auto* alert = kit::ui::AlertView::topAlert();
        ASSERT_TRUE(alert) << c.body;
        EXPECT_EQ(alert->title(), "Shorten URL Error");
        EXPECT_EQ(alert->message(), "We could not shorten the URL.");
        EXPECT_EQ(alert->buttonTitleAtIndex(0), std::optional<std::string>("Continue"));
        alert->dismissWithClickedButtonIndex(0, false);
        EXPECT_TRUE(tweetedLink(log).starts_with(*sound->url() + "?")) << c.body << ": " << tweetedLink(log);
        EXPECT_EQ(text(entries("twitter", "compose")[0], "text").find("s.co"), std::string::npos);
        sheet()->cancel();
        run(0.5);
        screen.reset();
    }
}

TEST_F(ShareSending, TheRealShortenerRefusesAWrongKey) {
    // No scripted shortener is used here, so the request goes to the fixture's own server, which
    // checks the key and writes its answer to the journal.
    setInfo(tunavo::TNVSharingSettings::ShortenerApiKeyInfoKey, "R_00000000000000000000000000000000");
    auto sound = catalogueSound();
    auto shown = open(sound);
    ASSERT_TRUE(shown);
    kit::LogCapture log;
    select({1});
    tapDone();
    ASSERT_TRUE(pumpWithClock([&] { return tweets() > 0; }));
    EXPECT_EQ(trimmedAnswer(text(entries(tunavo::content::ShareJournalService, "shorten")[0], "answer")),
              "INVALID_APIKEY");
    ASSERT_TRUE(kit::ui::AlertView::topAlert());
    EXPECT_TRUE(tweetedLink(log).starts_with(*sound->url() + "?")) << tweetedLink(log);
}

TEST_F(ShareSending, RateLimitedTweetsGoWithoutLink) {
    // Being over the limit differs from the other refusals: the long link is not used in its
    // place, the item is logged with "(null)", and no alert appears. The tweet then holds only the
    // message and the product phrase.
    fixture.server->shares().setRateLimited(true);
    auto shown = open(catalogueSound());
    ASSERT_TRUE(shown);
    kit::LogCapture log;
    shown->messageTextView()->setText("Hi");
    select({1});
    tapDone();
    ASSERT_TRUE(pumpWithClock([&] { return tweets() > 0; }));
    EXPECT_EQ(text(entries("twitter", "compose")[0], "text"),
              "Hi * Cool ringtone made in Tunavo (" + std::string(ProductShortLink) + ")");
    EXPECT_EQ(kit::ui::AlertView::topAlert(), nullptr);
    EXPECT_EQ(tweetedLink(log), "(null)");
}

}  // namespace
}  // namespace sharetest
