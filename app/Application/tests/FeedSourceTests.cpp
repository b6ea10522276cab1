// Where the feed is read from (the network or the copy a background fetch stored), the background fetch
// itself, and the filing of the sounds the application's extension leaves in the app group.
#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>

#include "app/Application/tests/AppDelegateFixture.h"
#include "app/Browsing/SoundsListViewController.h"
#include "app/Catalogue/SoundFileOwners.h"
#include "app/Shell/TNVNavigatorCirclip.h"
#include "app/SoundProcessingUtils/SoundSaver.h"
#include "kit/foundation/data/KeyedArchiver.h"
#include "kit/foundation/loop/ManualClockScope.h"
#include "kit/foundation/system/FileManager.h"
#include "kit/net/HttpReadStream.h"
#include "kit/net/UrlSessionDataTask.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/Window.h"
#include "tests/support/HostileServer.h"

namespace tunavo::apptest {
namespace {

using kit::ui::BackgroundFetchResult;

// Adds to the application fixture a way to leave a stored feed before launch and a way to see how
// many screens are stacked. The tests tell the two sources apart by the server's request count,
// because a read from the copy makes no request.
class FeedSource : public AppDelegateFixture {
protected:
    // The text and the flag go together, as a successful background fetch leaves them: the flag
    // sends the next read to the copy and the file supplies its bytes. Call this before launch(),
    // since the launch starts the first read.
    void leaveFeedCopy(const std::string& text) {
        writeText(feedCopy(), text);
        defaults().setBool(true, TNVAppDelegateKeys::NewContentAvailable);
    }
    // The home screen alone counts as 1 and a list pushed over it makes 2. A root that is not a
    // navigation controller gives 0, so the loops that wait for 2 run out and the expectation
    // after them fails, with no null pointer followed.
    size_t stackDepth() {
        auto stack =
            std::dynamic_pointer_cast<kit::ui::NavigationController>(delegate->window->rootViewController());
        return stack ? stack->viewControllers().size() : 0;
    }
};

TEST_F(FeedSource, ACopyWaitingAtLaunchIsReadOpensNewAndTheNextReadGoesToTheNetwork) {
    leaveFeedCopy(sampleFeed());
    // The server is made to fail so that the 30 sounds below can have come only from the copy; a
    // read that went to the network by mistake would show both in the count and in the store.
    feed.answer(500, "down");
    launch();
    ASSERT_TRUE(waitForRead());

    EXPECT_EQ(feed.feedRequests(), 0);
    EXPECT_EQ(store()->soundsCount(), 30u);
    // Reading the copy lowers the flag. Were it left up, the parse() further down would read the
    // same copy again and the request count would stay at 0.
    EXPECT_FALSE(newContentFlag());
    EXPECT_EQ(logCount("isNewContentAvaliable YES"), 1u);
    // The "New" list waits for the catalogue, then is pushed over the home screen.
    for (int second = 0; second < 5 && stackDepth() < 2; ++second) kit::RunLoop::main().runFor(1.0);
    EXPECT_EQ(stackDepth(), 2u);

    feed.answer(200, sampleFeed());
    delegate->listsParser->parse();
    ASSERT_TRUE(waitForRead());
    EXPECT_EQ(feed.feedRequests(), 1);
}

TEST_F(FeedSource, ABrokenCopyIsGivenUpAndTheNextReturnReadsTheNetwork) {
    // The text stops inside a closing tag, so the copy opens as a feed but does not parse to its
    // end.
    leaveFeedCopy("<root><t t=\"New\" v=\"1,2\"></broken");
    launch();
    ASSERT_TRUE(waitForRead());
    EXPECT_EQ(feed.feedRequests(), 0);
    // The flag falls although the parse failed. If it fell only on success, a broken copy would be
    // chosen again at every read and the network would not be reached.
    EXPECT_FALSE(newContentFlag());

    toBackground();
    toForeground();
    ASSERT_TRUE(waitForRead());

    EXPECT_EQ(feed.feedRequests(), 1);
    // One YES from the launch and one NO from the return: two reads, each of which chose its
    // source once.
    EXPECT_EQ(logCount("isNewContentAvaliable YES"), 1u);
    EXPECT_EQ(logCount("isNewContentAvaliable NO"), 1u);
    EXPECT_EQ(store()->soundsCount(), 30u);
    // Giving the copy up means lowering the flag, not deleting the file, so the file's presence
    // alone must not be taken as a sign of new content.
    EXPECT_TRUE(std::filesystem::exists(feedCopy()));
}

// A catalogue screen asked for after the read failed (and while none runs) does not wait for it; the user
// is told as the failed read itself told them. A new read is waited for again, and its catalogue opens the
// screen.
TEST_F(FeedSource, AFailedReadIsNotWaitedForButANewReadIs) {
    feed.answer(404, "<html>not found</html>");
    launch();
    ASSERT_TRUE(waitForRead());
    kit::RunLoop::main().runFor(0.1);
    // A precondition for the rest: with a full catalogue in the store the screen could open at
    // once, and the refusal below would not be tried.
    ASSERT_LT(store()->soundsCount(), 3u);
    auto clip = TNVNavigatorCirclip::currentClip();
    clip->setNavigationController(
        std::dynamic_pointer_cast<kit::ui::NavigationController>(delegate->window->rootViewController()));

    clip->navigateToControllerWithHUD("collectionNewController");
    // Refused on the spot: nothing is left waiting that could open the screen later, the log names
    // the screen once, and the stack still holds the home screen alone.
    EXPECT_FALSE(clip->isWaiting());
    EXPECT_EQ(logCount("the catalogue read failed; collectionNewController is not opened"), 1u);
    EXPECT_EQ(stackDepth(), 1u);

    feed.answer(200, sampleFeed());
    // The read has to be started before the screen is asked for, or the request would be refused
    // as above. The run loop is not turned between these calls, so the read is still under way
    // when isWaiting() is checked.
    delegate->listsParser->parse();
    clip->navigateToControllerWithHUD("collectionNewController");
    EXPECT_TRUE(clip->isWaiting()) << "a read runs again";
    ASSERT_TRUE(waitForRead());
    // The push follows the end of the read by some turns of the loop, so up to five one-second
    // runs are allowed, stopping as soon as the second screen is there.
    for (int second = 0; second < 5 && stackDepth() < 2; ++second) kit::RunLoop::main().runFor(1.0);
    EXPECT_EQ(stackDepth(), 2u);
}

// --- Background fetch
// ----------------------------------------------------------------------------------------

constexpr const char* OldCopy = "<root/>";

// One server behaviour and the result the application must report for it. The behaviour is a
// function rather than a status and a body, so that a case can also install a handler that breaks
// the connection.
struct FetchCase {
    const char* name;
    // Called on the fixture's server after the launch read is over, so it shapes the fetch and not
    // that first read.
    std::function<void(FeedServer&)> answer;
    BackgroundFetchResult result;
};

// Sends the start of a 200 answer, then drops the connection.
void dropMidAnswer(FeedServer& feed) {
    // The provider is first called at offset 0, where it writes the 16 bytes of the unfinished tag
    // and asks to go on. The next call comes with offset 16 and returns false, which makes httplib
    // give up the answer without the closing chunk, so the client sees a 200 that never completes.
    feed.setHandler([](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("text/xml", [](size_t offset, httplib::DataSink& sink) {
            if (offset > 0) return false;
            sink.write("<root><t t=\"New\"", 16);
            return true;
        });
    });
}

class BackgroundFetch : public AppDelegateFixture, public ::testing::WithParamInterface<FetchCase> {
protected:
    // Runs one background fetch to its end. The result starts at -1, meaning not yet called, and
    // is shared with the completion because a completion that comes after the wait has run out
    // must still have somewhere to write. Waiting for the session to go as well means the checks
    // see the state after the fetch has tidied up. Empty means it did not finish in time.
    std::optional<BackgroundFetchResult> fetch() {
        auto result = std::make_shared<std::atomic<int>>(-1);
        app().performBackgroundFetch([result](BackgroundFetchResult value) { *result = int(value); });
        if (!pumpUntil([&] { return *result >= 0 && !delegate->backgroundSession; })) return std::nullopt;
        return BackgroundFetchResult(result->load());
    }
};

TEST_P(BackgroundFetch, KeepsOnlyAWholeFeed) {
    // The launch read is finished first with the fixture's usual answer. The old copy and the
    // case's answer are put in place only then, so neither can affect that read.
    launch();
    ASSERT_TRUE(waitForRead());
    writeText(feedCopy(), OldCopy);
    GetParam().answer(feed);
    toBackground();

    auto result = fetch();

    ASSERT_TRUE(result);
    EXPECT_EQ(*result, GetParam().result);
    // The expected result decides all that follows. For NewData the flag is up and the copy is the
    // served feed; for a failure the flag is down and the copy is still "<root/>", so a failed
    // answer must not have overwritten or truncated it.
    const bool stored = GetParam().result == BackgroundFetchResult::NewData;
    EXPECT_EQ(newContentFlag(), stored);
    EXPECT_EQ(readText(feedCopy()), stored ? sampleFeed() : std::string(OldCopy));
    if (!stored) {
        EXPECT_GE(logCount("UIBackgroundFetch ResultFailed"), 1u);
    }
}

// The last argument turns each case's name into the end of the test's name, for example
// KeepsOnlyAWholeFeed/Dropped. GoogleTest needs these names to be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(
    Answers, BackgroundFetch,
    ::testing::Values(
        FetchCase{"Feed", [](FeedServer& f) { f.answer(200, sampleFeed()); }, BackgroundFetchResult::NewData},
        // Whole feeds under the two successes beside 200 that are not a whole answer from the source: a part
        // of it, or a copy a proxy changed.
        FetchCase{"PartialContent", [](FeedServer& f) { f.answer(206, sampleFeed()); },
                  BackgroundFetchResult::Failed},
        FetchCase{"NonAuthoritative", [](FeedServer& f) { f.answer(203, sampleFeed()); },
                  BackgroundFetchResult::Failed},
        FetchCase{"NotFound", [](FeedServer& f) { f.answer(404, "<html>not found</html>"); },
                  BackgroundFetchResult::Failed},
        FetchCase{"ServerError", [](FeedServer& f) { f.answer(500, "<html>error</html>"); },
                  BackgroundFetchResult::Failed},
        FetchCase{"EmptyBody", [](FeedServer& f) { f.answer(200, ""); }, BackgroundFetchResult::Failed},
        FetchCase{"NotText", [](FeedServer& f) { f.answer(200, std::string("<root>\xff\xfe</root>")); },
                  BackgroundFetchResult::Failed},
        FetchCase{"Dropped", dropMidAnswer, BackgroundFetchResult::Failed}),
    [](const auto& test) { return std::string(test.param.name); });

// The fetch's answer is held at the server while the application returns to the foreground. The
// return must cancel the fetch, report it as failed and store nothing, and then do its own read.
TEST_F(FeedSource, AFetchStillRunningOnReturnIsCancelledAndChangesNothing) {
    launch();
    ASSERT_TRUE(waitForRead());
    // Shared with the server's handler, which the server may still run once this test body has returned.
    struct Gate {
        // Guards release, which the test's thread sets and the server's thread reads.
        std::mutex mutex;
        std::condition_variable released;
        bool release = false;
    };
    auto gate = std::make_shared<Gate>();
    feed.setHandler([gate](const httplib::Request&, httplib::Response& response) {
        std::unique_lock lock(gate->mutex);
        // The predicate covers a release that comes before the wait starts as well as a spurious
        // wake-up. The five-second limit lets the server's thread go even when an assertion ends
        // the test before the gate is opened.
        gate->released.wait_for(lock, std::chrono::seconds(5), [&] { return gate->release; });
        response.set_content(sampleFeed(), "text/xml");
    });
    toBackground();
    auto result = std::make_shared<std::atomic<int>>(-1);
    app().performBackgroundFetch([result](BackgroundFetchResult value) { *result = int(value); });
    // The launch read was request 1 and the fetch is request 2. Waiting until the server has it
    // makes sure that a fetch truly in progress is cancelled, not one that has yet to send
    // anything.
    ASSERT_TRUE(pumpUntil([&] { return feed.feedRequests() == 2; }));
    ASSERT_TRUE(delegate->backgroundSession);

    feed.answer(500, "down");  // the foreground's own read
    toForeground();
    // The session is already gone when the return is complete, while the completion may still be
    // on its way, which is why the result is pumped for on the next line and this is not.
    EXPECT_FALSE(delegate->backgroundSession);
    ASSERT_TRUE(pumpUntil([&] { return *result >= 0; }));
    EXPECT_EQ(BackgroundFetchResult(result->load()), BackgroundFetchResult::Failed);
    EXPECT_FALSE(newContentFlag());
    EXPECT_FALSE(std::filesystem::exists(feedCopy()));
    {
        // Opened only after the checks, so that they are made while the old answer is still held
        // back. The lock is released before the notification, so the woken thread can take it at
        // once.
        std::lock_guard lock(gate->mutex);
        gate->release = true;
    }
    gate->released.notify_all();
    // Lets the foreground's read come to its end, so it is not still running when the fixture is
    // taken down.
    ASSERT_TRUE(waitForRead());
}

TEST_F(FeedSource, TheWeeklySettingDecidesTheFetchInterval) {
    defaults().setBool(true, TNVAppDelegateKeys::UpdateOnceAWeek);
    launch();
    // A week in seconds: 7 * 24 * 60 * 60 = 604800.
    EXPECT_EQ(app().minimumBackgroundFetchInterval(), 604800.0);
    toBackground();
    // Changed while the application is in the background, so the new interval shows that the
    // setting is looked up again on return and not only at launch.
    defaults().setBool(false, TNVAppDelegateKeys::UpdateOnceAWeek);
    toForeground();
    EXPECT_EQ(app().minimumBackgroundFetchInterval(), kit::ui::BackgroundFetchIntervalNever);
}

// --- Hostile answers
// ----------------------------------------------------------------------------------------
// The feed's size limit and time-out hold for both reads; an answer that passes them changes nothing stored,
// leaves no file and is never reported as new.

using kit::testing::HostileServer;

// A feed of exactly `size` bytes: the sample feed with blanks before its root's end.
std::string feedOfSize(uint64_t size) {
    // The size must be at least that of the sample, because the count of blanks is an unsigned
    // difference and would wrap round below it. With a sample of 1000 bytes and a size of 1500,
    // 500 blanks go in before "</root>". Blanks there leave the feed well formed and its sounds
    // unchanged, so size is the one thing that differs.
    const std::string sample = sampleFeed();
    const size_t end = sample.rfind("</root>");
    std::string feed;
    feed.reserve(size);
    feed.append(sample, 0, end).append(size - sample.size(), ' ').append(sample, end);
    return feed;
}

// The answers share their bodies, which are written as they are: a feed at the limit is 64 MiB, and every
// copy of it costs the test its pages.
using Body = std::shared_ptr<const std::string>;

Body bodyOf(std::string text) {
    return std::make_shared<const std::string>(std::move(text));
}

// The head and the body are written apart, which avoids joining a 64 MiB body into a second
// string. The body is not tried once writing the head has failed.
HostileServer::Script plainAnswer(Body body) {
    return [body = std::move(body)](HostileServer::Connection& c) {
        if (c.write(HostileServer::head("200 OK", {"Content-Length: " + std::to_string(body->size())})))
            c.write(*body);
    };
}

// Content-Length gives the compressed size, as HTTP requires, so it says nothing of how large the
// feed becomes. A limit that is to hold here must count the bytes after expansion.
HostileServer::Script gzipAnswer(std::string compressed) {
    return [compressed = std::move(compressed)](HostileServer::Connection& c) {
        c.write(HostileServer::head("200 OK", {"Content-Encoding: gzip",
                                               "Content-Length: " + std::to_string(compressed.size())}) +
                compressed);
    };
}

// Puts a server scripted at the level of the connection in place of the fixture's feed server, for
// answers that the ordinary one cannot give, such as a length that is announced and not delivered.
class HostileFeed : public FeedSource {
protected:
    // The address is looked up when a read or a fetch starts, so a call made after launch
    // redirects the next one. The server has to stay alive until that read or fetch is over.
    void serveFrom(const HostileServer& server) {
        kit::Bundle::main()->setInfoValue(TNVAppDelegateKeys::ContentServerInfoKey,
                                          kit::Value(server.url("")));
    }
    // Works as the fetch of BackgroundFetch does, with a longer wait, since these answers can be
    // 64 MiB long or expand to hundreds of megabytes.
    std::optional<BackgroundFetchResult> fetch() {
        auto result = std::make_shared<std::atomic<int>>(-1);
        app().performBackgroundFetch([result](BackgroundFetchResult value) { *result = int(value); });
        if (!pumpUntil([&] { return *result >= 0 && !delegate->backgroundSession; }, 60)) return std::nullopt;
        return BackgroundFetchResult(result->load());
    }
    // Gives names rather than a count, so a file left behind can be identified in a debugger.
    // Entries inside subfolders are not listed.
    std::vector<std::string> tmpFiles() {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(kit::Sandbox::tmpPath()))
            names.push_back(entry.path().filename().string());
        return names;
    }
};

