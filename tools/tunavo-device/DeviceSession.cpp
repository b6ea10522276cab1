/*
 * Builds one device session around process-wide kit objects, then feeds it command lines.
 * Launching checks the device options, makes the home and starts the content server. It then
 * points the sandbox, media library, journal, bundle information and host routes at them before
 * the application is created, and the destructor takes these settings back. Script and interactive
 * input both end in the same line executor, which finds a command in the table, splits its
 * arguments and calls the handler. Handlers rely on the waiting helpers, which treat foreground,
 * background and a manual clock differently. A quit flag set by a handler ends both input loops.
 */
#include "tools/tunavo-device/DeviceSession.h"

#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <istream>
#include <mutex>
#include <ostream>
#include <thread>

#include "kit/base/Log.h"
#include "kit/foundation/loop/Clock.h"
#include "kit/foundation/loop/RunLoop.h"
#include "kit/foundation/system/Bundle.h"
#include "kit/foundation/system/Device.h"
#include "kit/foundation/system/Sandbox.h"
#include "kit/foundation/system/Url.h"
#include "kit/media/Microphone.h"
#include "kit/media/library/MediaLibrary.h"
#include "kit/net/HostRoutes.h"
#include "kit/net/Reachability.h"
#include "kit/services/Journal.h"
#include "kit/ui/Application.h"
#include "tools/content-server/ContentServer.h"
#include "tools/content-server/WallSample.h"

namespace tunavo::device {

namespace {

namespace fs = std::filesystem;

constexpr const char* HomeFolderPattern = "tunavo-device-XXXXXX";
constexpr const char* ShotsFolderName = "shots";
constexpr const char* MusicFolderName = "Music";
constexpr const char* JournalFileName = "journal.jsonl";
constexpr const char* PhoneDevice = "phone";
constexpr const char* TabletDevice = "tablet";
constexpr kit::ScreenSize TabletScreen{768, 1024};
constexpr const char* TabletModel = "iPad5,3";
constexpr const char* TabletInternalModel = "J81AP";
// On the manual clock, the loop waits this long in real time for other threads' work before it moves the
// clock on by one step.
constexpr double ManualRealSlice = 0.02;
// Seconds the manual clock moves per step. The awaited condition is tested between steps, so this
// is also how far the clock can run past the moment the condition came true.
constexpr double ManualClockStep = 0.1;

// A chosen folder may already exist, with files in it from an earlier session, and is used as it
// stands. Without a choice a new, uniquely named folder is made.
kit::ErrorOr<std::string> makeHome(const std::optional<std::string>& chosen) {
    std::error_code error;
    if (chosen) {
        fs::create_directories(*chosen, error);
        if (error) {
            return kit::fail(
                DeviceErrorDomain, HomeUnavailable,
                kit::format("cannot make the device home %s: %s", chosen->c_str(), error.message().c_str()));
        }
        // An absolute path keeps pointing at the same folder if the working directory changes
        // later.
        return fs::absolute(*chosen).string();
    }
    std::string pattern = (fs::temp_directory_path() / HomeFolderPattern).string();
    // mkdtemp overwrites the six X characters in the string's own buffer, so after success the
    // pattern is the path of the new folder. That is why it is a modifiable string and is returned
    // below.
    if (!mkdtemp(pattern.data())) {
        return kit::fail(DeviceErrorDomain, HomeUnavailable,
                         "cannot make a temporary device home in " + fs::temp_directory_path().string());
    }
    return pattern;
}

// Runs before the home and the server exist, so a bad option fails with nothing to clean up. The
// device object is shared by the process and is reset first, so one session's tablet settings do
// not carry into the next; a phone is simply what the reset leaves.
kit::ErrorOr<void> setUpDevice(const DeviceOptions& options) {
    auto& device = kit::Device::current();
    device.reset();
    if (options.device == TabletDevice) {
        device.setIdiom(kit::InterfaceIdiom::Pad);
        device.setScreenSize(TabletScreen);
        device.setModelIdentifier(TabletModel);
        device.setInternalModelIdentifier(TabletInternalModel);
    } else if (options.device != PhoneDevice) {
        return kit::fail(
            DeviceErrorDomain, UnknownDevice,
            "unknown device \"" + options.device + "\" (use " + PhoneDevice + " or " + TabletDevice + ")");
    }
    if (options.system) device.setSystemVersion(*options.system);
    if (options.language) device.setPreferredLanguages({*options.language});
    if (options.catalogueServer) {
        auto address = kit::Url::parse(*options.catalogueServer);
        const auto scheme = address ? address->scheme() : std::nullopt;
        if (!scheme || (*scheme != "http" && *scheme != "https") || !address->host() ||
            address->host()->empty()) {
            return kit::fail(DeviceErrorDomain, ContentServerFailed,
                             "the content server address \"" + *options.catalogueServer +
                                 "\" is not an http address (http://host:port)");
        }
    }
    return {};
}

// Lines typed by a person, read on their own thread so that the application's loop runs meanwhile. Shared
// with the reader thread, which may outlive the session while it waits for a line that never comes.
struct TypedLines {
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<std::string> lines;
    // Set once, after the last line is queued. Lines may still be waiting when it is true, so the
    // end of input is reached only when the queue is empty too.
    bool ended = false;

