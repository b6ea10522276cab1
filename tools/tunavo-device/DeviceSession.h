// The simulated device: it makes the device home, starts the local content server on loopback, sets the
// device up (idiom, system version, language), launches the application in this process and carries out
// the user's and the system's commands: show the screen, tap, type, go back, wait, pick a song, record,
// background and foreground, background fetch, URLs, pushes, screenshots, the sandbox and the services'
// journal (also written to <home>/journal.jsonl as it goes). One session at a time per process (the kit's
// application is one); made and used on the main thread, which it gives to the application's run loop
// between commands.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Application/TNVAppDelegateKeys.h"
#include "kit/base/Error.h"

namespace kit::ui {
struct Point;
class ApplicationDelegate;
class TableView;
class View;
class ViewController;
class Window;
}  // namespace kit::ui

namespace tunavo::content {
class ContentServer;
}

namespace tunavo::device {

inline constexpr const char* DeviceErrorDomain = "TunavoDevice";
// What a command or the launch failed on (the codes of DeviceErrorDomain errors).
enum DeviceErrorCode : int64_t {
    HomeUnavailable = 1,
    UnknownDevice = 2,
    ContentServerFailed = 3,
    LaunchFailed = 4,
    InBackground = 5,
    OutsideHome = 6,
    UnknownCommand = 7,
    BadArguments = 8,
    UnclosedQuote = 9,
    BadNumber = 10,
    TouchesIgnored = 11,
    TouchBlocked = 12,
    NoSuchView = 13,
    NoSuchRow = 14,
    NoWindow = 15,
    NoTextInput = 16,
    NoWayBack = 17,
    TextNotShown = 18,
    PickFailed = 19,
    MicrophoneFailed = 20,
    StateUnchanged = 21,
    NotCompleted = 22,
    BadPush = 23,
    ShotFailed = 24,
    ListFailed = 25,
    PixelMismatch = 26,
    JournalMismatch = 27,
    ControlIgnoresTouches = 28,
    ControlDisabled = 29,
    WrongScreen = 30,
    TextRefused = 31,
    FileRefused = 32,
    HomeNotKept = 33,
};

// The bundle-information key the application reads the content server's address from.
inline constexpr const char* ContentServerInfoKey = TNVAppDelegateKeys::ContentServerInfoKey;

struct DeviceOptions {
    std::optional<std::string> home;         // none: a fresh temporary folder, removed when the session ends
    std::string device = "phone";            // "phone" or "tablet"
    std::optional<std::string> system;       // the system version ("9.3" when none)
    std::optional<std::string> language;     // the first preferred language ("en" when none)
    std::optional<std::string> shotsFolder;  // none: <home>/shots
    std::string catalogueFolder;             // what the content server serves
    // The address the application reads its catalogue from (the feed and the sounds it names), written
    // into "TNVContentServer" in place of the device's own content server, which still serves the sharing
    // routes and the wall. None: the device's own server.
    std::optional<std::string> catalogueServer;
};

// Makes the application's delegate; called once the device and the content server are ready.
using ApplicationMaker = std::function<std::shared_ptr<kit::ui::ApplicationDelegate>()>;

class DeviceSession;

// One command of the table: its name, its argument syntax for the help, and its handler, which gets the
// words after the name (or, for a command that takes the rest of the line, that text as one word).
struct DeviceCommand {
    const char* name;
    const char* syntax;
    size_t minArguments;
    size_t maxArguments;
    bool takesRestOfLine;
    kit::ErrorOr<std::string> (DeviceSession::*handler)(const std::vector<std::string>& arguments);
};

class DeviceSession {
public:
    static kit::ErrorOr<std::unique_ptr<DeviceSession>> launch(DeviceOptions options,
                                                               ApplicationMaker makeApplication);
    ~DeviceSession();
    DeviceSession(const DeviceSession&) = delete;
    DeviceSession& operator=(const DeviceSession&) = delete;

    static const std::vector<DeviceCommand>& commands();
    // The launch options of `tunavo-device`, then the commands.
    static std::string help();
    static constexpr const char* LaunchOptions =
        "Launch options: tunavo-device [--script FILE] [--device phone|tablet] [--system VERSION]\n"
        "                [--language CODE] [--home FOLDER] [--shots FOLDER] [--catalogue FOLDER]\n"
        "                [--content-server URL]\n"
        "  --content-server URL  the application reads its catalogue (the feed and the sounds it\n"
        "                        names) from URL, an http address, instead of the device's own server\n";

