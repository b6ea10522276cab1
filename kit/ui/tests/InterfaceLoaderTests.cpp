// The interface-file loader against small files written into a scratch bundle.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "kit/base/Fault.h"
#include "kit/base/Log.h"
#include "kit/foundation/system/Bundle.h"
#include "kit/foundation/system/Device.h"
#include "kit/runtime/Class.h"
#include "kit/ui/Action.h"
#include "kit/ui/Button.h"
#include "kit/ui/InterfaceLoader.h"
#include "kit/ui/Label.h"
#include "kit/ui/LayoutConstraint.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/TableViewCell.h"
#include "kit/ui/ViewController.h"
#include "kit/ui/Window.h"

namespace kit::ui {

// An owner with a plain outlet, a collection, a weak outlet and one action.
class LoaderOwner : public ViewController {
    KIT_OBJECT(LoaderOwner, ViewController)
public:
    std::shared_ptr<LayoutConstraint> topConstraint;
    std::vector<std::shared_ptr<View>> buttons;
    // Does not keep the label alive; the view tree does, so it must be locked before use.
    std::weak_ptr<Label> caption;
    int taps = 0;
};

using OwnerTapped = ActionOp<"buttonTapped:">;

// A label that notes what it saw when it woke.
class AwakeLabel : public Label {
    KIT_OBJECT(AwakeLabel, Label)
public:
    // Keeps a copy of the text at the moment of waking. It equals the file's text only if the
    // loader sets the properties before it calls awakeFromNib; a later change does not alter it.
    void awakeFromNib() override { textWhenAwake = text(); }
    std::string textWhenAwake;
};

// The second argument is the name by which an interface file asks for this class.
KIT_DEFINE_CLASS(AwakeLabel, "TestAwakeLabel")
namespace {
// Ties the names used in interface files to the owner's fields. The loader looks outlets and
// actions up on the class and reports a name it cannot find as an error. The outlet "view" is not
// registered here although the files use it, so it comes from the base class.
void registerLoaderOwner(const kit::runtime::Class& cls) {
    InterfaceLoader::outlet<LoaderOwner, LayoutConstraint>(
        cls, "topConstraint",
        [](LoaderOwner& o, const std::shared_ptr<LayoutConstraint>& c) { o.topConstraint = c; });
    // A collection arrives as one vector with all its destinations, not one call for each view.
    InterfaceLoader::outletCollection<LoaderOwner, View>(
        cls, "buttons",
        [](LoaderOwner& o, std::vector<std::shared_ptr<View>> v) { o.buttons = std::move(v); });
    InterfaceLoader::outlet<LoaderOwner, Label>(
        cls, "caption", [](LoaderOwner& o, const std::shared_ptr<Label>& l) { o.caption = l; });
    // Reached by the selector, like the action of a control's target; the sender is ignored and
    // just the tap is counted.
    addAction(cls, OwnerTapped::selector,
              [](kit::Object& self, kit::Object*) { ++dynamic_cast<LoaderOwner&>(self).taps; });
}
}  // namespace
// "TestLoaderOwner" is the name that the files below give as their owner and that the loader's
// messages show for it.
KIT_DEFINE_CLASS_WITH_METHODS(LoaderOwner, "TestLoaderOwner", &registerLoaderOwner)

namespace {

// Constraints, outlets and actions refer to objects by name. The caption has no frame, so its
// place comes from the constraints alone. The buttons outlet lists second before first, against
// the order of the views, so that a test can tell which order is kept. Titles are keyed by control
// state: "0" is normal and "4" is selected. Only the first button has an action.
const char* ScreenFile = R"({
  "owner": "TestLoaderOwner",
  "objects": [
    {"class": "UIView", "name": "root", "frame": [0, 0, 320, 480],
     "subviews": [
       {"class": "UIButton", "name": "first", "frame": [10, 100, 100, 44], "properties": {"titles": {"0": "One"}}},
       {"class": "UIButton", "name": "second", "frame": [10, 200, 100, 44], "properties": {"titles": {"0": "Two", "4": "Two!"}}},
       {"class": "TestAwakeLabel", "name": "caption", "properties": {"text": "Caption", "textAlignment": 1}}
     ],
     "constraints": [
       {"name": "top", "first": "caption", "firstAttribute": "top", "second": "root", "secondAttribute": "top", "constant": 20},
       {"first": "caption", "firstAttribute": "leading", "second": "root", "secondAttribute": "leading"},
       {"first": "caption", "firstAttribute": "trailing", "second": "root", "secondAttribute": "trailing"}
     ]},
    {"class": "UILabel", "name": "spare", "properties": {"text": "Spare"}}
  ],
  "outlets": [
    {"outlet": "view", "destination": "root"},
    {"outlet": "topConstraint", "destination": "top"},
    {"outlet": "buttons", "destinations": ["second", "first"]},
    {"outlet": "caption", "destination": "caption"}
  ],
  "actions": [{"source": "first", "selector": "buttonTapped:", "events": "touchUpInside"}]
})";