    // Takes the mutex itself, so it must not be called with the mutex held. The end of input
    // counts as something, or the foreground wait would go on with nobody left to type.
    bool hasSomething() {
        std::lock_guard lock(mutex);
        return ended || !lines.empty();
    }
};

}  // namespace

DeviceSession::DeviceSession(DeviceOptions options, std::unique_ptr<content::ContentServer> server,
                             std::string home, bool ownsHome)
    : m_options(std::move(options)),
      m_server(std::move(server)),
      m_home(std::move(home)),
      m_ownsHome(ownsHome) {
    // A chosen shots folder may lie outside the home and then survives the removal of a temporary
    // home. The music folder has no such option.
    m_shotsFolder =
        m_options.shotsFolder ? *m_options.shotsFolder : kit::Sandbox::join(m_home, ShotsFolderName);
    m_musicFolder = kit::Sandbox::join(m_home, MusicFolderName);
}

kit::ErrorOr<std::unique_ptr<DeviceSession>> DeviceSession::launch(DeviceOptions options,
                                                                   ApplicationMaker makeApplication) {
    KIT_TRY_VOID(setUpDevice(options));
    KIT_TRY(const std::string home, makeHome(options.home));
    // Worked out before the options are moved into the session below.
    const bool ownsHome = !options.home;
    content::ContentServerOptions serverOptions;
    serverOptions.catalogueFolder = options.catalogueFolder;
    auto server = content::ContentServer::start(serverOptions);
    if (!server) {
        // No session exists yet whose destructor would remove the temporary home, so it is done
        // here.
        if (ownsHome) fs::remove_all(home);
        return kit::fail(DeviceErrorDomain, ContentServerFailed,
                         "the content server did not start: " + server.error().toString());
    }
    auto session = std::make_unique<DeviceSession>(std::move(options), std::move(*server), home, ownsHome);
    // If this fails, the session is destroyed on return, and its destructor undoes whatever was
    // already set, stops the server and removes a temporary home.
    KIT_TRY_VOID(session->start(makeApplication));
    return session;
}

// The application may read any of these settings while it launches, so all of them are in place
// before its delegate is made.
kit::ErrorOr<void> DeviceSession::start(const ApplicationMaker& makeApplication) {
    kit::Sandbox::setHome(m_home);
    std::error_code error;
    for (const auto& folder : {m_shotsFolder, m_musicFolder}) {
        fs::create_directories(folder, error);
        if (error)
            return kit::fail(DeviceErrorDomain, HomeUnavailable,
                             "cannot make " + folder + ": " + error.message());
    }
    kit::MediaLibrary::setLibraryFolder(m_musicFolder);
    kit::services::Journal::shared().setDumpPath(kit::Sandbox::join(m_home, JournalFileName));
    kit::Reachability::setInternetStatus(kit::NetworkStatus::ReachableViaWiFi);
    // This may be an outside catalogue server, while the host routes below lead to the session's
    // own server in either case.
    kit::Bundle::main()->setInfoValue(ContentServerInfoKey, kit::Value(catalogueAddress()));
    writeSharingSettings(true);
    // The wall's documents name its servers by fixed names: both reach the content server.
    for (const char* host : {content::WallContentHost, content::WallApiHost}) {
        kit::HostRoutes::route(host, static_cast<uint16_t>(m_server->port()));
    }

    auto delegate = makeApplication();
    if (!delegate) return kit::fail(DeviceErrorDomain, LaunchFailed, "no application to launch");
    if (!kit::ui::Application::sharedApplication().launch(std::move(delegate), {})) {
        return kit::fail(DeviceErrorDomain, LaunchFailed, "the application did not finish launching");
    }
    // Gives the first screen half a second of the loop, so the first command does not meet it half
    // presented.
    settle();
    return {};
}

// The application goes first, while its server, routes and home still exist. The server stops
// before the folder is removed. This also runs after a failed start, so each step has to work when
// its counterpart in start was not reached.
DeviceSession::~DeviceSession() {
    kit::ui::Application::reset();
    kit::services::Journal::shared().setDumpPath(std::nullopt);
    kit::Microphone::shared().clearInput();
    kit::MediaLibrary::setLibraryFolder("");
    kit::Reachability::setInternetStatus(kit::NetworkStatus::ReachableViaWiFi);
    kit::Bundle::main()->setInfoValue(ContentServerInfoKey, kit::Value());
    writeSharingSettings(false);
    for (const char* host : {content::WallContentHost, content::WallApiHost})
        kit::HostRoutes::removeRoute(host);
    m_server.reset();
    if (m_ownsHome) {
        // The error code form reports a failed removal without throwing, since an exception
        // leaving a destructor would end the process. The failure is only logged.
        std::error_code error;
        fs::remove_all(m_home, error);
        if (error)
            kit::logf("Device: cannot remove the device home %s: %s", m_home.c_str(),
                      error.message().c_str());
    }
}

std::string DeviceSession::contentServerAddress() const {
    return m_server->address();
}

std::string DeviceSession::catalogueAddress() const {
    return m_options.catalogueServer.value_or(m_server->address());
}

bool DeviceSession::isInBackground() const {
    return kit::ui::Application::sharedApplication().applicationState() ==
           kit::ui::ApplicationState::Background;
}

bool DeviceSession::runUntil(const std::function<bool()>& condition, double timeout) {
    auto& loop = kit::RunLoop::main();
    if (condition()) return true;
    if (!kit::Clock::isManual()) return loop.runUntil(condition, timeout);
    const double end = kit::Clock::now() + timeout;
    for (;;) {
        if (loop.runUntil(condition, ManualRealSlice)) return true;
        const double left = end - kit::Clock::now();
        // The time is up, but the last step or slice may have made the condition true, so it is
        // asked once more.
        if (left <= 0) return condition();
        // The smaller value keeps the clock from running past the end of the timeout.
        loop.runFor(std::min(ManualClockStep, left));
        if (condition()) return true;
    }
}

void DeviceSession::settle() {
    if (!isInBackground()) kit::RunLoop::main().runFor(SettleSeconds);
}

// In the background the run loop is left alone, so the application's timers and callbacks do not
// run while the time passes; only the clock moves, or real time is slept away.
void DeviceSession::letTimePass(double seconds) {
    if (!isInBackground()) {
        kit::RunLoop::main().runFor(seconds);
    } else if (kit::Clock::isManual()) {
        kit::Clock::advanceManual(seconds);
    } else {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    }
}

// The text completes "cannot ...", so it should be a verb phrase: "tap" gives "cannot tap: the
// application is in the background".
kit::ErrorOr<void> DeviceSession::requireForeground(const char* what) const {
    if (!isInBackground()) return {};
    return kit::fail(DeviceErrorDomain, InBackground,
                     kit::format("cannot %s: the application is in the background", what));
}

kit::ErrorOr<void> DeviceSession::requireTouchable(const char* what) {
    KIT_TRY_VOID(requireForeground(what));
    const auto& application = kit::ui::Application::sharedApplication();
    // The result is dropped on purpose: running out of time is no error here, so success does not
    // promise that touches are taken. touchTaker reports an application that still ignores them.
    runUntil([&] { return !application.isIgnoringInteractionEvents(); }, TouchWaitSeconds);
    return {};
}

// Judges the text alone and does not look at the disk; homeFile adds the check for links. Whole
// path parts are compared, so "a/../b" is refused although it would stay inside, while "a..b" is
// accepted. An empty path means the home itself.
kit::ErrorOr<std::string> DeviceSession::resolveInHome(const std::string& relative) const {
    fs::path path(relative);
    if (path.is_absolute())
        return kit::fail(DeviceErrorDomain, OutsideHome,
                         "\"" + relative + "\" is not inside the device home");
    for (const auto& part : path) {
        if (part == "..")
            return kit::fail(DeviceErrorDomain, OutsideHome, "\"" + relative + "\" leaves the device home");
    }
    return relative.empty() ? m_home : kit::Sandbox::join(m_home, relative);
}

// For "wait 5\r" the name is "wait" and the rest, once trimmed, is "5". An empty string is a
// success with nothing to print.
kit::ErrorOr<std::string> DeviceSession::execute(const std::string& line) {
    const auto start = line.find_first_not_of(" \t\r");
    if (start == std::string::npos || line[start] == '#') return std::string();
    const auto end = line.find_first_of(" \t", start);
    const std::string name = line.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const DeviceCommand* command = nullptr;
    for (const auto& candidate : commands())
        if (name == candidate.name) command = &candidate;
    if (!command)
        return kit::fail(DeviceErrorDomain, UnknownCommand,
                         "unknown command \"" + name + "\" (try \"help\")");

    std::string rest = end == std::string::npos ? std::string() : line.substr(end);
    // When the rest is only blanks the search finds nothing and returns the largest size value;
    // the minimum turns that into the whole length, so everything is erased.
    rest.erase(0, std::min(rest.size(), rest.find_first_not_of(" \t")));
    while (!rest.empty() && (rest.back() == '\r' || rest.back() == ' ' || rest.back() == '\t'))
        rest.pop_back();
    std::vector<std::string> arguments;
    // Quotes and backslashes stay in the text here, since it is not split. An empty rest gives no
    // argument instead of an empty one, so the count check below can still refuse it.
    if (command->takesRestOfLine) {
        if (!rest.empty()) arguments.push_back(rest);
    } else {
        KIT_TRY(arguments, splitWords(rest));
    }
    // Handlers index their arguments relying on this check; rm, for one, reads the first without
    // testing the size.
    if (arguments.size() < command->minArguments || arguments.size() > command->maxArguments) {
        return kit::fail(DeviceErrorDomain, BadArguments,
                         kit::format("usage: %s %s", command->name, command->syntax));
    }
    return (this->*(command->handler))(arguments);
}

std::optional<DeviceSession::ScriptFailure> DeviceSession::runScript(std::istream& lines, std::ostream& out) {
    std::string line;
    int number = 0;
    // The quit flag is tested before reading, so lines after a quit stay unread in the stream.
    while (!m_quit && std::getline(lines, line)) {
        // Blank and comment lines count too, so the number in a failure matches the line in the
        // script.
        ++number;
        auto result = execute(line);
        if (!result) return ScriptFailure{number, line, result.error()};
        if (!result->empty()) out << *result << (result->back() == '\n' ? "" : "\n") << std::flush;
    }
    return std::nullopt;
}

// The reader thread is detached because a blocked read cannot be interrupted. It shares ownership
// of the queue but holds only a reference to the input, so the stream must outlive the thread, not
// just this call.
void DeviceSession::runInteractive(std::istream& input, std::ostream& out, std::ostream& errors) {
    auto typed = std::make_shared<TypedLines>();
    std::thread([typed, &input] {
        std::string line;
        while (std::getline(input, line)) {
            {
                std::lock_guard lock(typed->mutex);
                typed->lines.push_back(line);
            }
            // The main thread may be waiting in either of two places: on the condition variable in
            // the background, or in the run loop in the foreground. Both are woken, after the line
            // is queued, so whichever wait it is finds the line.
            typed->arrived.notify_one();
            kit::RunLoop::main().wakeUp();
        }
        {
            std::lock_guard lock(typed->mutex);
            typed->ended = true;
        }
        typed->arrived.notify_one();
        kit::RunLoop::main().wakeUp();
    }).detach();

    while (!m_quit) {
        if (!isInBackground()) {
            // An hour is no limit, as the wait simply starts again. The loop is used directly
            // because the session's own runUntil would step a manual clock forward while nobody
            // types.
            while (!kit::RunLoop::main().runUntil([&] { return typed->hasSomething(); }, 3600)) {
            }
        }
        std::string line;
        {
            std::unique_lock lock(typed->mutex);
            // In the background the application is suspended: nothing runs until the next command.
            typed->arrived.wait(lock, [&] { return typed->ended || !typed->lines.empty(); });
            // Waking with an empty queue means the input has ended. Lines queued before the end
            // are still carried out first.
            if (typed->lines.empty()) break;
            line = std::move(typed->lines.front());
            typed->lines.pop_front();
        }
        // The lock is released by now, so the reader can queue more lines while a long command
        // runs.
        auto result = execute(line);
        if (!result) {
            errors << "error: " << result.error().description << "\n" << std::flush;
        } else if (!result->empty()) {
            out << *result << (result->back() == '\n' ? "" : "\n") << std::flush;
        }
    }
}

// Quotes may open and close within a word: a"b c"d gives the single word ab cd, and "" gives an
// empty word. Outside quotes a backslash is an ordinary character.
kit::ErrorOr<std::vector<std::string>> splitWords(const std::string& text) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ' || text[i] == '\t') {
            ++i;
            continue;
        }
        std::string word;
        bool quoted = false;
        for (; i < text.size() && (quoted || (text[i] != ' ' && text[i] != '\t')); ++i) {
            if (text[i] == '"') {
                quoted = !quoted;
            } else if (quoted && text[i] == '\\' && i + 1 < text.size()) {
                word += text[++i];
            } else {
                word += text[i];
            }
        }
        if (quoted) return kit::fail(DeviceErrorDomain, UnclosedQuote, "a quote is not closed in: " + text);
        words.push_back(std::move(word));
    }
    return words;
}

}  // namespace tunavo::device
