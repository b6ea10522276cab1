// The music picker: a screen over the device's music library that hands the chosen song (or the user's
// cancel) to its delegate. It shows a bar with the prompt, the title "Songs" and a "Cancel" button, and
// below it the library's songs by title, each row with its title and artist ("No Songs" when the library
// is empty); a tapped row is the choice. The list is read anew each time the picker appears. It never
// dismisses itself; whoever presented it does. The simulated device and tests may also pick by title or
// cancel directly. Main thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kit/base/Weak.h"
#include "kit/media/library/MediaItem.h"
#include "kit/ui/TableView.h"
#include "kit/ui/ViewController.h"

namespace kit::ui {

class Label;
class MediaPickerController;

enum MediaType : unsigned {
    MediaTypeMusic = 1 << 0,
    MediaTypePodcast = 1 << 1,
    MediaTypeAudioBook = 1 << 2,
    MediaTypeAnyAudio = 0xFF,
};

class MediaPickerControllerDelegate {
public:
    virtual ~MediaPickerControllerDelegate() = default;
    virtual void mediaPickerDidPickMediaItems(MediaPickerController& picker,
                                              std::shared_ptr<MediaItemCollection> collection) = 0;
    virtual void mediaPickerDidCancel(MediaPickerController& picker) = 0;
};

class MediaPickerController : public ViewController, public TableViewDataSource, public TableViewDelegate {
    KIT_OBJECT(MediaPickerController, ViewController)
public:
    unsigned mediaTypes() const { return m_mediaTypes; }
    void setMediaTypes(unsigned types) { m_mediaTypes = types; }
    bool allowsPickingMultipleItems() const { return m_allowsPickingMultipleItems; }
    void setAllowsPickingMultipleItems(bool allows) { m_allowsPickingMultipleItems = allows; }
    const std::string& prompt() const { return m_prompt; }
    void setPrompt(std::string prompt);
    std::shared_ptr<MediaPickerControllerDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(Weak<MediaPickerControllerDelegate> delegate) { m_delegate = std::move(delegate); }

    // The user's hands: the first song of the library with this title goes to the delegate; false (and
    // nothing sent) when no song has it.
    bool pickItemWithTitle(const std::string& title);
    // The user closes the picker without a choice.
    void cancel();

    // The songs the list shows, in its order (by title, then artist).
    const std::vector<std::shared_ptr<MediaItem>>& shownItems() const { return m_items; }
    // The table of songs (made with the view).
    std::shared_ptr<TableView> songsTable() const { return m_table; }

    void loadView() override;
    void viewWillAppear(bool animated) override;
    int64_t numberOfRowsInSection(TableView& table, int64_t section) override;
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& table, const IndexPath& path) override;
    void didSelectRowAtIndexPath(TableView& table, const IndexPath& path) override;

    static constexpr const char* SongsTitle = "Songs";
    static constexpr const char* NoSongsText = "No Songs";
    static constexpr double RowHeight = 56;

protected:
    explicit MediaPickerController(unsigned mediaTypes) : m_mediaTypes(mediaTypes) {}

private:
    void pick(const std::shared_ptr<MediaItem>& item);
    void reloadItems();
    void layOutBar();

    unsigned m_mediaTypes = MediaTypeAnyAudio;
    bool m_allowsPickingMultipleItems = false;
    std::string m_prompt;
    Weak<MediaPickerControllerDelegate> m_delegate;
    std::vector<std::shared_ptr<MediaItem>> m_items;
    std::shared_ptr<View> m_bar;
    std::shared_ptr<Label> m_promptLabel;
    std::shared_ptr<Label> m_titleLabel;
    std::shared_ptr<TableView> m_table;
    std::shared_ptr<Label> m_emptyLabel;
};

}  // namespace kit::ui
