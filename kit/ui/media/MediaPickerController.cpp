/*
 * Builds a song list screen from the media library and reports one chosen song or a cancel to the
 * delegate. loadView() makes the bar and the table, layOutBar() places them by whether there is a
 * prompt, and reloadItems() fills m_items, which the table callbacks index by row number. A change
 * to m_items therefore needs a table reload. A tapped row and pickItemWithTitle() meet in pick(),
 * while the Cancel button calls cancel().
 */
#include "kit/ui/media/MediaPickerController.h"

#include <algorithm>

#include "kit/base/Log.h"
#include "kit/base/Thread.h"
#include "kit/media/library/MediaLibrary.h"
#include "kit/runtime/Class.h"
#include "kit/ui/Button.h"
#include "kit/ui/Label.h"
#include "kit/ui/Screen.h"
#include "kit/ui/TableViewCell.h"

namespace kit::ui {

KIT_DEFINE_CLASS(MediaPickerController, "MPMediaPickerController")

namespace {

// The cell, its registration with the table and the dequeue call must all use this same
// identifier.
constexpr const char* PickerSongCellIdentifier = "MediaPickerSong";
constexpr const char* PickerCancelTitle = "Cancel";
constexpr const char* PickerUnknownArtist = "Unknown Artist";
constexpr double PickerStatusBarHeight = 20;
constexpr double PickerPromptHeight = 30;
constexpr double PickerBarHeight = 44;
constexpr double PickerSideMargin = 15;
constexpr double PickerCancelWidth = 70;
// The tags are how cellForRowAtIndexPath() tells the two labels of a reused cell apart.
constexpr int PickerTitleTag = 1;
constexpr int PickerArtistTag = 2;

const Color PickerBarColor = Color::white(0.97);
const Color PickerHairlineColor = Color::white(0.78);

std::string pickerTitleOf(const MediaItem& item) {
    // An untitled song counts as empty text, so it sorts before the titled ones and its title line
    // is blank.
    return item.title().value_or("");
}

// A row of the list: the song's title over its artist, each cut with "…" at the row's end.
std::shared_ptr<TableViewCell> makePickerSongCell() {
    auto cell = TableViewCell::create(TableViewCellStyle::Subtitle, PickerSongCellIdentifier);
    const double width = cell->bounds().width() - 2 * PickerSideMargin;
    auto title = Label::create(Rect{PickerSideMargin, 8, width, 22});
    title->setTag(PickerTitleTag);
    title->setFont(Font::systemFontOfSize(17));
    title->setAutoresizingMask(AutoresizingFlexibleWidth);
    auto artist = Label::create(Rect{PickerSideMargin, 30, width, 18});
    artist->setTag(PickerArtistTag);
    artist->setFont(Font::systemFontOfSize(13));
    artist->setTextColor(Color::grayColor());
    artist->setAutoresizingMask(AutoresizingFlexibleWidth);
    // The line starts at the text margin and runs to the right edge: in a cell 320 wide, 15 + 290
    // + 15 = 320. Its flexible top margin keeps it at the bottom when the cell's height changes.
    auto hairline =
        View::create(Rect{PickerSideMargin, cell->bounds().height() - 0.5, width + PickerSideMargin, 0.5});
    hairline->setBackgroundColor(PickerHairlineColor);
    hairline->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleTopMargin);
    cell->contentView().addSubview(title);
    cell->contentView().addSubview(artist);
    cell->contentView().addSubview(hairline);
    return cell;
}

}  // namespace

void MediaPickerController::setPrompt(std::string prompt) {
    m_prompt = std::move(prompt);
    // Before the view is loaded there is no label; the stored prompt is then applied by the
    // layOutBar() call in loadView().
    if (m_promptLabel) {
        m_promptLabel->setText(m_prompt);
        layOutBar();
    }
}