TEST_F(HostileFeed, AFetchKeepsAFeedUpToTheLimitAndRefusesAnyMoreWithoutATrace) {
    constexpr uint64_t Limit = TNVAppDelegateKeys::FeedSizeLimit;
    struct Case {
        const char* name;
        HostileServer::Script answer;
        Body stored;  // the copy's new text; none: refused
    };
    // The same body serves as the answer and as the expected copy, so the two cannot drift apart
    // and the large text is held once.
    const Body atLimit = bodyOf(feedOfSize(Limit));
    const Body overLimit = bodyOf(feedOfSize(Limit + 1));
    // A thousand bytes are far below the limit, so the case that uses them is refused for what
    // they are and not for how many there are.
    const std::string zeros(1000, '\0');
    // A megabyte of characters of two, three and four bytes: the file is checked in pieces, and pieces
    // of any size cut some of them in two.
    std::string characters;
    while (characters.size() < 1024 * 1024) characters += "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80 ";
    // One round of the characters takes 2 + 3 + 4 + 1 = 10 bytes. A piece whose length is a power
    // of two is no multiple of ten, so the cuts fall at changing places in the round and some land
    // inside a character. The text goes before the root's end to keep the feed well formed.
    std::string wideText = sampleFeed();
    wideText.insert(wideText.rfind("</root>"), characters);
    const Body wide = bodyOf(wideText);
    // The last two text cases try both ends of the check. The bytes e2 82 begin a three-byte
    // character that the end of the file cuts off, so a character still open after the last piece
    // must be refused. The byte 80 can only continue a character and here follows a blank, a
    // megabyte into the file, so looking at the start alone would miss it.
    const Case cases[] = {
        {"a feed at the limit", plainAnswer(atLimit), atLimit},
        {"a feed one byte over", plainAnswer(overLimit), nullptr},
        {"gzip expanding to the limit", gzipAnswer(kit::testing::gzipOf(*atLimit)), atLimit},
        {"gzip expanding one byte over", gzipAnswer(kit::testing::gzipOf(*overLimit)), nullptr},
        {"300 MB of NUL bytes, gzipped",
         gzipAnswer(kit::testing::gzipOfRepeated(std::string(1, '\0'), 300ull * 1024 * 1024)), nullptr},
        {"NUL bytes well within the limit", gzipAnswer(kit::testing::gzipOf(sampleFeed() + zeros)), nullptr},
        {"characters cut by the pieces the file is checked in", plainAnswer(wide), wide},
        {"a character cut short at the end", plainAnswer(bodyOf(wideText + "\xe2\x82")), nullptr},
        {"a byte that is no character", plainAnswer(bodyOf(characters + "\x80" + wideText)), nullptr},
        {"5 GB announced, a little sent, then held",
         [](HostileServer::Connection& c) {
             // The announced 5 * 1024^3 = 5368709120 bytes are over the limit, but only 1024 of
             // them arrive before the connection falls silent. The refusal has to come from the
             // announced length; counting received bytes would leave the fetch waiting.
             c.write(HostileServer::head("200 OK", {"Content-Length: 5368709120"}) + std::string(1024, '<'));
             c.holdUntilReleased();
         },
         nullptr},
    };
    // Made a string once so that both arms of the comparison below are existing strings. With the
    // bare literal there, the conditional would build a temporary and copy the 64 MiB text.
    const std::string oldCopy = OldCopy;
    launch();
    ASSERT_TRUE(waitForRead());
    toBackground();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from the old copy and a lowered flag; otherwise a case that stored its
        // feed would leave the next one looking as if it had succeeded.
        writeText(feedCopy(), OldCopy);
        defaults().setBool(false, TNVAppDelegateKeys::NewContentAvailable);
        HostileServer server(c.answer);
        serveFrom(server);
        // The log keeps growing over the cases, so the difference is what belongs to this one.
        const size_t failuresBefore = logCount("UIBackgroundFetch ResultFailed");

        auto result = fetch();

        ASSERT_TRUE(result);
        EXPECT_EQ(*result, c.stored ? BackgroundFetchResult::NewData : BackgroundFetchResult::Failed);
        EXPECT_EQ(newContentFlag(), c.stored != nullptr);
        // Compared inside EXPECT_TRUE because EXPECT_EQ would print both texts on failure, and
        // they can be 64 MiB each.
        EXPECT_TRUE(readText(feedCopy()) == (c.stored ? *c.stored : oldCopy))
            << "the copy holds the wrong text";
        // Pumped for rather than checked at once, since the downloaded file may be removed a
        // little after the result is reported.
        EXPECT_TRUE(pumpUntil([&] { return tmpFiles().empty(); })) << "a downloaded file was left behind";
        EXPECT_EQ(logCount("UIBackgroundFetch ResultFailed") - failuresBefore, c.stored ? 0u : 1u);
    }
}

