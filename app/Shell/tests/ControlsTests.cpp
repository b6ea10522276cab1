// The localised controls and small views.
#include "app/Shell/SystemVersion.h"
#include "app/Shell/TNVBackgroundImageView.h"
#include "app/Shell/TNVButtonLocalised.h"
#include "app/Shell/TNVButtonWithLocalizedLabel.h"
#include "app/Shell/TNVCellWithDescriptionTableViewCell.h"
#include "app/Shell/TNVLocalisedLabel.h"
#include "app/Shell/tests/ShellFixture.h"
#include "kit/foundation/loop/ManualClockScope.h"
#include "kit/foundation/loop/RunLoop.h"
#include "kit/ui/Animator.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"
#include "kit/ui/TableView.h"
#include "kit/ui/TextLayout.h"

namespace tunavo {
namespace {

using kit::ui::AttributedString;
using kit::ui::ControlStateNormal;
using kit::ui::ControlStateSelected;
using kit::ui::Font;
using testing::ShellFixture;

class Controls : public ShellFixture {};

// Measures with the same system font the buttons get, so the cases can set widths relative to a
// title instead of relying on fixed font metrics.
double widthOf(const std::string& text, double size) {
    return Font::systemFontOfSize(size).widthOfText(text);
}

// Titles are keyed by state number: 0 is normal, 2 disabled, 4 selected. Each state's own title is
// looked up separately, and a key with no entry is shown as it stands.
TEST_F(Controls, LocalisedButtonLocalisesEachStatesTitleFromItsFile) {
    writeStrings("en", {{"SAVE_KEY", "Save"}, {"SAVED_KEY", "Saved"}});
    writeInterfaceFile("Buttons", R"({"objects": [
        {"class": "TNVButtonLocalised", "name": "b", "frame": [0, 0, 200, 44],
         "properties": {"titles": {"0": "SAVE_KEY", "4": "SAVED_KEY", "2": "NO_ENTRY"}}},
        {"class": "TNVLocalisedLabel", "name": "l", "properties": {"text": "SAVE_KEY"}},
        {"class": "TNVLocalisedLabel", "name": "m", "properties": {"text": "UNKNOWN_KEY"}}]})");
    auto objects = kit::ui::InterfaceLoader::loadNibNamed("Buttons", nullptr);
    ASSERT_TRUE(objects) << objects.error().toString();
    // Objects come back in the order of the file: the button, then the two labels. The reference
    // casts throw if a class name in the file gave another type.
    auto& button = dynamic_cast<TNVButtonLocalised&>(*(*objects)[0]);
    EXPECT_EQ(button.titleForState(ControlStateNormal), "Save");
    EXPECT_EQ(button.titleForState(1), "Save");  // no title of its own: the normal one
    EXPECT_EQ(button.titleForState(2), "NO_ENTRY");
    EXPECT_EQ(button.titleForState(ControlStateSelected), "Saved");
    EXPECT_EQ(dynamic_cast<kit::ui::Label&>(*(*objects)[1]).text(), "Save");
    EXPECT_EQ(dynamic_cast<kit::ui::Label&>(*(*objects)[2]).text(), "UNKNOWN_KEY");

    // A title set in code is fitted but not localised.
    button.setTitle("SAVE_KEY", ControlStateNormal);
    EXPECT_EQ(button.titleForState(ControlStateNormal), "SAVE_KEY");
}

// The font shrinks in steps of half a point until one chosen title fits. For plain titles that is
// the one with the most characters, so "iiiiii" is fitted before "WWWW" although it is drawn
// narrower; with equal lengths the lower state's title is taken.
TEST_F(Controls, FittingShrinksByHalfPointsUntilTheLongestPlainTitleFits) {
    const double start = 15;
    struct Case {
        const char* what;
        std::string normal;
        std::string selected;
        double available;      // the button's width
        // Empty means that the title already fits and the font must keep its starting size.
        std::string measured;  // the title the font must end up fitting
    };
    const Case cases[] = {
        {"fits already", "Go", "Stop", widthOf("Stop", start) + 1, ""},
        {"fits exactly", "Go", "Stop", widthOf("Stop", start), ""},
        {"a hundredth of a point too wide", "Go", "Stop", widthOf("Stop", start) - 0.01, "Stop"},
        {"three points too wide", "Go", "Delete", widthOf("Delete", start) - 3, "Delete"},
        {"longer by characters, not drawn width", "WWWW", "iiiiii", widthOf("iiiiii", start) - 1, "iiiiii"},
        {"equal lengths: the lower state", "WWW", "iii", widthOf("WWW", start) - 2, "WWW"},
    };
    for (const Case& c : cases) {
        auto button = TNVButtonLocalised::create(kit::ui::Rect{0, 0, c.available, 44});
        button->titleLabel().setFont(Font::systemFontOfSize(start));
        // The qualified call goes past the fitting in TNVButtonLocalised. Only the setTitle on the
        // next line fits, when both titles are there to choose from.
        button->Button::setTitle(c.selected, ControlStateSelected);
        button->setTitle(c.normal, ControlStateNormal);
        double size = button->titleLabel().font().pointSize();
        if (c.measured.empty()) {
            EXPECT_EQ(size, start) << c.what;
            continue;
        }
        EXPECT_LT(size, start) << c.what;
        // Multiples of one half are exact in binary, so the remainder can be compared with 0
        // without a tolerance.
        EXPECT_EQ(std::fmod(start - size, 0.5), 0) << c.what;
        EXPECT_LE(widthOf(c.measured, size), c.available) << c.what;
        // Together with the line above this pins the stopping point: the title fits now and would
        // not fit half a point larger, so the loop took no step too many.
        EXPECT_GT(widthOf(c.measured, size + 0.5), c.available) << c.what;
    }
}

