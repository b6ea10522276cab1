// The device's commands: the table and each handler. Touches go through the window's hit testing, and a
// touch that something else would receive (an overlay, a window in front, the application ignoring touches)
// fails instead of being delivered to the wrong view.
#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>

#include "kit/base/Log.h"
#include "kit/foundation/data/JSON.h"
#include "kit/media/Microphone.h"
#include "kit/media/library/MediaLibrary.h"
#include "kit/net/NetworkThread.h"
#include "kit/net/Reachability.h"
#include "kit/runtime/Class.h"
#include "kit/services/Journal.h"
#include "kit/ui/Application.h"
#include "kit/ui/Control.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/Renderer.h"
#include "kit/ui/Responder.h"
#include "kit/ui/TableView.h"
#include "kit/ui/TextField.h"
#include "kit/ui/TextInput.h"
#include "kit/ui/TextView.h"
#include "kit/ui/Window.h"
#include "kit/ui/media/MediaPickerController.h"
#include "tools/tunavo-device/DeviceSession.h"

namespace tunavo::device {

// Carries out the device's text commands against the running application and answers with a text
// or an error. The table in commands() ties each command name to its argument limits and its
// handler. A handler that acts on the screen checks the application's state, parses its words,
// searches the shown windows front-most first, asks touchTaker who would get the touch, and only
// then acts and settles. The waiting commands hand a condition to runUntil instead. Views, windows
// and screens are passed around as borrowed pointers, so they have to be looked up again once the
// application has had time to change its views.
bool showsOnScreen(const kit::ui::View& view) {
    // Below this alpha a view is not drawn and takes no touches, as in the kit's hit testing.
    constexpr double HiddenAlpha = 0.01;
    // Looks at this view alone, not at the views around it. Callers therefore come down from the
    // window and stop at the first view that fails, or climb the superviews as waitForScreen does.
    // An alpha of exactly 0.01 still counts as shown.
    return !view.isHidden() && view.alpha() >= HiddenAlpha;
}

namespace {

namespace fs = std::filesystem;
using kit::ui::Application;
using kit::ui::View;
using kit::ui::ViewController;
using kit::ui::Window;

constexpr const char* BackButtonName = "backButton";
constexpr const char* ShotExtension = ".png";
constexpr double SwipeNear = 0.25;  // a swipe runs from a quarter of the window or row to three quarters
constexpr double SwipeFar = 0.75;
// How long `network off` waits for the network thread to end the transfers in flight.
constexpr std::chrono::seconds LostConnectionsTimeout{10};

// Puts DeviceErrorDomain on the error, so a handler gives only the code and the text. The result
// still has to be wrapped in kit::fail to be returned.
kit::Error failure(DeviceErrorCode code, std::string description) {
    return kit::Error{DeviceErrorDomain, code, std::move(description)};
}

// Gives the class name, followed by the view's name in single quotes if it has one: a class Button
// named play reads as "Button 'play'". The text is a copy, so it outlives the view.
std::string describe(const View& view) {
    std::string text = view.className();
    if (!view.name().empty()) text += " '" + view.name() + "'";
    return text;
}

// Keeps the order of the application's window list, which touchTaker reads as front-most first, so
// the first element is the front window. Only the hidden flag is tested here; a window's alpha is
// tested by the functions that walk its views.
std::vector<Window*> shownWindows() {
    std::vector<Window*> shown;
    for (Window* window : Application::sharedApplication().windows())
        if (!window->isHidden()) shown.push_back(window);
    return shown;
}

// The front-most shown view (last drawn first) that matches.
View* findFront(View& view, const std::function<bool(View&)>& match) {
    // A hidden view ends the search for everything below it, so a shown subview of a hidden one is
    // not found.
    if (!showsOnScreen(view)) return nullptr;
    auto subviews = view.visibleSubviews();
    // The last subview is drawn on top and is searched first, and a view is tested only after all
    // its subviews. If a button and the label inside it both match, the label is returned.
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it)
        if (View* found = findFront(**it, match)) return found;
    return match(view) ? &view : nullptr;
}

// The texts the view and its shown subviews show, in drawing order.
void collectTexts(View& view, std::string& out) {
    if (!showsOnScreen(view)) return;
    // Each text is led by a blank and put in quotes, so the result can be added straight to
    // another sentence: a row with two texts ends in ` "First" "Second"`.
    for (const auto& text : view.dumpTexts()) out += " \"" + text + "\"";
    for (View* subview : view.visibleSubviews()) collectTexts(*subview, out);
}

// Every shown list's visible rows in the order of the list, each with its place and its texts, so a row's
// title can be read whatever order the list keeps its cells in.
void collectRows(View& view, std::string& out) {
    if (!showsOnScreen(view)) return;
    // The rows are gathered before the heading is written, because the heading depends on whether
    // there were any: "none shown" or a colon and the rows.
    if (auto* table = dynamic_cast<kit::ui::TableView*>(&view)) {
        std::string rows;
        for (const auto& path : table->indexPathsForVisibleRows()) {
            // A path the table counts as visible may still come without a cell, or with a hidden
            // one; such a row is left out rather than listed without texts.
            auto* cell = table->cellForRowAtIndexPath(path);
            if (!cell || !showsOnScreen(*cell)) continue;
            std::string texts;
            collectTexts(*cell, texts);
            rows += kit::format("  row %lld of section %lld%s\n", static_cast<long long>(path.row),
                                static_cast<long long>(path.section), texts.c_str());
        }
        out += "rows of " + describe(*table) + (rows.empty() ? ": none shown\n" : ":\n" + rows);
    }
    // The walk goes on below a list too, so a list nested in another list's cell gets a block of
    // its own after the outer one.
    for (View* subview : view.visibleSubviews()) collectRows(*subview, out);
}

// Compares whole strings, with upper and lower case kept apart: "Play" does not match a view
// showing "Play all". This differs from waitFor, which accepts a part of a text.
bool matches(const View& view, const std::string& titleOrName) {
    auto texts = view.dumpTexts();
    return view.name() == titleOrName || std::find(texts.begin(), texts.end(), titleOrName) != texts.end();
}

// Both pointers are borrowed from the view tree. Use them before the application gets time to run;
// waitForEnabled, for example, calls findTarget again at each check instead of keeping one.
struct Target {
    Window* window;
    View* view;
};

// By shown text first, then by interface-file name, in the front-most window that has either.
std::optional<Target> findTarget(const std::string& titleOrName) {
    for (Window* window : shownWindows()) {
        // Layout is brought up to date before the search, since the touch point is later worked
        // out from the found view's bounds and position.
        window->layoutAll();
        if (View* view = window->findVisibleViewWithText(titleOrName)) return Target{window, view};
        if (View* view = findFront(*window, [&](View& v) { return v.name() == titleOrName; }))
            return Target{window, view};
    }
    return std::nullopt;
}

// Every screen shown in the windows: roots, navigation stacks, children and presented screens.
void collectControllers(ViewController* controller, std::vector<ViewController*>& out) {
    // The recursion relies on this test: a screen that presents nothing passes a null pointer on
    // to the next call.
    if (!controller) return;
    out.push_back(controller);
    // Goes through the whole stack, covered screens included, so being in the list does not mean
    // being visible. waitForScreen tests that separately. Nothing is checked for duplicates here,
    // and a screen reachable in two ways is added twice.
    if (auto* navigation = dynamic_cast<kit::ui::NavigationController*>(controller))
        for (auto& screen : navigation->viewControllers()) collectControllers(screen.get(), out);
    for (auto& child : controller->childViewControllers()) collectControllers(child.get(), out);
    collectControllers(controller->presentedViewController().get(), out);
}

// Screens whose views something put in the window by hand (the older popover's content) are found by their
// views.
void collectControllersOfViews(View& view, std::vector<ViewController*>& out) {
    if (!showsOnScreen(view)) return;
    // The owner is added only if it is not in the list yet. Without that test each view of a
    // screen could add the screen and all its children again.
    if (ViewController* owner = view.viewController();
        owner && std::find(out.begin(), out.end(), owner) == out.end())
        collectControllers(owner, out);
    for (View* subview : view.visibleSubviews()) collectControllersOfViews(*subview, out);
}

std::vector<ViewController*> shownControllers() {
    std::vector<ViewController*> all;
    // The controllers' own tree is read first for all windows, then the views. The second pass
    // depends on the first being complete, because it skips the owners already listed.
    for (Window* window : shownWindows()) collectControllers(window->rootViewController().get(), all);
    for (Window* window : shownWindows()) collectControllersOfViews(*window, all);
    return all;
}

// The screen the user looks at in a window: the deepest presented screen, or a navigation stack's top.
ViewController* frontController(ViewController* controller) {
    while (controller) {
        // A presented screen is tested before the navigation stack, since it covers the stack. The
        // loop then starts again from the presented screen and so follows a chain of presentations
        // to its end.
        if (auto presented = controller->presentedViewController()) {
            controller = presented.get();
        } else if (auto* navigation = dynamic_cast<kit::ui::NavigationController*>(controller);
                   navigation && navigation->topViewController()) {
            // Hands back the navigation controller itself, not its top screen: back() needs it to
            // pop the stack, and waitForScreen takes topViewController() from it for its message.
            // A navigation controller with an empty stack falls to the last branch and is returned
            // as a plain screen.
            return navigation;
        } else {
            return controller;
        }
    }
    return nullptr;
}

// The cell stands for the row only until the list reloads or scrolls, as a list may reuse its
// cells for other rows. The pointers own nothing.
struct RowTarget {
    Window* window;
    kit::ui::TableView* table;
    kit::ui::TableViewCell* cell;
};

// The shown cell of a row of the front-most list, scrolled into view.
kit::ErrorOr<RowTarget> locateRow(const kit::ui::IndexPath& path) {
    for (Window* window : shownWindows()) {
        window->layoutAll();
        // The cast needs no check of its own, since the condition given to findFront accepts table
        // views only; a null result stays null and leads to the next window.
        auto* table = static_cast<kit::ui::TableView*>(
            findFront(*window, [](View& v) { return dynamic_cast<kit::ui::TableView*>(&v) != nullptr; }));
        if (!table) continue;
        // The section is checked first, so that the list is not asked for the rows of a section it
        // lacks. With 2 sections, section 2 fails at once because counting starts at 0.
        if (path.section >= table->numberOfSections() ||
            path.row >= table->numberOfRowsInSection(path.section)) {
            // The search ends at the first window with a list. A row that list does not have is an
            // error, even if a list in a window further back has it.
            return kit::fail(failure(
                NoSuchRow, kit::format("the list has no row %lld in section %lld (%lld sections)",
                                       static_cast<long long>(path.row), static_cast<long long>(path.section),
                                       static_cast<long long>(table->numberOfSections()))));
        }
        // Scrolls without animation, so the row is in its final place right away and the touch
        // point can be taken from it. The layout after it lets the list set up the cells for the
        // new position; only then is the cell asked for.
        table->scrollToRowAtIndexPath(path, kit::ui::TableViewScrollPosition::Middle, false);
        window->layoutAll();
        auto* cell = table->cellForRowAtIndexPath(path);
        if (!cell) return kit::fail(failure(NoSuchRow, "the row's cell is not shown"));
        return RowTarget{window, table, cell};
    }
    return kit::fail(failure(NoSuchRow, "no list is shown"));
}

// Turns a word into a finite number of 0 or more. `what` names the argument in the message, as in
// "the timeout must be a number of 0 or more".
kit::ErrorOr<double> parseNumber(const std::string& text, const char* what) {
    size_t used = 0;
    double value = 0;
    try {
        // std::stod stops at the first character that does not fit and reports in `used` how far
        // it got: "2.5" gives 2.5 with all 3 characters used, while "2s" uses 1 of 2 and is
        // refused below. It throws on words without a number and on values too large for a double.
        value = std::stod(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    // The test for finite values is needed because std::stod also reads "inf" and "nan", which
    // would make a timeout or a wait meaningless.
    if (used != text.size() || !std::isfinite(value) || value < 0) {
        return kit::fail(failure(
            BadNumber, kit::format("%s must be a number of 0 or more, not \"%s\"", what, text.c_str())));
    }
    return value;
}

// Builds on parseNumber, so other spellings of a whole number pass: "3.0" gives 3 and "1e3" gives
// 1000, while "1.5" fails. The largest value accepted is 2147483647, which also holds for the byte
// count of truncateFile.
kit::ErrorOr<int64_t> parseIndex(const std::string& text, const char* what) {
    KIT_TRY(const double number, parseNumber(text, what));
    if (number != std::floor(number) || number > double(INT32_MAX))
        return kit::fail(
            failure(BadNumber, kit::format("%s must be a whole number, not \"%s\"", what, text.c_str())));
    return int64_t(number);
}

// A row and an optional section from arguments[first] on.
kit::ErrorOr<kit::ui::IndexPath> parseRowPath(const std::vector<std::string>& arguments, size_t first) {
    // The caller must make sure that arguments[first] exists; only the section is tested for. For
    // `tap Play 3 1` first is 1, which gives row 3 of section 1, and without the last word section
    // 0.
    KIT_TRY(const int64_t row, parseIndex(arguments[first], "the row"));
    int64_t section = 0;
    if (arguments.size() > first + 1) {
        KIT_TRY(section, parseIndex(arguments[first + 1], "the section"));
    }
    // The index path takes the section first, the reverse of the order in which the words are
    // given.
    return kit::ui::IndexPath{section, row};
}

std::string fetchResultName(kit::ui::BackgroundFetchResult result) {
    switch (result) {
        case kit::ui::BackgroundFetchResult::NewData:
            return "newData";
        case kit::ui::BackgroundFetchResult::NoData:
            return "noData";
        case kit::ui::BackgroundFetchResult::Failed:
            return "failed";
    }
    // Reached only by a value that is none of the enumerators. The switch has no default, so a
    // compiler that warns about unhandled enumerators can point out a new one here.
    return "unknown";
}

}  // namespace

// Finds the view that would get a touch at `point`, given in the window's coordinates, and sends
// no touch itself. The result is the target, a view inside it, or a view around it, as for a label
// whose cell takes the tap. The checks go from the outside in: the application, the windows in
// front, the window's own hit test, then the controls on the way. The error thus names the first
// obstacle met.
kit::ErrorOr<View*> touchTaker(Window& window, View& target, kit::ui::Point point) {
    auto& application = Application::sharedApplication();
    if (application.isIgnoringInteractionEvents())
        return kit::fail(failure(TouchesIgnored, "the application ignores touches just now"));
    const auto origin = window.frame().origin;
    for (Window* front : application.windows()) {
        // The list runs from front to back, so everything before the target's own window lies in
        // front of it. Windows after it cannot take the touch and are not looked at.
        if (front == &window) break;
        if (front->isHidden()) continue;
        const auto frontOrigin = front->frame().origin;
        // Moves the point from one window's coordinates to the other's by way of their frame
        // origins. With the window at (0, 0) and the front one at (0, 20), the point (10, 50)
        // becomes (10, 30) there.
        kit::ui::Point there{point.x + origin.x - frontOrigin.x, point.y + origin.y - frontOrigin.y};
        if (View* hit = front->hitTest(there, nullptr)) {
            return kit::fail(failure(TouchBlocked, "the touch on " + describe(target) + " is blocked by " +
                                                       describe(*hit) + " of a window in front"));
        }
    }
    View* hit = window.hitTest(point, nullptr);
    // The hit test found no view at all at the point, so the touch would reach nothing in this
    // window.
    if (!hit) return kit::fail(failure(TouchBlocked, describe(target) + " does not take touches"));
    if (hit != &target && !hit->isDescendantOfView(&target)) {
        // The hit view is neither the target, nor inside it, nor around it: it merely lies on top,
        // as an overlay does.
        if (!target.isDescendantOfView(hit))
            return kit::fail(failure(
                TouchBlocked, "the touch on " + describe(target) + " is blocked by " + describe(*hit)));
        // The touch passes the target by and lands on a view around it: that is how a tap on a title
        // reaches its row, but a control on the way that lets it pass ignores touches just now.
        for (View* passed = &target; passed && passed != hit; passed = passed->superview()) {
            // Climbs from the target up to the hit view, leaving that one out. If a button's
            // parent gets the touch, the button was passed by and the command must fail; a plain
            // label passed by on the way to its cell is fine.
            if (dynamic_cast<kit::ui::Control*>(passed)) {
                return kit::fail(failure(
                    ControlIgnoresTouches,
                    describe(*passed) + " ignores touches (the touch would go to " + describe(*hit) + ")"));
            }
        }
    }
    // A disabled control keeps the touch and does nothing with it.
    for (View* around = hit; around; around = around->superview()) {
        auto* control = dynamic_cast<kit::ui::Control*>(around);
        // Starts at the hit view itself and goes up to the nearest control only. An icon inside a
        // disabled button is caught this way, while a control further out is not asked.
        if (!control) continue;
        if (!control->isEnabled())
            return kit::fail(failure(ControlDisabled, describe(*control) + " is disabled"));
        break;
    }
    return hit;
}

// The two numbers are the fewest and the most arguments. The handlers depend on the lower one, as
// they read arguments[0] and the like without testing the size. The upper one counts the optional
// words too: for drag, the name, dx, dy, the three words of "at FX FY" and the two of "hold S"
// make 8. The table is built on the first call and then shared.
const std::vector<DeviceCommand>& DeviceSession::commands() {
    static const std::vector<DeviceCommand> table = {
        {"screen", "", 0, 0, false, &DeviceSession::screen},
        {"tap", "<title|name> [row [section]]", 1, 3, false, &DeviceSession::tap},
        {"row", "<n> [section]", 1, 2, false, &DeviceSession::row},
        {"swipe", "<left|right|up|down> [row [section]]", 1, 3, false, &DeviceSession::swipe},
        {"drag", "<name> <dx> [dy] [at FX FY] [hold S]", 2, 8, false, &DeviceSession::drag},
        {"tap-at", "<name> <fx> [fy]", 2, 3, false, &DeviceSession::tapAt},
        {"turn", "<name> <degrees>", 2, 2, false, &DeviceSession::turn},
        {"type", "<text>", 1, 1, true, &DeviceSession::type},
        {"key", "return|delete|select-all", 1, 1, false, &DeviceSession::key},
        {"back", "", 0, 0, false, &DeviceSession::back},
        {"wait", "<seconds>", 1, 1, false, &DeviceSession::wait},
        {"wait-for", "<text> [timeout]", 1, 2, false, &DeviceSession::waitFor},
        {"wait-gone", "<text> [timeout]", 1, 2, false, &DeviceSession::waitGone},
        {"wait-for-enabled", "<title|name> [timeout]", 1, 2, false, &DeviceSession::waitForEnabled},
        {"wait-for-screen", "<class> [timeout]", 1, 2, false, &DeviceSession::waitForScreen},
        {"wait-for-network-idle", "[timeout]", 0, 1, false, &DeviceSession::waitForNetworkIdle},
        {"pick", "<file> [protected|cloud] | cancel", 1, 2, false, &DeviceSession::pickSong},
        {"record", "<file>", 1, 1, false, &DeviceSession::record},
        {"microphone", "allow|deny", 1, 1, false, &DeviceSession::microphone},
        {"probe", "<home path>", 1, 1, false, &DeviceSession::probe},
        {"background", "", 0, 0, false, &DeviceSession::background},
        {"foreground", "", 0, 0, false, &DeviceSession::foreground},
        {"fetch", "", 0, 0, false, &DeviceSession::fetch},
        {"open", "<url>", 1, 1, false, &DeviceSession::open},
        {"push", "<json>", 1, 1, true, &DeviceSession::push},
        {"network", "on|off", 1, 1, false, &DeviceSession::network},
        {"mail", "on|off", 1, 1, false, &DeviceSession::mail},
        {"twitter", "<accounts|none> [granted|denied]", 1, 2, false, &DeviceSession::twitter},
        {"facebook", "granted|declined|cancelled|error", 1, 1, false, &DeviceSession::facebook},
        {"link", "<text>", 1, 1, false, &DeviceSession::link},
        {"opened", "", 0, 0, false, &DeviceSession::opened},
        {"install", "<scheme>", 1, 1, false, &DeviceSession::install},
        {"uninstall", "<scheme>", 1, 1, false, &DeviceSession::uninstall},
        {"shot", "<name>", 1, 1, false, &DeviceSession::shot},
        {"pixel", "<x> <y> [#rrggbb|not #rrggbb]", 2, 4, false, &DeviceSession::pixel},
        {"ls", "[folder]", 0, 1, false, &DeviceSession::ls},
        {"truncate", "<home path> <bytes>", 2, 2, false, &DeviceSession::truncateFile},
        {"put", "[--replace] <host file> <home path>", 2, 3, false, &DeviceSession::put},
        {"rm", "<home path>", 1, 1, false, &DeviceSession::rm},
        {"journal", "<service>", 1, 1, false, &DeviceSession::journal},
        {"expect-journal", "<service> <call> <count> [field=value ...]", 3, 16, false,
         &DeviceSession::expectJournal},
        {"wait-for-journal", "<service> <call> <count> [field=value ...] [timeout]", 3, 17, false,
         &DeviceSession::waitForJournal},
        {"quit", "", 0, 0, false, &DeviceSession::quit},
        {"kill", "[<title|name> [row [section]]]", 0, 3, false, &DeviceSession::kill},
        {"help", "", 0, 0, false, &DeviceSession::showHelp},
    };
    return table;
}

std::string DeviceSession::help() {
    std::string text = std::string(LaunchOptions) +
                       "Commands (a title or text with blanks goes in double quotes; rows count from 0):\n";
    // Written from the table itself, so a new entry there appears in the help without further
    // work.
    for (const auto& command : commands()) text += kit::format("  %s %s\n", command.name, command.syntax);
    return text;
}

// Tests a touch at the middle of the target. For bounds of 100 by 40 at (0, 0) that is (50, 20) in
// the target's own coordinates, which is then converted to the window's. A view covered only at
// its edges therefore passes, and one covered at its middle fails.
kit::ErrorOr<View*> DeviceSession::checkNotBlocked(Window& window, View& target) const {
    const auto bounds = target.bounds();
    return touchTaker(window, target, target.convertPointToView({bounds.midX(), bounds.midY()}, nullptr));
}

kit::ErrorOr<std::string> DeviceSession::screen(const std::vector<std::string>&) {
    std::string text = kit::ui::TextDump::dumpWindows();
    // The windows' lists after the views, front-most window first, as `row` and `tap` count the rows.
    for (Window* window : shownWindows()) collectRows(*window, text);
    // The screen can be read in the background as well; the line in front tells the reader that
    // the views shown are not in use just then.
    if (isInBackground()) text = "(the application is in the background)\n" + text;
    return text;
}

kit::ErrorOr<std::string> DeviceSession::tap(const std::vector<std::string>& arguments) {
    // A failed touch returns here, so settling happens only after a touch that was delivered.
    KIT_TRY(std::string tapped, touch(arguments));
    settle();
    return tapped;
}

// Delivers the tap without settling and leaves that to the caller, as tap() does. The answer names
// the view that would take the touch, which need not be the one asked for: a tap on a title can
// report the row's cell.
kit::ErrorOr<std::string> DeviceSession::touch(const std::vector<std::string>& arguments) {
    KIT_TRY_VOID(requireTouchable("tap"));
    const std::string& wanted = arguments[0];
    std::optional<Target> target;
    if (arguments.size() > 1) {
        // Inside one row: every row of a list has the same named controls.
        KIT_TRY(const auto path, parseRowPath(arguments, 1));
        KIT_TRY(const auto row, locateRow(path));
        // Only the row's cell is searched. If nothing in it matches, the command fails below with
        // "no shown view" and does not go on to look in the rest of the window.
        if (View* view = findFront(*row.cell, [&](View& v) { return matches(v, wanted); }))
            target = Target{row.window, view};
    } else {
        target = findTarget(wanted);
    }
    if (!target)
        return kit::fail(failure(NoSuchView, "no shown view has the title or name \"" + wanted + "\""));
    KIT_TRY(View* const taker, checkNotBlocked(*target->window, *target->view));
    // The description is made before the tap, because the tap may remove the view that takes it.
    const std::string tapped = describe(*taker);
    if (!target->window->tapView(*target->view))
        return kit::fail(failure(TouchBlocked, "nothing took the touch on \"" + wanted + "\""));
    return "tapped " + tapped;
}

kit::ErrorOr<std::string> DeviceSession::row(const std::vector<std::string>& arguments) {
    KIT_TRY_VOID(requireTouchable("select a row"));
    KIT_TRY(const auto path, parseRowPath(arguments, 0));
    KIT_TRY(const auto target, locateRow(path));
    // The cell serves for this check alone. The selection itself goes through the list by index
    // path, so it does not depend on the cell staying with its row.
    KIT_TRY_VOID(checkNotBlocked(*target.window, *target.cell));
    // The selection may reload the list, which hands the touched cell to another row: the texts are read
    // from the cell that shows the row afterwards, and the list may be gone by then.
    std::weak_ptr<View> list = target.table->sharedFromThis();
    if (!target.table->tapRow(path))
        return kit::fail(failure(TouchBlocked, "the list did not take the touch on the row"));
    settle();
    std::string texts;
    // If the list is gone by now, or the row has no cell any more, the command still succeeds and
    // only the texts are missing from the answer.
    if (auto shown = std::static_pointer_cast<kit::ui::TableView>(list.lock())) {
        shown->layoutIfNeeded();
        if (auto* cell = shown->cellForRowAtIndexPath(path)) collectTexts(*cell, texts);
    }
    return kit::format("selected row %lld of section %lld%s", static_cast<long long>(path.row),
                       static_cast<long long>(path.section), texts.c_str());
}

kit::ErrorOr<std::string> DeviceSession::swipe(const std::vector<std::string>& arguments) {
    KIT_TRY_VOID(requireTouchable("swipe"));
    const std::string& direction = arguments[0];
    // The direction is checked before locateRow gets to run, so a misspelt word does not scroll
    // the list first.
    if (direction != "left" && direction != "right" && direction != "up" && direction != "down") {
        return kit::fail(
            failure(BadArguments, "swipe goes left, right, up or down, not \"" + direction + "\""));
    }
    // The area the swipe crosses, in its window: a row of the front-most list, or the front window.
    Window* window = nullptr;
    kit::ui::Rect area;
    std::string across;
    if (arguments.size() > 1) {
        KIT_TRY(const auto path, parseRowPath(arguments, 1));
        KIT_TRY(const auto row, locateRow(path));
        KIT_TRY_VOID(checkNotBlocked(*row.window, *row.cell));
        window = row.window;
        const auto bounds = row.cell->bounds();
        // The cell's corner is converted to window coordinates, since the swipe is sent through
        // the window. The size is taken over unchanged.
        area = {row.cell->convertPointToView(bounds.origin, nullptr), bounds.size};
        across = kit::format(" across row %lld of section %lld", static_cast<long long>(path.row),
                             static_cast<long long>(path.section));
    } else {
        const auto windows = shownWindows();
        if (windows.empty()) return kit::fail(failure(NoWindow, "no window is shown"));
        window = windows.front();
        // The front window's area starts at (0, 0), not at its frame's origin, as the points are
        // counted inside the window.
        area = {{0, 0}, window->bounds().size};
    }
    const double x = area.midX(), y = area.midY();
    // For a window of 320 by 480, the near and far points are 80 and 240 across and 120 and 360
    // down. A swipe to the left thus runs from (240, 240) to (80, 240), and one up from (160, 360)
    // to (160, 120).
    const double nearX = area.origin.x + area.size.width * SwipeNear;
    const double farX = area.origin.x + area.size.width * SwipeFar;
    const double nearY = area.origin.y + area.size.height * SwipeNear;
    const double farY = area.origin.y + area.size.height * SwipeFar;
    kit::ui::Point from, to;
    if (direction == "left") {
        from = {farX, y}, to = {nearX, y};
    } else if (direction == "right") {
        from = {nearX, y}, to = {farX, y};
    } else if (direction == "up") {
        from = {x, farY}, to = {x, nearY};
    } else {
        from = {x, nearY}, to = {x, farY};
    }
    // A swipe across a row has been through this test in checkNotBlocked, but one across the whole
    // window has not, so it is made here for both.
    if (Application::sharedApplication().isIgnoringInteractionEvents())
        return kit::fail(failure(TouchesIgnored, "the application ignores touches just now"));
    if (!window->swipe(from, to)) return kit::fail(failure(TouchBlocked, "nothing took the swipe"));
    settle();
    return "swiped " + direction + across;
}

kit::ErrorOr<std::string> DeviceSession::type(const std::vector<std::string>& arguments) {
    KIT_TRY_VOID(requireForeground("type"));
    auto words = splitWords(arguments[0]);
    // A text in quotes is typed as written inside them (blanks at either end included).
    const std::string text =
        (words && words->size() == 1 && arguments[0].front() == '"') ? words->front() : arguments[0];
    // The field's delegate may refuse the text (a name over the field's length), which leaves the field's
    // text as it was: the typing then fails, as a tap on a disabled control does.
    const auto* responder = kit::ui::Responder::currentFirstResponder();
    auto* field = dynamic_cast<const kit::ui::TextField*>(responder);
    auto* textView = dynamic_cast<const kit::ui::TextView*>(responder);
    // Reads the field or the text view that has the focus, and gives nothing if the focus is on
    // some other kind of responder. In that case a refusal cannot be detected, and only the result
    // of typeText counts.
    auto heldText = [&]() -> std::optional<std::string> {
        if (field) return field->text();
        if (textView) return textView->text();
        return std::nullopt;
    };
    const auto before = heldText();
    const bool replacesAll = field && field->isAllSelected();
    // Tells whether accepted typing would have to change the text. With everything selected the
    // new text replaces the old, so typing "abc" over a selected "abc" changes nothing and must
    // not be taken for a refusal. Otherwise any text that is not empty is expected to make a
    // difference.
    const bool changes = before && (replacesAll ? text != *before : !text.empty());
    if (!kit::ui::typeText(text))
        return kit::fail(failure(NoTextInput, "nothing on screen is taking typed text"));
    if (changes && heldText() == before) {
        // `changes` can be true only if heldText() found a text before, so when there is no field
        // the text view pointer is known to be set.
        const View& input = field ? static_cast<const View&>(*field) : *textView;
        return kit::fail(failure(
            TextRefused, describe(input) + " refused \"" + text + "\" (it holds \"" + *before + "\")"));
    }
    settle();
    return "typed \"" + text + "\"";
}

kit::ErrorOr<std::string> DeviceSession::back(const std::vector<std::string>&) {
    KIT_TRY_VOID(requireTouchable("go back"));
    if (auto target = findTarget(BackButtonName)) {
        // Once the application's own back button is found, a blocked touch on it fails the
        // command. The navigation bar is not tried as a second way, since that would hide the fact
        // that the button cannot be used.
        KIT_TRY_VOID(checkNotBlocked(*target->window, *target->view));
        if (!target->window->tapView(*target->view))
            return kit::fail(failure(TouchBlocked, "nothing took the touch on the back button"));
        settle();
        return "tapped the back button";
    }
    // Without a back button of the application's own, the system navigation bar's back item.
    for (Window* window : shownWindows()) {
        auto* navigation =
            dynamic_cast<kit::ui::NavigationController*>(frontController(window->rootViewController().get()));
        // At least two screens are needed, as the lowest one has nothing beneath it to go back to.
        // A hidden bar offers no back item, so the search moves on to the next window.
        if (!navigation || navigation->viewControllers().size() < 2 || navigation->isNavigationBarHidden())
            continue;
        // The pop is called directly and no touch is sent, so nothing else would notice that
        // touches are ignored at this moment.
        if (Application::sharedApplication().isIgnoringInteractionEvents())
            return kit::fail(failure(TouchesIgnored, "the application ignores touches just now"));
        navigation->popViewControllerAnimated(true);
        settle();
        return "went back";
    }
    return kit::fail(failure(NoWayBack, "nothing on screen leads back"));
}

kit::ErrorOr<std::string> DeviceSession::wait(const std::vector<std::string>& arguments) {
    KIT_TRY(const double seconds, parseNumber(arguments[0], "the time to wait"));
    // Zero is accepted. A fraction such as 0.5 is passed on as it is.
    letTimePass(seconds);
    return std::string();
}

kit::ErrorOr<double> DeviceSession::timeoutArgument(const std::vector<std::string>& arguments, size_t at) {
    // `at` is the timeout's place among the arguments: 1 behind a text or a name, 0 for
    // waitForNetworkIdle, which takes nothing else.
    if (arguments.size() <= at) return DefaultWaitForTimeout;
    return parseNumber(arguments[at], "the timeout");
}

kit::ErrorOr<std::string> DeviceSession::waitFor(const std::vector<std::string>& arguments) {
    double timeout = 0;
    KIT_TRY(timeout, timeoutArgument(arguments, 1));
    const std::string& text = arguments[0];
    // Looks for the text anywhere in the dump of all windows, so a part is enough: "Play" is also
    // found in "Playlists". Since the dump is more than bare titles, a short text may match other
    // parts of it.
    auto shown = [&] { return kit::ui::TextDump::dumpWindows().find(text) != std::string::npos; };
    if (isInBackground()) {
        // In the background the screen is looked at just once, and the command answers at once
        // without running out the timeout. The other waits for something on screen refuse to start
        // there.
        if (shown()) return std::string();
        return kit::fail(failure(
            TextNotShown, "\"" + text + "\" is not on screen, and the application is in the background"));
    }
    if (!runUntil(shown, timeout)) {
        return kit::fail(failure(
            TextNotShown, kit::format("\"%s\" did not appear within %g seconds", text.c_str(), timeout)));
    }
    return std::string();
}

kit::ErrorOr<std::string> DeviceSession::waitGone(const std::vector<std::string>& arguments) {
    KIT_TRY_VOID(requireForeground("wait for a text to go"));
    double timeout = 0;
    KIT_TRY(timeout, timeoutArgument(arguments, 1));
    const std::string& text = arguments[0];
    // The reverse of waitFor's condition, with the same partial match: "Load" is not gone while
    // "Loading" is on screen. A text that was never shown counts as gone, so wait for it to appear
    // first if that matters.
    auto gone = [&] { return kit::ui::TextDump::dumpWindows().find(text) == std::string::npos; };
    if (!runUntil(gone, timeout)) {
        return kit::fail(failure(
            TextNotShown, kit::format("\"%s\" was still shown after %g seconds", text.c_str(), timeout)));
    }
    return std::string();
}

// Until a tap on the view would reach it and do something: shown, not covered, the application taking
// touches, no control on the way letting the touch pass, the control that gets it enabled.
kit::ErrorOr<std::string> DeviceSession::waitForEnabled(const std::vector<std::string>& arguments) {
    KIT_TRY_VOID(requireForeground("wait for a control"));
    double timeout = 0;
    KIT_TRY(timeout, timeoutArgument(arguments, 1));
    const std::string& wanted = arguments[0];
    std::string why;
    auto ready = [&] {
        // The view is looked up afresh at each check, as the application may replace it while time
        // passes. A pointer kept from an earlier check could refer to a view that no longer
        // exists.
        auto target = findTarget(wanted);
        if (!target) {
            why = "no shown view has the title or name \"" + wanted + "\"";
            return false;
        }
        auto taker = checkNotBlocked(*target->window, *target->view);
        // Overwritten at each failed check, so the message after the timeout gives the latest
        // reason, for instance that the control is disabled, and not the first one.
        if (!taker) why = taker.error().description;
        return bool(taker);
    };
    if (!runUntil(ready, timeout)) {
        return kit::fail(
            failure(NotCompleted, kit::format("\"%s\" did not take touches within %g seconds: %s",
                                              wanted.c_str(), timeout, why.c_str())));
    }
    return std::string();
}

// Until a screen of exactly that class has appeared (or is a child shown inside one that has) and is the one
// the user looks at in its stack: shown in a window, not covered by a screen it or a screen around it
// presented, the top of its navigation stack.
kit::ErrorOr<std::string> DeviceSession::waitForScreen(const std::vector<std::string>& arguments) {
    KIT_TRY_VOID(requireForeground("wait for a screen"));
    double timeout = 0;
    KIT_TRY(timeout, timeoutArgument(arguments, 1));
    const std::string& name = arguments[0];
    // A name that no class has can never be met, so it fails at once instead of using up the
    // timeout.
    if (!kit::runtime::classNamed(name))
        return kit::fail(failure(BadArguments, "no screen class is named \"" + name + "\""));
    auto onTop = [&](ViewController& screen) {
        // The class must be the same, not a subclass. The test for a loaded view comes before
        // screen.view() is used below, because asking a screen for its view may load it, and a
        // mere check must not do that.
        if (screen.className() != name || !screen.isViewLoaded()) return false;
        // A child screen that its parent embeds by hand hears no appearance of its own: it is shown once
        // it is in the shown tree of an appeared screen.
        bool appeared = false;
        for (ViewController* around = &screen; around && !appeared; around = around->parentViewController())
            appeared = around->isAppeared();
        if (!appeared) return false;
        // Goes through the screen and all its parents: a screen presented by the surrounding
        // navigation controller covers this one just as one of its own would.
        for (ViewController* around = &screen; around; around = around->parentViewController())
            if (around->presentedViewController()) return false;
        // Applies only if the direct parent is a navigation controller. The screens lower in its
        // stack are still listed by shownControllers(), and this test is what rules them out.
        if (auto* navigation = dynamic_cast<kit::ui::NavigationController*>(screen.parentViewController());
            navigation && navigation->topViewController() != &screen)
            return false;
        for (View* view = screen.view().get(); view; view = view->superview()) {
            // Climbs from the screen's view to its window. Each view on the way must be shown, the
            // window included, because it is tested here before the next line accepts it. A view
            // that ends up in no window gives false.
            if (!showsOnScreen(*view)) return false;
            if (dynamic_cast<Window*>(view)) return true;
        }
        return false;
    };
    auto shown = [&] {
        // More than one screen of the class may exist at a time, and any one of them on top is
        // enough.
        for (ViewController* screen : shownControllers())
            if (onTop(*screen)) return true;
        return false;
    };
    if (!runUntil(shown, timeout)) {
        std::string front;
        for (Window* window : shownWindows())
            if (auto* top = frontController(window->rootViewController().get())) {
                // frontController() returns the navigation controller when it ends at a stack, and
                // its own class would say little, so the message names the screen on top of it.
                // With several windows the names are joined by commas, front-most first.
                if (auto* navigation = dynamic_cast<kit::ui::NavigationController*>(top))
                    top = navigation->topViewController();
                if (top) front += (front.empty() ? "" : ", ") + top->className();
            }
        return kit::fail(
            failure(WrongScreen, kit::format("no %s was on top within %g seconds (on top: %s)", name.c_str(),
                                             timeout, front.empty() ? "nothing" : front.c_str())));
    }
    return std::string();
}

// Until the status bar's network activity indicator is off: the application shows it while it reads the
// catalogue or brings the wall up to date.
kit::ErrorOr<std::string> DeviceSession::waitForNetworkIdle(const std::vector<std::string>& arguments) {
    KIT_TRY_VOID(requireForeground("wait for the network to go idle"));
    double timeout = 0;
    KIT_TRY(timeout, timeoutArgument(arguments, 0));
    // Only the indicator is looked at, not the transfers themselves: one that runs without the
    // application turning the indicator on is not waited for.
    auto idle = [] { return !Application::sharedApplication().isNetworkActivityIndicatorVisible(); };
    if (!runUntil(idle, timeout)) {
        return kit::fail(
            failure(NotCompleted,
                    kit::format("the network activity indicator was still on after %g seconds", timeout)));
    }
    return std::string();
}

kit::ErrorOr<std::string> DeviceSession::pick(const std::vector<std::string>& arguments) {
    KIT_TRY_VOID(requireForeground("pick a song"));
    kit::ui::MediaPickerController* picker = nullptr;
    // There is no break, so with several pickers the last one listed is used. As
    // collectControllers adds a presented screen after the one presenting it, that is the one
    // further up the chain.
    for (ViewController* controller : shownControllers())
        if (auto* found = dynamic_cast<kit::ui::MediaPickerController*>(controller)) picker = found;
    if (!picker) return kit::fail(failure(PickFailed, "no music picker is on screen"));

    const fs::path source = arguments[0];
    // The copy keeps the file's own name, so picking another file of the same name replaces the
    // earlier one in the music folder.
    const fs::path copy = fs::path(m_musicFolder) / source.filename();
    std::error_code error;
    fs::copy_file(source, copy, fs::copy_options::overwrite_existing, error);
    if (error)
        return kit::fail(failure(
            PickFailed, "cannot put " + source.string() + " in the music library: " + error.message()));
    std::optional<std::string> title;
    bool listed = false;
    // The new song is recognised by the path of its copy, not by its title, which other songs may
    // share. An item without an asset URL has no path to compare and is passed over.
    for (const auto& item : kit::MediaLibrary::items()) {
        if (!item->assetURL() || kit::MediaLibrary::pathForAssetURL(*item->assetURL()) != copy.string())
            continue;
        // Kept apart from the title so that two failures can be told from each other: a file the
        // library does not list at all, and one it lists without a title tag.
        listed = true;
        title = item->title();
    }
    if (!listed)
        return kit::fail(
            failure(PickFailed, source.string() + " is not a sound file the music library can read"));
    if (!title)
        return kit::fail(
            failure(PickFailed, source.string() + " has no title tag, and the picker chooses by title"));
    if (!picker->pickItemWithTitle(*title))
        return kit::fail(failure(PickFailed, "the picker did not take \"" + *title + "\""));
    settle();
    return "picked \"" + *title + "\"";
}

kit::ErrorOr<std::string> DeviceSession::record(const std::vector<std::string>& arguments) {
    // The duration in the answer is read only after the file has been accepted, so it belongs to
    // this file.
    if (auto input = kit::Microphone::shared().setInputFile(arguments[0]); !input) {
        return kit::fail(failure(MicrophoneFailed, "the microphone cannot play " + arguments[0] + ": " +
                                                       input.error().description));
    }
    return kit::format("the microphone hears %s (%.2f s)", arguments[0].c_str(),
                       kit::Microphone::shared().inputDuration());
}

kit::ErrorOr<std::string> DeviceSession::background(const std::vector<std::string>&) {
    if (isInBackground())
        return kit::fail(failure(StateUnchanged, "the application is already in the background"));
    // No settling follows here, unlike in foreground().
    Application::sharedApplication().setApplicationState(kit::ui::ApplicationState::Background);
    return "in the background";
}

kit::ErrorOr<std::string> DeviceSession::foreground(const std::vector<std::string>&) {
    if (!isInBackground())
        return kit::fail(failure(StateUnchanged, "the application is already in the foreground"));
    Application::sharedApplication().setApplicationState(kit::ui::ApplicationState::Active);
    settle();
    return "in the foreground";
}

kit::ErrorOr<std::string> DeviceSession::fetch(const std::vector<std::string>&) {
    // Held by a shared pointer because the completion may come after the timeout, when this
    // function has already returned. A local variable would be gone by then.
    auto result = std::make_shared<std::optional<kit::ui::BackgroundFetchResult>>();
    Application::sharedApplication().performBackgroundFetch([result](kit::ui::BackgroundFetchResult value) {
        // The first result counts; if the application calls the completion again, the later value
        // is dropped.
        if (!*result) *result = value;
    });
    if (!runUntil([&] { return result->has_value(); }, SystemEventTimeout)) {
        return kit::fail(failure(
            NotCompleted, kit::format("the fetch did not complete within %g seconds", SystemEventTimeout)));
    }
    return "fetch: " + fetchResultName(**result);
}

kit::ErrorOr<std::string> DeviceSession::open(const std::vector<std::string>& arguments) {
    // Opening a URL brings the application to the foreground first, as the system does.
    if (isInBackground())
        Application::sharedApplication().setApplicationState(kit::ui::ApplicationState::Active);
    const bool handled = Application::sharedApplication().openURLFromApplication(arguments[0]);
    settle();
    // A URL the application does not handle is no error: the command succeeds and the answer
    // begins with "not handled: ", so a script has to read the text to tell the two apart.
    return std::string(handled ? "opened " : "not handled: ") + arguments[0];
}

kit::ErrorOr<std::string> DeviceSession::push(const std::vector<std::string>& arguments) {
    auto parsed = kit::JSON::parse(arguments[0]);
    // Valid JSON is not enough, as the notification needs a dictionary. For `[1]` the message
    // repeats the argument, and for text that cannot be parsed it carries the parser's own
    // description.
    if (!parsed || !parsed->dictionary()) {
        return kit::fail(failure(
            BadPush, "a push is a JSON object: " + (parsed ? arguments[0] : parsed.error().description)));
    }
    // Shared with the completion for the same reason as in fetch(): it may be called after this
    // function has given up waiting.
    auto result = std::make_shared<std::optional<kit::ui::BackgroundFetchResult>>();
    Application::sharedApplication().receiveRemoteNotification(
        *parsed->dictionary(), [result](kit::ui::BackgroundFetchResult value) {
            if (!*result) *result = value;
        });
    if (!runUntil([&] { return result->has_value(); }, SystemEventTimeout)) {
        return kit::fail(failure(
            NotCompleted, kit::format("the push was not completed within %g seconds", SystemEventTimeout)));
    }
    settle();
    return "push: " + fetchResultName(**result);
}

kit::ErrorOr<std::string> DeviceSession::network(const std::vector<std::string>& arguments) {
    const std::string& state = arguments[0];
    if (state != "on" && state != "off")
        return kit::fail(failure(BadArguments, "network is on or off, not \"" + state + "\""));
    // The status changes before the connections are cut, so code that runs as its transfer fails
    // already reads the network as not reachable.
    kit::Reachability::setInternetStatus(state == "on" ? kit::NetworkStatus::ReachableViaWiFi
                                                       : kit::NetworkStatus::NotReachable);
    if (state == "off") {
        // The transfers in flight end as when the connection drops. The network thread runs posted work
        // in order, so once the marker has run, their completions have been called.
        auto& network = kit::NetworkThread::shared();
        network.loseConnections();
        // The marker may run after the wait below has timed out. The posted work therefore shares
        // ownership of the promise, which would otherwise be destroyed with this function.
        auto ended = std::make_shared<std::promise<void>>();
        auto marker = ended->get_future();
        network.perform([ended] { ended->set_value(); });
        if (marker.wait_for(LostConnectionsTimeout) != std::future_status::ready)
            return kit::fail(failure(NotCompleted, "the transfers in flight did not end"));
    }
    settle();
    return "network " + state;
}

kit::ErrorOr<std::string> DeviceSession::shot(const std::vector<std::string>& arguments) {
    const std::string& name = arguments[0];
    // The name is joined to the shots folder, so a slash or a dot name would lead out of it or
    // point at a folder.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        return kit::fail(failure(ShotFailed, "a shot's name is a plain file name, not \"" + name + "\""));
    auto image = kit::ui::Renderer::renderWindows();
    if (!image) return kit::fail(failure(ShotFailed, "nothing to draw"));
    std::string path = (fs::path(m_shotsFolder) / name).string();
    // The ending is added only if it is missing: "home" and "home.png" both give home.png. The
    // comparison minds upper and lower case, so "home.PNG" becomes home.PNG.png.
    if (!path.ends_with(ShotExtension)) path += ShotExtension;
    if (auto written = kit::ui::Renderer::writePNG(*image, path); !written) {
        return kit::fail(failure(ShotFailed, "cannot write " + path + ": " + written.error().description));
    }
    return "shot " + path;
}

kit::ErrorOr<std::string> DeviceSession::ls(const std::vector<std::string>& arguments) {
    // Without an argument an empty string is resolved. Errors met from here on are collected in
    // `error` rather than thrown.
    KIT_TRY(const std::string folder, resolveInHome(arguments.empty() ? std::string() : arguments[0]));
    std::error_code error;
    std::vector<std::string> lines;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const auto name = it->path().filename().string();
        // What the entry itself is, a link not followed: a pipe, a socket or a device has no size to ask
        // for (asking throws), and a link is shown as one, as the application meets it.
        const fs::file_status status = it->symlink_status(error);
        // Leaves the loop before the iterator moves on: it.increment(error) would overwrite the
        // error, and the listing would look complete.
        if (error) break;
        switch (status.type()) {
            case fs::file_type::directory:
                lines.push_back(name + "/");
                break;
            case fs::file_type::regular:
                lines.push_back(kit::format("%s  %llu", name.c_str(),
                                            static_cast<unsigned long long>(it->file_size(error))));
                break;
            case fs::file_type::symlink:
                lines.push_back(name + "@");
                break;
            case fs::file_type::fifo:
                lines.push_back(name + "|");
                break;
            default:
                lines.push_back(name + "  (not a file)");
                break;
        }
        if (error) break;
    }
    if (error) return kit::fail(failure(ListFailed, "cannot list " + folder + ": " + error.message()));
    // A directory is read in no particular order, so the lines are sorted to make the answer
    // repeatable. The comparison is by character code, which puts capital letters before small
    // ones.
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
}

// Cuts a file of the device home short in place, as a crash or a full disk leaves it: every hard link to it
// sees the damage.
kit::ErrorOr<std::string> DeviceSession::truncateFile(const std::vector<std::string>& arguments) {
    KIT_TRY(const std::string path, resolveInHome(arguments[0]));
    KIT_TRY(const int64_t size, parseIndex(arguments[1], "the size"));
    std::error_code error;
    const auto was = fs::file_size(path, error);
    // Cutting to more than the present size is refused, because resize_file would make the file
    // longer and fill it with zeros. The same size is allowed and leaves the length as it was.
    if (!error && uintmax_t(size) > was)
        return kit::fail(failure(BadNumber, kit::format("%s has only %ju bytes", arguments[0].c_str(), was)));
    // One error variable carries through all the steps: if the size could not be read, the file is
    // not touched and the first error is the one reported.
    if (!error) fs::resize_file(path, uintmax_t(size), error);
    if (error) return kit::fail(failure(ListFailed, "cannot cut " + arguments[0] + ": " + error.message()));
    return kit::format("%s cut from %ju to %lld bytes", arguments[0].c_str(), was,
                       static_cast<long long>(size));
}

kit::ErrorOr<std::string> DeviceSession::journal(const std::vector<std::string>& arguments) {
    std::string text;
    for (const auto& entry : kit::services::Journal::shared().entries(arguments[0]))
        text += kit::services::Journal::jsonLine(entry) + "\n";
    // An empty result is explained rather than returned as nothing: the services that do have
    // entries are listed, each once and in the order of their first entry, so a misspelt name
    // shows up quickly.
    if (!text.empty()) return text;
    std::vector<std::string> services;
    for (const auto& entry : kit::services::Journal::shared().entries())
        if (std::find(services.begin(), services.end(), entry.service) == services.end())
            services.push_back(entry.service);
    std::string known;
    for (const auto& service : services) known += (known.empty() ? "" : ", ") + service;
    return "(no entries for " + arguments[0] +
           "; services with entries: " + (known.empty() ? "none" : known) + ")";
}

kit::ErrorOr<std::string> DeviceSession::quit(const std::vector<std::string>&) {
    // Closing the application sends it to the background first, as the platform does: what it keeps
    // there (the store's archive) is written before it terminates.
    auto& application = Application::sharedApplication();
    // An application already in the background has made this change before and is not sent there a
    // second time.
    if (!isInBackground()) application.setApplicationState(kit::ui::ApplicationState::Background);
    if (auto delegate = application.delegate()) delegate->applicationWillTerminate(application);
    // Set last, after the delegate has been told. The handler itself ends nothing: it only leaves
    // this mark on the session and returns normally.
    m_quit = true;
    return std::string();
}

kit::ErrorOr<std::string> DeviceSession::showHelp(const std::vector<std::string>&) {
    return help();
}

}  // namespace tunavo::device
