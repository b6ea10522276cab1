/*
 * Builds a small application whose home screen leads to a list of sounds and a music picker, and
 * records what happens to it as text in `events`. Opening the list and a background fetch both go
 * through readFeed, which parses the reply in the transfer's completion and passes the titles on
 * through the main queue. `titles` is the shared state: the table's row count and cells are read
 * from it, so it is replaced on the main thread, before the table reloads. The launch has to come
 * first, since it creates the navigation that the buttons and the list rely on.
 */
#include "tools/tunavo-device/tests/TestApplication.h"

#include <regex>

#include "kit/foundation/loop/Queues.h"
#include "kit/foundation/system/Bundle.h"
#include "kit/foundation/system/Url.h"
#include "kit/net/UrlSession.h"
#include "kit/ui/Button.h"
#include "kit/ui/Control.h"
#include "kit/ui/Label.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/Screen.h"
#include "kit/ui/SwipeGestureRecognizer.h"
#include "kit/ui/TableViewCell.h"
#include "kit/ui/TextField.h"
#include "kit/ui/Window.h"
#include "tools/tunavo-device/DeviceSession.h"

namespace devicetest {

namespace {

using namespace kit::ui;

// Lookup and creation of cells must use the same identifier, or no cell would ever be reused.
constexpr const char* CellIdentifier = "sound";

// Feed titles write a blank as "+" and escape the rest with percent signs.
std::vector<std::string> soundTitles(const std::string& feed) {
    // Never destroyed: a transfer's completion may still be reading a feed on its worker while the test
    // program exits.
    static const std::regex* const sound = new std::regex(R"re(<s [^>]*\bt="([^"]*)")re");
    // The word boundary in the pattern keeps an attribute that merely ends in t, such as
    // start="5", from being taken for the title. A feed without matches gives an empty list.
    std::vector<std::string> titles;
    for (std::sregex_iterator it(feed.begin(), feed.end(), *sound), end; it != end; ++it) {
        std::string title = (*it)[1];
        // The plus signs must go before the percent escapes are decoded, or an escaped plus would
        // turn into a blank too: "A+B%2BC" becomes "A B%2BC" and then "A B+C". A title that cannot
        // be decoded is kept as it stands after this step.
        for (char& c : title)
            if (c == '+') c = ' ';
        titles.push_back(kit::removingPercentEncoding(title).value_or(title));
    }
    return titles;
}

}  // namespace

bool TestApplication::didFinishLaunchingWithOptions(Application&, const kit::Dictionary&) {
    events.push_back("launch");
    window = Window::create(Screen::mainScreen().bounds());
    auto home = ViewController::create();
    auto label = Label::create(Rect{20, 80, 200, 30});
    label->setText(HomeTitle);
    home->view()->addSubview(label);
    nameField = TextField::create(Rect{20, 260, 200, 30});
    nameField->setName("nameField");
    home->view()->addSubview(nameField);
    navigation = NavigationController::create(home);
    // The application owns the navigation, which leads to the buttons and their handlers. A strong
    // pointer in a handler would close that circle and keep the application alive for good.
    std::weak_ptr<TestApplication> weak = shared_from_this();
    // Buttons can be added only once the navigation exists, because addButton finds the home
    // screen through it.
    addButton(NewTitle, 140, [weak] {
        if (auto self = weak.lock()) self->openNew();
    });
    addButton(MusicTitle, 200, [weak] {
        auto self = weak.lock();
        if (!self) return;
        auto picker = MediaPickerController::create(MediaTypeMusic);
        picker->setDelegate(kit::Weak<MediaPickerControllerDelegate>(self));
        self->navigation->presentViewController(picker, false);
    });
    window->setRootViewController(navigation);
    window->makeKeyAndVisible();
    return true;
}

void TestApplication::addButton(const char* title, double top, std::function<void()> action) {
    auto button = Button::create(Rect{20, top, 200, 44});
    button->setTitle(title, ControlStateNormal);
    // The comparison is by text, not by pointer. Any title other than NewTitle gets the name
    // "musicButton", so a third button would need a case of its own.
    button->setName(std::string(title) == NewTitle ? "newButton" : "musicButton");
    button->addHandler([action](Control&) { action(); }, ControlEventTouchUpInside);
    // The first controller in the stack is the home screen, whatever has been pushed above it.
    navigation->viewControllers().front()->view()->addSubview(button);
}

void TestApplication::mediaPickerDidPickMediaItems(MediaPickerController& picker,
                                                   std::shared_ptr<kit::MediaItemCollection> collection) {
    auto& items = collection->items();
    // An empty collection and a song without a title both record "picked " with nothing after it.
    events.push_back("picked " + (items.empty() ? std::string() : items.front()->title().value_or("")));
    if (auto presenter = picker.presentingViewController()) presenter->dismissViewControllerAnimated(false);
}

// Cancelling closes the picker like a pick does, but records no event.
void TestApplication::mediaPickerDidCancel(MediaPickerController& picker) {
    if (auto presenter = picker.presentingViewController()) presenter->dismissViewControllerAnimated(false);
}

void TestApplication::openNew() {
    auto screen = ViewController::create();
    auto bounds = screen->view()->bounds();
    auto table = TableView::create(Rect{0, 0, bounds.size.width, bounds.size.height});
    // The list keeps to the screen's view, which the navigation bar shortens.
    table->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    // Until the new feed arrives, the table draws on the titles of the last read, if there were
    // any.
    table->setDataSource(kit::Weak<TableViewDataSource>(shared_from_this()));
    table->setTableDelegate(kit::Weak<TableViewDelegate>(shared_from_this()));
    screen->view()->addSubview(table);
    // A swipe left names the row it crossed, as a list that reveals a row's delete button finds its row.
    auto swipe = SwipeGestureRecognizer::create();
    swipe->setDirection(SwipeLeft);
    // The table holds the recognizer, so the handler refers back to the table weakly to avoid a
    // cycle.
    std::weak_ptr<TableView> swiped = table;
    swipe->addTarget(this, [this, swiped](GestureRecognizer& recognizer) {
        auto list = swiped.lock();
        // A gesture reports several states; acting on the end alone gives one event for each
        // swipe.
        if (!list || recognizer.state() != GestureState::Ended) return;
        auto path = list->indexPathForRowAtPoint(recognizer.locationInView(list.get()));
        events.push_back(path ? "swiped row " + std::to_string(path->row) : std::string("swiped no row"));
    });
    table->addGestureRecognizer(swipe);
    auto status = Label::create(Rect{20, 20, 200, 30});
    status->setText("Loading");
    screen->view()->addSubview(status);
    navigation->pushViewController(screen, true);
    // The screen may be closed before the feed arrives. With weak pointers the late reply then
    // finds no table or label and is dropped, leaving `titles` unchanged.
    std::weak_ptr<TableView> weakTable = table;
    std::weak_ptr<Label> weakStatus = status;
    readFeed([this, weakTable, weakStatus](std::optional<std::vector<std::string>> read) {
        auto shownTable = weakTable.lock();
        auto shownStatus = weakStatus.lock();
        if (!shownTable || !shownStatus) return;
        // A failed read keeps the earlier titles and turns the "Loading" label into the offline
        // text.
        if (!read) {
            shownStatus->setText(OfflineText);
            return;
        }
        // The titles must be in place before the reload, which asks for the row count and cells
        // again.
        titles = std::move(*read);
        shownStatus->setHidden(true);
        shownTable->reloadData();
    });
}

void TestApplication::readFeed(std::function<void(std::optional<std::vector<std::string>>)> done) {
    auto address = kit::Bundle::main()->infoValue(tunavo::device::ContentServerInfoKey).asString();
    auto url = kit::Url::parse(address.value_or("") + "/items?version=1&locale=en");
    // An address that does not parse is reported at once, before readFeed returns; other results
    // arrive later through the main queue. Callers must cope with both.
    if (!url) return done(std::nullopt);
    auto task = kit::UrlSession::sessionWithDefaultConfiguration()->dataTaskWithURL(
        *url, [done](const kit::Data& data, std::shared_ptr<const kit::HttpResponse> response,
                     std::optional<kit::Error> error) {
            // Stays empty on an error, a missing response or any status but 200. A good reply
            // without sounds is an empty list instead, which counts as a successful read.
            std::optional<std::vector<std::string>> read;
            if (!error && response && response->statusCode() == 200)
                read = soundTitles(std::string(data.begin(), data.end()));
            kit::MainQueue::async([done, read] { done(read); });
        });
    task->resume();
}

void TestApplication::performFetchWithCompletionHandler(Application&, FetchCompletionHandler completion) {
    events.push_back("fetch");
    readFeed([this, completion](std::optional<std::vector<std::string>> read) {
        if (read) titles = std::move(*read);
        // Moving the titles out empties the vector but not the optional around it, so `read` still
        // tells success from failure here.
        completion(read ? BackgroundFetchResult::NewData : BackgroundFetchResult::Failed);
    });
}

void TestApplication::didReceiveRemoteNotificationWithFetchCompletionHandler(
    Application&, const kit::Dictionary& payload, FetchCompletionHandler completion) {
    auto message = payload.find("message");
    // A payload without a message, or with one that is not a string, is recorded as "push " alone.
    // No feed is read, hence the NoData result.
    events.push_back("push " +
                     (message == payload.end() ? std::string() : message->second.asString().value_or("")));
    completion(BackgroundFetchResult::NoData);
}

bool TestApplication::handleOpenURL(Application&, const std::string& url) {
    events.push_back("open " + url);
    return true;
}

void TestApplication::didSelectRowAtIndexPath(TableView& table, const IndexPath& path) {
    // Stored before the reload, so the selection is known while the cells are being rebuilt.
    selectedRow = path.row;
    // Like the application's lists, the selection redraws the list: its cells go to other rows.
    table.reloadData();
}

std::shared_ptr<TableViewCell> TestApplication::cellForRowAtIndexPath(TableView& table,
                                                                      const IndexPath& path) {
    auto cell = table.dequeueReusableCellWithIdentifier(CellIdentifier);
    if (!cell) cell = TableViewCell::create(TableViewCellStyle::Default, CellIdentifier);
    // A reused cell still carries another row's text, so the text is set every time. The row is
    // not checked here: it must lie below the count given by numberOfRowsInSection, which is the
    // size of `titles`.
    cell->textLabel()->setText(titles[size_t(path.row)]);
    return cell;
}

}  // namespace devicetest
