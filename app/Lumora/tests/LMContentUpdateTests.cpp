/*
 * Runs whole content updates against a test HTTP server and checks what ends up in the prime
 * cache, in the page notices and in the log. A test names the pages in the configuration, gives
 * the server its answers for each path, and pumps the main loop until the agent reports its end.
 * Reports come from a network thread through the main queue, so the queues are drained before
 * notices are counted. The prime cache ID serves as the measure of success: it is 1 before a
 * page's first promotion and rises by one with each. Where the order of events matters, a gate
 * holds an answer back until the test has done its part.
 */
#include <gtest/gtest.h>

#include <cairo.h>

#include <filesystem>
#include <memory>

#include "app/Lumora/LMBaseWebserviceOperation.h"
#include "app/Lumora/LMCache.h"
#include "app/Lumora/Screens/LMBannerImageProvider.h"
#include "app/Lumora/Screens/LMContentReadAgent.h"
#include "app/Lumora/tests/OperationTestSupport.h"
#include "app/Lumora/tests/UpdateTestSupport.h"
#include "kit/base/Log.h"
#include "kit/foundation/loop/ManualClockScope.h"
#include "kit/foundation/loop/Queues.h"
#include "tests/support/ScopedRuntime.h"

using namespace tunavo;
using namespace tunavo::walltest;

namespace {

// Holds a server's answer until the test opens it. Shared with the server's thread: a handler woken by the
// opening may be scheduled only after the test body has returned. The hold is bounded: an answer let go
// because the test never opened the gate in time marks the gate expired, which the test checks.
struct ServerGate {
    // Guards isOpen alone. The two atomics are touched by the server's thread and by the test
    // without the lock.
    std::mutex mutex;
    std::condition_variable opened;
    bool isOpen = false;
    std::atomic<int> calls{0};
    std::atomic<bool> expired{false};