TEST_F(Controls, FittingLeavesTheFontAloneWhenNoWidthIsAvailableAndNeverGoesBelowOnePoint) {
    auto picture = kit::ui::Image::filled({30, 30}, kit::ui::Color::redColor());
    struct Case {
        const char* what;
        double frameWidth;
        // A value of 0 stands for no fitting width, and the frame is used instead. A positive
        // value wins even over a frame that is only 1 point wide.
        float widthPredefined;
        bool image;
        double expectedSize;
    };
    // In the second case 40 points less 20 for the insets and 30 for the image leaves -10, so
    // there is nothing to fit into and the font stays at 15. In the third a quarter of a point is
    // available but too little for the text, so shrinking stops at 1.
    const Case cases[] = {
        {"no frame and no fitting width", 0, 0, false, 15},
        {"insets and image wider than the button", 40, 0, true, 15},
        {"a fitting width no text fits", 200, 0.25f, false, 1},
        {"the fitting width wins over the frame", 1, 300, false, 15},
    };
    for (const Case& c : cases) {
        auto button = TNVButtonLocalised::create(kit::ui::Rect{0, 0, c.frameWidth, 44});
        button->titleLabel().setFont(Font::systemFontOfSize(15));
        button->setWidthPredefined(c.widthPredefined);
        if (c.image) {
            // Image and insets take up width, so both are set before the title, whose setter does
            // the fitting.
            button->setImage(picture, ControlStateNormal);
            button->setTitleEdgeInsets({0, 10, 0, 10});
        }
        button->setTitle("A long title", ControlStateNormal);
        EXPECT_EQ(button->titleLabel().font().pointSize(), c.expectedSize) << c.what;
    }
}

// Attributed titles are chosen by drawn width, unlike plain ones. The narrow title has ten
// characters and the wide one four, so choosing by character count would fit the wrong title.
TEST_F(Controls, FittingAttributedTitlesByDrawnWidthAppliesTheFontToEveryState) {
    auto bold = Font::boldSystemFontOfSize(16);
    AttributedString narrow("iiiiiiiiii", {bold, std::nullopt, std::nullopt});
    AttributedString wide("WWWW", {bold, std::nullopt, std::nullopt});
    // Four points less than the wide title needs at size 16, which forces at least one step down.
    double available = wide.boundingSize({0, 0}).width - 4;
    ASSERT_GT(narrow.boundingSize({0, 0}).width, 0);
    auto button = TNVButtonLocalised::create(kit::ui::Rect{0, 0, available, 44});
    // Set through the base class so that no fitting happens yet; the next call fits with both
    // states filled.
    button->Button::setAttributedTitle(narrow, ControlStateNormal);
    button->setAttributedTitle(wide, ControlStateSelected);
    auto fitted = button->attributedTitleForState(ControlStateSelected)->attributesAtIndex(0).font;
    auto normal = button->attributedTitleForState(ControlStateNormal)->attributesAtIndex(0).font;
    // Both fonts are optional and are dereferenced below, so the test stops here if either one is
    // missing.
    ASSERT_TRUE(fitted && normal);
    EXPECT_LT(fitted->pointSize(), 16);
    // The size found for the wide title is applied to the narrow one too, so the text does not
    // change size when the state changes.
    EXPECT_EQ(normal->pointSize(), fitted->pointSize());
    EXPECT_LE(button->attributedTitleForState(ControlStateSelected)->boundingSize({0, 0}).width, available);

    // Without a font attribute the loop stops and changes nothing.
    auto plain = TNVButtonLocalised::create(kit::ui::Rect{0, 0, 10, 44});
    plain->setAttributedTitle(AttributedString("Nothing fits here"), ControlStateNormal);
    EXPECT_FALSE(plain->attributedTitleForState(ControlStateNormal)->attributesAtIndex(0).font);
}