// Gives each test its own scratch bundle with the Screen file in it; tests add further files with
// write.
class LoaderTest : public ::testing::Test {
protected:
    // The process id separates programs that run at the same time, and the test's name separates
    // the tests of one program. GoogleTest builds a new fixture for each test, so the name is
    // known when this field is set.
    std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                   ("tunavo-loader-" + std::to_string(::getpid()) + "-" +
                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::shared_ptr<kit::Bundle> bundle;

    void SetUp() override {
        // An output stream does not create folders, so this has to come before the first write.
        std::filesystem::create_directories(folder / InterfaceLoader::Folder);
        write("Screen", ScreenFile);
        bundle = kit::Bundle::atPath(folder.string());
        // A fatal failure here makes GoogleTest skip the test's body, so the tests can use bundle
        // without checking it.
        ASSERT_TRUE(bundle);
    }
    // GoogleTest runs this after a failed test too, so the scratch folder goes away either way.
    void TearDown() override { std::filesystem::remove_all(folder); }
    void write(const std::string& name, const std::string& text) {
        // The stream is a temporary that closes at the end of the statement, so the text is on
        // disk before a test loads it. An existing file of the same name is replaced, which lets
        // loops reuse one name.
        std::ofstream(folder / InterfaceLoader::Folder / (name + ".nib")) << text;
    }
};

TEST_F(LoaderTest, BuildsObjectsInFileOrderAndConnectsOutlets) {
    auto owner = LoaderOwner::create();
    auto objects = InterfaceLoader::loadNibNamed("Screen", owner, bundle);
    ASSERT_TRUE(objects) << objects.error().toString();
    // Only the two objects at the top level are returned; the buttons and the caption are reached
    // through the root view.
    ASSERT_EQ(objects->size(), 2u);
    EXPECT_EQ(objects->front()->className(), "UIView");
    EXPECT_EQ(objects->back()->className(), "UILabel");

    // Asked before view() is called, because view() loads a view on demand and would make the
    // answer true by itself.
    ASSERT_TRUE(owner->isViewLoaded());
    View& root = *owner->view();
    ASSERT_EQ(owner->buttons.size(), 2u);
    EXPECT_EQ(owner->buttons[0]->name(), "second");  // a collection keeps the file's order
    EXPECT_EQ(owner->buttons[1]->name(), "first");
    // The file gives the second button "Two!" under the key "4", the selected state.
    EXPECT_EQ(dynamic_cast<Button&>(*owner->buttons[0]).titleForState(ControlStateSelected), "Two!");
    auto caption = owner->caption.lock();
    ASSERT_TRUE(caption);
    // Shows that the text was already in place when the label woke.
    EXPECT_EQ(dynamic_cast<AwakeLabel&>(*caption).textWhenAwake, "Caption");

    // The constraints live on the view that installs them and lay the caption out.
    ASSERT_EQ(root.constraints().size(), 3u);
    // Compares pointers: the outlet holds the very constraint that the root installed, so a change
    // through the owner would act on the layout.
    EXPECT_EQ(owner->topConstraint, root.constraints()[0]);
    // The caption gets its frame in this pass. Its top is the root's top plus 20, and its leading
    // and trailing edges are the root's, which gives the width of 320.
    root.layoutIfNeeded();
    EXPECT_EQ(caption->frame().origin.y, 20);
    EXPECT_EQ(caption->frame().size.width, 320);
}

TEST_F(LoaderTest, AnActionTapReachesAHookOnTheOwner) {
    auto owner = LoaderOwner::create();
    ASSERT_TRUE(InterfaceLoader::loadNibNamed("Screen", owner, bundle));
    auto window = Window::create(Rect{0, 0, 320, 480});
    window->setRootViewController(owner);
    window->makeKeyAndVisible();

    std::vector<std::string> seen;
    // Fetches the current implementation, which the wrapper below copies and hands the call on to.
    auto previous = kit::runtime::replace<OwnerTapped>(LoaderOwner::staticClass(), {});
    kit::runtime::replace<OwnerTapped>(LoaderOwner::staticClass(),
                                       [&, previous](kit::Object& self, kit::Object* sender) {
                                           seen.push_back(dynamic_cast<View*>(sender)->name());
                                           previous(self, sender);
                                       });
    EXPECT_TRUE(window->tapTitle("One"));
    EXPECT_TRUE(window->tapTitle("Two"));  // not connected
    // Puts the implementation back while seen, which the wrapper refers to, still exists.
    kit::runtime::replace<OwnerTapped>(LoaderOwner::staticClass(), previous);
    // Two buttons were tapped and one name was recorded, so the unconnected button did not reach
    // the action.
    EXPECT_EQ(seen, std::vector<std::string>{"first"});
    EXPECT_EQ(owner->taps, 1);
}

// Each case is a file with one mistake, saved under the case's own name, so the message has to
// begin with that name. The object follows by its name in the file, or as 'owner' when the mistake
// concerns an outlet of the owner.
TEST_F(LoaderTest, ErrorsNameTheFileAndTheObject) {
    struct Case {
        const char* file;
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"UnknownClass", R"({"objects": [{"class": "UIViewThing", "name": "box"}]})",
         "UnknownClass.nib: object 'box': unknown class"},
        {"UnknownOutlet",
         R"({"objects": [{"class": "UIView", "name": "box"}], "outlets": [{"outlet": "nothing", "destination": "box"}]})",
         "UnknownOutlet.nib: object 'owner': unknown outlet \"nothing\""},
        {"UnknownReference",
         R"({"objects": [{"class": "UIView"}], "outlets": [{"outlet": "view", "destination": "ghost"}]})",
         "UnknownReference.nib: outlet \"view\" of 'owner': unknown reference \"ghost\""},
        {"UnknownProperty",
         R"({"objects": [{"class": "UILabel", "name": "l", "properties": {"colour": [1,0,0]}}]})",
         "UnknownProperty.nib: object 'l': unknown property \"colour\""},
        {"WrongOwner", R"({"owner": "UINavigationController", "objects": []})",
         "WrongOwner.nib: owner: a TestLoaderOwner is not"},
        {"NoAction",
         R"({"objects": [{"class": "UIButton", "name": "b"}], "actions": [{"source": "b", "selector": "nope:"}]})",
         "NoAction.nib: action \"nope:\" of 'b': a TestLoaderOwner has no action"},
    };
    for (const Case& c : cases) {
        write(c.file, c.text);
        // Made anew in each round, so it holds just the faults of one load, and these do not fail
        // the test program.
        kit::FaultCapture faults;
        auto result = InterfaceLoader::loadNibNamed(c.file, LoaderOwner::create(), bundle);
        ASSERT_FALSE(result) << c.file;
        // Searches for a part of the message, as some messages go on after the text given in the
        // table.
        EXPECT_NE(result.error().description.find(c.expected), std::string::npos)
            << result.error().description;
        // Each is also a fault, which the test programs fail on.
        EXPECT_EQ(faults.faults(), std::vector<std::string>{result.error().description});
    }
    // A file that is not there is the caller's lookup, not a fault of a file.
    kit::FaultCapture faults;
    // Here the failure comes back to the caller as an error alone, with no fault raised. A caller
    // that wants to know beforehand can ask nibExists.
    auto missing = InterfaceLoader::loadNibNamed("Missing", nullptr, bundle);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(faults.faults().empty());
    EXPECT_NE(missing.error().description.find("Missing.nib"), std::string::npos);
    EXPECT_FALSE(InterfaceLoader::nibExists("Missing", bundle));
    EXPECT_TRUE(InterfaceLoader::nibExists("Screen", bundle));
}