    // The predicate is checked before sleeping, so a gate that was opened earlier lets the caller
    // through at once.
    void wait() {
        std::unique_lock lock(mutex);
        if (!opened.wait_for(lock, std::chrono::seconds(10), [this] { return isOpen; })) expired = true;
    }
    void open() {
        {
            std::lock_guard lock(mutex);
            isOpen = true;
        }
        // Notified after the lock is released, so a woken handler does not have to wait for the
        // mutex again.
        opened.notify_all();
    }
};

// Builds the JSON of an HTML page. The files are given as server paths and become full addresses;
// a document that cannot be written gives an empty string.
std::string helpDocument(const std::vector<std::string>& files, const std::string& html = "<p>help</p>") {
    kit::Array list;
    for (const auto& file : files) list.emplace_back(contentURL(file));
    auto text = kit::JSON::write(
        kit::Value(kit::Dictionary{{"html", kit::Value(html)}, {"files", kit::Value(list)}}));
    return text ? *text : std::string();
}

// A wall info with one standard slot per group, each candidate's image at /img/<id>.png.
std::string wallInfo(const std::vector<std::vector<std::string>>& groups) {
    // For example {{"A"}, {"X1", "X2"}} gives two slots, the first with one English candidate and
    // the second with two. The order of the ids is kept, and a group's candidates are tried in it
    // because the fixture turns shuffling off.
    kit::Array slots;
    for (const auto& group : groups) {
        kit::Array banners;
        for (const auto& id : group) {
            banners.emplace_back(kit::Dictionary{
                {"banner_id", kit::Value(id)},
                {"type", kit::Value("premium")},
                {"images_set",
                 kit::Value(kit::Dictionary{{"2000x100", kit::Value(contentURL("/img/" + id + ".png"))}})}});
        }
        slots.emplace_back(
            kit::Dictionary{{"banners", kit::Value(kit::Dictionary{{"en", kit::Value(banners)}})}});
    }
    auto text = kit::JSON::write(
        kit::Value(kit::Dictionary{{"pageNumber", kit::Value("1")},
                                   {"slots", kit::Value(kit::Dictionary{{"standard", kit::Value(slots)}})}}));
    return text ? *text : std::string();
}

// Fixture for running updates: it records the page notices, replaces the random draw and offers
// short ways to read the prime cache. Tests run one update with update(), or drive an agent by
// hand when something has to happen in the middle of it.
class ContentUpdate : public WallFixture {
protected:
    void SetUp() override {
        WallFixture::SetUp();
        observer = LMLumora::lmLumoraCenter().addObserver(
            LMLumoraPageWasUpdatedNotification, nullptr, [this](const kit::Notification& notice) {
                // A notice without a page key is not recorded. A key that is not text is recorded
                // as a question mark, so that it fails the comparison instead of vanishing.
                auto found = notice.userInfo.find(LMLumoraPageKey);
                if (found != notice.userInfo.end())
                    announced.push_back(found->second.asString().value_or("?"));
            });
    }
    void TearDown() override {
        // The observer's block captures this fixture, so it is dropped before the rest is taken
        // down.
        observer.reset();
        WallFixture::TearDown();
    }
    // Replaces the page list and then drops the cache manager, so that the caches are looked up by
    // a new manager and not by one that served the previous configuration.
    void usePages(const std::vector<std::string>& pages) {
        kit::Dictionary config = defaultConfig();
        kit::Array list;
        for (const auto& page : pages) list.emplace_back(page);
        config["LMPages"] = kit::Value(list);
        useConfig(config);
        LMCacheManager::resetForTesting();
    }
    // One update to its end; false when it did not end in time.
    bool update() {
        auto listener = std::make_shared<AgentListener>();
        auto agent = LMContentUpdateAgent::create();
        agent->setDelegate(listener);
        agent->startContentUpdate();
        // The agent works asynchronously, and its reports are delivered only while the main loop
        // is being pumped.
        const bool ended = pumpUntil([&] { return listener->finished == 1; }, 30);
        EXPECT_EQ(listener->started, 1);
        // The end of the update can be seen while page notices are still queued; without this a
        // test could read the announced list too early.
        EXPECT_TRUE(drainQueues());  // the page notices posted on the way
        return ended && !agent->isRunning();
    }
    // Runs the main loop until a block handed to the network thread, then from there to the main thread,
    // has run: every report the network thread held by then has been handled, and every notice it or the
    // agent posted to the main thread before has been delivered (both run their blocks in order). False when
    // that took more than 10 s.
    bool drainQueues() {
        // Shared and not a plain local, because after a timeout the queued blocks may still run
        // when this method has returned.
        auto drained = std::make_shared<bool>(false);
        LMBaseWebserviceOperation::networkConnectionThread().perform(
            [drained] { kit::MainQueue::async([drained] { *drained = true; }); });
        return pumpUntil([&] { return *drained; });
    }
    // Gives 0 when no ID is stored for the page.
    int64_t primeID(const std::string& page) {
        return LMConfig::instance().objectForKey("lmPrimeCacheID_" + page).asInteger().value_or(0);
    }
    // Asked for anew at each use, since a promotion makes another cache the prime one; a pointer
    // kept across an update still refers to the old cache.
    std::shared_ptr<LMCache> prime(const std::string& page) {
        return LMCacheManager::instance().primeCacheForKey(page);
    }
    // Reads an archived part of the page, such as its banners or files, by the internal address
    // made from page and qualifier. The address is used unchecked, so it must exist for the given
    // page.
    kit::Value item(const std::string& page, const char* qualifier) {
        return prime(page)->archivedValueForURL(
            *LMPageExpert::instance().internalURLForPage(page, qualifier));
    }
    // The HTML is stored as plain bytes and not as an archive, so it is read differently from the
    // other items. No value means that the cache lacks it.
    std::optional<std::string> html(const std::string& page) {
        auto bytes =
            prime(page)->cachedResourceDataForURL(*LMPageExpert::instance().internalURLForPage(page, "html"));
        return bytes ? std::optional<std::string>(bytesText(*bytes)) : std::nullopt;
    }
    // Anything that is not a list gives an empty result, the same as an empty list. Entries that
    // are not text become question marks and so keep their position.
    static std::vector<std::string> strings(const kit::Value& list) {
        std::vector<std::string> result;
        if (const kit::Array* items = list.array()) {
            for (const auto& entry : *items) result.push_back(entry.asString().value_or("?"));
        }
        return result;
    }
    // Counts lines and not occurrences: a line holding the fragment twice adds one.
    size_t logCount(const kit::LogCapture& log, const std::string& fragment) {
        size_t count = 0;
        for (const auto& line : log.lines()) count += line.find(fragment) != std::string::npos ? 1 : 0;
        return count;
    }

    UpdateServer server;
    // Keys of the updated pages in the order of delivery. It grows over all updates of a test, so
    // a test clears it before the update it wants to judge.
    std::vector<std::string> announced;
    kit::Subscription observer;
    // No shuffling: every draw is 0, so each group keeps its order.
    tunavo::testing::ScopedReplacement<LMLumoraInfo::UniformRandom> noShuffle{
        LMLumoraInfo::staticClass(), [](const kit::runtime::Class&, uint32_t) { return 0u; }};
};

}  // namespace