    // Runs one command line (blank lines and "#" comments do nothing); what it prints, or what failed.
    kit::ErrorOr<std::string> execute(const std::string& line);
    bool hasQuit() const { return m_quit; }
    // Whether `kill` ended the session: the caller then ends the process at once with KilledExitCode,
    // running nothing of the application's (no destructor, no archive), and the kept home stays as it is.
    bool wasKilled() const { return m_killed; }
    static constexpr int KilledExitCode = 137;

    // Runs the lines in order until "quit" or the end, printing each command's output. At the first failure
    // it stops and returns the failing line's number (from 1), its text and the error.
    struct ScriptFailure {
        int lineNumber = 0;
        std::string line;
        kit::Error error;
    };
    std::optional<ScriptFailure> runScript(std::istream& lines, std::ostream& out);
    // Reads commands as a person types them (on a reader thread); while the application is in the
    // foreground its run loop runs between commands. Failures are printed and the session goes on.
    void runInteractive(std::istream& lines, std::ostream& out, std::ostream& errors);

    const std::string& home() const { return m_home; }
    const std::string& shotsFolder() const { return m_shotsFolder; }
    std::string contentServerAddress() const;
    // Where the application reads its catalogue: the --content-server address, else contentServerAddress().
    std::string catalogueAddress() const;
    content::ContentServer& contentServer() { return *m_server; }
    bool isInBackground() const;

    // Runs the application's loop until the condition holds or `timeout` seconds of its clock pass (also
    // on the manual clock, where real work of other threads is waited for in short real slices).
    bool runUntil(const std::function<bool()>& condition, double timeout);

    DeviceSession(DeviceOptions options, std::unique_ptr<content::ContentServer> server, std::string home,
                  bool ownsHome);  // use launch()

    // Seconds of the loop after each touch, so a push or a presentation has finished before the next
    // command looks at the screen.
    static constexpr double SettleSeconds = 0.5;
    static constexpr double TouchWaitSeconds = 3;
    static constexpr double DefaultWaitForTimeout = 10;
    static constexpr double SystemEventTimeout = 30;

private:
    kit::ErrorOr<void> start(const ApplicationMaker& makeApplication);
    void settle();
    // Lets `seconds` pass: the loop runs in the foreground; in the background the application is suspended.
    void letTimePass(double seconds);
    kit::ErrorOr<void> requireForeground(const char* what) const;
    // As a finger waits for the screen to stop moving: in the foreground, waits up to TouchWaitSeconds
    // for the application to take touches again (it ignores them while a screen slides in or out).
    kit::ErrorOr<void> requireTouchable(const char* what);
    kit::ErrorOr<std::string> resolveInHome(const std::string& relative) const;
    // A file's path in the home as resolveInHome gives it, refused when it names no file or when a link
    // stands on the way (a link may lead out of the home).
    kit::ErrorOr<std::string> homeFile(const std::string& relative) const;
    // The view that a touch at the target's centre reaches (the target, a view inside it or the control
    // around it), or why something else would receive it.
    kit::ErrorOr<kit::ui::View*> checkNotBlocked(kit::ui::Window& window, kit::ui::View& target) const;