// Asking for view() is what starts the load: with a file name set, the screen takes its view from
// the main bundle, and without one it makes an empty view.
TEST_F(LoaderTest, AScreenWithAFileLoadsItsViewAndOneWithoutGetsAPlainView) {
    auto owner = LoaderOwner::create();
    owner->setNibName("Screen");
    auto mainBundle = kit::Bundle::main();
    // The screen is given no bundle of its own, so the scratch folder stands in as the main bundle
    // until the view has been loaded.
    kit::Bundle::setMainBundlePath(folder.string());
    // The name "root" appears only in the file, so it shows that the view came from there.
    EXPECT_EQ(owner->view()->name(), "root");
    if (mainBundle) kit::Bundle::setMainBundlePath(mainBundle->bundlePath());
    auto plain = LoaderOwner::create();
    EXPECT_TRUE(plain->view()->subviews().empty());
}

// A screen whose file names an object it lacks: the application logs it and goes on with a plain view, as the
// platform does, while a program with a strict handler (every test program) hears of it at the load.
TEST_F(LoaderTest, AScreenWithABrokenFileLogsAndGoesOnAndTheStrictHandlerHearsTheFault) {
    // The views in this file are sound and the root has a subview; only the outlet to "title"
    // leads nowhere. An empty view afterwards therefore means that the views already described
    // were not used in part.
    write("Broken", R"({"objects": [{"class": "UIView", "name": "root", "subviews": [{"class": "UILabel"}]}],
        "outlets": [{"outlet": "view", "destination": "root"}, {"outlet": "caption", "destination": "title"}]})");
    const std::string expected = "Broken.nib: outlet \"caption\" of 'owner': unknown reference \"title\"";
    auto mainBundle = kit::Bundle::main();
    kit::Bundle::setMainBundlePath(folder.string());
    std::vector<std::string> heard;
    // The handler in place before is kept in previous and put back at the end, since the handler
    // is shared by the program and this one refers to the local list heard.
    auto previous = kit::setFaultHandler([&](const std::string& fault) { heard.push_back(fault); });
    // The strict round has to come first: the second round removes the handler, and nothing
    // installs it again inside the loop.
    for (bool strict : {true, false}) {
        if (!strict) kit::setFaultHandler({});
        heard.clear();
        kit::LogCapture log;
        auto owner = LoaderOwner::create();
        owner->setNibName("Broken");
        EXPECT_TRUE(owner->view()->subviews().empty()) << strict;
        EXPECT_TRUE(log.contains("loads a plain view")) << strict;
        EXPECT_TRUE(log.contains(expected)) << strict;
        // The log line appears in both rounds, but the handler hears the fault once in the strict
        // round and not at all in the other.
        EXPECT_EQ(heard, strict ? std::vector<std::string>{expected} : std::vector<std::string>{});
    }
    kit::setFaultHandler(previous);
    if (mainBundle) kit::Bundle::setMainBundlePath(mainBundle->bundlePath());
}