TEST_F(ContentUpdate, AnEmptyPageListStartsAndEndsWithoutDownloads) {
    usePages({});
    ASSERT_TRUE(update());
    // With no pages the agent must still report its start and its end, but may not ask the server
    // for anything.
    EXPECT_TRUE(server.wall().seen().empty());
    EXPECT_TRUE(announced.empty());
}

TEST_F(ContentUpdate, AnHtmlPageWithFourFilesIsPromotedOnceAllArrived) {
    usePages({"Help"});
    const std::vector<std::string> files = {"/f/1.css", "/f/2.js", "/f/3.png", "/f/4.png"};
    server.serve(HelpPath, {dated(helpDocument(files))});
    for (const auto& file : files) server.serve(file, {dated("content of " + file)});
    server.gather("/f/", 2);
    ASSERT_TRUE(update());
    EXPECT_EQ(server.maxActive(), 2) << "two downloads side by side, never more";
    // The ID goes from 1 to 2 once, although five downloads were needed: the page is promoted as a
    // whole and not file by file.
    EXPECT_EQ(primeID("Help"), 2);
    EXPECT_EQ(announced, std::vector<std::string>{"Help"});
    EXPECT_EQ(html("Help"), std::optional<std::string>("<p>help</p>"));
    std::vector<std::string> expected;
    for (const auto& file : files) expected.push_back(contentURL(file));
    EXPECT_EQ(strings(item("Help", "files")), expected);
    // An HTML page has no banners of its own.
    EXPECT_EQ(strings(item("Help", "banners")), std::vector<std::string>{});
    // The date kept with the document is the server's and not the time of arrival. The next update
    // sends it back to ask whether the page has changed.
    EXPECT_EQ(prime("Help")->cacheDateForResourceWithURL(*kit::Url::parse(contentURL(HelpPath)))->sinceEpoch,
              PageDate);
    EXPECT_EQ(LMConfig::instance().objectForKey(LMConfigKeys::ServerDetectedCountryCode), kit::Value("US"));

    // Unchanged: the page is answered 304, nothing else is fetched, nothing is announced.
    server.resetCounts();
    announced.clear();
    ASSERT_TRUE(update());
    EXPECT_EQ(server.hits(HelpPath), 1);
    for (const auto& file : files) EXPECT_EQ(server.hits(file), 0) << file;
    EXPECT_EQ(primeID("Help"), 2);
    EXPECT_TRUE(announced.empty());
    EXPECT_EQ(html("Help"), std::optional<std::string>("<p>help</p>"));
}

TEST_F(ContentUpdate, ABannerPageLoadsOneImagePerGroupOneAtATime) {
    usePages({"More"});
    server.serve(MorePath, {dated(dataPage(wallInfo({{"A"}, {"B"}, {"C"}})))});
    for (const char* id : {"A", "B", "C"}) server.serve(std::string("/img/") + id + ".png", {dated("png")});
    // The delay keeps each request open for a while, so that images fetched side by side would
    // show in the highest number of active requests.
    server.setDelay(30);
    ASSERT_TRUE(update());
    // Unlike the files of an HTML page, which load two at a time, the groups load strictly one
    // after another.
    EXPECT_EQ(server.maxActive(), 1);
    EXPECT_EQ(primeID("More"), 2);
    const kit::Value banners = item("More", "banners");
    ASSERT_NE(banners.array(), nullptr);
    std::vector<std::string> ids;
    for (const auto& banner : *banners.array()) ids.push_back(banner["banner_id"].asString().value_or("?"));
    EXPECT_EQ(ids, (std::vector<std::string>{"A", "B", "C"}));
    // The images that were fetched are listed as the page's files, in the order of the groups.
    EXPECT_EQ(strings(item("More", "files")),
              (std::vector<std::string>{contentURL("/img/A.png"), contentURL("/img/B.png"),
                                        contentURL("/img/C.png")}));
    EXPECT_EQ(item("More", "lumoraInfo")["pageNumber"], kit::Value("1"));
    EXPECT_FALSE(item("More", "badges").isNull());
}

// A picture in PNG: a small square of one colour.
std::string pngPicture() {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 40, 40);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0.2, 0.3, 0.7);
    cairo_paint(cr);
    // Only the drawing context ends here. The surface is still needed for writing and is released
    // after it.
    cairo_destroy(cr);
    std::string bytes;
    // Cairo hands the PNG over in pieces, so each is appended. The callback is a plain C function
    // that cannot capture, hence the string travels through the closure pointer.
    cairo_surface_write_to_png_stream(
        surface,
        [](void* closure, const unsigned char* data, unsigned int length) {
            static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
            return CAIRO_STATUS_SUCCESS;
        },
        &bytes);
    cairo_surface_destroy(surface);
    return bytes;
}

