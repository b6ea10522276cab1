// A small application for the device's own tests, written against the kit only: a home screen with a
// "New" button that opens a list of the content server's sounds (read from its feed; its cells are reused,
// a selection reloads it and a swipe left names the row it crossed), background fetch of the feed, a text
// field, a "Music" button that shows the music picker, and a record of the lifecycle, pushes, URLs, swipes
// and picked songs it hears. Main thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/ui/Application.h"
#include "kit/ui/TableView.h"
#include "kit/ui/media/MediaPickerController.h"

namespace kit::ui {
class Label;
class NavigationController;
class TextField;
class Window;
}  // namespace kit::ui

namespace devicetest {

class TestApplication : public kit::ui::ApplicationDelegate,
                        public kit::ui::TableViewDataSource,
                        public kit::ui::TableViewDelegate,
                        public kit::ui::MediaPickerControllerDelegate,
                        public std::enable_shared_from_this<TestApplication> {
public:
    static constexpr const char* HomeTitle = "Home";
    static constexpr const char* NewTitle = "New";
    static constexpr const char* OfflineText = "Offline";
    static constexpr const char* MusicTitle = "Music";

    // "launch", "background", "foreground", "terminate", "fetch", "push <message>", "open <url>",
    // "picked <title>", "swiped row <n>"
    std::vector<std::string> events;
    std::vector<std::string> titles;  // the sounds of the last feed read
    std::optional<int64_t> selectedRow;
    std::shared_ptr<kit::ui::Window> window;
    std::shared_ptr<kit::ui::NavigationController> navigation;
    std::shared_ptr<kit::ui::TextField> nameField;  // on the home screen

    bool didFinishLaunchingWithOptions(kit::ui::Application&, const kit::Dictionary&) override;
    void applicationDidEnterBackground(kit::ui::Application&) override { events.push_back("background"); }
    void applicationWillEnterForeground(kit::ui::Application&) override { events.push_back("foreground"); }
    void applicationWillTerminate(kit::ui::Application&) override { events.push_back("terminate"); }
    void performFetchWithCompletionHandler(kit::ui::Application&,
                                           kit::ui::FetchCompletionHandler completion) override;
    void didReceiveRemoteNotificationWithFetchCompletionHandler(
        kit::ui::Application&, const kit::Dictionary& payload,
        kit::ui::FetchCompletionHandler completion) override;
    bool handleOpenURL(kit::ui::Application&, const std::string& url) override;

    int64_t numberOfRowsInSection(kit::ui::TableView&, int64_t) override { return int64_t(titles.size()); }
    std::shared_ptr<kit::ui::TableViewCell> cellForRowAtIndexPath(kit::ui::TableView&,
                                                                  const kit::ui::IndexPath& path) override;
    void didSelectRowAtIndexPath(kit::ui::TableView& table, const kit::ui::IndexPath& path) override;

    void mediaPickerDidPickMediaItems(kit::ui::MediaPickerController& picker,
                                      std::shared_ptr<kit::MediaItemCollection> collection) override;
    void mediaPickerDidCancel(kit::ui::MediaPickerController& picker) override;

private:
    void addButton(const char* title, double top, std::function<void()> action);
    void openNew();
    // Reads the feed and hands the sounds' titles (none: the read failed) to `done` on the main thread.
    void readFeed(std::function<void(std::optional<std::vector<std::string>>)> done);
};

}  // namespace devicetest