// In the foreground an answer past the limit fails the read and keeps the catalogue the store holds; the
// feed's requests carry the size limit and the platform's time-out (the silence itself is tried on kit/net's
// readers).
TEST_F(HostileFeed, AForegroundReadPastTheLimitFailsAndKeepsTheCatalogue) {
    launch();
    ASSERT_TRUE(waitForRead());
    // The launch must have filled the store, or finding 30 sounds after the failed read would not
    // show that they were kept.
    ASSERT_EQ(store()->soundsCount(), 30u);

    HostileServer server(plainAnswer(bodyOf(feedOfSize(TNVAppDelegateKeys::FeedSizeLimit + 1))));
    serveFrom(server);
    delegate->listsParser->parse();
    ASSERT_TRUE(waitForRead());
    EXPECT_TRUE(delegate->lastReadFailedAndIdle());
    EXPECT_EQ(store()->soundsCount(), 30u);
    // -1103 is the URL loading system's code for data longer than the permitted maximum, so the
    // read failed for its size and not as a broken feed or a lost connection.
    EXPECT_EQ(logCount("The catalogue could not be read (NSURLErrorDomain -1103"), 1u);

    // The first call returns the function the parser makes its streams with and the second runs
    // it. The new stream is not opened here; it is made so that the request it carries can be
    // inspected.
    auto stream = std::dynamic_pointer_cast<kit::HttpReadStream>(delegate->listsParser->streamCreator()());
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->request().maximumBodyLength, TNVAppDelegateKeys::FeedSizeLimit);
    EXPECT_EQ(stream->request().maximumDuration, TNVAppDelegateKeys::FeedTimeLimit);
    EXPECT_EQ(stream->request().timeoutInterval, kit::DefaultRequestTimeout);
    EXPECT_TRUE(stream->request().shouldFollowRedirects);
}