// A damaged item of the More page's prime cache (the banners, the page info, a picture): the screens cannot
// read it, drop it with the page's date, and the next update gets the page anew (200, not 304) and fetches
// what the cache lacks, so the page shows its banners, its info and its pictures again. An intact cache is
// left alone, and the update after it gets 304.
TEST_F(ContentUpdate, AnUnreadableItemIsDroppedWithThePageDateAndTheNextUpdateBringsItBack) {
    enum class Read { Banners, Info, Picture };
    struct Case {
        const char* name;
        // False marks a control case: nothing is touched, so the reading must succeed, the date
        // must stay and the next update must not bring a new cache.
        bool damage;
        // Damages the prime cache (by atomic writes: the files are links shared with older caches).
        std::function<void(LMCache&)> damageCache;
        Read read;            // what the screen reads
        int pictureRequests;  // by the update after the damage
    };
    const std::string picture = pngPicture();
    const auto banners = *LMPageExpert::instance().internalURLForPage("More", "banners");
    const auto info = *LMPageExpert::instance().internalURLForPage("More", "lumoraInfo");
    const auto pictureURL = *kit::Url::parse(contentURL("/img/A.png"));
    // Damage to the banners or the page info expects no picture request, since the picture itself
    // is still cached and can be kept. Only a broken or missing picture is fetched again, once.
    const std::vector<Case> cases = {
        {"garbled banners archive", true,
         [&](LMCache& cache) { cache.addResourceToCachedContentWithURL(banners, textBytes("garbled!"), {}); },
         Read::Banners, 0},
        {"banners archive that is not a list", true,
         [&](LMCache& cache) { cache.addArchivedValue(banners, kit::Value("one banner")); }, Read::Banners,
         0},
        {"garbled page info archive", true,
         [&](LMCache& cache) { cache.addResourceToCachedContentWithURL(info, textBytes("garbled!"), {}); },
         Read::Info, 0},
        {"page info archive that is not a description", true,
         [&](LMCache& cache) { cache.addArchivedValue(info, kit::Value("one page")); }, Read::Info, 0},
        {"truncated picture", true,
         [&](LMCache& cache) {
             // The first 60 bytes keep the PNG signature and header, so the data still begins like
             // a picture but cannot be decoded whole.
             cache.addResourceToCachedContentWithURL(pictureURL, textBytes(picture.substr(0, 60)), {});
         },
         Read::Picture, 1},
        {"picture gone", true, [&](LMCache& cache) { cache.removeCachedResourceForURL(pictureURL); },
         Read::Picture, 1},
        {"intact banners", false, [](LMCache&) {}, Read::Banners, 0},
        {"intact page info", false, [](LMCache&) {}, Read::Info, 0},
        {"intact picture", false, [](LMCache&) {}, Read::Picture, 0},
    };
    usePages({"More"});
    server.serve(MorePath, {dated(dataPage(wallInfo({{"A"}})))});
    server.serve("/img/A.png", {dated(picture)});
    // The cases share one page and one server, and each starts from what the one before left
    // behind. An update that failed to repair the cache would therefore show in the next case too.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Up to date first (fetched, or 304 after an earlier case).
        ASSERT_TRUE(update());
        ASSERT_EQ(LMContentReadAgent::instance().bannersForPage("More").size(), 1u);
        // Held on purpose across the damage and the first reading: the date must disappear from
        // this very cache.
        auto cache = prime("More");
        const auto document = *LMPageExpert::instance().externalURLForPage("More");
        ASSERT_TRUE(cache->isCachedResourcePresentForURL(document));

        c.damageCache(*cache);
        // Reads the item the way a screen does. It is called twice, before and after the repairing
        // update, and so asks for the prime cache anew each time.
        auto read = [&]() -> bool {
            if (c.read == Read::Banners)
                return !LMContentReadAgent::instance().bannersForPage("More").empty();
            if (c.read == Read::Info) {
                auto shown = LMContentReadAgent::instance().lumoraInfoForPage("More");
                return shown && shown->pageNumber() == std::optional<std::string>("1");
            }
            auto provider = std::make_shared<LMBannerImageProvider>(prime("More"));
            // Empty until the provider answers, which keeps a picture that could not be decoded
            // (false) apart from an answer that has not come yet.
            std::optional<bool> decoded;
            provider->provideImageWithURL(
                pictureURL.absoluteString(),
                [&](std::shared_ptr<kit::ui::Image> image) { decoded = bool(image); });
            EXPECT_TRUE(pumpUntil([&] { return decoded.has_value(); }, 10));
            return decoded.value_or(false);
        };
        // This reading is also what discovers the damage and drops the item with the date, so it
        // must come before the check of the date and before the next update.
        EXPECT_EQ(read(), !c.damage);
        EXPECT_EQ(cache->isCachedResourcePresentForURL(document), !c.damage)
            << "the page's date goes with it";

        // Taken after the damage. With the date gone the request is unconditional and the page is
        // promoted again, from 2 to 3 for instance; an intact page is answered 304 and keeps its
        // ID.
        const int64_t before = primeID("More");
        server.resetCounts();
        ASSERT_TRUE(update());
        EXPECT_EQ(server.hits(MorePath), 1);
        EXPECT_EQ(server.hits("/img/A.png"), c.pictureRequests);
        EXPECT_EQ(primeID("More"), before + (c.damage ? 1 : 0)) << "fetched anew (200), not 304";
        EXPECT_TRUE(read()) << "the page shows its banner, its info and its picture again";
    }
}

