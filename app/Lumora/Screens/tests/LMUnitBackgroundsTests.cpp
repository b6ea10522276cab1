// What a page unit shows behind its page: the page expert's default (dark grey, no image) when the wall's
// delegate chooses nothing, else the delegate's colour and image, the delegate being offered the default.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/Lumora/Screens/LMLumoraViewController.h"
#include "app/Lumora/Screens/LMUnitViewController.h"
#include "app/Lumora/tests/WallTestSupport.h"
#include "app/Shell/ILMLumoraControllerDelegate.h"
#include "kit/ui/Application.h"

namespace tunavo {

// A delegate with only the two background hooks, each answering what the test sets (unset: it lacks it).
class UnitBackgroundDelegate : public kit::Object, public ILMLumoraControllerDelegate {
    KIT_OBJECT(UnitBackgroundDelegate, kit::Object)
public:
    // Unset stands for a delegate without this hook, so the page's default colour applies.
    std::optional<kit::ui::Color> color;
    // The outer optional tells whether the delegate answers at all, and the pointer inside is the
    // answer.
    std::optional<std::shared_ptr<kit::ui::Image>> image;
    // One entry for each time the image hook is asked, in order; an entry may be null.
    std::vector<std::shared_ptr<kit::ui::Image>> offeredDefaults;

    std::optional<kit::ui::Color> lmBackgroundColorForPage(const std::string&) override { return color; }
    std::optional<std::shared_ptr<kit::ui::Image>> lmBackgroundImageForPage(
        const std::string&, Orientation, const std::shared_ptr<kit::ui::Image>& defaultImage) override {
        // Recorded before answering, so the offered default is known even when the delegate gives
        // no image.
        offeredDefaults.push_back(defaultImage);
        return image;
    }

protected:
    UnitBackgroundDelegate() = default;
};
KIT_DEFINE_CLASS(UnitBackgroundDelegate, "UnitBackgroundDelegate")

namespace {

class UnitBackgrounds : public walltest::WallFixture {
protected:
    void SetUp() override {
        WallFixture::SetUp();
        kit::ui::Application::reset();
    }
    void TearDown() override {
        kit::ui::Application::reset();
        WallFixture::TearDown();
    }
    // Returns a wall whose preload has finished. The delegate is set before the view is first
    // asked for, so the whole setting up can consult it; with null the wall stays without one.
    std::shared_ptr<LMLumoraViewController> preloadedWall(const std::shared_ptr<kit::Object>& delegate) {
        auto wall = LMLumoraViewController::create();
        if (delegate) wall->setDelegate(delegate);
        wall->view()->setFrame({0, 0, 320, 568});
        bool ready = false;
        wall->preloadWithCompletion([&] { ready = true; });
        // EXPECT rather than ASSERT, because ASSERT can only be used in a function that returns
        // nothing.
        EXPECT_TRUE(pumpUntil([&] { return ready; }));
        return wall;
    }
};

TEST_F(UnitBackgrounds, WithoutADelegateEveryPageShowsTheExpertsDefault) {
    auto wall = preloadedWall(nullptr);
    // The list is reached through something that may be empty, so this is checked before it is
    // dereferenced.
    ASSERT_TRUE(wall->unitControllers());
    ASSERT_EQ(wall->unitControllers()->size(), 2u);
    for (const auto& unit : *wall->unitControllers()) {
        SCOPED_TRACE(unit->page());
        ASSERT_TRUE(unit->pageController());
        // Called directly for each unit, so the check does not depend on which page is selected.
        unit->setupUnitBackgrounds();
        // The unit's own view stays clear; the colour belongs to the page's view inside it.
        EXPECT_EQ(unit->view()->backgroundColor(), kit::ui::Color::clearColor());
        EXPECT_EQ(unit->pageController()->view()->backgroundColor(), kit::ui::Color::darkGrayColor());
        EXPECT_EQ(unit->pageController()->backgroundImage(), nullptr);
    }
}

TEST_F(UnitBackgrounds, TheDelegatesAnswersReplaceTheDefaultsHookByHook) {
    const auto picture = kit::ui::Image::filled(kit::ui::Size{4, 4}, kit::ui::Color::redColor());
    struct Case {
        const char* name;
        std::optional<kit::ui::Color> color;
        std::optional<std::shared_ptr<kit::ui::Image>> image;
        kit::ui::Color shownColor;
        std::shared_ptr<kit::ui::Image> shownImage;
    };
    // The two hooks fall back separately. With "colour only" the page is blue and has no image;
    // with "image only" it keeps the dark grey default behind the picture.
    const Case cases[] = {
        {"both answered", kit::ui::Color::blackColor(), picture, kit::ui::Color::blackColor(), picture},
        {"colour only", kit::ui::Color::blueColor(), std::nullopt, kit::ui::Color::blueColor(), nullptr},
        {"image only", std::nullopt, picture, kit::ui::Color::darkGrayColor(), picture},
        {"neither", std::nullopt, std::nullopt, kit::ui::Color::darkGrayColor(), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new delegate and wall for each case, so no background or recorded default is carried
        // over from the one before.
        auto delegate = UnitBackgroundDelegate::create();
        delegate->color = c.color;
        delegate->image = c.image;
        auto wall = preloadedWall(delegate);
        // setupUnitBackgrounds is not called here, so the preload itself must have applied the
        // delegate's answers to the selected unit.
        auto unit = wall->selectedUnitController();
        ASSERT_TRUE(unit);
        ASSERT_TRUE(unit->pageController());
        EXPECT_EQ(unit->pageController()->view()->backgroundColor(), c.shownColor);
        EXPECT_EQ(unit->pageController()->backgroundImage(), c.shownImage);
        // Shows that the image hook was asked at all, and must hold before back() is read.
        ASSERT_FALSE(delegate->offeredDefaults.empty());
        EXPECT_EQ(delegate->offeredDefaults.back(), nullptr);  // the page's default image is none
    }
}

}  // namespace
}  // namespace tunavo