// The button drives a separate label connected through an outlet: it localises the label's text
// and passes on its own enabled, alpha, selected, highlighted and hidden states.
TEST_F(Controls, ButtonWithLocalizedLabelKeepsItsLabelInStep) {
    writeStrings("en", {{"PLAY_KEY", "Play"}});
    writeInterfaceFile("LabelButton", R"({"objects": [
        {"class": "UIView", "subviews": [
          {"class": "TNVButtonWithLocalizedLabel", "name": "button"},
          {"class": "UILabel", "name": "label", "properties": {"text": "PLAY_KEY"}}]}],
      "outlets": [{"source": "button", "outlet": "localizedLabel", "destination": "label"}]})");
    auto objects = kit::ui::InterfaceLoader::loadNibNamed("LabelButton", nullptr);
    ASSERT_TRUE(objects) << objects.error().toString();
    auto root = std::dynamic_pointer_cast<kit::ui::View>((*objects)[0]);
    auto& button = dynamic_cast<TNVButtonWithLocalizedLabel&>(*root->viewNamed("button"));
    auto& label = dynamic_cast<kit::ui::Label&>(*root->viewNamed("label"));
    // The label is a plain UILabel, so the localised text has to come from the button that it is
    // connected to.
    EXPECT_EQ(label.text(), "Play");
    EXPECT_TRUE(button.isExclusiveTouch());

    button.setEnabled(false);
    EXPECT_EQ(label.alpha(), 0.7);
    button.setAlpha(0.4);
    EXPECT_EQ(label.alpha(), 0.4);
    button.setEnabled(true);
    // Enabling sets the label's alpha to 1.0 without regard to the button's own 0.4. Both setters
    // write the same label alpha, so the later call wins and their order matters.
    EXPECT_EQ(label.alpha(), 1.0);
    EXPECT_EQ(button.alpha(), 0.4);

    button.setSelected(true);
    EXPECT_TRUE(label.isHighlighted());
    // The label is highlighted while the button is selected or highlighted, so ending one of the
    // two must not clear it while the other still holds.
    button.setHighlighted(false);
    EXPECT_TRUE(label.isHighlighted());  // still selected
    button.setSelected(false);
    EXPECT_FALSE(label.isHighlighted());
    button.setHidden(true);
    EXPECT_TRUE(label.isHidden());
}

TEST_F(Controls, BackgroundImageViewShowsTheBundlesBackgroundPicture) {
    copyBackgroundPicture();
    useBundle();
    auto view = TNVBackgroundImageView::create(kit::ui::Rect{0, 0, 320, 480});
    // Called by hand because the view is created in code and not loaded from an interface file.
    view->awakeFromNib();
    ASSERT_TRUE(view->image());
    EXPECT_GT(view->image()->size().width, 0);
}

// The cell is marked while it is selected or highlighted. The colour returns to white only when
// both have ended, and an animation is recorded only for the call that asks for one.
TEST_F(Controls, DescriptionCellTurnsRedWhileMarkedAnimatedOnlyWhenAsked) {
    kit::ManualClockScope clock;
    auto cell = TNVCellWithDescriptionTableViewCell::create();
    auto text = kit::ui::Label::create();
    auto detail = kit::ui::Label::create();
    cell->setTextLabel(text);
    cell->setDetailTextLabel(detail);
    EXPECT_EQ(cell->textLabel(), text.get());

    kit::ui::Animator::clearRecorded();
    // Earlier tests of this process may have left animations whose loop was reset: count from here.
    const int runningBefore = kit::ui::Animator::runningAnimations();
    cell->setSelected(true, true);
    // The property has its final colour at once, although the recorded animation still has 0.2
    // seconds to run.
    EXPECT_EQ(cell->backgroundColor(), TNVCellWithDescriptionTableViewCell::markedColor());
    EXPECT_TRUE(text->isHighlighted() && detail->isHighlighted());
    ASSERT_EQ(kit::ui::Animator::recorded().size(), 1u);
    EXPECT_EQ(kit::ui::Animator::recorded()[0].property, "backgroundColor");
    EXPECT_EQ(kit::ui::Animator::recorded()[0].duration, 0.2);

    cell->setHighlighted(true, false);
    cell->setSelected(false, false);
    EXPECT_EQ(cell->backgroundColor(),
              TNVCellWithDescriptionTableViewCell::markedColor());  // still highlighted
    cell->setHighlighted(false, false);
    EXPECT_EQ(cell->backgroundColor(), kit::ui::Color::whiteColor());
    EXPECT_FALSE(text->isHighlighted() || detail->isHighlighted());
    // Still the one animation from the first call: the three later changes were made without
    // animation and must add none.
    EXPECT_EQ(kit::ui::Animator::recorded().size(), 1u);
    // Longer than the 0.2-second animation, so it ends here and the count of running ones returns
    // to its starting value.
    kit::RunLoop::main().runFor(0.3);
    EXPECT_EQ(kit::ui::Animator::runningAnimations(), runningBefore);
}