// A feed whose bytes keep coming slowly is read whole until its time is over, and cut then: the read fails
// as a network failure does and the catalogue stays.
TEST_F(HostileFeed, AForegroundReadIsCutWhenItsTimeIsOverAndNotBefore) {
    launch();
    ASSERT_TRUE(waitForRead());
    ASSERT_EQ(store()->soundsCount(), 30u);
    // The same half-sent answer is tried twice: released 0.01 seconds before the limit it must be
    // read whole, and held until the limit it must be cut.
    for (const bool over : {false, true}) {
        SCOPED_TRACE(over ? "at the limit" : "just inside");
        const std::string feed = sampleFeed();
        // The feed is captured by reference, which holds because it is declared before the server
        // and so outlives it.
        HostileServer server([&feed](HostileServer::Connection& c) {
            const size_t half = feed.size() / 2;
            if (!c.write(HostileServer::head("200 OK", {"Content-Length: " + std::to_string(feed.size())}) +
                         feed.substr(0, half)))
                return;
            // The second half goes out only when the test has released the connection; if the hold
            // ends in another way, nothing more is sent.
            if (c.holdUntilReleased()) c.write(feed.substr(half));
        });
        serveFrom(server);
        // In place before parse(), so that the read's time is measured from its start on the clock
        // that this test moves.
        kit::ManualClockScope clock;
        const size_t failuresBefore = logCount("The catalogue could not be read (NSURLErrorDomain -1001");
        delegate->listsParser->parse();
        // The request must have reached the server before the time is moved on, so that what is
        // timed is an answer in progress and not a connection still being made.
        ASSERT_TRUE(pumpUntil([&] { return server.requests() == 1; }));
        kit::RunLoop::main().runFor(over ? TNVAppDelegateKeys::FeedTimeLimit
                                         : TNVAppDelegateKeys::FeedTimeLimit - 0.01);
        if (!over) {
            // Still parsing just inside the limit, with half the feed received. The release then
            // lets the rest through and the read ends well.
            EXPECT_TRUE(delegate->listsParser->isParsing());
            server.release();
        }
        ASSERT_TRUE(waitForRead());
        EXPECT_EQ(delegate->lastReadFailedAndIdle(), over);
        // -1001 is the code for a request that timed out. It must appear once for the round over
        // the limit and not at all for the one inside it.
        EXPECT_EQ(logCount("The catalogue could not be read (NSURLErrorDomain -1001") - failuresBefore,
                  over ? 1u : 0u);
        EXPECT_EQ(store()->soundsCount(), 30u);
    }
}

