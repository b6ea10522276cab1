// The page control: sizes, clamping, taps and the delegate.
#include "app/Shell/PageControl.h"
#include "app/Shell/tests/ShellFixture.h"
#include "kit/ui/Window.h"

namespace tunavo {
namespace {

// Checks the control by its public calls and by taps sent through a window. Size and clamping
// tests use a fresh control per case, while the tap test keeps one control and moves it from case
// to case. The listener keeps the page it reads from the control inside the callback, so the page
// has to be set before the delegate is told.
class Listener : public PageControlDelegate {
public:
    std::vector<int32_t> pages;
    void pageControlPageDidChange(PageControl& control) override { pages.push_back(control.currentPage()); }
};

TEST(PageControl, IntrinsicSizeByPageCount) {
    struct Case {
        int32_t pages;
        double width;
    };
    // Dots and gaps are both 7 wide, so n pages need 14n - 7 points: 10 give 133 and 2 give 21.
    // Zero and negative counts give 0 rather than a negative width, and the height stays 36.
    for (Case c : {Case{10, 133}, Case{1, 7}, Case{0, 0}, Case{2, 21}, Case{-4, 0}}) {
        auto control = PageControl::create();
        control->setNumberOfPages(c.pages);
        EXPECT_EQ(control->intrinsicContentSize(), (kit::ui::Size{c.width, 36})) << c.pages;
    }
}

TEST(PageControl, PagesAreClamped) {
    struct Case {
        int32_t pages;
        int32_t set;
        int32_t expected;
    };
    // The last valid page is the count minus one, so 15 of 10 becomes 9. With no pages that limit
    // is -1, and it wins over the lower bound of 0: both 5 and -5 end at -1.
    for (Case c : {Case{10, 15, 9}, Case{10, 10, 9}, Case{10, 9, 9}, Case{10, -3, 0}, Case{10, -1, 0},
                   Case{10, 0, 0}, Case{0, 5, -1}, Case{0, -5, -1}, Case{3, 1, 1}}) {
        auto control = PageControl::create();
        control->setNumberOfPages(c.pages);
        control->setCurrentPage(c.set);
        EXPECT_EQ(control->currentPage(), c.expected) << c.pages << " " << c.set;
    }
    auto control = PageControl::create();
    // Lowering the count must clamp a page that was valid before: page 10 of 11 becomes 9 when the
    // count drops to 10.
    control->setNumberOfPages(11);
    control->setCurrentPage(10);
    control->setNumberOfPages(10);
    EXPECT_EQ(control->currentPage(), 9);
    EXPECT_EQ(control->dotColorCurrentPage(), kit::ui::Color::blackColor());
    EXPECT_EQ(control->dotColorOtherPage(), kit::ui::Color::lightGrayColor());
    EXPECT_EQ(control->backgroundColor(), kit::ui::Color::clearColor());
}

TEST(PageControl, TapsSelectTheDotsCellAndTellTheDelegate) {
    auto window = kit::ui::Window::create(kit::ui::Rect{0, 0, 320, 480});
    window->makeKeyAndVisible();
    auto control = PageControl::create(kit::ui::Rect{0, 100, 320, 36});
    control->setNumberOfPages(10);
    control->setCurrentPage(4);
    window->addSubview(control);
    auto listener = std::make_shared<Listener>();
    control->setDelegate(listener);
    // Dots: centred row of 133 points in 320, so the first dot's left edge is at 93.5; centre line y 118.
    const double firstLeft = 160 - 133 / 2.0, centre = 118;
    struct Case {
        const char* what;
        kit::ui::Point tap;
        std::optional<int32_t> page;
    };
    // Each dot owns a 14 by 14 cell, so the band runs from x 90 to 230 and y 111 to 125, edges
    // included. The fourth dot's tap at 138.5 gives (138.5 - 90) / 14 = 3.46, hence page 3. At x
    // 230 the division gives 10, which must come out as page 9. Tapping the current page again
    // still tells the delegate.
    const Case cases[] = {
        {"the left end of the band", {firstLeft - 3.5, centre}, 0},
        {"2 left of the first dot", {firstLeft - 2, centre}, 0},
        {"4 left of the first dot", {firstLeft - 4, centre}, std::nullopt},
        {"8 above the centre line", {firstLeft + 3, centre - 8}, std::nullopt},
        {"the top of the band", {firstLeft + 3, centre - 7}, 0},
        {"6 below the centre line", {firstLeft + 3, centre + 6}, 0},
        {"the bottom of the band", {firstLeft + 3, centre + 7}, 0},
        {"just below the band", {firstLeft + 3, centre + 7.5}, std::nullopt},
        {"on the fourth dot", {firstLeft + 3 * 14 + 3, centre}, 3},
        {"the same page again", {firstLeft + 3 * 14 + 3, centre}, 3},
        {"the right end of the band", {firstLeft - 3.5 + 140, centre}, 9},
        {"just past the right end", {firstLeft - 3.5 + 140.5, centre}, std::nullopt},
    };
    for (const Case& c : cases) {
        listener->pages.clear();
        window->tapAt(c.tap);
        if (c.page) {
            EXPECT_EQ(listener->pages, std::vector<int32_t>{*c.page}) << c.what;
        } else {
            EXPECT_TRUE(listener->pages.empty()) << c.what;
        }
    }
    control->setDelegate({});
    // Page 2 differs from the tapped dot's page 0, so a tap that wrongly took effect would show.
    control->setCurrentPage(2);
    window->tapAt({firstLeft + 3, centre});
    EXPECT_EQ(control->currentPage(), 2);  // ignored without a delegate

    // A delegate without the optional call still gets its page set.
    auto silent = std::make_shared<PageControlDelegate>();
    control->setDelegate(silent);
    window->tapAt({firstLeft + 3, centre});
    EXPECT_EQ(control->currentPage(), 0);
}

}  // namespace
}  // namespace tunavo