// Major counts 10000, minor 100 and patch 1, so "8.4.1" gives 80000 + 400 + 1 = 80401. Parts that
// are absent or not numbers count as 0, as in "9.x.1" with 90001, and a fourth part is ignored.
TEST(SystemVersion, VersionTextsBecomeIntegers) {
    struct Case {
        const char* version;
        int32_t expected;
    };
    const Case cases[] = {
        {"8.4.1", 80401}, {"9.3", 90300}, {"10.0.2.7", 100002}, {"9.x.1", 90001}, {"11", 110000}, {"", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(systemVersionAsInteger(c.version), c.expected) << c.version;

    kit::Device::current().setSystemVersion("8.4.1");
    // The value is cached for the whole process, so one read by an earlier test has to be dropped
    // before the new version can show.
    resetSystemVersionCache();
    EXPECT_EQ(getSystemVersionAsAnInteger(), 80401);
    kit::Device::current().setSystemVersion("9.0");
    EXPECT_EQ(getSystemVersionAsAnInteger(), 80401);  // kept from the first call
    // This test has no fixture to tidy up after it. Device and cache are both reset, or later
    // tests would go on reading 80401.
    kit::Device::current().reset();
    resetSystemVersionCache();
}

}  // namespace
}  // namespace tunavo

namespace tunavo {
namespace {

// The application's own cell file loads into a working cell.
TEST(DescriptionCellFile, TheShippedInterfaceFileConnectsBothLabels) {
    // Reads the resources from the source tree, so the test breaks if the cell's file and its
    // class drift apart. canonical throws when the folder does not exist.
    auto resources = std::filesystem::path(TUNAVO_SOURCE_DIR) / "app" / "Resources";
    auto bundle = kit::Bundle::atPath(std::filesystem::canonical(resources).string());
    ASSERT_TRUE(bundle);
    auto objects = kit::ui::InterfaceLoader::loadNibNamed(
        TNVCellWithDescriptionTableViewCell::InterfaceFileName, nullptr, bundle);
    ASSERT_TRUE(objects) << objects.error().toString();
    auto cell = std::dynamic_pointer_cast<TNVCellWithDescriptionTableViewCell>(objects->front());
    ASSERT_TRUE(cell);
    ASSERT_TRUE(cell->textLabel() && cell->detailTextLabel());
    // The identifier has to match the name used for registration below, or cells of this kind
    // could not be reused.
    EXPECT_EQ(cell->reuseIdentifier(), "TNVCellWithDescriptionTableViewCell");
    cell->setSelected(true, false);
    EXPECT_TRUE(cell->textLabel()->isHighlighted());
    EXPECT_EQ(cell->textLabel()->currentTextColor(), kit::ui::Color::whiteColor());

    // Registered with a table under its own name, as the theme maker does.
    auto previous = kit::Bundle::main();
    // Registration passes only names and no bundle, so the main bundle is pointed at the
    // application's resources for the lookup. The former path is kept above and put back at the
    // end.
    kit::Bundle::setMainBundlePath(bundle->bundlePath());
    auto table = kit::ui::TableView::create(kit::ui::Rect{0, 0, 320, 480});
    // The same text serves as file name and reuse identifier. Nothing has been queued yet, so the
    // dequeue has to build the cell from the file.
    table->registerNib(TNVCellWithDescriptionTableViewCell::InterfaceFileName,
                       TNVCellWithDescriptionTableViewCell::InterfaceFileName);
    auto dequeued = table->dequeueReusableCellWithIdentifier(
        TNVCellWithDescriptionTableViewCell::InterfaceFileName, {0, 0});
    // A non-fatal check on purpose of order: the test goes on after a failure and still reaches
    // the line that restores the main bundle.
    EXPECT_TRUE(std::dynamic_pointer_cast<TNVCellWithDescriptionTableViewCell>(dequeued));
    if (previous) kit::Bundle::setMainBundlePath(previous->bundlePath());
}

}  // namespace
}  // namespace tunavo