// A list screen laid out for a narrower screen: a full-width header by its mask, a corner button by its
// left margin, and a table pinned to the root's edges by constraints.
const char* ListFile = R"({
  "owner": "TestLoaderOwner",
  "objects": [
    {"class": "UIView", "name": "root", "frame": [0, 0, 320, 480],
     "subviews": [
       {"class": "UIView", "name": "header", "frame": [0, 0, 320, 60], "properties": {"autoresizingMask": 2}},
       {"class": "UIView", "name": "corner", "frame": [270, 10, 40, 40], "properties": {"autoresizingMask": 1}},
       {"class": "UIView", "name": "table", "frame": [0, 60, 320, 420]}
     ],
     "constraints": [
       {"first": "table", "firstAttribute": "top", "second": "root", "secondAttribute": "top", "constant": 60},
       {"first": "table", "firstAttribute": "leading", "second": "root", "secondAttribute": "leading"},
       {"first": "root", "firstAttribute": "trailing", "second": "table", "secondAttribute": "trailing"},
       {"first": "root", "firstAttribute": "bottom", "second": "table", "secondAttribute": "bottom"}
     ]}
  ],
  "outlets": [{"outlet": "view", "destination": "root"}]
})";

// Loads a screen designed for 320 by 480 into a window of 375 by 667, once below a navigation bar
// and once as the root screen. Under the bar 667 - 64 = 603 points of height remain.
TEST_F(LoaderTest, AScreenShownOnALargerWindowFillsItsAreaAndItsSubviewsFollow) {
    struct Case {
        const char* host;
        bool pushed;
        Rect expected;
    };
    // The navigation bar shows below the status bar: the content starts 20 + 44 points down.
    const Case cases[] = {
        {"pushed on a navigation stack", true, {0, 64, 375, 603}},
        {"the window's root screen", false, {0, 0, 375, 667}},
    };
    write("List", ListFile);
    // The device is shared by the tests, so the size set here is undone by the reset at the end.
    kit::Device::current().setScreenSize({375, 667});
    for (const Case& c : cases) {
        auto owner = LoaderOwner::create();
        ASSERT_TRUE(InterfaceLoader::loadNibNamed("List", owner, bundle));
        auto window = Window::create(Rect{0, 0, 375, 667});
        if (c.pushed) {
            // A plain screen is the root of the stack, so the loaded one really is pushed on top
            // of another.
            auto nav = NavigationController::create(ViewController::create());
            window->setRootViewController(nav);
            nav->pushViewController(owner, false);
        } else {
            window->setRootViewController(owner);
        }
        // Frames are right only after layout, so the whole window is laid out before any of them
        // is read.
        window->layoutAll();
        View& root = *owner->view();
        const double width = c.expected.width(), height = c.expected.height();
        // A frame is relative to the superview, which differs between the two cases, so the
        // comparison is made in the window's coordinates.
        EXPECT_EQ(root.convertRectToView(root.bounds(), window.get()), c.expected) << c.host;
        EXPECT_EQ(root.viewNamed("header")->frame(), Rect(0, 0, width, 60)) << c.host;
        // The flexible left margin takes up the extra width, and the right gap stays 320 - 270 -
        // 40 = 10. At a width of 375 the button starts at 325.
        EXPECT_EQ(root.viewNamed("corner")->frame(), Rect(width - 50, 10, 40, 40)) << c.host;
        // The top stays 60 below the root's top and the other edges follow the root, so the height
        // is 603 - 60 = 543 when pushed and 607 as the root screen.
        EXPECT_EQ(root.viewNamed("table")->frame(), Rect(0, 60, width, height - 60)) << c.host;
    }
    kit::Device::current().reset();
}