TEST_F(ContentUpdate, AGroupFallsBackToItsThirdCandidate) {
    usePages({"More"});
    // One group with three candidates: X1 and X2 fail in different ways, and X3 has to fill the
    // slot.
    server.serve(MorePath, {dated(dataPage(wallInfo({{"X1", "X2", "X3"}})))});
    server.serve("/img/X1.png", {status(404)});
    server.serve("/img/X2.png", {status(500)});
    server.serve("/img/X3.png", {dated("png")});
    ASSERT_TRUE(update());
    const kit::Value banners = item("More", "banners");
    ASSERT_NE(banners.array(), nullptr);
    // A failed candidate leaves no trace: the group still gives exactly one banner.
    ASSERT_EQ(banners.array()->size(), 1u);
    EXPECT_EQ(banners.array()->front()["banner_id"], kit::Value("X3"));
}

TEST_F(ContentUpdate, APageThatFailsThreeTimesKeepsItsContentAndTheNextPageGoesOn) {
    usePages({"Help", "More"});
    server.serve(HelpPath, {dated(helpDocument({}, "<p>first</p>"))});
    ASSERT_TRUE(update());
    ASSERT_EQ(primeID("Help"), 2);

    // A single answer is repeated for as long as it is asked for, so all three attempts get the
    // 500.
    server.serve(HelpPath, {status(500)});
    server.serve(MorePath, {dated(dataPage(wallInfo({})))});
    announced.clear();
    server.resetCounts();
    kit::LogCapture log;
    ASSERT_TRUE(update());
    EXPECT_EQ(server.hits(HelpPath), 3);
    EXPECT_EQ(logCount(log, "Lumora framework: an error occurred during updating."), 3u);
    EXPECT_EQ(primeID("Help"), 2);
    EXPECT_EQ(html("Help"), std::optional<std::string>("<p>first</p>"));
    // Help used up its attempts without a promotion and is not announced, yet More, which comes
    // after it, is still updated.
    EXPECT_EQ(announced, std::vector<std::string>{"More"});

    // Two failures leave the third attempt, which brings the new page.
    server.serve(HelpPath,
                 {status(500), status(500), dated(helpDocument({}, "<p>third</p>"), PageDate + 60)});
    announced.clear();
    server.resetCounts();
    ASSERT_TRUE(update());
    EXPECT_EQ(server.hits(HelpPath), 3);
    // Two failed attempts and a good one make a single promotion, from 2 to 3. The new page is
    // dated 60 seconds after the kept one, so it is not answered 304.
    EXPECT_EQ(primeID("Help"), 3);
    EXPECT_EQ(html("Help"), std::optional<std::string>("<p>third</p>"));
    // More has not changed since the last update and is therefore not announced again.
    EXPECT_EQ(announced, std::vector<std::string>{"Help"});
}

