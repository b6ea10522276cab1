// Geometry, layers and the constraint resolver with its visual-format reader.
#include <gtest/gtest.h>

#include <cmath>

#include "kit/base/Log.h"
#include "kit/ui/Label.h"
#include "kit/ui/LayoutConstraint.h"
#include "kit/ui/ScrollView.h"
#include "kit/ui/View.h"

namespace kit::ui {
namespace {

// Pins down where views land when layers are mirrored, content is scrolled, a superview is resized
// or constraints are solved. The tests that solve constraints build a root view, add the subviews,
// attach constraints singly or from visual formats, call layoutIfNeeded and then read the frames.
// Subviews go in before the constraints or the resize that place them, since a view's position is
// worked out against its superview. Expected frames are worked out by hand, except in the last
// test, which gets them from an autoresizing pass on a second pair of views. The tests share no
// views.
std::shared_ptr<View> constrainedView(const std::string& name) {
    // The 10 by 10 start shows up in later expectations: a view or a dimension that no constraint
    // settles keeps it.
    auto view = View::create(Rect{0, 0, 10, 10});
    // The name is what the solver's log line uses, as in "View:a.width == 150".
    view->setName(name);
    // With translation off, the view's mask and frame are not turned into constraints that would
    // compete with those a test adds.
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    return view;
}

// Frames equal within the rounding of the solver's arithmetic.
::testing::AssertionResult sameFrame(const Rect& actual, const Rect& expected) {
    // Far below any visible distance, yet wide enough for the last bits lost in floating-point
    // sums. A NaN coordinate fails too, because each comparison with it is false.
    const double tolerance = 1e-9;
    if (std::fabs(actual.origin.x - expected.origin.x) < tolerance &&
        std::fabs(actual.origin.y - expected.origin.y) < tolerance &&
        std::fabs(actual.size.width - expected.size.width) < tolerance &&
        std::fabs(actual.size.height - expected.size.height) < tolerance)
        return ::testing::AssertionSuccess();
    // Both frames are printed as x, y, width, height, so EXPECT_TRUE reports the numbers and not
    // just "false".
    return ::testing::AssertionFailure()
           << "{" << actual.origin.x << ", " << actual.origin.y << ", " << actual.size.width << ", "
           << actual.size.height << "} instead of {" << expected.origin.x << ", " << expected.origin.y << ", "
           << expected.size.width << ", " << expected.size.height << "}";
}

// The scale works about the view's centre. The button spans x 20 to 80 with its centre at 50, so
// bounds x 0 lies 30 left of the centre and lands 30 right of it, at 80, while the outline stays
// the same.
TEST(Layer, MirroringByKeyPathKeepsTheFrameAndFlipsPoints) {
    auto parent = View::create(Rect{0, 0, 200, 100});
    auto button = View::create(Rect{20, 10, 60, 30});
    parent->addSubview(button);
    ASSERT_TRUE(button->layer().setValueForKeyPath("transform.scale.x", -1));
    EXPECT_EQ(button->frame(), Rect(20, 10, 60, 30));
    EXPECT_EQ(*button->layer().valueForKeyPath("transform.scale.x"), -1);
    // The left end of the button's bounds is drawn at its right edge.
    Point left = button->convertPointToView({0, 15}, parent.get());
    EXPECT_DOUBLE_EQ(left.x, 80);
    // An unknown key path is reported through the return value.
    EXPECT_FALSE(button->layer().setValueForKeyPath("transform.skew", 1));
}

// Content at y 300, scrolled by 250, in a scroll view placed at y 100, appears at 300 - 250 + 100
// = 150 in the root. The second check runs the same chain backwards.
TEST(View, ConversionsFollowScrollOffsetsAndNesting) {
    auto root = View::create(Rect{0, 0, 320, 480});
    auto scroll = ScrollView::create(Rect{0, 100, 320, 200});
    auto content = View::create(Rect{10, 300, 50, 50});
    root->addSubview(scroll);
    scroll->addSubview(content);
    scroll->setContentSize({320, 1000});
    scroll->setContentOffset({0, 250});
    EXPECT_EQ(content->convertPointToView({0, 0}, root.get()), (Point{10, 150}));
    EXPECT_EQ(root->convertPointToView({10, 150}, content.get()), (Point{0, 0}));
}

TEST(View, AutoresizingMasksFollowTheSuperview) {
    struct Case {
        unsigned mask;
        Rect expected;
    };
    // The parent grows by 100 both ways. With flexible width and height the child takes it all: 80
    // + 100 = 180 and 30 + 100 = 130. In the last case left margin 10, width 80 and right margin
    // 10 share the growth in proportion, giving 20, 160 and 20, while the top margin alone takes
    // the vertical growth: 10 + 100 = 110.
    const Case cases[] = {
        {AutoresizingNone, {10, 10, 80, 30}},
        {AutoresizingFlexibleWidth | AutoresizingFlexibleHeight, {10, 10, 180, 130}},  // 18
        {AutoresizingFlexibleLeftMargin | AutoresizingFlexibleWidth | AutoresizingFlexibleRightMargin |
             AutoresizingFlexibleTopMargin,  // 15
         {20, 110, 160, 30}},
    };
    for (const Case& c : cases) {
        auto parent = View::create(Rect{0, 0, 100, 50});
        auto child = View::create(Rect{10, 10, 80, 30});
        child->setAutoresizingMask(c.mask);
        parent->addSubview(child);
        // The child must already be inside when the parent is resized, because the mask acts on
        // the change in size.
        parent->setFrame({0, 0, 200, 150});
        EXPECT_EQ(child->frame(), c.expected) << "mask " << c.mask;
    }
}

TEST(Layout, VisualFormatsPlaceViews) {
    struct Case {
        std::vector<std::string> formats;
        std::map<std::string, double> metrics;
        Rect a;
        Rect b;
    };
    // A view no format mentions stays at {0, 0, 10, 10}, as b does in the first two rows. In the
    // second row a sits on the bottom edge: 480 - 30.5 = 449.5. A bare "-" means 20 to the
    // superview and 8 between siblings. In the last row nothing fixes either width, so a keeps its
    // 10 and b takes the rest: it starts at 20 + 10 + 8 = 38 and is 320 - 38 - 20 = 262 wide.
    const Case cases[] = {
        {{"H:|[a]|", "V:|-(20)-[a(44)]"}, {}, {0, 20, 320, 44}, {0, 0, 10, 10}},
        {{"H:|-5-[a]-5-|", "V:[a(30.5)]|"}, {}, {5, 449.5, 310, 30.5}, {0, 0, 10, 10}},
        {{"H:|-left-[a(==width)]", "V:|[a(13)][b]|", "H:|[b]|"},
         {{"left", 12}, {"width", 100}},
         {12, 0, 100, 13},
         {0, 13, 320, 467}},
        {{"H:|[a][b(==s)]|", "V:|[a]|", "V:|[b]|"}, {{"s", 120}}, {0, 0, 200, 480}, {200, 0, 120, 480}},
        {{"H:|[a(==b)][b]|", "V:|[a]|", "V:|[b]|"}, {}, {0, 0, 160, 480}, {160, 0, 160, 480}},
        {{"H:|-[a]-[b]-|", "V:|[a]|", "V:|[b(==a)]"}, {}, {20, 0, 10, 480}, {38, 0, 262, 480}},
    };
    for (const Case& c : cases) {
        auto root = View::create(Rect{0, 0, 320, 480});
        auto a = constrainedView("a");
        auto b = constrainedView("b");
        root->addSubview(a);
        root->addSubview(b);
        // The formats find views through these keys, not through the names set on the views.
        std::map<std::string, std::shared_ptr<View>> views{{"a", a}, {"b", b}};
        for (const std::string& format : c.formats) {
            auto constraints = LayoutConstraint::constraintsWithVisualFormat(format, c.metrics, views);
            // The result holds either constraints or an error, so it is checked before it is
            // dereferenced.
            ASSERT_TRUE(constraints) << constraints.error().toString();
            root->addConstraints(*constraints);
        }
        // Solving waits until the row's formats are all in, since one format alone may leave a
        // view's place open.
        root->layoutIfNeeded();
        EXPECT_EQ(a->frame(), c.a) << c.formats[0];
        EXPECT_EQ(b->frame(), c.b) << c.formats[0];
    }
}

// The six formats fail for different reasons: an unknown view, a metric absent from the empty map,
// an unclosed parenthesis, text after the closing bar, a gap with nothing between its dashes, and
// a lone dot as a number.
TEST(Layout, MalformedFormatsAreErrorsNamingTheFormat) {
    auto root = View::create(Rect{0, 0, 320, 480});
    auto a = constrainedView("a");
    root->addSubview(a);
    std::map<std::string, std::shared_ptr<View>> views{{"a", a}};
    for (const char* format :
         {"H:|[missing]|", "H:|-gap-[a]", "H:|[a(", "H:|[a]-|x", "H:|--[a]", "H:|-.-[a]"}) {
        auto result = LayoutConstraint::constraintsWithVisualFormat(format, {}, views);
        ASSERT_FALSE(result) << format;
        EXPECT_NE(result.error().description.find(format), std::string::npos) << result.error().description;
    }
}

// The constraints give just the horizontal centre and the top. Width and height come from the
// label's text, and the left edge follows as 160 minus half that width.
TEST(Layout, IntrinsicSizeFillsWhatConstraintsLeaveOpen) {
    auto root = View::create(Rect{0, 0, 320, 480});
    auto label = Label::create();
    label->setTranslatesAutoresizingMaskIntoConstraints(false);
    label->setText("Hello");
    root->addSubview(label);
    root->addConstraint(LayoutConstraint::constraintWithItem(
        label, LayoutAttribute::CenterX, LayoutRelation::Equal, root, LayoutAttribute::CenterX, 1, 0));
    root->addConstraint(LayoutConstraint::constraintWithItem(
        label, LayoutAttribute::Top, LayoutRelation::Equal, root, LayoutAttribute::Top, 1, 8));
    root->layoutIfNeeded();
    Size intrinsic = label->intrinsicContentSize();
    EXPECT_GT(intrinsic.width, 0);
    EXPECT_EQ(label->frame(), Rect(160 - intrinsic.width / 2, 8, intrinsic.width, intrinsic.height));
}

// Of two equalities that cannot both hold, the one added first wins: the width stays 100, and the
// later 150 is dropped with a log line.
TEST(Layout, AContradictionIsLoggedAndLeftOut) {
    auto root = View::create(Rect{0, 0, 320, 480});
    auto a = constrainedView("a");
    root->addSubview(a);
    root->addConstraint(LayoutConstraint::constraintWithItem(
        a, LayoutAttribute::Width, LayoutRelation::Equal, nullptr, LayoutAttribute::NotAnAttribute, 1, 100));
    root->addConstraint(LayoutConstraint::constraintWithItem(
        a, LayoutAttribute::Width, LayoutRelation::Equal, nullptr, LayoutAttribute::NotAnAttribute, 1, 150));
    // The capture has to exist before the layout call, because the contradiction is reported while
    // solving.
    kit::LogCapture log;
    root->layoutIfNeeded();
    EXPECT_EQ(a->frame().size.width, 100);
    EXPECT_TRUE(log.contains("View:a.width == 150")) << (log.lines().empty() ? "" : log.lines()[0]);
}

// Inside a scroll view, "|" stands for the edge of the content. Two pages, each as wide as the 320
// point scroll view, chained from edge to edge make the content 640 wide, and the second page
// starts at 320.
TEST(Layout, ScrollViewContentSizeComesFromItsConstraints) {
    auto root = View::create(Rect{0, 0, 320, 480});
    auto scroll = ScrollView::create(Rect{0, 0, 320, 480});
    scroll->setTranslatesAutoresizingMaskIntoConstraints(false);
    root->addSubview(scroll);
    auto page1 = constrainedView("page1");
    auto page2 = constrainedView("page2");
    scroll->addSubview(page1);
    scroll->addSubview(page2);
    std::map<std::string, std::shared_ptr<View>> views{{"scroll", scroll}, {"p1", page1}, {"p2", page2}};
    for (const char* format : {"H:|[scroll]|", "V:|[scroll]|", "H:|[p1(==scroll)][p2(==scroll)]|",
                               "V:|[p1(==scroll)]|", "V:|[p2(==scroll)]|"}) {
        // Formats containing "scroll]" place the scroll view itself and go to the root. The page
        // formats mention it as "scroll)" and so go to the scroll view.
        auto constraints = LayoutConstraint::constraintsWithVisualFormat(format, {}, views);
        ASSERT_TRUE(constraints) << constraints.error().toString();
        (std::string(format).find("scroll]") != std::string::npos ? root
                                                                  : std::static_pointer_cast<View>(scroll))
            ->addConstraints(*constraints);
    }
    root->layoutIfNeeded();
    EXPECT_EQ(scroll->contentSize(), (Size{640, 480}));
    EXPECT_EQ(page2->frame(), Rect(320, 0, 320, 480));
}

// A view that translates its mask but holds a view laid out by constraints takes part in the solve; when
// constraints stretch its superview it must follow its mask as an autoresizing pass would, whatever the
// order in which the solve meets the views.
TEST(Layout, AMaskedViewInsideAStretchedViewFollowsItsMask) {
    struct Case {
        unsigned mask;
        Size screen;
    };
    const unsigned margins = AutoresizingFlexibleLeftMargin | AutoresizingFlexibleRightMargin |
                             AutoresizingFlexibleTopMargin | AutoresizingFlexibleBottomMargin;
    // The odd sizes give half points: at 321 wide the left margin grows from 30 to 30.5. Sizes
    // below the design, such as 480x320, check shrinking as well as growth.
    const Case cases[] = {
        {margins, {320, 480}},
        {margins, {375, 667}},
        {margins, {768, 1024}},
        {margins, {480, 320}},
        {margins, {321, 481}},
        {margins, {319, 479}},
        {AutoresizingNone, {768, 1024}},
        {AutoresizingFlexibleWidth | AutoresizingFlexibleHeight, {414, 736}},
        {AutoresizingFlexibleLeftMargin | AutoresizingFlexibleBottomMargin, {1024, 768}},
    };
    const Rect designed{0, 0, 320, 480};
    // Centred in the designed size, with 30 left and right and 195 above and below. With four
    // flexible margins at 768x1024 it moves by half the growth, to (254, 467).
    const Rect panelFrame{30, 195, 260, 90};
    // The inner width constraint is added either before the edge constraints, on the root, or
    // after them, on the panel, so both the order and the owner vary.
    for (bool constraintsOfTheInsideFirst : {false, true}) {
        for (const Case& c : cases) {
            auto root = View::create(Rect{{0, 0}, c.screen});
            auto stretched = constrainedView("stretched");
            stretched->setFrame(designed);
            auto panel = View::create(panelFrame);
            panel->setAutoresizingMask(c.mask);
            auto fill = constrainedView("fill");
            // The width starts at 0 so that the 40 can only come from the constraint. Position and
            // height have no constraint and must survive from this frame.
            fill->setFrame({19, 20, 0, 22});
            panel->addSubview(fill);
            stretched->addSubview(panel);
            root->addSubview(stretched);
            auto fillWidth =
                LayoutConstraint::constraintWithItem(fill, LayoutAttribute::Width, LayoutRelation::Equal,
                                                     nullptr, LayoutAttribute::NotAnAttribute, 1, 40);
            if (constraintsOfTheInsideFirst) root->addConstraint(fillWidth);
            std::map<std::string, std::shared_ptr<View>> views{{"s", stretched}};
            for (const char* format : {"H:|[s]|", "V:|[s]|"}) {
                auto constraints = LayoutConstraint::constraintsWithVisualFormat(format, {}, views);
                ASSERT_TRUE(constraints) << constraints.error().toString();
                root->addConstraints(*constraints);
            }
            if (!constraintsOfTheInsideFirst) panel->addConstraint(fillWidth);
            root->layoutIfNeeded();

            // What an autoresizing pass makes of the same view.
            auto reference = View::create(designed);
            auto expected = View::create(panelFrame);
            expected->setAutoresizingMask(c.mask);
            reference->addSubview(expected);
            reference->setFrame({{0, 0}, c.screen});

            std::string label =
                "mask " + std::to_string(c.mask) + ", " + std::to_string(int(c.screen.width)) + "x" +
                std::to_string(int(c.screen.height)) + (constraintsOfTheInsideFirst ? ", inside first" : "");
            EXPECT_EQ(stretched->frame(), Rect({0, 0}, c.screen)) << label;
            EXPECT_TRUE(sameFrame(panel->frame(), expected->frame())) << label;
            EXPECT_TRUE(sameFrame(fill->frame(), Rect(19, 20, 40, 22))) << label;
            // Solved again with nothing changed, nothing moves.
            stretched->setNeedsLayout();
            root->layoutIfNeeded();
            // Applying the growth a second time would show here: at 768 wide with flexible
            // margins, x would go from 254 to 478.
            EXPECT_TRUE(sameFrame(panel->frame(), expected->frame())) << label << ", second pass";
        }
    }
}

}  // namespace
}  // namespace kit::ui