void MediaPickerController::loadView() {
    auto page = View::create(Screen::mainScreen().bounds());
    page->setBackgroundColor(Color::whiteColor());
    const double width = page->bounds().width();

    // The heights given here are provisional, as layOutBar() sets the bar's frame again once the
    // prompt is taken into account.
    m_bar = View::create(Rect{0, 0, width, PickerStatusBarHeight + PickerBarHeight});
    m_bar->setBackgroundColor(PickerBarColor);
    m_bar->setAutoresizingMask(AutoresizingFlexibleWidth);
    m_promptLabel = Label::create(
        Rect{PickerSideMargin, PickerStatusBarHeight, width - 2 * PickerSideMargin, PickerPromptHeight});
    m_promptLabel->setFont(Font::systemFontOfSize(13));
    m_promptLabel->setTextAlignment(TextAlignment::Center);
    m_promptLabel->setAutoresizingMask(AutoresizingFlexibleWidth);
    m_titleLabel = Label::create();
    m_titleLabel->setText(SongsTitle);
    m_titleLabel->setFont(Font::boldSystemFontOfSize(17));
    m_titleLabel->setTextAlignment(TextAlignment::Center);
    m_titleLabel->setAutoresizingMask(AutoresizingFlexibleWidth);
    auto cancelButton = Button::buttonWithType(ButtonType::System);
    cancelButton->setTitle(PickerCancelTitle, ControlStateNormal);
    cancelButton->setAutoresizingMask(AutoresizingFlexibleLeftMargin);
    // The picker owns the bar, and the bar holds the button with its handler, so a strong pointer
    // in the handler would keep the picker alive forever.
    std::weak_ptr<MediaPickerController> weak =
        std::static_pointer_cast<MediaPickerController>(shared_from_this());
    cancelButton->addHandler(
        [weak](Control&) {
            // The locked pointer keeps the picker alive through cancel(), even if the delegate
            // drops its own reference during the call.
            if (auto self = weak.lock()) self->cancel();
        },
        ControlEventTouchUpInside);
    auto hairline = View::create();
    hairline->setBackgroundColor(PickerHairlineColor);
    hairline->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleTopMargin);
    m_bar->addSubview(m_promptLabel);
    m_bar->addSubview(m_titleLabel);
    m_bar->addSubview(cancelButton);
    m_bar->addSubview(hairline);

    m_table = TableView::create(
        Rect{0, m_bar->frame().maxY(), width, page->bounds().height() - m_bar->frame().maxY()});
    m_table->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    m_table->setRowHeight(RowHeight);
    m_table->registerClass(makePickerSongCell, PickerSongCellIdentifier);
    m_emptyLabel = Label::create(Rect{PickerSideMargin, 0, width - 2 * PickerSideMargin, 3 * RowHeight});
    m_emptyLabel->setText(NoSongsText);
    m_emptyLabel->setFont(Font::boldSystemFontOfSize(22));
    m_emptyLabel->setTextColor(Color::grayColor());
    m_emptyLabel->setTextAlignment(TextAlignment::Center);
    m_emptyLabel->setAutoresizingMask(AutoresizingFlexibleWidth);

    // Later subviews are drawn in front, so the "No Songs" label must come after the table to be
    // seen over it.
    page->addSubview(m_table);
    page->addSubview(m_bar);
    page->addSubview(m_emptyLabel);
    // The view must be set before layOutBar(), which places the table and the empty label only
    // once the view is loaded.
    setView(page);
    layOutBar();
    // The pointer from shared_from_this() is first cast down to the picker, the type that has the
    // table interfaces as bases, and then up to the one wanted.
    m_table->setDataSource(std::static_pointer_cast<TableViewDataSource>(
        std::static_pointer_cast<MediaPickerController>(shared_from_this())));
    m_table->setTableDelegate(std::static_pointer_cast<TableViewDelegate>(
        std::static_pointer_cast<MediaPickerController>(shared_from_this())));
    reloadItems();
}

// The bar grows by a line for the prompt; the title and Cancel share the line under it.
void MediaPickerController::layOutBar() {
    if (!m_bar) return;
    const double width = m_bar->bounds().width();
    // Without a prompt the title line starts at 20 and the bar is 64 high; with one they are 50
    // and 94.
    const double promptHeight = m_prompt.empty() ? 0 : PickerPromptHeight;
    m_promptLabel->setHidden(m_prompt.empty());
    m_promptLabel->setText(m_prompt);
    const double lineTop = PickerStatusBarHeight + promptHeight;
    m_bar->setFrame(Rect{0, 0, width, lineTop + PickerBarHeight});
    // The title is known by identity and Cancel by being a Button. Whatever else is in the bar is
    // taken for the hairline, so a new kind of subview needs its own branch here.
    for (const auto& subview : m_bar->subviews()) {
        if (subview == m_promptLabel) continue;
        if (subview == m_titleLabel) {
            // Equal space is kept on both sides so the title stays centred. In a bar 320 wide it
            // spans 85 to 235, and Cancel spans 242.5 to 312.5, so they do not overlap.
            subview->setFrame(Rect{PickerCancelWidth + PickerSideMargin, lineTop,
                                   width - 2 * (PickerCancelWidth + PickerSideMargin), PickerBarHeight});
        } else if (std::dynamic_pointer_cast<Button>(subview)) {
            subview->setFrame(Rect{width - PickerCancelWidth - PickerSideMargin / 2, lineTop,
                                   PickerCancelWidth, PickerBarHeight});
        } else {
            subview->setFrame(Rect{0, lineTop + PickerBarHeight - 0.5, width, 0.5});
        }
    }
    // The table and the empty label follow the bar's lower edge. A view shorter than the bar gives
    // the table a height of zero, not a negative one.
    if (m_table && isViewLoaded()) {
        const double top = m_bar->frame().maxY();
        m_table->setFrame(Rect{0, top, width, std::max(0.0, view()->bounds().height() - top)});
        m_emptyLabel->setFrame(Rect{PickerSideMargin, top, width - 2 * PickerSideMargin, 3 * RowHeight});
    }
}