TEST_F(ContentUpdate, ARetriedAttemptKeepsTheFilesThatArrived) {
    usePages({"Help"});
    // Where the first attempt stores the file that arrives: its own cache, the one after the prime cache.
    const std::string arrivedFile = LMCache("Help", prime("Help")->cacheID() + 1)
                                        .cachePathForURL(*kit::Url::parse(contentURL("/f/ok.css")));
    server.serve(HelpPath, {dated(helpDocument({"/f/ok.css", "/f/flaky.css"}))});
    server.serve("/f/ok.css", {dated("ok")});
    // The first answer fails only after the other file has arrived.
    auto gate = std::make_shared<ServerGate>();
    // Answers are given in turn: the first request waits at the gate and fails, the second gets
    // the file.
    server.serve("/f/flaky.css", {[gate](const httplib::Request&, httplib::Response& response) {
                                      gate->wait();
                                      response.status = 500;
                                  },
                                  dated("flaky")});
    // The agent is driven by hand, because the gate has to be opened while the update is still
    // running.
    auto listener = std::make_shared<AgentListener>();
    auto agent = LMContentUpdateAgent::create();
    agent->setDelegate(listener);
    agent->startContentUpdate();
    // The file on disk is the sign that the first attempt has stored its download, not merely that
    // the server has sent it.
    const bool arrived = pumpUntil([&] { return std::filesystem::exists(arrivedFile); });
    // Opened before the assertion, so that a failing test does not leave the server's thread
    // waiting.
    gate->open();
    ASSERT_TRUE(arrived) << "the file answered at once was not stored";
    ASSERT_TRUE(pumpUntil([&] { return listener->finished == 1; }, 30));
    EXPECT_FALSE(gate->expired) << "the failure was answered before the other file arrived";
    // Two attempts but one request: the second attempt takes over the file that the first one
    // stored and asks again only for the one that failed.
    EXPECT_EQ(server.hits("/f/ok.css"), 1);
    EXPECT_EQ(server.hits("/f/flaky.css"), 2);
    EXPECT_EQ(primeID("Help"), 2);
    EXPECT_TRUE(prime("Help")->isCachedResourcePresentForURL(*kit::Url::parse(contentURL("/f/flaky.css"))));
}

// Answers that are not a page never replace a good one.
TEST_F(ContentUpdate, WhatIsNotAPageKeepsTheOldContent) {
    // The page member holds the path on the server; the loop derives the page's key from it.
    struct Case {
        const char* name;
        std::string page;
        Handler answer;
    };
    // The dated answers are one second newer than the good page. With the same date the
    // conditional request would be answered 304 and the bad content would never be delivered.
    const std::vector<Case> cases = {
        {"empty 200", HelpPath, status(200)},
        {"JSON array", HelpPath, dated(R"([{"html":"<p>x</p>"}])", PageDate + 1)},
        {"neither kind", HelpPath, dated(R"({"html":"","files":[]})", PageDate + 1)},
        {"not JSON", HelpPath, dated("<html>", PageDate + 1)},
        {"data page under another key", MorePath,
         dated(dataPage(wallInfo({}), "another key 1234"), PageDate + 1)},
        {"data page not a zip", MorePath, dated("plain text", PageDate + 1)},
        {"data array", MorePath, dated(dataPage("[1,2]"), PageDate + 1)},
        {"data page not JSON", MorePath, dated(dataPage("{\"SECRET-DOCUMENT"), PageDate + 1)},
    };
    for (const Case& c : cases) {
        const std::string page = c.page == HelpPath ? "Help" : "More";
        usePages({page});
        // Both pages get a good answer first, so that each case has content which could be lost.
        server.serve(HelpPath, {dated(helpDocument({}, "<p>good</p>"))});
        server.serve(MorePath, {dated(dataPage(wallInfo({})))});
        ASSERT_TRUE(update()) << c.name;
        // Read here instead of being fixed, because the cases use the same two pages one after
        // another.
        const int64_t good = primeID(page);
        const kit::Value before = item(page, "lumoraInfo");

        server.serve(c.page, {c.answer});
        announced.clear();
        kit::LogCapture log;
        ASSERT_TRUE(update()) << c.name;
        EXPECT_EQ(primeID(page), good) << c.name;
        EXPECT_TRUE(announced.empty()) << c.name;
        // One line for each of the three attempts: an answer that is not a page is a failure like
        // any other and is tried again.
        EXPECT_EQ(logCount(log, "-1017"), 3u) << c.name << ::testing::PrintToString(log.lines());
        EXPECT_EQ(logCount(log, "SECRET"), 0u) << c.name;  // no decrypted document reaches the log
        if (page == "Help") {
            EXPECT_EQ(html("Help"), std::optional<std::string>("<p>good</p>")) << c.name;
        } else {
            EXPECT_EQ(item("More", "lumoraInfo"), before) << c.name;
        }
    }
}

TEST_F(ContentUpdate, A304WithoutTheOldPageFileIsNoPage) {
    usePages({"Help"});
    // No page was kept, so there is nothing the 304 could refer to, and it has to count as a
    // failure. The ID stays at its initial 1.
    server.serve(HelpPath, {status(304)});
    kit::LogCapture log;
    ASSERT_TRUE(update());
    EXPECT_EQ(primeID("Help"), 1);
    EXPECT_TRUE(announced.empty());
    EXPECT_EQ(logCount(log, "-1017"), 3u);
}