    // The command handlers (Commands.cpp), in the order of the table.
    kit::ErrorOr<std::string> screen(const std::vector<std::string>&);
    kit::ErrorOr<std::string> tap(const std::vector<std::string>&);
    // A tap as `tap` makes it (the same arguments), handled, without the loop running after it.
    kit::ErrorOr<std::string> touch(const std::vector<std::string>&);
    kit::ErrorOr<std::string> row(const std::vector<std::string>&);
    kit::ErrorOr<std::string> swipe(const std::vector<std::string>&);
    kit::ErrorOr<std::string> type(const std::vector<std::string>&);
    kit::ErrorOr<std::string> back(const std::vector<std::string>&);
    kit::ErrorOr<std::string> wait(const std::vector<std::string>&);
    kit::ErrorOr<std::string> waitFor(const std::vector<std::string>&);
    kit::ErrorOr<std::string> waitGone(const std::vector<std::string>&);
    kit::ErrorOr<std::string> waitForEnabled(const std::vector<std::string>&);
    kit::ErrorOr<std::string> waitForScreen(const std::vector<std::string>&);
    kit::ErrorOr<std::string> waitForNetworkIdle(const std::vector<std::string>&);
    // The timeout a wait command may take as its argument `at` (DefaultWaitForTimeout without it).
    static kit::ErrorOr<double> timeoutArgument(const std::vector<std::string>& arguments, size_t at);
    kit::ErrorOr<std::string> pick(const std::vector<std::string>&);
    kit::ErrorOr<std::string> record(const std::vector<std::string>&);
    // The ringtone maker's commands (MakerCommands.cpp).
    kit::ErrorOr<std::string> microphone(const std::vector<std::string>&);
    kit::ErrorOr<std::string> pickSong(const std::vector<std::string>&);
    kit::ErrorOr<std::string> probe(const std::vector<std::string>&);
    kit::ErrorOr<std::string> background(const std::vector<std::string>&);
    kit::ErrorOr<std::string> foreground(const std::vector<std::string>&);
    kit::ErrorOr<std::string> fetch(const std::vector<std::string>&);
    kit::ErrorOr<std::string> open(const std::vector<std::string>&);
    kit::ErrorOr<std::string> push(const std::vector<std::string>&);
    kit::ErrorOr<std::string> network(const std::vector<std::string>&);
    kit::ErrorOr<std::string> shot(const std::vector<std::string>&);
    kit::ErrorOr<std::string> ls(const std::vector<std::string>&);
    kit::ErrorOr<std::string> truncateFile(const std::vector<std::string>&);
    // HomeCommands.cpp
    kit::ErrorOr<std::string> put(const std::vector<std::string>&);
    kit::ErrorOr<std::string> rm(const std::vector<std::string>&);
    kit::ErrorOr<std::string> kill(const std::vector<std::string>&);
    kit::ErrorOr<std::string> journal(const std::vector<std::string>&);
    kit::ErrorOr<std::string> quit(const std::vector<std::string>&);
    kit::ErrorOr<std::string> showHelp(const std::vector<std::string>&);
    // PixelCommand.cpp
    kit::ErrorOr<std::string> pixel(const std::vector<std::string>&);
    // JournalCommands.cpp
    kit::ErrorOr<std::string> expectJournal(const std::vector<std::string>&);
    kit::ErrorOr<std::string> waitForJournal(const std::vector<std::string>&);
    // TouchCommands.cpp
    kit::ErrorOr<std::string> drag(const std::vector<std::string>&);
    kit::ErrorOr<std::string> tapAt(const std::vector<std::string>&);
    kit::ErrorOr<std::string> turn(const std::vector<std::string>&);
    // KeyCommands.cpp
    kit::ErrorOr<std::string> key(const std::vector<std::string>&);
    // ShareCommands.cpp
    kit::ErrorOr<std::string> mail(const std::vector<std::string>&);
    kit::ErrorOr<std::string> twitter(const std::vector<std::string>&);
    kit::ErrorOr<std::string> facebook(const std::vector<std::string>&);
    // WallCommands.cpp
    kit::ErrorOr<std::string> link(const std::vector<std::string>&);
    kit::ErrorOr<std::string> opened(const std::vector<std::string>&);
    kit::ErrorOr<std::string> install(const std::vector<std::string>&);
    kit::ErrorOr<std::string> uninstall(const std::vector<std::string>&);
    // The sharing deployment values of this session's content server into the bundle information at
    // launch; at the end they go, and the device's sharing settings return to their defaults.
    void writeSharingSettings(bool launching);

    DeviceOptions m_options;
    std::unique_ptr<content::ContentServer> m_server;
    std::string m_home;
    bool m_ownsHome;
    std::string m_shotsFolder;
    std::string m_musicFolder;
    bool m_quit = false;
    bool m_killed = false;
};

// Whether a view is drawn and can take touches: not hidden and not so transparent that hit testing passes
// it by.
bool showsOnScreen(const kit::ui::View& view);

// The view that a touch at the point (in the window's coordinates) on the target reaches: the target, a view
// inside it, or the view around it that takes the touches the target lets pass. Fails, naming why, when the
// application ignores touches, a window in front or another view takes the touch, a control on the way lets
// it pass (its user interaction is off) or the control that would get it is disabled.
kit::ErrorOr<kit::ui::View*> touchTaker(kit::ui::Window& window, kit::ui::View& target, kit::ui::Point point);

// Splits a command line into words: blanks separate them, double quotes group them (a backslash inside
// quotes takes the next character as it is). An unterminated quote is an error.
kit::ErrorOr<std::vector<std::string>> splitWords(const std::string& text);

}  // namespace tunavo::device