void MediaPickerController::reloadItems() {
    m_items = MediaLibrary::items();
    // Songs equal in both title and artist keep the library's order. A missing artist sorts as
    // empty text, not as the "Unknown Artist" its row shows.
    std::stable_sort(m_items.begin(), m_items.end(), [](const auto& a, const auto& b) {
        if (pickerTitleOf(*a) != pickerTitleOf(*b)) return pickerTitleOf(*a) < pickerTitleOf(*b);
        return a->artist().value_or("") < b->artist().value_or("");
    });
    if (!m_table) return;
    m_emptyLabel->setHidden(!m_items.empty());
    m_table->reloadData();
}

void MediaPickerController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    // The width or the library may have changed since loadView(), so both the layout and the list
    // are brought up to date.
    layOutBar();
    reloadItems();
}

int64_t MediaPickerController::numberOfRowsInSection(TableView&, int64_t) {
    return static_cast<int64_t>(m_items.size());
}

std::shared_ptr<TableViewCell> MediaPickerController::cellForRowAtIndexPath(TableView& table,
                                                                            const IndexPath& path) {
    auto cell = table.dequeueReusableCellWithIdentifier(PickerSongCellIdentifier, path);
    if (!cell || path.row < 0 || static_cast<size_t>(path.row) >= m_items.size()) return cell;
    const MediaItem& item = *m_items[static_cast<size_t>(path.row)];
    // A reused cell still holds another song's text, so both labels are written every time, with a
    // fallback where the song has no value.
    for (const auto& subview : cell->contentView().subviews()) {
        auto label = std::dynamic_pointer_cast<Label>(subview);
        if (!label) continue;
        if (label->tag() == PickerTitleTag) label->setText(pickerTitleOf(item));
        if (label->tag() == PickerArtistTag) label->setText(item.artist().value_or(PickerUnknownArtist));
    }
    return cell;
}

void MediaPickerController::didSelectRowAtIndexPath(TableView& table, const IndexPath& path) {
    // The row is deselected before the choice is reported, since the delegate may take the picker
    // down in response.
    table.deselectRowAtIndexPath(path, false);
    if (path.row < 0 || static_cast<size_t>(path.row) >= m_items.size()) return;
    pick(m_items[static_cast<size_t>(path.row)]);
}

void MediaPickerController::pick(const std::shared_ptr<MediaItem>& item) {
    auto collection = std::make_shared<MediaItemCollection>(std::vector<std::shared_ptr<MediaItem>>{item});
    // The delegate is held weakly; if it is gone, the choice is dropped silently.
    if (auto target = delegate()) target->mediaPickerDidPickMediaItems(*this, std::move(collection));
}

bool MediaPickerController::pickItemWithTitle(const std::string& title) {
    KIT_ASSERT_MAIN_THREAD();
    // Searches the library itself, not m_items, so it works before the view is loaded. Among songs
    // with the same title the library's first one wins, which need not be the first in the list.
    // An untitled song does not match, even for an empty title.
    for (const auto& item : MediaLibrary::items()) {
        if (item->title() != title) continue;
        pick(item);
        return true;
    }
    log("Music picker: no song titled \"" + title + "\"");
    return false;
}

void MediaPickerController::cancel() {
    KIT_ASSERT_MAIN_THREAD();
    if (auto target = delegate()) target->mediaPickerDidCancel(*this);
}

}  // namespace kit::ui