TEST_F(ContentUpdate, FilesThatAreNotAddressesAreLeftOut) {
    usePages({"Help"});
    // Of the four entries only the third is an address. The number, the plain text and the null
    // are each logged and skipped, and the page is promoted with the one file that is left.
    server.serve(HelpPath, {dated(R"({"html":"<p>h</p>","files":[7,"not a url",")" + contentURL("/f/a.css") +
                                  R"(",null]})")});
    server.serve("/f/a.css", {dated("a")});
    kit::LogCapture log;
    ASSERT_TRUE(update());
    EXPECT_EQ(primeID("Help"), 2);
    EXPECT_EQ(strings(item("Help", "files")), std::vector<std::string>{contentURL("/f/a.css")});
    EXPECT_EQ(logCount(log, "is left out"), 3u);
}

TEST_F(ContentUpdate, ReportsOfAnAbandonedAttemptAreIgnored) {
    usePages({"Help"});
    auto gate = std::make_shared<ServerGate>();
    // Holds the running attempt's page, so that the stale reports below reach the agent in the
    // middle of its work.
    server.serve(HelpPath, {[gate](const httplib::Request& request, httplib::Response& response) {
                     gate->wait();
                     dated(helpDocument({}))(request, response);
                 }});
    auto listener = std::make_shared<AgentListener>();
    auto agent = LMContentUpdateAgent::create();
    agent->setDelegate(listener);
    agent->startContentUpdate();
    // Once the request has reached the server the attempt is surely under way; reports made
    // earlier would test nothing.
    ASSERT_TRUE(pumpUntil([&] { return listener->started == 1 && server.hits(HelpPath) == 1; }));

    // An operation of an earlier attempt whose report was already under way when it was given up.
    auto stale = ProbeOperation::create(kit::Url::parse(contentURL("/stale")));
    stale->setAttempt(0);
    // Both kinds of report are made, since each could do its own harm: a false success could end
    // the attempt early, a false failure could start another one.
    agent->webserviceOperationDidFinishWithResult(*stale, {});
    agent->webserviceOperationDidFailWithError(*stale, LMError{"NSURLErrorDomain", -1008, "late", {}});

    gate->open();
    ASSERT_TRUE(pumpUntil([&] { return listener->finished == 1; }, 20));
    ASSERT_TRUE(drainQueues());
    EXPECT_FALSE(gate->expired) << "the page was answered before the stale reports were made";
    // A single request shows that the stale failure caused no retry, and a single promotion that
    // the stale success was not taken for the page.
    EXPECT_EQ(server.hits(HelpPath), 1);
    EXPECT_EQ(primeID("Help"), 2);
    EXPECT_EQ(announced, std::vector<std::string>{"Help"});
}

namespace {

// The application's side of the facade: counts the notices and may ask for the next update from the end.
class FacadeListener : public ILMLumoraDelegate {
public:
    int started = 0;
    int finished = 0;
    // Asks for one restart only; it is used up by the next end of an update.
    bool restartOnce = false;
    void lmWillStartContentUpdating() override { ++started; }
    void lmDidFinishContentUpdating() override {
        ++finished;
        if (restartOnce) {
            // Cleared before the call, so that the end of the restarted update does not start yet
            // another.
            restartOnce = false;
            LMLumora::instance()->updateContent();
        }
    }
};

}  // namespace

TEST_F(ContentUpdate, TheFacadeRunsOneUpdateAtATimeAndMayRestartFromItsEnd) {
    usePages({"Help"});
    server.serve(HelpPath, {dated(helpDocument({}))});
    auto facade = LMLumora::instance();
    auto listener = std::make_shared<FacadeListener>();
    facade->setDelegate(listener);
    facade->updateContent();
    // Made while the first update is running, and expected to be dropped rather than queued.
    facade->updateContent();
    ASSERT_TRUE(pumpUntil([&] { return listener->finished == 1; }, 20));
    // A second update queued behind the first would have posted its start by the time this has run.
    ASSERT_TRUE(drainQueues());
    EXPECT_EQ(listener->started, 1);
    EXPECT_EQ(listener->finished, 1);
    // The facade lets go of its agent when the update ends, which is what allows the next one to
    // start.
    EXPECT_EQ(facade->contentUpdateAgent(), nullptr);

    listener->restartOnce = true;
    facade->updateContent();
    // Three ends in all: one from the first part, one from the call above and one from the restart
    // made inside the delegate's method.
    ASSERT_TRUE(pumpUntil([&] { return listener->finished == 3; }, 20));
    EXPECT_EQ(listener->started, 3);
    // The facade is a shared instance that outlives this test, so the listener is taken off it.
    facade->setDelegate({});
}