TEST_F(LoaderTest, LabelsTakeTheirLineBreakModeAndShrinkingAndRefuseAModeOutOfRange) {
    // Writes a file with one label named title and puts the given JSON in as its properties, then
    // loads it without an owner.
    auto load = [&](const std::string& name, const std::string& properties) {
        write(name, R"({"objects": [{"class": "UILabel", "name": "title", "frame": [0, 0, 100, 20],
            "properties": )" +
                        properties + "}]}");
        return InterfaceLoader::loadNibNamed(name, nullptr, bundle);
    };
    // Mode 5 is the highest value accepted, and 0, tried below, is the lowest.
    auto loaded = load(
        "Fitting", R"({"lineBreakMode": 5, "adjustsFontSizeToFitWidth": true, "minimumScaleFactor": 0.6})");
    ASSERT_TRUE(loaded) << loaded.error().toString();
    auto label = std::dynamic_pointer_cast<Label>(loaded->front());
    ASSERT_TRUE(label);
    EXPECT_EQ(label->lineBreakMode(), LineBreakMode::TruncatingMiddle);
    EXPECT_TRUE(label->adjustsFontSizeToFitWidth());
    EXPECT_DOUBLE_EQ(label->minimumScaleFactor(), 0.6);
    // With no properties in the file the label keeps its default mode.
    auto plain = load("Plain", "{}");
    ASSERT_TRUE(plain);
    EXPECT_EQ(std::dynamic_pointer_cast<Label>(plain->front())->lineBreakMode(),
              LineBreakMode::TruncatingTail);
    EXPECT_TRUE(load("Lowest", R"({"lineBreakMode": 0})"));
    // The values 6 and -1 lie just outside the range, while 1.5 and "tail" are not whole numbers.
    // Each is refused with an error that names the label; none is rounded or replaced by the
    // default.
    for (const char* bad : {R"({"lineBreakMode": 6})", R"({"lineBreakMode": -1})",
                            R"({"lineBreakMode": 1.5})", R"({"lineBreakMode": "tail"})"}) {
        kit::FaultCapture faults;
        auto refused = load("Bad", bad);
        ASSERT_FALSE(refused) << bad;
        EXPECT_NE(refused.error().toString().find("'title'"), std::string::npos)
            << refused.error().toString();
    }
}

