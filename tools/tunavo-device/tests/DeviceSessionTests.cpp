/*
 * Drives DeviceSession through the same text commands that a user types and checks the answer of
 * each, the events the test application noted and what changed on screen or on disk. The fixture
 * launches a fresh session under a manual clock for each test, and a test that works through a
 * table of cases mostly launches again for each case, so that events and screens start anew.
 * Single lines go through run or failureOf, whole scripts through runScript, which hands back the
 * first failing line. The application, its device, bundle and journal are shared by the whole
 * process, so launch must end the old session before it resets the application and builds the next
 * one.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "kit/foundation/loop/Clock.h"
#include "kit/foundation/loop/ManualClockScope.h"
#include "kit/foundation/loop/Queues.h"
#include "kit/foundation/loop/RunLoop.h"
#include "kit/foundation/system/Bundle.h"
#include "kit/foundation/system/Device.h"
#include "kit/foundation/system/Url.h"
#include "kit/media/AudioFileEncoder.h"
#include "kit/media/Microphone.h"
#include "kit/net/UrlError.h"
#include "kit/net/UrlSession.h"
#include "kit/services/Journal.h"
#include "kit/ui/Application.h"
#include "kit/ui/Control.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/TextField.h"
#include "kit/ui/Window.h"
#include "kit/ui/media/MediaPickerController.h"
#include "tools/content-server/ContentServer.h"
#include "tools/tunavo-device/DeviceSession.h"
#include "tools/tunavo-device/tests/TestApplication.h"

namespace {

namespace fs = std::filesystem;
using devicetest::TestApplication;
using tunavo::device::DeviceOptions;
using tunavo::device::DeviceSession;

// A tenth of a second of mono 16-bit silence as a WAV file, with a title in its INFO list when one is given.
void writeSong(const fs::path& path, const std::optional<std::string>& title) {
    // WAV numbers are little-endian, so the lowest byte goes first: 44100 is 0xAC44 and becomes 44
    // AC 00 00.
    auto u32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    auto u16 = [](uint16_t v) { return std::string{char(v), char(v >> 8)}; };
    // The fmt chunk has 16 bytes: format 1 (PCM), 1 channel, 44100 frames a second, 88200 bytes a
    // second (44100 times 2), 2 bytes a frame and 16 bits a sample.
    std::string body = "WAVEfmt " + u32(16) + u16(1) + u16(1) + u32(44100) + u32(88200) + u16(2) + u16(16);
    // A tenth of 44100 frames is 4410, at 2 bytes each 8820 bytes.
    body += "data" + u32(8820) + std::string(8820, '\0');
    if (title) {
        // The text ends with a NUL and is padded to an even length, as RIFF chunks start at even
        // offsets. "Evening Song" has 12 characters, 13 with the NUL and 14 with the padding,
        // which makes the LIST size 4 + 8 + 14 = 26.
        std::string name = *title + '\0';
        if (name.size() % 2) name += '\0';
        body +=
            "LIST" + u32(uint32_t(4 + 8 + name.size())) + "INFO" + "INAM" + u32(uint32_t(name.size())) + name;
    }
    // The RIFF size counts what follows it, from "WAVE" to the last chunk, which is just the body.
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // when the function returns.
    std::ofstream(path, std::ios::binary) << "RIFF" << u32(uint32_t(body.size())) << body;
}

// Holds one launched session and the application in it. Tests that need other options, or a fresh
// application for each case, call launch again; the helpers below read app and session at the time
// of the call, so they follow the newest launch.
class DeviceSessionTest : public ::testing::Test {
public:
    // Declared first and therefore destroyed last: the manual clock is still in place while the
    // application and the session go away.
    kit::ManualClockScope clock;
    std::shared_ptr<TestApplication> app;
    std::unique_ptr<DeviceSession> session;

    void SetUp() override { launch(); }
    // The session ends before the device is reset, because the device is shared by the process and
    // would otherwise carry a tablet, a version or a language from one test into the next.
    void TearDown() override {
        session.reset();
        kit::Device::current().reset();
    }

    // Replaces the session and the application. The options are a copy whose catalogue folder is
    // overwritten here, so a caller's own folder has no effect. The old session goes first, while
    // the application it ran is still there. A failed ASSERT leaves only this method, and the
    // calling test goes on with an empty session.
    void launch(DeviceOptions options = {}) {
        session.reset();
        kit::ui::Application::reset();
        options.catalogueFolder = TUNAVO_SAMPLE_CATALOGUE_DIR;
        app = std::make_shared<TestApplication>();
        // The session gets the very object that app holds, so the tests can look inside the
        // application while the commands drive it.
        auto launched = DeviceSession::launch(options, [this] { return app; });
        ASSERT_TRUE(launched) << launched.error().toString();
        session = std::move(*launched);
    }

    // Runs a command that must succeed; its output.
    std::string run(const std::string& line) {
        // EXPECT and not ASSERT, since ASSERT needs a function that returns void. A failing
        // command is reported and gives an empty text, so the test goes on.
        auto result = session->execute(line);
        EXPECT_TRUE(result) << line << ": " << (result ? "" : result.error().description);
        return result ? *result : std::string();
    }
    // The counterpart of run. A command that succeeds against expectation gives an empty text, in
    // which a search for a reason finds nothing, so the caller's own check fails as well.
    std::string failureOf(const std::string& line) {
        auto result = session->execute(line);
        EXPECT_FALSE(result) << line << " should fail";
        return result ? std::string() : result.error().description;
    }
    // The depth of the navigation stack: 1 on the home screen, 2 once a tap on New has pushed the
    // list. Tests use it to tell whether a tap was delivered.
    size_t screens() const { return app->navigation->viewControllers().size(); }
    // Searched anew at each call, because a launch builds other views. Null when no visible view
    // has the name, so callers use it while the home screen is up.
    kit::ui::View* newButton() const { return named(*app->window, "newButton"); }
    // Depth first, the view itself before its subviews, and the first match wins. It goes down
    // through visible subviews only, so a hidden view and what lies inside it are not found; the
    // view passed in is not tested for being visible.
    static kit::ui::View* named(kit::ui::View& view, const std::string& name) {
        if (view.name() == name) return &view;
        for (kit::ui::View* subview : view.visibleSubviews())
            if (auto* found = named(*subview, name)) return found;
        return nullptr;
    }
};

TEST_F(DeviceSessionTest, ScriptOpensTheListSelectsARowAndGoesThroughTheBackground) {
    // The line after quit is there to be skipped: the script counts as finished at quit, and
    // nothing behind it may run or fail.
    std::istringstream script(
        "# the home screen, the list of sounds, a row, the background and back\n"
        "screen\n"
        "tap New\n"
        "wait-for \"Bell Ring\" 10\n"
        "tap \"Morning Birds\" 1\n"
        "row 2\n"
        "background\n"
        "foreground\n"
        "quit\n"
        "tap New\n");
    std::ostringstream out;
    // The result is empty when the script got through and otherwise holds the failing line, its
    // number and its error.
    auto failed = session->runScript(script, out);
    ASSERT_FALSE(failed) << failed->lineNumber << ": " << failed->error.description;

    EXPECT_NE(out.str().find("\"Home\""), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("\"New\""), std::string::npos);
    // The two escapes are the UTF-8 bytes of the accented e. The space behind them ends the second
    // one; a hex digit there would be read as part of it.
    EXPECT_NE(out.str().find("selected row 2 of section 0 \"Caf\xC3\xA9 Chime\""), std::string::npos)
        << out.str();
    EXPECT_EQ(app->selectedRow, 2);
    // The second "background" comes from quit, which sends the application there before it
    // terminates.
    EXPECT_EQ(app->events,
              (std::vector<std::string>{"launch", "background", "foreground", "background", "terminate"}));
    EXPECT_TRUE(session->hasQuit());
    EXPECT_EQ(screens(), 2u) << "nothing runs after quit";
}

// Closing the application sends it to the background first, where it keeps what it must (the
// application's store is archived there), and only then tells it that it terminates.
TEST_F(DeviceSessionTest, QuitGoesThroughTheBackgroundFirst) {
    // The lines that run before quit, and the whole list of events expected once quit is through.
    struct Case {
        std::string before;
        std::vector<std::string> events;
    };
    // An application already in the background is not sent there twice: the second case has one
    // "background", the third has two because it came forward in between.
    const std::vector<Case> cases = {
        {"", {"launch", "background", "terminate"}},
        {"background\n", {"launch", "background", "terminate"}},
        {"background\nforeground\n", {"launch", "background", "foreground", "background", "terminate"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        // The events of a case are compared from "launch" on, so each case needs an application
        // that has noted nothing yet.
        launch();
        std::istringstream script(c.before + "quit\n");
        std::ostringstream out;
        auto failed = session->runScript(script, out);
        ASSERT_FALSE(failed) << failed->line << ": " << failed->error.description;
        EXPECT_EQ(app->events, c.events);
        EXPECT_TRUE(session->isInBackground());
        EXPECT_TRUE(session->hasQuit());
    }
}

// The list reloads on a selection, so the touched cell shows another row afterwards: `row` prints the
// texts of the row it selected, wherever the list put them.
TEST_F(DeviceSessionTest, RowPrintsTheTextsOfTheRowItSelected) {
    run("tap New");
    run("wait-for \"Bell Ring\"");
    // Four titles make the rows 2, 0, last and 1 four different ones; with exactly four, last is
    // 3.
    ASSERT_GE(app->titles.size(), 4u);
    const int64_t last = int64_t(app->titles.size()) - 1;
    // The order jumps back and forth, so the row asked for differs from the one selected before,
    // and text left over from the previous selection would show.
    for (int64_t row : {int64_t(2), int64_t(0), last, int64_t(1)}) {
        SCOPED_TRACE(row);
        EXPECT_EQ(
            run("row " + std::to_string(row)),
            "selected row " + std::to_string(row) + " of section 0 \"" + app->titles[size_t(row)] + "\"");
        // The printed text alone could be right by reading the titles; this checks that the
        // application was told of the same row.
        EXPECT_EQ(app->selectedRow, row);
    }
}

// The rows of a list after the views, in the list's order with their places, also once it has scrolled.
TEST_F(DeviceSessionTest, ScreenListsEveryVisibleRowOfEveryShownList) {
    EXPECT_EQ(run("screen").find("rows of"), std::string::npos) << "the home screen has no list";
    run("tap New");
    run("wait-for \"Bell Ring\"");
    ASSERT_GE(app->titles.size(), 4u);
    // Takes the row lines out of the output of screen: it finds the heading of the list, drops it
    // and collects lines until one does not start as a row does.
    const auto shownRows = [&] {
        const std::string text = run("screen");
        const auto start = text.find("rows of UITableView:\n");
        EXPECT_NE(start, std::string::npos) << text;
        std::vector<std::string> lines;
        // When the heading is missing the failure is already noted, and the empty text avoids a
        // substr from npos, which would throw.
        std::istringstream rest(start == std::string::npos ? "" : text.substr(start));
        std::string line;
        // Reads the heading itself, which is not a row.
        std::getline(rest, line);
        while (std::getline(rest, line) && line.starts_with("  row ")) lines.push_back(line);
        return lines;
    };
    // The lines that screen should print for count rows starting at from, with the texts taken
    // from the application's own titles.
    const auto expected = [&](size_t from, size_t count) {
        std::vector<std::string> lines;
        for (size_t row = from; row < from + count; ++row)
            lines.push_back("  row " + std::to_string(row) + " of section 0 \"" + app->titles[row] + "\"");
        return lines;
    };
    // With three rows or more the comparison checks their order too, and not just that something
    // was listed.
    auto top = shownRows();
    ASSERT_GE(top.size(), 3u);
    // As many lines as were shown are expected, starting at row 0. How many rows fit on the screen
    // is left open, but a gap, a repeat or a wrong order fails.
    EXPECT_EQ(top, expected(0, top.size()));

    // Selecting the last row brings it into view, so the list has to scroll if it does not fit the
    // screen.
    run("row " + std::to_string(app->titles.size() - 1));
    auto end = shownRows();
    ASSERT_FALSE(end.empty());
    // The rows shown now must be the last ones: with 10 titles and 4 lines the first is 10 - 4 =
    // 6, and rows 6 to 9 are expected.
    const size_t first = app->titles.size() - end.size();
    EXPECT_EQ(end, expected(first, end.size()));
}

// Each swipe is checked from both sides, by the answer of the command and by the event the
// application noted, so a swipe that reports one row and crosses another is caught.
TEST_F(DeviceSessionTest, SwipeCrossesTheChosenRowOfTheFrontList) {
    run("tap New");
    run("wait-for \"Bell Ring\"");
    ASSERT_GE(app->titles.size(), 4u);
    const int64_t last = int64_t(app->titles.size()) - 1;
    // The first and the last row are among them, as are rows on both sides of the one swiped
    // before.
    for (int64_t row : {int64_t(0), int64_t(3), last, int64_t(1)}) {
        SCOPED_TRACE(row);
        EXPECT_EQ(run("swipe left " + std::to_string(row)),
                  "swiped left across row " + std::to_string(row) + " of section 0");
        EXPECT_EQ(app->events.back(), "swiped row " + std::to_string(row));
    }
    // Without a row the swipe crosses the middle of the window.
    EXPECT_EQ(run("swipe left"), "swiped left");
    // Which row lies in the middle depends on the layout and on how far the list has scrolled, so
    // only the start of the event is compared.
    EXPECT_TRUE(app->events.back().starts_with("swiped row ")) << app->events.back();
}

// A server that sends the start of a body and then holds the connection open until told to end.
class StalledServer {
public:
    // Binds and starts to listen at once, so address() is valid as soon as the object exists.
    StalledServer() {
        m_server.Get("/slow", [this](const httplib::Request&, httplib::Response& response) {
            // Chunked, so that no length is announced: the client cannot take "start" for the
            // whole body and keeps waiting for more.
            response.set_chunked_content_provider("text/plain", [this](size_t, httplib::DataSink& sink) {
                sink.write("start", 5);
                // Set after the write, so whoever sees the flag knows that the first bytes were
                // handed over.
                m_sent = true;
                std::unique_lock lock(m_mutex);
                // Blocks the handler and with it the connection. The predicate covers a release
                // that came before the wait began and a wakeup without cause; the 20 seconds keep
                // the handler from waiting for ever if no release comes.
                m_released.wait_for(lock, std::chrono::seconds(20), [this] { return m_release; });
                sink.done();
                return true;
            });
        });
        // Bound here and not in the thread, so the port the system picked is known before anyone
        // asks for the address.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        // Listening blocks until the server is stopped, so it needs a thread of its own.
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    // The order matters: the handler is released first, then the server is stopped, then its
    // thread is joined. Joining with the handler still waiting could take up to its 20 seconds,
    // and a thread destroyed without a join would end the process.
    ~StalledServer() {
        {
            // The flag changes under the mutex, so the change cannot fall between the handler's
            // look at the flag and its going to sleep, where the notification would be lost.
            std::lock_guard lock(m_mutex);
            m_release = true;
        }
        m_released.notify_all();
        m_server.stop();
        m_thread.join();
    }
    std::string address() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/slow"; }
    bool hasSentTheStart() const { return m_sent; }

private:
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
    // Atomic because the handler writes it on a thread of the server while the test reads it on
    // its own. The release flag below is a plain bool, as it is touched under the mutex only.
    std::atomic<bool> m_sent{false};
    std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_release = false;
};

// Cuts the network while a body is half sent. The server holds the connection until it is
// destroyed, which happens after the checks, so an end seen before that comes from the command and
// not from the server.
TEST_F(DeviceSessionTest, NetworkOffEndsTheTransfersInFlightAsALostConnection) {
    StalledServer server;
    auto url = kit::Url::parse(server.address());
    ASSERT_TRUE(url);
    struct Outcome {
        std::mutex mutex;
        bool done = false;
        std::optional<kit::Error> error;
    };
    // Shared with the completion handler, so a handler that runs after the test has already
    // returned from a failed ASSERT still writes to living memory. The mutex allows for a handler
    // on another thread.
    auto outcome = std::make_shared<Outcome>();
    auto task = kit::UrlSession::sessionWithDefaultConfiguration()->dataTaskWithURL(
        *url, [outcome](const kit::Data&, std::shared_ptr<const kit::HttpResponse>,
                        std::optional<kit::Error> error) {
            std::lock_guard lock(outcome->mutex);
            outcome->done = true;
            outcome->error = std::move(error);
        });
    task->resume();
    // Waits until the transfer is really under way; cutting the network earlier would test a
    // connection that never started.
    ASSERT_TRUE(session->runUntil([&] { return server.hasSentTheStart(); }, 10));
    // Locks for one look only and lets go on return, so the handler can get in between two looks
    // while runUntil repeats the question.
    const auto finished = [&] {
        std::lock_guard lock(outcome->mutex);
        return outcome->done;
    };
    // Makes sure that the transfer is still open, without which the end seen below would prove
    // nothing about the command.
    EXPECT_FALSE(finished()) << "the server holds the transfer open";

    run("network off");
    ASSERT_TRUE(session->runUntil(finished, 5)) << "the transfer in flight did not end";
    // From here on finished() must not be called: it locks the same mutex, which a thread may not
    // lock twice.
    std::lock_guard lock(outcome->mutex);
    ASSERT_TRUE(outcome->error);
    EXPECT_EQ(outcome->error->domain, kit::URLErrorDomain);
    // The code matters as well as the domain: the application must see a connection that broke,
    // and not some other network error.
    EXPECT_EQ(outcome->error->code, kit::URLErrorNetworkConnectionLost);
}

// Each case runs the same short script around one bad line and checks which line is named, why it
// failed, and that nothing after it ran.
TEST_F(DeviceSessionTest, ScriptStopsAtTheFirstFailingLineWithItsReason) {
    struct Case {
        std::string failingLine;
        std::string reason;
    };
    // Unknown commands, wrong arguments, things not on screen, waits that run out and paths
    // outside the home all end a script in the same way. "row 99" counts on a list of fewer than
    // 100 rows.
    const std::vector<Case> cases = {
        {"tap Nowhere", "no shown view has the title or name \"Nowhere\""},
        {"frobnicate", "unknown command \"frobnicate\""},
        {"wait-for Missing 2", "\"Missing\" did not appear within 2 seconds"},
        {"row 99", "the list has no row 99"},
        {"row 1.5", "the row must be a whole number"},
        {"row 0 -1", "the section must be a number of 0 or more"},
        {"tap \"New", "a quote is not closed"},
        {"tap \"Bell Ring\" 1", "no shown view has the title or name \"Bell Ring\""},
        {"wait soon", "the time to wait must be a number"},
        {"swipe sideways", "swipe goes left, right, up or down"},
        {"swipe left 99", "the list has no row 99"},
        {"swipe left one", "the row must be a number"},
        {"tap", "usage: tap <title|name>"},
        {"ls ../..", "leaves the device home"},
        {"push [1, 2]", "a push is a JSON object"},
        {"type hello", "nothing on screen is taking typed text"},
        {"pick song.wav", "no music picker is on screen"},
        {"record /nonexistent.wav", "the microphone cannot play /nonexistent.wav"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failingLine);
        launch();
        std::istringstream script("tap New\nwait-for \"Bell Ring\"\n\n" + c.failingLine + "\nbackground\n");
        std::ostringstream out;
        auto failed = session->runScript(script, out);
        ASSERT_TRUE(failed);
        EXPECT_EQ(failed->lineNumber, 4);
        EXPECT_EQ(failed->line, c.failingLine);
        EXPECT_NE(failed->error.description.find(c.reason), std::string::npos) << failed->error.description;
        // Compared with the whole list, so any further event fails the case.
        EXPECT_EQ(app->events, std::vector<std::string>{"launch"}) << "the line after the failure ran";
    }
}

// Puts up one obstacle at a time between the finger and the New button. A tap must then fail and
// name the obstacle, and work again once the obstacle is gone.
TEST_F(DeviceSessionTest, TapBehindSomethingThatTakesTheTouchFailsAndDeliversNothing) {
    struct Case {
        const char* name;
        std::function<std::function<void()>(DeviceSessionTest&)>
            block;           // puts the block up; returns its removal
        const char* reason;  // empty: the tap goes through
    };
    // Each block gets the fixture, because its window and button exist only after the launch of
    // the case, and returns a function that undoes just what it did.
    const std::vector<Case> cases = {
        {"overlay",
         [](DeviceSessionTest& t) {
             // A plain view over the whole window, added last and therefore in front of the
             // button, takes the touch itself.
             auto overlay = kit::ui::View::create(t.app->window->bounds());
             t.app->window->addSubview(overlay);
             return std::function<void()>([overlay] { overlay->removeFromSuperview(); });
         },
         "blocked by UIView"},
        {"ignored touches",
         [](DeviceSessionTest&) {
             kit::ui::Application::sharedApplication().beginIgnoringInteractionEvents();
             return std::function<void()>(
                 [] { kit::ui::Application::sharedApplication().endIgnoringInteractionEvents(); });
         },
         "the application ignores touches"},
        {"window in front",
         [](DeviceSessionTest& t) {
             // A second window at a higher level. Its view reaches over the button, and the
             // closure that hides the window again keeps its own copy of the handle.
             auto front = kit::ui::Window::create(t.app->window->frame());
             front->setWindowLevel(kit::ui::WindowLevelAlert);
             front->addSubview(kit::ui::View::create(kit::ui::Rect{0, 0, 400, 400}));
             front->setHidden(false);
             return std::function<void()>([front]() mutable { front->setHidden(true); });
         },
         "of a window in front"},
        {"button that lets touches pass",
         [](DeviceSessionTest& t) {
             auto* button = t.newButton();
             button->setUserInteractionEnabled(false);
             return std::function<void()>([button] { button->setUserInteractionEnabled(true); });
         },
         "UIButton 'newButton' ignores touches"},
        {"disabled button",
         [](DeviceSessionTest& t) {
             // The lookup returns a View, while enabling belongs to Control; the cast holds
             // because the view named newButton is a button.
             auto* button = static_cast<kit::ui::Control*>(t.newButton());
             button->setEnabled(false);
             return std::function<void()>([button] { button->setEnabled(true); });
         },
         "UIButton 'newButton' is disabled"},
        {"overlay that takes no touches",
         [](DeviceSessionTest& t) {
             // The same overlay with interaction switched off lets touches through to the button
             // below, so this case expects the tap to work with the overlay still up.
             auto overlay = kit::ui::View::create(t.app->window->bounds());
             overlay->setUserInteractionEnabled(false);
             t.app->window->addSubview(overlay);
             return std::function<void()>([overlay] { overlay->removeFromSuperview(); });
         },
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        launch();
        auto remove = c.block(*this);
        // With a reason given, the tap by title, the tap by name, the tap at a point and the wait
        // for an enabled control must all name it, and the screen count must stay at 1. Without
        // one the removal is not called, and the tap below runs with the block in place.
        if (*c.reason) {
            EXPECT_NE(failureOf("tap New").find(c.reason), std::string::npos);
            EXPECT_NE(failureOf("tap newButton").find(c.reason), std::string::npos);
            EXPECT_NE(failureOf("tap-at newButton 0.5").find(c.reason), std::string::npos);
            EXPECT_NE(failureOf("wait-for-enabled New 0.5").find(c.reason), std::string::npos);
            EXPECT_EQ(screens(), 1u);
            remove();
        }
        // After the removal the same tap goes through, so the obstacle alone was the cause of the
        // failures.
        EXPECT_EQ(run("tap newButton"), "tapped UIButton 'newButton'");
        EXPECT_EQ(screens(), 2u);
    }
}

// A finger waits for a screen that slides out: the application ignores touches until it is gone, and the
// tap lands then instead of failing (or, on a slow machine, asking for a transition that cannot start).
TEST_F(DeviceSessionTest, ATapWaitsForAScreenSlidingOut) {
    launch();
    // Presented without animation and dismissed with it, so the picker is there at once and only
    // its sliding out is still to come.
    app->navigation->presentViewController(kit::ui::MediaPickerController::create(kit::ui::MediaTypeMusic),
                                           false);
    app->navigation->dismissViewControllerAnimated(true);
    // Without this state the tap would have nothing to wait for, and the test would pass for the
    // wrong reason.
    ASSERT_TRUE(kit::ui::Application::sharedApplication().isIgnoringInteractionEvents());
    const double start = kit::Clock::now();
    EXPECT_EQ(run("tap newButton"), "tapped UIButton 'newButton'");
    // At least the length of the slide has gone by on the clock, so the tap waited for its end and
    // did not land during it.
    EXPECT_GE(kit::Clock::now() - start, kit::ui::ViewController::PresentationDuration);
    EXPECT_EQ(screens(), 2u);
}

// A touch waits up to TouchWaitSeconds for the application to take touches again, and no longer: just
// inside that time it lands once the touches come back; just past it, it fails saying why.
TEST_F(DeviceSessionTest, ATouchWaitsForIgnoredTouchesUpToItsLimit) {
    const double limit = DeviceSession::TouchWaitSeconds;
    struct Case {
        double ignoredFor;
        const char* outcome;  // the tap's answer, or a part of its failure
        bool tapped;
    };
    // A tenth of a second to either side of the limit: the shorter time lets the tap land, the
    // longer one makes it fail.
    for (const Case& c : {Case{limit - 0.1, "tapped UIButton 'newButton'", true},
                          Case{limit + 0.1, "the application ignores touches just now", false}}) {
        SCOPED_TRACE(c.ignoredFor);
        launch();
        auto& application = kit::ui::Application::sharedApplication();
        application.beginIgnoringInteractionEvents();
        // Scheduled on the main run loop, so the touches come back only if the waiting tap keeps
        // that loop running.
        kit::RunLoop::main().performAfterDelay(
            c.ignoredFor, nullptr, {}, [&application] { application.endIgnoringInteractionEvents(); });
        const double start = kit::Clock::now();
        if (c.tapped) {
            EXPECT_EQ(run("tap newButton"), c.outcome);
            EXPECT_GE(kit::Clock::now() - start, c.ignoredFor);
        } else {
            EXPECT_NE(failureOf("tap newButton").find(c.outcome), std::string::npos);
            // The wait has to end near the limit itself; the tolerance of 0.11 allows for a step
            // of the clock.
            EXPECT_NEAR(kit::Clock::now() - start, limit, 0.11);
            // The touches come back about 0.1 s after the failure. Waiting for that runs the
            // delayed call within its own case and shows that the failed tap left the button
            // usable.
            run("wait-for-enabled newButton 1");
        }
    }
}

// The wait commands wait for a state, on the application's clock, and fail with what they last saw once
// their time is up: a control that takes touches, a screen on top, a text gone, journal entries.
TEST_F(DeviceSessionTest, WaitCommandsRunUntilTheStateHoldsAndNameWhatTheyLastSawOtherwise) {
    // The command is kept without its timeout, because the test runs it twice with different ones.
    struct Case {
        const char* name;
        std::function<void(DeviceSessionTest&)> setUp;  // the state that comes 2 s later
        const char* command;                            // waited for with 1.9 s, then 0.2 s more
        const char* lastSeen;
    };
    // Puts a change 2 seconds ahead on the main run loop. It happens only while a command runs
    // that loop, which the waits do.
    auto later = [](std::function<void()> change) {
        kit::RunLoop::main().performAfterDelay(2.0, nullptr, {}, std::move(change));
    };
    const std::vector<Case> cases = {
        {"a disabled button enabled",
         [later](DeviceSessionTest& t) {
             auto* button = static_cast<kit::ui::Control*>(t.newButton());
             button->setEnabled(false);
             later([button] { button->setEnabled(true); });
         },
         "wait-for-enabled New", "UIButton 'newButton' is disabled"},
        {"ignored touches end",
         [later](DeviceSessionTest&) {
             kit::ui::Application::sharedApplication().beginIgnoringInteractionEvents();
             later([] { kit::ui::Application::sharedApplication().endIgnoringInteractionEvents(); });
         },
         "wait-for-enabled newButton", "the application ignores touches"},
        {"the picker dismissed",
         [later](DeviceSessionTest& t) {
             // The picker has to be on top before its dismissal is scheduled, so that the first
             // wait finds it there and names it.
             t.run("tap Music");
             later([&t] { t.app->navigation->dismissViewControllerAnimated(false); });
         },
         "wait-for-screen UIViewController", "(on top: MPMediaPickerController)"},
        {"the picker presented",
         [later](DeviceSessionTest& t) {
             later([&t] {
                 t.app->navigation->presentViewController(
                     kit::ui::MediaPickerController::create(kit::ui::MediaTypeMusic), false);
             });
         },
         "wait-for-screen MPMediaPickerController", "(on top: UIViewController)"},
        {"a text gone",
         [later](DeviceSessionTest& t) {
             auto* button = t.newButton();
             later([button] { button->setHidden(true); });
         },
         "wait-gone New", "\"New\" was still shown"},
        {"journal entries",
         [later](DeviceSessionTest&) {
             // The journal is shared by the process, so it is emptied first. One matching entry is
             // recorded now and one later, which leaves a wait for 2 one short until the change
             // comes.
             kit::services::Journal::shared().reset();
             kit::services::Journal::shared().record("test", "call", {{"n", kit::Value("1")}});
             later([] { kit::services::Journal::shared().record("test", "call", {{"n", kit::Value("1")}}); });
         },
         "wait-for-journal test call 2 n=1", "2 matching test call, found 1 of 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        launch();
        // The state is set up before the start time is taken, so time spent in the setup is not
        // counted as waiting.
        c.setUp(*this);
        const double start = kit::Clock::now();
        // The timeout goes last on the line. After 1.9 of the 2 seconds the state has not come, so
        // the command must give up and say what it last saw.
        EXPECT_NE(failureOf(std::string(c.command) + " 1.9").find(c.lastSeen), std::string::npos);
        // It used its whole time: a command that gave up early would fail here.
        EXPECT_NEAR(kit::Clock::now() - start, 1.9, 0.11);
        // Another 0.2 s reaches from 1.9 to 2.1 and so past the change at 2.0.
        run(std::string(c.command) + " 0.2");
        EXPECT_LT(kit::Clock::now() - start, 2.2);
    }
}

// Here the request itself is at fault: a screen class that does not exist, a word in place of the
// count, and a word in place of the timeout, also behind an n=1 condition.
TEST_F(DeviceSessionTest, WaitCommandsRefuseWhatTheyCannotWaitFor) {
    struct Case {
        const char* line;
        const char* reason;
    };
    for (const Case& c : {Case{"wait-for-screen NoSuchScreen 1", "no screen class is named \"NoSuchScreen\""},
                          Case{"wait-for-enabled New soon", "the timeout must be a number"},
                          Case{"wait-for-journal test call some", "wants a count"},
                          Case{"wait-for-journal test call 1 n=1 soon", "the timeout must be a number"}}) {
        EXPECT_NE(failureOf(c.line).find(c.reason), std::string::npos) << c.line;
    }
}

// `truncate` cuts a file of the home in place (a hard link to it sees the cut) and refuses what it cannot do.
TEST_F(DeviceSessionTest, TruncateCutsAHomeFileInPlaceAndRefusesTheRest) {
    const fs::path file = fs::path(session->home()) / "Library" / "item";
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << std::string(100, 'x');
    const fs::path link = fs::path(session->home()) / "Library" / "link";
    // A second name for the same file. Were the file replaced by a shorter one instead of being
    // cut, this name would still show the old size.
    fs::create_hard_link(file, link);
    struct Case {
        const char* line;
        const char* failure;  // empty: it cuts
        uintmax_t size;       // afterwards
    };
    // The cases run in order on one file, so each starts from the size that the one before left.
    // 101 is just over the 100 bytes and refused, 100 is allowed and changes nothing, then come 99
    // and 0, and the refusals after that must leave it at 0.
    for (const Case& c :
         {Case{"truncate Library/item 101", "has only 100 bytes", 100},
          Case{"truncate Library/item 100", "", 100}, Case{"truncate Library/item 99", "", 99},
          Case{"truncate Library/item 0", "", 0}, Case{"truncate ../item 1", "leaves the device home", 0},
          Case{"truncate Library/none 1", "cannot cut", 0},
          Case{"truncate Library/item -1", "a number of 0 or more", 0}}) {
        if (*c.failure)
            EXPECT_NE(failureOf(c.line).find(c.failure), std::string::npos) << c.line;
        else
            run(c.line);
        // Measured through the link and after refusals too, so a command that reports a failure
        // and still cuts is noticed.
        EXPECT_EQ(fs::file_size(link), c.size) << c.line;
    }
}

// `put` copies a host file into the home as File Sharing does, `rm` removes one behind the application's
// back; neither leaves the home, follows a link or touches a folder, and `put` replaces only when told.
TEST_F(DeviceSessionTest, PutAndRmChangeOnlyFilesOfTheHome) {
    const fs::path home(session->home());
    // A folder next to the home with a name built from the home's, so that "../" and that name
    // lead to it from inside the home.
    const fs::path host = home.parent_path() / (home.filename().string() + "-host");
    fs::create_directories(host);
    std::ofstream(host / "song", std::ios::binary) << std::string(100, 's');
    std::ofstream(host / "other", std::ios::binary) << std::string(7, 'o');
    fs::create_directories(home / "Library");
    std::ofstream(home / "Library" / "kept", std::ios::binary) << "kept";
    // Two names for one file show whether put --replace writes into the old file or puts a new one
    // under the name.
    fs::create_hard_link(home / "Library" / "kept", home / "Library" / "twin");
    // Two links that lead out of the home, one to a folder and one to a file, for the commands
    // that must not follow them.
    fs::create_directory_symlink(host, home / "Away");
    fs::create_symlink(host / "other", home / "Library" / "pointer");
    const std::string song = (host / "song").string(), other = (host / "other").string();
    struct Case {
        std::string line;
        std::string failure;  // empty: it succeeds
    };
    // The cases build on one another: the first puts Gong.m4r, the second finds it there, a later
    // rm removes it and the next rm misses it. New/Deeper does not exist before the case that puts
    // a file into it, so put has to create the folders, and rm then refuses the folder itself.
    for (const Case& c : std::vector<Case>{
             {"put " + song + " Documents/Gong.m4r", ""},
             {"put " + other + " Documents/Gong.m4r", "there already"},
             {"put --replace " + other + " Library/twin", ""},
             {"put " + song + " New/Deeper/file", ""},
             {"put " + song + " ../escaped", "leaves the device home"},
             {"put " + song + " " + (host / "absolute").string(), "not inside the device home"},
             {"put " + song + " Away/through-link", "goes through a link"},
             {"put --replace " + song + " Library/pointer", "goes through a link"},
             {"put --replace " + song + " Library", "is no file"},
             {"put " + song + " Documents/", "names no file"},
             {"put " + (host / "none").string() + " Documents/none", "is not a file"},
             {"put --force " + song + " Documents/forced", "--replace"},
             {"rm Documents/Gong.m4r", ""},
             {"rm Documents/Gong.m4r", "is not there"},
             {"rm New/Deeper", "is no file"},
             {"rm Library/pointer", "goes through a link"},
             {"rm Away/other", "goes through a link"},
             {"rm ../" + home.filename().string() + "-host/song", "leaves the device home"},
         }) {
        if (c.failure.empty())
            run(c.line);
        else
            EXPECT_NE(failureOf(c.line).find(c.failure), std::string::npos) << c.line;
    }
    EXPECT_FALSE(fs::exists(home / "Documents" / "Gong.m4r"));
    EXPECT_EQ(fs::file_size(home / "New" / "Deeper" / "file"), 100u);
    // The replaced name holds the new bytes; its hard link the old ones, as File Sharing leaves them.
    EXPECT_EQ(fs::file_size(home / "Library" / "twin"), 7u);
    EXPECT_EQ(fs::file_size(home / "Library" / "kept"), 4u);
    // No half-finished copy may stay beside the replaced file.
    EXPECT_FALSE(fs::exists(home / "Library" / ".twin.put"));
    // Nothing outside the home changed.
    EXPECT_EQ(fs::file_size(host / "song"), 100u);
    // The pointer link leads to this file, so a put that followed the link would have given it the
    // 100 bytes of the song.
    EXPECT_EQ(fs::file_size(host / "other"), 7u);
    EXPECT_FALSE(fs::exists(host / "through-link"));
    EXPECT_FALSE(fs::exists(host / "absolute"));
    // The folder lies outside the home, so the test removes it itself.
    fs::remove_all(host);
}

// `kill` ends the session as SIGKILL would: the application hears nothing (no background, no termination)
// and the session runs no further line. It needs a kept home, since the home is all that outlives it. With a
// view, the tap is handled and the kill comes before the loop runs again.
TEST_F(DeviceSessionTest, KillEndsTheSessionWithoutTheApplicationHearingOfIt) {
    // The session in the fixture was launched without a home of its own, so kill is refused there
    // and the session goes on.
    EXPECT_NE(failureOf("kill").find("--home"), std::string::npos);
    EXPECT_FALSE(session->wasKilled());
    EXPECT_FALSE(session->hasQuit());

    // Named after the home of the first session but a different folder, so ending that session
    // does not touch it.
    const fs::path home(session->home() + "-kept");
    DeviceOptions options;
    options.home = home.string();
    struct Case {
        std::string script;
        std::string output;  // what the session printed
        size_t screens;      // the tap on New pushes the list at once
    };
    // The first case kills at once and the second after a tap. Both use the same kept home, which
    // therefore has to outlive the first.
    for (const Case& c : std::vector<Case>{
             {"kill\ntap New\n", "killed\n", 1},
             {"kill New\nback\n", "tapped UIButton 'newButton'\nkilled\n", 2},
         }) {
        SCOPED_TRACE(c.script);
        launch(options);
        // Its own flag for each case: a killed session's block stays queued, and the next launch's loop runs
        // it after this case has ended.
        auto later = std::make_shared<bool>(false);
        // Due a tenth of a second ahead and therefore a probe for the run loop: a loop that ran on
        // after the tap would set the flag.
        kit::MainQueue::after(0.1, [later] { *later = true; });
        std::istringstream script(c.script);
        std::ostringstream out;
        auto failed = session->runScript(script, out);
        ASSERT_FALSE(failed) << failed->line << ": " << failed->error.description;
        // The whole output is compared, so a line that ran after the kill would show here too.
        EXPECT_EQ(out.str(), c.output);
        EXPECT_TRUE(session->wasKilled());
        EXPECT_TRUE(session->hasQuit());
        // No "background" and no "terminate", which is where a kill differs from a quit.
        EXPECT_EQ(app->events, (std::vector<std::string>{"launch"}));
        EXPECT_EQ(screens(), c.screens) << "no line runs after kill";
        EXPECT_FALSE(*later) << "the loop does not run after the tap";
        // The session is destroyed first, so the check below covers what its destructor does to
        // the home.
        session.reset();
        EXPECT_TRUE(fs::is_directory(home));
    }
    fs::remove_all(home);
}

TEST_F(DeviceSessionTest, HelpListsTheLaunchOptionsAndEveryCommand) {
    const std::string help = run("help");
    for (const char* option : {"--script FILE", "--device phone|tablet", "--system VERSION",
                               "--language CODE", "--home FOLDER", "--shots FOLDER", "--catalogue FOLDER"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
    // Goes through the session's own table, so a command added there has to appear in the help.
    // The two spaces before the name and the one behind it keep a longer name from counting: "
    // tap-at " does not contain "  tap ".
    for (const auto& command : DeviceSession::commands())
        EXPECT_NE(help.find(std::string("  ") + command.name + " "), std::string::npos) << command.name;
}

// First the list is read without a network and shows Offline, then again with one and shows its
// sounds; the same is repeated for a fetch in the background.
TEST_F(DeviceSessionTest, NetworkOffAndOnReachesTheApplicationsReadsAndFetches) {
    run("network off");
    run("tap New");
    run("wait-for Offline");
    run("back");
    // The list that failed has to be left first, as New is tapped again from the home screen.
    EXPECT_EQ(screens(), 1u);

    run("network on");
    run("tap New");
    run("wait-for \"Bell Ring\"");

    run("background");
    run("network off");
    EXPECT_EQ(run("fetch"), "fetch: failed");
    run("network on");
    EXPECT_EQ(run("fetch"), "fetch: newData");
    // Two fetches are noted although the first one failed, so the application was asked both times
    // and the failure came out of its own read.
    EXPECT_EQ(app->events, (std::vector<std::string>{"launch", "background", "fetch", "fetch"}));
}

TEST_F(DeviceSessionTest, InTheBackgroundTheLoopRunsOnlyForAFetchOrAPush) {
    bool fired = false;
    // Due after 1 second, while the test waits 5 in the background, so the block would have fired
    // if the loop had run for the wait.
    kit::MainQueue::after(1, [&] { fired = true; });
    run("background");
    run("wait 5");
    EXPECT_FALSE(fired);
    EXPECT_NE(failureOf("tap New").find("in the background"), std::string::npos);
    // A push reaches the application in the background and is answered there, while a tap is
    // refused.
    EXPECT_EQ(run("push {\"message\": \"hi\"}"), "push: noData");
    EXPECT_EQ(app->events.back(), "push hi");
    run("foreground");
    // The block was held back and not lost: it runs once the application is in front again.
    EXPECT_TRUE(fired);
}

TEST_F(DeviceSessionTest, SystemEventsShotsSandboxAndMicrophone) {
    EXPECT_EQ(run("open tunavo://new"), "opened tunavo://new");
    EXPECT_EQ(app->events.back(), "open tunavo://new");

    auto shot = run("shot home");
    const auto png = fs::path(session->shotsFolder()) / "home.png";
    EXPECT_EQ(shot, "shot " + png.string());
    std::ifstream file(png, std::ios::binary);
    // A PNG file starts with a byte outside ASCII and then the letters PNG, hence the comparison
    // from the second byte on. The zeros make a failed read compare unequal.
    char signature[4] = {};
    file.read(signature, 4);
    EXPECT_EQ(std::string(signature + 1, 3), "PNG");
    // A shot takes a bare name, so it cannot be written outside the shots folder.
    EXPECT_NE(failureOf("shot ../escape").find("plain file name"), std::string::npos);

    // The temporary stream closes at once, so the 5 bytes are on disk when ls reads the size.
    std::ofstream(fs::path(session->home()) / "Documents" / "note.txt") << "12345";
    EXPECT_EQ(run("ls Documents"), "note.txt  5\n");
    // What another program leaves in the home is listed for what it is, never followed or sized.
    const auto odd = fs::path(session->home()) / "Odd";
    fs::create_directories(odd);
    // Opening a pipe without a writer blocks, reading /dev/zero never ends, and a link back to the
    // home would make a listing that follows it go round in circles. In the output @ marks a link
    // and | a pipe.
    ASSERT_EQ(::mkfifo((odd / "pipe").c_str(), 0644), 0);
    fs::create_symlink("/dev/zero", odd / "link");
    fs::create_directory_symlink(session->home(), odd / "loop");
    EXPECT_EQ(run("ls Odd"), "link@\nloop@\npipe|\n");
    EXPECT_NE(run("ls").find("Documents/\n"), std::string::npos);
    EXPECT_NE(failureOf("ls /etc").find("not inside the device home"), std::string::npos);
    EXPECT_TRUE(run("journal Nobody").starts_with("(no entries for Nobody; services with entries: "));

    const auto voice = (fs::path(session->home()) / "voice.wav").string();
    auto encoder = kit::AudioFileEncoder::create(voice, {"wav", "pcm_s16le", 44100, 1});
    ASSERT_TRUE(encoder);
    // Half a second at 44100 samples a second is 22050 samples, which is the 0.50 s that the
    // answer gives.
    std::vector<int16_t> samples(22050, 1000);
    // The encoder takes one pointer for each channel, here a single one.
    const int16_t* planes[] = {samples.data()};
    ASSERT_TRUE((*encoder)->write(planes, 22050));
    // The file has to be finished before record reads its length.
    ASSERT_TRUE((*encoder)->finish());
    EXPECT_EQ(run("record " + voice), "the microphone hears " + voice + " (0.50 s)");
    EXPECT_EQ(kit::Microphone::shared().inputFile(), voice);
}

TEST_F(DeviceSessionTest, PickPutsTheFileInTheMusicLibraryAndChoosesItInThePicker) {
    const auto titled = fs::path(session->home()) / "song.wav";
    const auto untitled = fs::path(session->home()) / "untitled.wav";
    writeSong(titled, "Evening Song");
    writeSong(untitled, std::nullopt);

    // Refused before anything is copied, as the check of the Music folder below shows.
    EXPECT_NE(failureOf("pick " + titled.string()).find("no music picker is on screen"), std::string::npos);
    EXPECT_FALSE(fs::exists(fs::path(session->home()) / "Music" / "song.wav"))
        << "a refused pick leaves the library alone";

    run("tap Music");
    // A pick is named by the title inside the file, so a file without one is refused even with the
    // picker open. The refusals leave the picker up for the pick that works.
    EXPECT_NE(failureOf("pick " + untitled.string()).find("has no title tag"), std::string::npos);
    EXPECT_NE(failureOf("pick /nonexistent.wav").find("cannot put /nonexistent.wav in the music library"),
              std::string::npos);
    EXPECT_EQ(run("pick " + titled.string()), "picked \"Evening Song\"");
    EXPECT_EQ(app->events.back(), "picked Evening Song");
    // The file is copied into the library under its own file name, while the answer and the event
    // carry the title.
    EXPECT_TRUE(fs::exists(fs::path(session->home()) / "Music" / "song.wav"));
    EXPECT_FALSE(app->navigation->presentedViewController()) << "the picker was dismissed";
}

TEST_F(DeviceSessionTest, TypedTextGoesToTheFieldBeingEdited) {
    EXPECT_NE(failureOf("type Hello").find("nothing on screen is taking typed text"), std::string::npos);
    // The tap puts the field into editing; before it there is nowhere for typed text to go.
    run("tap nameField");
    // Text without quotes is taken as it stands, with both spaces in the middle. Quotes are needed
    // to keep spaces at the ends, as the next line does.
    EXPECT_EQ(run("type Hello  World"), "typed \"Hello  World\"");
    EXPECT_EQ(run("type \" again \""), "typed \" again \"");
    // The second text was added behind the first, so typing goes on where it stopped.
    EXPECT_EQ(app->nameField->text(), "Hello  World again ");
}

// A field whose delegate holds its text to 10 characters, as the name dialog holds it to 50: typing that
// would pass it is refused whole, and the command fails instead of reporting text the field never took.
TEST_F(DeviceSessionTest, TypedTextTheFieldRefusesFails) {
    // Tries the change on a copy of the text and allows it if the result has at most 10 bytes. The
    // length of the result counts and not that of the typed piece, so replacing a selection is
    // judged rightly.
    struct LengthLimit : kit::ui::TextFieldDelegate {
        std::optional<bool> shouldChangeCharactersInRange(kit::ui::TextField& field, kit::ui::TextRange range,
                                                          const std::string& replacement) override {
            std::string text = field.text();
            text.replace(range.location, range.length, replacement);
            return text.size() <= 10;
        }
    };
    // The field holds its delegate weakly, so this variable has to live as long as the typing
    // does.
    auto limit = std::make_shared<LengthLimit>();
    app->nameField->setDelegate(kit::Weak<kit::ui::TextFieldDelegate>(limit));
    run("tap nameField");
    EXPECT_EQ(run("type 123456789"), "typed \"123456789\"") << "one under the limit";
    // 9 characters and 2 more make 11, so both are refused. Offered one at a time, the "a" would
    // have fitted as the tenth; the field still holding 9 shows that the text is offered whole.
    EXPECT_NE(failureOf("type ab").find("TextField 'nameField' refused \"ab\" (it holds \"123456789\")"),
              std::string::npos)
        << "one over the limit";
    EXPECT_EQ(run("type 0"), "typed \"0\"") << "at the limit";
    EXPECT_NE(failureOf("type x").find("refused"), std::string::npos);
    EXPECT_EQ(app->nameField->text(), "1234567890");
    // Selected whole, the text is replaced: a text within the limit is taken, a longer one refused.
    run("key select-all");
    // The selection covers all 10 characters, so the result would be the 11 typed ones, and the
    // old text has to stay.
    EXPECT_NE(failureOf("type 12345678901").find("refused"), std::string::npos);
    EXPECT_EQ(app->nameField->text(), "1234567890");
    // Selected again, so that the next text replaces the old one whatever the refusal did to the
    // selection.
    run("key select-all");
    EXPECT_EQ(run("type abcdefghij"), "typed \"abcdefghij\"");
    EXPECT_EQ(app->nameField->text(), "abcdefghij");
}

TEST_F(DeviceSessionTest, LaunchSetsTheDeviceAndTheContentServerAddress) {
    DeviceOptions options;
    options.device = "tablet";
    options.system = "8.4";
    options.language = "de";
    launch(options);
    EXPECT_EQ(kit::Device::current().idiom(), kit::InterfaceIdiom::Pad);
    EXPECT_EQ(kit::Device::current().systemVersion(), "8.4");
    EXPECT_EQ(kit::Device::current().preferredLanguages(), std::vector<std::string>{"de"});
    // The application finds its server through this entry of the bundle; without a catalogue
    // server of its own it is the address of the session's server.
    EXPECT_EQ(kit::Bundle::main()->infoValue(tunavo::device::ContentServerInfoKey).asString(),
              session->contentServerAddress());
    EXPECT_TRUE(session->contentServerAddress().starts_with("http://127.0.0.1:"));

    // The rest calls DeviceSession::launch itself, because the fixture's launch would report the
    // refusal as a failure. So it also ends the running session and sets the catalogue folder,
    // which the fixture set only in its own copy.
    session.reset();
    options.device = "watch";
    options.catalogueFolder = TUNAVO_SAMPLE_CATALOGUE_DIR;
    auto refused = DeviceSession::launch(options, [this] { return app; });
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().description.find("unknown device \"watch\""), std::string::npos);
}

// The catalogue can come from another server: its address is what the application reads, while sharing
// and the wall keep the device's own server; an address that is not http is refused at launch.
TEST_F(DeviceSessionTest, TheCatalogueServerOptionNamesWhereTheApplicationReadsItsCatalogue) {
    DeviceOptions options;
    options.catalogueServer = "http://127.0.0.1:9/elsewhere";
    launch(options);
    EXPECT_EQ(kit::Bundle::main()->infoValue(tunavo::device::ContentServerInfoKey).asString(),
              "http://127.0.0.1:9/elsewhere");
    // The path behind the port is kept as it was given.
    EXPECT_EQ(session->catalogueAddress(), "http://127.0.0.1:9/elsewhere");
    EXPECT_NE(session->contentServerAddress(), session->catalogueAddress());
    EXPECT_TRUE(session->contentServerAddress().starts_with("http://127.0.0.1:"));
    EXPECT_EQ(kit::Bundle::main()->infoValue("TNVMakerSite").asString(), session->contentServerAddress());

    // An address without a scheme, other schemes, and a scheme without a host are among the
    // refused ones.
    for (const char* refused : {"", "127.0.0.1:9", "ftp://127.0.0.1/", "file:///tmp/items", "http://"}) {
        session.reset();
        // Set again for each address; the session ended above makes way for a launch that is
        // expected not to produce another.
        options.catalogueServer = refused;
        options.catalogueFolder = TUNAVO_SAMPLE_CATALOGUE_DIR;
        auto launched = DeviceSession::launch(options, [this] { return app; });
        ASSERT_FALSE(launched) << refused;
        EXPECT_NE(launched.error().description.find("is not an http address"), std::string::npos)
            << launched.error().description;
    }
}

TEST_F(DeviceSessionTest, ContentServerServesTheCoverPicturesTheFeedLinks) {
    // Asks the session's own server directly over HTTP, without going through the application.
    httplib::Client client("127.0.0.1", session->contentServer().port());
    auto feed = client.Get("/items?version=1&locale=en");
    ASSERT_TRUE(feed);
    // The feed carries the slashes behind the address as %2F, so the text searched for has them in
    // that form.
    const std::string art = session->contentServerAddress() + "%2Fart%2F2.png";
    EXPECT_NE(feed->body.find(art), std::string::npos) << "the feed links sound 2's picture";

    auto picture = client.Get("/art/2.png");
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->status, 200);
    // The three letters behind the first byte of a PNG file show that a picture came back and not
    // an error page.
    EXPECT_EQ(picture->body.substr(1, 3), "PNG");
    // A sound without a picture, a path that climbs to the feed file by an encoded slash, and
    // another file type must all be answered as not found.
    for (const char* missing : {"/art/1.png", "/art/..%2Fitems.xml", "/art/2.jpg"}) {
        auto answer = client.Get(missing);
        // There has to be an answer at all, since a dropped connection is not a 404.
        ASSERT_TRUE(answer) << missing;
        EXPECT_EQ(answer->status, 404) << missing;
    }
}

// Needs no session, as splitWords works on the line alone, so it stands outside the fixture. The
// quote that is never closed is covered by the script test above.
TEST(DeviceCommandWords, QuotesGroupAndEscape) {
    struct Case {
        std::string line;
        std::vector<std::string> words;
    };
    // Spaces outside quotes separate words and those inside are kept. A quote may open in the
    // middle of a word, so a"b c"d is the single word "ab cd". A backslash keeps a quote as a
    // character. An empty line gives no word, while a pair of quotes gives one empty word.
    const std::vector<Case> cases = {
        {"", {}},
        {"  New  ", {"New"}},
        {"\"Bell Ring\" 10", {"Bell Ring", "10"}},
        {"\"say \\\"hi\\\"\"", {"say \"hi\""}},
        {"a\"b c\"d", {"ab cd"}},
        {"\"\"", {""}},
    };
    for (const auto& c : cases) {
        auto words = tunavo::device::splitWords(c.line);
        ASSERT_TRUE(words) << c.line;
        EXPECT_EQ(*words, c.words) << c.line;
    }
}

}  // namespace
