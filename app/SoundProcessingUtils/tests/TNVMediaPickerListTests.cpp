// The music picker as the source screen presents it: an opaque page with the prompt, "Songs" and "Cancel"
// over the library's songs by title (title and artist a row), a tapped row as the choice, and "No Songs"
// for an empty library; on a phone and on a tablet.
#include <gtest/gtest.h>

#include "app/SoundProcessingUtils/TNVMediaPicker.h"
#include "app/SoundProcessingUtils/tests/SourcesFixture.h"
#include "kit/ui/Image.h"
#include "kit/ui/Renderer.h"
#include "kit/ui/Window.h"

using namespace tunavo;
using namespace tunavo::sourcestest;

namespace {

class ChoosingScreen : public kit::ui::ViewController, public TNVMediaPickerDelegate {
public:
    void pickerDidPickMediaItem(const std::shared_ptr<kit::MediaItemCollection>& collection) override {
        auto song = collection->representativeItem();
        calls.push_back("picked " + (song ? song->title().value_or("?") : "none"));
    }
    void pickerDidCancel() override { calls.push_back("cancelled"); }
    std::vector<std::string> calls;
};

class PickerListTest : public SourcesTest, public ::testing::WithParamInterface<kit::ui::Size> {
protected:
    void SetUp() override {
        const kit::ui::Size size = GetParam();
        window = kit::ui::Window::create(kit::ui::Rect{0, 0, size.width, size.height});
        window->makeKeyAndVisible();
        window->setRootViewController(screen);
        // A dark screen under the picker, so any part of it that shows through is seen.
        screen->view()->setBackgroundColor(kit::ui::Color::blackColor());
    }
    std::shared_ptr<kit::ui::MediaPickerController> present() {
        front = TNVMediaPicker::create();
        front->setDelegate(screen);
        front->presentPicker();
        kit::RunLoop::main().runFor(kit::ui::ViewController::PresentationDuration + 0.01);
        window->layoutIfNeeded();
        return front->picker();
    }
    void dismiss() {
        front->removePicker();
        kit::RunLoop::main().runFor(kit::ui::ViewController::PresentationDuration + 0.01);
    }
    // The texts the window shows, of those asked for.
    static std::vector<std::string> shownOf(const std::vector<std::string>& texts) {
        const std::string dump = kit::ui::TextDump::dumpWindows();
        std::vector<std::string> found;
        for (const auto& text : texts)
            if (dump.find("\"" + text + "\"") != std::string::npos) found.push_back(text);
        return found;
    }
    // The texts one row of the list shows, in the dump's words.
    static std::string rowDump(kit::ui::TableView& table, int64_t row) {
        auto* cell = table.cellForRowAtIndexPath({0, row});
        return cell ? kit::ui::TextDump::dumpView(*cell) : std::string();
    }

    std::shared_ptr<kit::ui::Window> window;
    std::shared_ptr<ChoosingScreen> screen = std::make_shared<ChoosingScreen>();
    std::shared_ptr<TNVMediaPicker> front;
};

TEST_P(PickerListTest, ShowsTheSongsByTitleOnAnOpaquePageAndATappedRowIsTheChoice) {
    makeSound(music("b.wav"), {}, {"Summer", "The Band"});
    makeSound(music("a.wav"), {}, {"Rain", std::nullopt});
    auto picker = present();
    ASSERT_TRUE(picker);
    const std::vector<std::string> shown{"Choose sound to process", "Songs",  "Cancel",  "Rain",
                                         "Unknown Artist",          "Summer", "The Band"};
    EXPECT_EQ(shownOf(shown), shown) << kit::ui::TextDump::dumpWindows();
    EXPECT_EQ(kit::ui::TextDump::dumpWindows().find("No Songs"), std::string::npos);

    auto image = kit::ui::Renderer::renderView(*window, 1);
    ASSERT_TRUE(image);
    const kit::ui::Size size = GetParam();
    // Nothing of the dark screen shows: the bar, the rows and the empty space under them are light.
    for (double fy : {0.02, 0.1, 0.2, 0.5, 0.98})
        for (double fx : {0.02, 0.5, 0.98}) {
            const auto pixel = image->pixelAt(int(size.width * fx), int(size.height * fy));
            EXPECT_GT(pixel.red, 0.9) << fx << "," << fy;
        }
    // By title: "Rain" (no artist tag) first.
    auto table = picker->songsTable();
    ASSERT_TRUE(table);
    EXPECT_NE(rowDump(*table, 0).find("\"Rain\""), std::string::npos) << rowDump(*table, 0);
    EXPECT_NE(rowDump(*table, 0).find("\"Unknown Artist\""), std::string::npos);
    EXPECT_NE(rowDump(*table, 1).find("\"Summer\""), std::string::npos) << rowDump(*table, 1);
    // The first row's title is drawn (dark ink in its band).
    const auto row = table->convertRectToView(table->rectForRowAtIndexPath({0, 0}), window.get());
    int ink = 0;
    for (int y = int(row.minY()); y < int(row.minY() + row.height() / 2); ++y)
        for (int x = int(row.minX()); x < int(row.minX() + 120); ++x) ink += image->pixelAt(x, y).red < 0.5;
    EXPECT_GT(ink, 20);

    ASSERT_TRUE(table->tapRow({0, 1}));
    EXPECT_EQ(screen->calls, (std::vector<std::string>{"picked Summer"}));
    dismiss();
}

TEST_P(PickerListTest, CancelClosesWithoutAChoiceAndAnEmptyLibrarySaysSoUntilASongArrives) {
    auto picker = present();
    ASSERT_TRUE(picker);
    EXPECT_EQ(shownOf({"Songs", "No Songs"}).size(), 2u) << kit::ui::TextDump::dumpWindows();
    EXPECT_TRUE(picker->shownItems().empty());
    ASSERT_TRUE(window->tapTitle("Cancel"));
    EXPECT_EQ(screen->calls, (std::vector<std::string>{"cancelled"}));
    dismiss();

    makeSound(music("c.wav"), {}, {"Gong", "Temple"});
    picker = present();
    ASSERT_TRUE(picker);
    EXPECT_EQ(shownOf({"Gong", "Temple"}).size(), 2u) << kit::ui::TextDump::dumpWindows();
    EXPECT_EQ(kit::ui::TextDump::dumpWindows().find("No Songs"), std::string::npos);
    dismiss();
}

INSTANTIATE_TEST_SUITE_P(Devices, PickerListTest,
                         ::testing::Values(kit::ui::Size{320, 480}, kit::ui::Size{375, 667},
                                           kit::ui::Size{768, 1024}));

}  // namespace