// A cell's subviews live in its content view; naming that view lets constraints end at it, so a row's
// content stops where the row's accessory begins.
TEST_F(LoaderTest, ACellsContentViewCanBeNamedForConstraints) {
    // Naming the content view makes it a target for constraints. The last constraint reads
    // content.trailing = detail.trailing * 1 + 4, so the label ends 4 points before the content
    // view does.
    write("Row", R"({"objects": [{"class": "UITableViewCell", "name": "cell", "frame": [0, 0, 320, 44],
        "contentView": "content",
        "subviews": [{"class": "UILabel", "name": "detail", "frame": [200, 0, 80, 44]}],
        "constraints": [
          {"first": "detail", "firstAttribute": "width", "constant": 80},
          {"first": "content", "firstAttribute": "trailing", "second": "detail", "secondAttribute": "trailing",
           "multiplier": 1, "constant": 4}]}]})");
    auto objects = InterfaceLoader::loadNibNamed("Row", nullptr, bundle);
    ASSERT_TRUE(objects) << objects.error().toString();
    auto cell = std::dynamic_pointer_cast<TableViewCell>(objects->front());
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->contentView().name(), "content");
    // The cell sets the content view's frame itself, so the constraints have to treat that frame
    // as given and move the label instead.
    EXPECT_TRUE(cell->contentView().translatesAutoresizingMaskIntoConstraints());
    for (auto accessory : {TableViewCellAccessory::None, TableViewCellAccessory::DisclosureIndicator}) {
        cell->setAccessoryType(accessory);
        // Wider than the 320 in the file, so the label cannot stay at x 200. With a content view
        // 600 wide it would end at 596 and, being 80 wide, start at 516.
        cell->setFrame({0, 0, 600, 44});
        // The cell places its content view in its own layout pass; the next pass (each frame on screen
        // has one) solves the constraints against it.
        cell->layoutIfNeeded();
        // Without this mark the second layoutIfNeeded would find nothing to do, and the label
        // would not follow the content view's new frame.
        cell->setNeedsLayout();
        cell->layoutIfNeeded();
        const View& detail = *cell->contentView().subviews().front();
        // Measured against the content view's own width, so the same check holds whether or not an
        // accessory takes room from it.
        EXPECT_NEAR(detail.frame().maxX(), cell->contentView().bounds().width() - 4, 0.01) << int(accessory);
        EXPECT_LE(cell->contentView().frame().maxX(), 600);
    }

    // Each pair is a file and a part of its message. A name for a content view is refused on a
    // view that is not a cell, when another object already has it, here the cell itself, and when
    // it is empty.
    const char* refused[][2] = {
        {R"({"objects": [{"class": "UIView", "name": "box", "contentView": "content"}]})",
         "only a cell has a content view"},
        {R"({"objects": [{"class": "UITableViewCell", "name": "cell", "contentView": "cell"}]})",
         "is used twice"},
        {R"({"objects": [{"class": "UITableViewCell", "name": "cell", "contentView": ""}]})",
         "the name is empty"},
    };
    for (const auto& [text, expected] : refused) {
        // Each round overwrites the same file, and the differing messages expected below rely on
        // the loader reading it again at each load.
        write("Bad", text);
        kit::FaultCapture faults;
        auto result = InterfaceLoader::loadNibNamed("Bad", nullptr, bundle);
        ASSERT_FALSE(result) << text;
        EXPECT_NE(result.error().toString().find(expected), std::string::npos) << result.error().toString();
    }
}

}  // namespace
}  // namespace kit::ui