TEST_F(ContentUpdate, AnOperationWhoseBackgroundTimeRunsOutEndsItsAttempt) {
    usePages({"Help"});
    auto gate = std::make_shared<ServerGate>();
    server.serve(HelpPath, {[gate](const httplib::Request& request, httplib::Response& response) {
                     // Only the first request is held. The retry has to be answered at once, or
                     // the update could not end while the gate is still closed.
                     if (gate->calls++ == 0) gate->wait();
                     dated(helpDocument({}))(request, response);
                 }});
    kit::ManualClockScope clock;
    auto& application = kit::ui::Application::sharedApplication();
    auto listener = std::make_shared<AgentListener>();
    auto agent = LMContentUpdateAgent::create();
    agent->setDelegate(listener);
    agent->startContentUpdate();
    // The operation must be in flight before the application goes to the background, since it is
    // its background time that has to run out.
    ASSERT_TRUE(pumpUntil([&] { return server.hits(HelpPath) == 1; }));

    kit::LogCapture log;
    application.setApplicationState(kit::ui::ApplicationState::Background);
    // Goes just past the limit under the manual clock. The gate counts real time, so it is still
    // holding the first answer when the operation is ended.
    kit::RunLoop::main().runFor(kit::ui::Application::BackgroundTimeLimit + 1);
    const bool ended = pumpUntil([&] { return listener->finished == 1; }, 20);
    // The gate and the application's state are put right before the assertion, so that a failure
    // here does not carry over into later tests.
    gate->open();
    application.setApplicationState(kit::ui::ApplicationState::Active);
    ASSERT_TRUE(ended);
    EXPECT_FALSE(gate->expired) << "the first request was answered before its time ran out";
    // Exactly one attempt was cut off; the second request then brought the page.
    EXPECT_EQ(logCount(log, "-999"), 1u) << ::testing::PrintToString(log.lines());
    EXPECT_EQ(primeID("Help"), 2);
    EXPECT_EQ(server.hits(HelpPath), 2);
}

TEST_F(ContentUpdate, TheServersCountryIsKeptFromAnyPageAnswerAndDatesAreAskedOnlyForKeptPages) {
    usePages({"Help"});
    // The answer is a failure and yet carries a country: the header has to be read whatever the
    // status.
    server.serve(HelpPath, {[](const httplib::Request&, httplib::Response& response) {
                     response.set_header("LMIPCOUNTRYCODE", "DE");
                     response.status = 500;
                 }});
    ASSERT_TRUE(update());
    EXPECT_EQ(LMConfig::instance().serverDetectedCountryCode(), std::optional<std::string>("DE"));
    // No attempt has brought a page so far, so none of the requests may carry a date.
    for (const auto& request : server.wall().seenAt(HelpPath))
        EXPECT_EQ(request.header("If-Modified-Since"), "");

    server.serve(HelpPath, {dated(helpDocument({}), PageDate, "")});
    ASSERT_TRUE(update());
    // The page that has now arrived does not displace the country learned from the failed answer.
    EXPECT_EQ(LMConfig::instance().serverDetectedCountryCode(), std::optional<std::string>("DE"));
    // Leaves only the requests of the third update, the first one to run with a kept page.
    server.wall().clearSeen();
    ASSERT_TRUE(update());
    const auto asked = server.wall().seenAt(HelpPath);
    ASSERT_EQ(asked.size(), 1u);
    // The date sent is the one the page came with, repeated exactly.
    EXPECT_EQ(asked.front().header("If-Modified-Since"), httpDate(PageDate));
}

using WallFacade = WallFixture;

TEST_F(WallFacade, IsFoundByItsClassNameAsTheShellsWallFacade) {
    // Looked up by name at run time, the way a caller without the class's header has to do it. The
    // name and the selector are thus part of the contract and cannot be changed alone.
    const auto* cls = kit::runtime::classNamed("LMLumora");
    ASSERT_NE(cls, nullptr);
    ASSERT_TRUE(cls->respondsToClassSelector(LumoraInstance::selector));
    auto facade = std::dynamic_pointer_cast<ILMLumoraFacade>(kit::runtime::invokeClass<LumoraInstance>(*cls));
    ASSERT_NE(facade, nullptr);
    // Both sides are compared as facade pointers, because the interface part of an object may lie
    // at another address than the object itself.
    EXPECT_EQ(facade.get(), static_cast<ILMLumoraFacade*>(LMLumora::instance().get()));
}