// --- Extension sounds
// ----------------------------------------------------------------------------------------

kit::Data archived(const kit::Value& root) {
    // Records a failure and returns empty data when the root cannot be archived. EXPECT is used
    // because GoogleTest's ASSERT macros return without a value and do not compile in a function
    // that returns one.
    auto bytes = kit::KeyedArchiver::archivedData(root);
    EXPECT_TRUE(bytes) << bytes.error().toString();
    return bytes ? *bytes : kit::Data{};
}

// The fields are optional so that records lacking an ID, a title or an address can be made as
// easily as whole ones.
std::shared_ptr<Sound> extensionSound(std::optional<int32_t> id, std::optional<std::string> title,
                                      std::optional<std::string> url) {
    auto sound = Sound::create();
    sound->setID(id);
    sound->setTitle(std::move(title));
    sound->setUrl(std::move(url));
    sound->setType("s");
    return sound;
}

// One record the extension left: how it is made, and the title it is filed under (none: skipped).
struct ExtensionRecord {
    std::string label;
    // A plain value and not a sound, because the list may also hold bytes that are no archive, a
    // string, or an archive of something else.
    kit::Value item;
    std::optional<std::string> sourceFile;  // the file the record points at, made by the test when set
    // The helpers leave this empty, so a record counts as one to be skipped until a test gives it
    // a name.
    std::optional<std::string> filedAs;
};

