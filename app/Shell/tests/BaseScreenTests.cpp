// The base screen: interface-file choice, size factors, status-bar offset, traits and mirroring; and the
// mirroring of a view's leading and trailing constraints.
#include <cmath>

#include "app/Shell/SwipeConstraints.h"
#include "app/Shell/TNVBaseViewController.h"
#include "app/Shell/tests/ShellFixture.h"
#include "kit/runtime/Class.h"
#include "kit/ui/Button.h"

namespace tunavo {

// Two levels of screens below the base screen.
class ShellScreenA : public TNVBaseViewController {
    KIT_OBJECT(ShellScreenA, TNVBaseViewController)
public:
};
class ShellScreenB : public ShellScreenA {
    KIT_OBJECT(ShellScreenB, ShellScreenA)
public:
};
// The class names matter here: the interface files in the choice test are named after these two
// strings, so renaming a class means renaming its files in the cases too.
KIT_DEFINE_CLASS(ShellScreenA, "ShellScreenA")
KIT_DEFINE_CLASS(ShellScreenB, "ShellScreenB")

namespace {

using kit::ui::LayoutAttribute;
using kit::ui::LayoutConstraint;
using kit::ui::LayoutRelation;
using testing::ShellFixture;

// One bare view with no outlets is enough, because the choice test reads only the chosen name and
// never looks at what the file holds.
constexpr const char* EmptyFile = R"({"objects": [{"class": "UIView"}]})";

class BaseScreen : public ShellFixture {};

// Each case lists the files that exist and the one name that must win. A 568-point phone tries
// both names of a class, tall first, before it moves to the superclass: own "-568", own plain,
// super "-568", super plain. Other phones skip "-568" files, and a tablet accepts just "-ipad"
// ones. With {"ShellScreenB", "ShellScreenA-568"} on a 568 phone the own plain file wins, although
// the superclass has the better screen match.
TEST_F(BaseScreen, ChoosesTheInterfaceFileByScreenFamilyAndClassChain) {
    struct Case {
        const char* what;
        kit::InterfaceIdiom idiom;
        kit::ScreenSize screen;
        const char* system;
        // The complete set of interface files present for the case; a name that is not listed does
        // not exist.
        std::vector<std::string> files;
        // Empty when no class in the chain has a file that suits the device; the screen must then
        // report no name instead of a default one.
        std::optional<std::string> expected;
    };
    const auto phone = kit::InterfaceIdiom::Phone;
    const auto pad = kit::InterfaceIdiom::Pad;
    const Case cases[] = {
        {"480 plain",
         phone,
         {320, 480},
         "9.3",
         {"ShellScreenB", "ShellScreenB-568", "ShellScreenA"},
         "ShellScreenB"},
        {"480 superclass", phone, {320, 480}, "9.3", {"ShellScreenA", "ShellScreenB-568"}, "ShellScreenA"},
        {"568 own tall file",
         phone,
         {320, 568},
         "9.3",
         {"ShellScreenB", "ShellScreenB-568", "ShellScreenA-568"},
         "ShellScreenB-568"},
        {"568 own plain before super tall",
         phone,
         {320, 568},
         "9.3",
         {"ShellScreenB", "ShellScreenA-568"},
         "ShellScreenB"},
        {"568 super tall before super plain",
         phone,
         {320, 568},
         "9.3",
         {"ShellScreenA", "ShellScreenA-568"},
         "ShellScreenA-568"},
        {"667 only plain files",
         phone,
         {375, 667},
         "9.3",
         {"ShellScreenB-568", "ShellScreenA"},
         "ShellScreenA"},
        {"736 only plain files",
         phone,
         {414, 736},
         "9.3",
         {"ShellScreenB", "ShellScreenB-568"},
         "ShellScreenB"},
        {"tablet takes the super's ipad file",
         pad,
         {768, 1024},
         "9.3",
         {"ShellScreenB", "ShellScreenA-ipad"},
         "ShellScreenA-ipad"},
        {"tablet never takes a plain file",
         pad,
         {768, 1024},
         "9.3",
         {"ShellScreenB", "ShellScreenA"},
         std::nullopt},
        {"old system file",
         phone,
         {320, 480},
         "6.1",
         {"ShellScreenB", "ShellScreenB~ios6"},
         "ShellScreenB~ios6"},
        {"old system tall file",
         phone,
         {320, 568},
         "6.1.3",
         {"ShellScreenB-568", "ShellScreenB-568-568~ios6"},
         "ShellScreenB-568-568~ios6"},
        {"7.0 is not old", phone, {320, 480}, "7.0", {"ShellScreenB", "ShellScreenB~ios6"}, "ShellScreenB"},
        {"no file anywhere", phone, {320, 480}, "9.3", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        // Files of the case before must go first. The second case expects "ShellScreenA" and would
        // otherwise find the "ShellScreenB" left by the first. The folder is made again even for
        // the last case, which writes nothing into it.
        std::filesystem::remove_all(folder / kit::ui::InterfaceLoader::Folder);
        std::filesystem::create_directories(folder / kit::ui::InterfaceLoader::Folder);
        for (auto& file : c.files) writeInterfaceFile(file, EmptyFile);
        // Idiom, screen size and system version are all set before the screen is created, since
        // the choice depends on the three together.
        kit::Device::current().setIdiom(c.idiom);
        kit::Device::current().setScreenSize(c.screen);
        kit::Device::current().setSystemVersion(c.system);
        EXPECT_EQ(ShellScreenB::create()->nibName(), c.expected) << c.what;
    }
}

// Pins the factor for each screen height: 667 gives 1.3 and 736 gives 1.6, so a constant of 10
// becomes 13 or 16. Smaller phones and tablets keep 10, and so does a height of 667.5, which is
// close to a known one but not equal to it.
TEST_F(BaseScreen, MarkedConstantsGrowOnlyOnMediumAndLargePhones) {
    struct Case {
        kit::InterfaceIdiom idiom;
        kit::ScreenSize screen;
        // The factors are written as float, so 1.3f is not exactly 1.3 and these products carry
        // float precision although the field is a double.
        double expected;
    };
    const Case cases[] = {
        {kit::InterfaceIdiom::Phone, {320, 480}, 10},
        {kit::InterfaceIdiom::Phone, {320, 568}, 10},
        {kit::InterfaceIdiom::Phone, {375, 667}, 10 * 1.3f},
        {kit::InterfaceIdiom::Phone, {414, 736}, 10 * (1.3f + 0.3f)},
        {kit::InterfaceIdiom::Phone, {736, 414}, 10 * (1.3f + 0.3f)},  // the longer side decides
        {kit::InterfaceIdiom::Phone, {375, 667.5}, 10},                // compared exactly
        {kit::InterfaceIdiom::Pad, {768, 1024}, 10},
    };
    for (const Case& c : cases) {
        kit::Device::current().setIdiom(c.idiom);
        kit::Device::current().setScreenSize(c.screen);
        auto screen = ShellScreenB::create();
        // With no second item the constant is the width itself, so the scaled value can be read
        // back directly.
        auto constraint = LayoutConstraint::constraintWithItem(
            kit::ui::View::create(), LayoutAttribute::Width, LayoutRelation::Equal, nullptr,
            LayoutAttribute::NotAnAttribute, 1, 10);
        // The constraint has to be marked before the view is first asked for, because loading the
        // view is what applies the factor.
        screen->setConstraintsToResize({constraint});
        screen->view();
        // Compared as floats with a small tolerance; an exact comparison of doubles would depend
        // on how the float factor was rounded.
        EXPECT_FLOAT_EQ(static_cast<float>(constraint->constant()), static_cast<float>(c.expected))
            << c.screen.width << "x" << c.screen.height;
    }
}

// Covers the two ways the top offset is written: once when the view loads, from the status bar and
// the system version, and again whenever the trait collection changes.
TEST_F(BaseScreen, TopOffsetFollowsTheStatusBarAndTraitChanges) {
    auto makeLoaded = [](bool statusBarHidden) {
        kit::ui::Application::sharedApplication().setStatusBarHidden(statusBarHidden);
        auto screen = ShellScreenB::create();
        // 99 is neither of the two possible results, so a 0 or a 20 read later proves that loading
        // wrote the constant.
        screen->setTopConstraint(LayoutConstraint::constraintWithItem(
            kit::ui::View::create(), LayoutAttribute::Height, LayoutRelation::Equal, nullptr,
            LayoutAttribute::NotAnAttribute, 1, 99));
        screen->view();
        return screen;
    };
    EXPECT_EQ(makeLoaded(false)->topConstraint()->constant(), 20);
    EXPECT_EQ(makeLoaded(true)->topConstraint()->constant(), 0);
    // Before system 7 the offset is 0 even with a visible status bar. The version stays at 6.1 for
    // the rest of the test.
    kit::Device::current().setSystemVersion("6.1");
    EXPECT_EQ(makeLoaded(false)->topConstraint()->constant(), 0);

    // This screen loads with 0 for two reasons, the hidden bar and system 6.1. The later 20 can
    // therefore come from the trait change alone; just the second size class differs between the
    // two calls.
    auto screen = makeLoaded(true);
    screen->changeTraitCollection({kit::ui::SizeClass::Compact, kit::ui::SizeClass::Compact});
    EXPECT_EQ(screen->topConstraint()->constant(), 0);
    screen->changeTraitCollection({kit::ui::SizeClass::Compact, kit::ui::SizeClass::Regular});
    EXPECT_EQ(screen->topConstraint()->constant(), 20);  // whatever the status bar's actual height
}

// Language and region are set against each other: Arabic in the US region mirrors, English in the
// Saudi region does not. Taking the direction from the region would fail both cases.
TEST_F(BaseScreen, MirrorsMarkedButtonsByInterfaceLanguageNotRegion) {
    // The tables are empty because only their presence counts: it tells which languages the
    // interface can appear in. Leaving out "fa" makes the last case fall back to English.
    writeStrings("ar", {});
    writeStrings("he", {});
    writeStrings("en", {});
    struct Case {
        std::vector<std::string> languages;
        std::string region;
        bool mirrored;
    };
    const Case cases[] = {
        {{"ar"}, "US", true},
        {{"he-IL", "en"}, "IL", true},
        {{"en"}, "SA", false},
        {{"fa", "en"}, "IR", false},  // no Persian texts: the interface is in English
    };
    for (const Case& c : cases) {
        kit::Device::current().setPreferredLanguages(c.languages);
        kit::Device::current().setRegionCode(c.region);
        auto screen = ShellScreenB::create();
        auto button = kit::ui::Button::create(kit::ui::Rect{10, 10, 80, 40});
        screen->setButtonsToTransform({button});
        // Goes into the list of constraints to be dropped and, below, into the root view as well,
        // so the empty list after loading shows that the screen removed it.
        auto dropped =
            LayoutConstraint::constraintWithItem(button, LayoutAttribute::Width, LayoutRelation::Equal,
                                                 nullptr, LayoutAttribute::NotAnAttribute, 1, 80);
        screen->setConstraintsForFreeVersionbannerOffset({dropped});
        auto root = kit::ui::View::create(kit::ui::Rect{0, 0, 320, 480});
        root->addConstraint(dropped);
        // The view is handed over instead of being loaded from a file, so the test calls
        // viewDidLoad itself. Buttons and constraints must be in place by then, as that call does
        // the work checked below.
        screen->setView(root);
        screen->viewDidLoad();
        // The a component is the horizontal scale, so -1 is a left-to-right flip and 1 leaves the
        // button as it was.
        EXPECT_EQ(button->transform().a, c.mirrored ? -1 : 1) << c.languages[0];
        // The flip is made about the button's centre at x = 50, which maps the span 10 to 90 onto
        // itself, so the frame must not move.
        EXPECT_EQ(button->frame(), kit::ui::Rect(10, 10, 80, 40));
        EXPECT_TRUE(screen->view()->constraints().empty());
        EXPECT_EQ(screen->view()->backgroundColor(), kit::ui::Color::blackColor());
    }
}

// Mirroring swaps Leading and Trailing, negates the constant and leaves other constraints alone.
// Back's trailing edge with 8 becomes its leading edge with -8. Only constraints held by the given
// view are handled, not those held by its subviews.
TEST(SwipeConstraints, MirrorsOnlyTheViewsOwnLeadingAndTrailingConstraints) {
    auto header = kit::ui::View::create(kit::ui::Rect{0, 0, 320, 44});
    auto title = kit::ui::View::create();
    auto back = kit::ui::View::create();
    header->addSubview(title);
    header->addSubview(back);
    auto make = [&](auto first, LayoutAttribute a, auto second, LayoutAttribute b, double constant) {
        auto c =
            LayoutConstraint::constraintWithItem(first, a, LayoutRelation::Equal, second, b, 1, constant);
        // Differs from 1000 on purpose, so the checks can tell a constraint that was left alone
        // (still 750) from one that was mirrored (1000).
        c->setPriority(750);
        return c;
    };
    header->addConstraints({
        make(title, LayoutAttribute::Leading, back, LayoutAttribute::CenterX, 12),
        make(back, LayoutAttribute::Trailing, header, LayoutAttribute::Trailing, 8),
        make(back, LayoutAttribute::Leading, header, LayoutAttribute::Leading, 5),
        make(title, LayoutAttribute::Top, header, LayoutAttribute::Top, 2),
    });
    // Has a leading edge on both sides and would qualify for mirroring, but it is held by the
    // title and not by the header.
    auto untouched = make(title, LayoutAttribute::Leading, back, LayoutAttribute::Leading, 3);
    title->addConstraint(untouched);

    swipeLeadingAndTralling(*header);

    struct Expected {
        LayoutAttribute first;
        LayoutAttribute second;
        double constant;
        double priority;
    };
    // The order is part of the check: the untouched Top constraint, added last, comes first, and
    // the mirrored ones follow in the order in which they were added.
    const Expected expected[] = {
        {LayoutAttribute::Top, LayoutAttribute::Top, 2, 750},
        {LayoutAttribute::Trailing, LayoutAttribute::Leading, -12, 1000},  // leading → centerX
        {LayoutAttribute::Leading, LayoutAttribute::Leading, -8, 1000},
        {LayoutAttribute::Trailing, LayoutAttribute::Trailing, -5, 1000},
    };
    // Stops the test on a wrong count, because the loop below indexes four entries.
    ASSERT_EQ(header->constraints().size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        auto& c = header->constraints()[i];
        EXPECT_EQ(c->firstAttribute(), expected[i].first) << i;
        EXPECT_EQ(c->secondAttribute(), expected[i].second) << i;
        EXPECT_EQ(c->constant(), expected[i].constant) << i;
        EXPECT_EQ(c->priority(), expected[i].priority) << i;
    }
    // Compares pointers, so the title must still hold the very same constraint object and not an
    // equal copy.
    EXPECT_EQ(title->constraints().front(), untouched);
    EXPECT_EQ(untouched->firstAttribute(), LayoutAttribute::Leading);
}

}  // namespace
}  // namespace tunavo