// Stands in for the extension: it writes sound files into the group's container and their records
// into the group's defaults, then looks at what the application filed and what it left.
class ExtensionSounds : public FeedSource {
protected:
    // The extension leaves its files in the app group's container.
    std::filesystem::path container() {
        return std::filesystem::path(kit::Sandbox::appGroupPath(TNVAppDelegateKeys::AppGroupSuite));
    }
    std::filesystem::path dropFolder() { return container() / "Sounds"; }
    std::string dropFile(const std::string& name) { return (dropFolder() / name).string(); }
    // The content is derived from the label, so after a move it shows which record's file ended up
    // under which name.
    std::string body(const std::string& label) { return "sound of " + label; }
    // Writes the files before the list that refers to them. A record without a source file gets
    // none, even when its archived sound names a path.
    void leaveRecords(const std::vector<ExtensionRecord>& records) {
        kit::Array items;
        for (const auto& record : records) {
            if (record.sourceFile) writeText(*record.sourceFile, body(record.label));
            items.push_back(record.item);
        }
        kit::UserDefaults group(TNVAppDelegateKeys::AppGroupSuite);
        ASSERT_TRUE(group.setObject(items, TNVAppDelegateKeys::AddedSoundsList));
    }
    bool recordsLeft() {
        return !kit::UserDefaults(TNVAppDelegateKeys::AppGroupSuite)
                    .objectForKey(TNVAppDelegateKeys::AddedSoundsList)
                    .isNull();
    }
    // A collection without IDs gives an empty list and a sound without a title shows as "?". The
    // titles are sorted so that the comparisons do not depend on the order of filing.
    std::vector<std::string> savedTitles() {
        std::vector<std::string> titles;
        auto ids = store()->collectionForTitle("Saved")->soundsID();
        for (const auto& sound : store()->soundsForIDS(ids ? *ids : SoundIDList{}))
            titles.push_back(sound->title().value_or("?"));
        std::sort(titles.begin(), titles.end());
        return titles;
    }
    // The archived sound names the path whether or not the file is made. With withFile false the
    // record therefore looks whole and fails only when its file is to be moved.
    ExtensionRecord sound(std::string label, std::optional<int32_t> id, std::optional<std::string> title,
                          bool withFile = true) {
        auto file = dropFile(label + ".m4a");
        return {label, kit::Value(archived(kit::Value(extensionSound(id, title, file)))),
                withFile ? std::optional(file) : std::nullopt, std::nullopt};
    }
};

TEST_F(ExtensionSounds, GoodRecordsAreFiledUnderFreeTitlesAndBadOnesSkipped) {
    launch();
    ASSERT_TRUE(waitForRead());
    auto bell = extensionSound(-1, "Bell", std::nullopt);
    SoundSaver::create()->saveSound(bell);
    // "Bell" is taken both by a saved sound and by a file, while "Taken" below is a file with no
    // sound behind it. Either must be enough to keep a newcomer from the name.
    writeText(documents() / "Bell.m4r", "the saved bell");
    writeText(documents() / "Taken.m4r", "a file already there");
    ASSERT_EQ(savedTitles(), (std::vector<std::string>{"Bell"}));

    auto collection = Collection::create();
    collection->setTitle("Not a sound");
    std::vector<ExtensionRecord> records = {
        sound("first bell", 901, "Bell"),
        sound("second bell", 902, "Bell"),
        sound("ding", 903, "Ding"),
        {"a collection", kit::Value(archived(kit::Value(collection))), std::nullopt, std::nullopt},
        {"bytes", kit::Value(kit::Data{'n', 'o', 't'}), std::nullopt, std::nullopt},
        {"a string", kit::Value("Bell"), std::nullopt, std::nullopt},
        sound("no id", std::nullopt, "No ID"),
        sound("no title", 904, std::nullopt),
        {"no url", kit::Value(archived(kit::Value(extensionSound(905, "No URL", std::nullopt)))),
         std::nullopt, std::nullopt},
        sound("slash", 906, "../Library/escape"),
        sound("dot", 907, "."),
        sound("dot dot", 908, ".."),
        sound("known id", 1, "Known"),
        sound("missing file", 909, "Gone", false),
        sound("taken name", 910, "Taken"),
        sound("a catalogue sound's name", 911, "Held"),
        sound("a name given apart", 912, "Mark ~1"),
    };
    // The positions refer to the list above, so a record put in or moved there shifts them.
    // Records are filed in order: the saved "Bell" pushes the first one to "Bell-1", and that one
    // pushes the second to "Bell-2". "Mark ~1" is numbered although this test sets up no file or
    // sound of that name.
    records[0].filedAs = "Bell-1";
    records[1].filedAs = "Bell-2";
    records[2].filedAs = "Ding";
    records[14].filedAs = "Taken-1";
    records[15].filedAs = "Held-1";
    records[16].filedAs = "Mark ~1-1";
    // The catalogue's sound 1 holds the file name "Held.m4r" (its file is being fetched).
    ASSERT_TRUE(SoundFileOwners::noteOwner("Held.m4r", 1));
    leaveRecords(records);

    delegate->processAddedSounds();

    // The list goes as a whole, skipped records included, so a bad record is not tried again at
    // every return.
    EXPECT_FALSE(recordsLeft());
    EXPECT_EQ(savedTitles(), (std::vector<std::string>{"Bell", "Bell-1", "Bell-2", "Ding", "Held-1",
                                                       "Mark ~1-1", "Taken-1"}));
    for (const auto& record : records) {
        if (!record.sourceFile) continue;
        if (record.filedAs) {
            EXPECT_EQ(readText(documents() / (*record.filedAs + ".m4r")), body(record.label)) << record.label;
            // The file is moved and not copied: nothing remains in the extension's folder once a
            // sound is filed.
            EXPECT_FALSE(std::filesystem::exists(*record.sourceFile)) << record.label;
        } else {
            EXPECT_TRUE(std::filesystem::exists(*record.sourceFile)) << record.label << " left where it was";
        }
    }
    EXPECT_EQ(readText(documents() / "Bell.m4r"), "the saved bell");
    EXPECT_EQ(readText(documents() / "Taken.m4r"), "a file already there");
    EXPECT_EQ(SoundFileOwners::holdOf("Held.m4r", 1), SoundFileOwners::Hold::Own);
    EXPECT_EQ(SoundFileOwners::holdOf("Held-1.m4r", 911), SoundFileOwners::Hold::Own);
    // A name found to be a file in Documents is passed over before it is noted for the sound. That
    // differs from "Gone" below, whose free name was noted first and had to be given back when the
    // move failed.
    EXPECT_EQ(SoundFileOwners::holdOf("Taken.m4r", 910), SoundFileOwners::Hold::Free) << "never noted";
    EXPECT_EQ(SoundFileOwners::holdOf("Taken-1.m4r", 910), SoundFileOwners::Hold::Own);
    // The record with ID 1 must not replace the catalogue's sound of that ID, which keeps its own
    // title.
    EXPECT_EQ(store()->soundList().at(1)->title(), std::optional<std::string>("Bell Ring"));
    EXPECT_EQ(logCount("sound not saved (Gone)"), 1u);
    EXPECT_EQ(SoundFileOwners::holdOf("Gone.m4r", 909), SoundFileOwners::Hold::Free) << "given back";

    // The filed sounds are in the archive.
    auto bytes = kit::FileManager::readFile(ListsBase::pathToArchive());
    ASSERT_TRUE(bytes);
    // Decoded afresh from the file on disk, since the store in memory would show the sounds even
    // if they had not been written. 902 is the second bell.
    auto stored = ListsBase::fromArchivedData(*bytes);
    ASSERT_TRUE(stored);
    EXPECT_TRUE((*stored)->soundList().contains(902));
}

// Each ringtone is filed under the name the editor's saves would give it, and that name is the one noted
// for it, the one its file has and the one the sound gives its file: a title that cannot name a file is
// repaired (a tab, a line break, a leading dot), one too long is cut to the longest stem, and a name that
// anything in Documents has (a file, a link leading nowhere) or that an earlier record took is numbered.
TEST_F(ExtensionSounds, EachIsFiledUnderTheNameNotedForIt) {
    launch();
    ASSERT_TRUE(waitForRead());
    writeText(documents() / "Taken.m4r", "a file already there");
    // A test that follows links would report this name as free, because the target does not exist.
    // The name is taken all the same, so the link itself has to be looked for.
    std::filesystem::create_symlink(documents() / "nowhere", documents() / "Dangling.m4r");
    const std::string longest(Sound::MaxFileStemBytes, 'a');
    struct Case {
        const char* label;
        std::string title;
        std::string filedAs;
    };
    // The order matters, because later cases meet names that earlier ones took. The second title
    // of 250 bytes would be cut to the same stem as the first, so two more bytes are given up for
    // "-1" and the result is again exactly MaxFileStemBytes long. Likewise "_Gong" finds the
    // repaired ".Gong" in its place. Each bad character becomes one underscore, so "\r\n" gives
    // two.
    const std::vector<Case> cases = {
        {"a tab", "Tab\tTone", "Tab_Tone"},
        {"a line break", "Line\nBreak", "Line_Break"},
        {"a carriage return and a line break", "Two\r\nBreaks", "Two__Breaks"},
        {"a leading dot", ".Gong", "_Gong"},
        {"the longest stem", longest, longest},
        {"one byte longer: cut", std::string(Sound::MaxFileStemBytes + 1, 'b'),
         std::string(Sound::MaxFileStemBytes, 'b')},
        {"250 bytes: cut", std::string(250, 'c'), std::string(Sound::MaxFileStemBytes, 'c')},
        {"250 bytes again: numbered within the longest stem", std::string(250, 'c'),
         std::string(Sound::MaxFileStemBytes - 2, 'c') + "-1"},
        {"a file in Documents", "Taken", "Taken-1"},
        {"a link leading nowhere in Documents", "Dangling", "Dangling-1"},
        {"a leading dot repaired to a name filed before", "_Gong", "_Gong-1"},
    };
    std::vector<ExtensionRecord> records;
    int32_t id = 1000;
    // The IDs run from 1001 in the order of the cases. The checking loop starts again from 1000
    // and counts in the same way, which is how it finds the sound of each case.
    for (const auto& c : cases) records.push_back(sound(c.label, ++id, c.title));
    leaveRecords(records);

    delegate->processAddedSounds();

    EXPECT_FALSE(recordsLeft());
    id = 1000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string fileName = c.filedAs + Sound::FileExtension;
        EXPECT_EQ(readText(documents() / fileName), body(c.label));
        EXPECT_FALSE(std::filesystem::exists(dropFile(std::string(c.label) + ".m4a")));
        // Kept in a local so that find() and end() are asked of the same container.
        const auto sounds = store()->soundList();
        const auto filed = sounds.find(++id);
        if (filed == sounds.end()) {
            ADD_FAILURE() << "not filed";
            // Goes on to the next case instead of ending the test. The ID has already been
            // advanced, so the cases after this one still match their sounds.
            continue;
        }
        EXPECT_EQ(filed->second->title(), c.filedAs);
        EXPECT_EQ(filed->second->fileName(), fileName) << "the sound finds the file moved";
        EXPECT_EQ(SoundFileOwners::holdOf(fileName, id), SoundFileOwners::Hold::Own) << "noted as moved";
    }
    EXPECT_EQ(readText(documents() / "Taken.m4r"), "a file already there");
    EXPECT_TRUE(std::filesystem::is_symlink(documents() / "Dangling.m4r"));
    EXPECT_EQ(logCount("sound not saved"), 0u);
}

// A record names its file by path; only a regular file inside the app group's container is taken. Anything
// else is skipped and left where it is, and the list is removed all the same.
TEST_F(ExtensionSounds, OnlyRegularFilesInsideTheAppGroupAreTaken) {
    namespace fs = std::filesystem;
    launch();
    ASSERT_TRUE(waitForRead());
    const fs::path outside = fs::path(home.path()) / "private";
    writeText(outside / "secret.m4a", "not the extension's");
    writeText(container() / "real.m4a", "the extension's own");
    // A folder whose name ends like a sound file's, so the name alone cannot pass it as one.
    writeText(container() / "folder.m4a" / "inside.txt", "a folder's content");
    writeText(container().parent_path() / "beside.m4a", "beside the container");
    fs::create_symlink(outside / "secret.m4a", container() / "link out.m4a");
    fs::create_symlink(container() / "real.m4a", container() / "link in.m4a");
    fs::create_directory_symlink(outside, container() / "linked folder");
    struct Source {
        const char* label;
        fs::path path;
        fs::path kept;  // what must still be there afterwards
    };
    // Several of these paths begin with the container's own path, so comparing the text of the
    // paths would accept them. The one with ".." and the one through the linked folder lead
    // outside only once resolved. The link to real.m4a stays inside and is refused because the
    // entry itself is a link and not a regular file.
    const std::vector<Source> sources = {
        {"a file outside the container", outside / "secret.m4a", outside / "secret.m4a"},
        {"a path leading out through ..", container() / ".." / "beside.m4a",
         container().parent_path() / "beside.m4a"},
        {"a folder", container() / "folder.m4a", container() / "folder.m4a" / "inside.txt"},
        {"a link to a file outside", container() / "link out.m4a", outside / "secret.m4a"},
        {"a link to a file inside", container() / "link in.m4a", container() / "real.m4a"},
        {"a file reached through a linked folder", container() / "linked folder" / "secret.m4a",
         outside / "secret.m4a"},
        {"the container itself", container(), container() / "real.m4a"},
    };
    std::vector<ExtensionRecord> records;
    int32_t id = 950;
    for (const auto& source : sources) {
        ++id;
        // The ID, the title and the archive are in order, so the file is the one reason left for
        // skipping the record.
        auto record = extensionSound(id, "Taken " + std::to_string(id), source.path.string());
        records.push_back(
            {source.label, kit::Value(archived(kit::Value(record))), std::nullopt, std::nullopt});
    }
    leaveRecords(records);

    delegate->processAddedSounds();

    EXPECT_FALSE(recordsLeft());
    EXPECT_EQ(savedTitles(), std::vector<std::string>{});
    // One line for each source, and with this wording, so every record was refused for its file
    // and not for something else.
    EXPECT_EQ(logCount("An extension sound was skipped: its file"), sources.size());
    for (const auto& source : sources) {
        EXPECT_TRUE(fs::exists(source.kept)) << source.label;
    }
    // Checks the content as well as the presence, since a file reached through a link could have
    // been emptied or overwritten in place.
    EXPECT_EQ(readText(outside / "secret.m4a"), "not the extension's");
    EXPECT_TRUE(fs::is_symlink(container() / "link out.m4a"));
    for (const auto& entry : fs::directory_iterator(documents()))
        EXPECT_FALSE(entry.path().extension() == ".m4r") << entry.path() << ": nothing reached Documents";
}

TEST_F(ExtensionSounds, SystemsBefore8NeverReadTheAppGroup) {
    // Set before launch(), because the launch is what would file the sounds.
    kit::Device::current().setSystemVersion("7.1");
    leaveRecords({sound("ding", 903, "Ding")});
    launch();
    // The list and the file both stay as the extension left them, and the log does not mention the
    // list at all.
    EXPECT_TRUE(recordsLeft());
    EXPECT_EQ(logCount("addedSoundsList"), 0u);
    EXPECT_TRUE(std::filesystem::exists(dropFile("ding.m4a")));
}

TEST_F(ExtensionSounds, AreFiledAtLaunchAndOnEveryReturn) {
    leaveRecords({sound("ding", 903, "Ding")});
    launch();
    // Checked without waiting for the feed's read: filing belongs to the launch itself and does
    // not depend on the catalogue having arrived.
    EXPECT_FALSE(recordsLeft());
    EXPECT_EQ(savedTitles(), (std::vector<std::string>{"Ding"}));

    toBackground();
    // Left once the application is in the background, so the launch cannot have filed it and the
    // return must have.
    leaveRecords({sound("dong", 904, "Dong")});
    toForeground();
    EXPECT_FALSE(recordsLeft());
    EXPECT_EQ(savedTitles(), (std::vector<std::string>{"Ding", "Dong"}));
    ASSERT_TRUE(waitForRead());
}

}  // namespace
}  // namespace tunavo::apptest
