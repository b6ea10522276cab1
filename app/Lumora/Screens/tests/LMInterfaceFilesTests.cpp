// The wall's interface files: which view a file gives (the tablet variant, tags, the fault of two
// candidates), and the files the wall ships: the default header on phone and tablet, the wall's background
// and the help page's web view, and the default header's look.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <string>

#include "app/Lumora/Screens/LMBundle.h"
#include "app/Lumora/Screens/LMDefaultHeaderView.h"
#include "app/Lumora/Screens/LMLumoraViewController.h"
#include "app/Lumora/Screens/LMProtoView.h"
#include "app/Lumora/Screens/LMWebPageController.h"
#include "app/Lumora/tests/WallTestSupport.h"
#include "app/Shell/ILMLumoraControllerDelegate.h"
#include "kit/ui/Action.h"
#include "kit/ui/Renderer.h"

namespace tunavo {

// A view loaded from the probe files of the tests below.
class NibProbeView : public LMProtoView {
    KIT_OBJECT(NibProbeView, LMProtoView)
public:
    // Set by prepareView, so a test can tell that loading a view also prepared it.
    bool prepared = false;
    void prepareView() override { prepared = true; }

protected:
    NibProbeView() = default;
};
// The quoted name is the one the probe files give as "class"; the two must stay equal for the
// loader to find this type.
KIT_DEFINE_CLASS(NibProbeView, "NibProbeView")

// Counts what the default header's buttons send.
class InterfaceOwner : public kit::Object {
    KIT_OBJECT(InterfaceOwner, kit::Object)
public:
    int closes = 0;
    int switches = 0;

protected:
    InterfaceOwner() = default;
};
// The names are matched as text with the actions the header's buttons send to their owner,
// including the colon that only the second one has. The casts rely on the actions being added to
// this class alone.
void registerInterfaceOwner(const kit::runtime::Class& cls) {
    kit::ui::addAction(cls, "closeBackButtonTouchUpInside", [](kit::Object& target, kit::Object*) {
        ++static_cast<InterfaceOwner&>(target).closes;
    });
    kit::ui::addAction(cls, "pageSwitchButtonTouchUpInside:", [](kit::Object& target, kit::Object*) {
        ++static_cast<InterfaceOwner&>(target).switches;
    });
}
KIT_DEFINE_CLASS_WITH_METHODS(InterfaceOwner, "InterfaceOwner", registerInterfaceOwner)

// A delegate that gives the wall a background picture.
class PictureDelegate : public kit::Object, public ILMLumoraControllerDelegate {
    KIT_OBJECT(PictureDelegate, kit::Object)
public:
    // Kept as a member so that a test can check by pointer that the wall shows this very picture.
    std::shared_ptr<kit::ui::Image> picture = kit::ui::Image::filled({4, 4}, kit::ui::Color{1, 0, 0, 1});
    std::optional<std::shared_ptr<kit::ui::Image>> lmCommonBackgroundImageForOrientation(
        Orientation) override {
        // The same picture is given for either orientation.
        return picture;
    }

protected:
    PictureDelegate() = default;
};
KIT_DEFINE_CLASS(PictureDelegate, "PictureDelegate")

namespace {

using walltest::WallFixture;

// A top-level probe of the given tag, named so the tests can tell which one came.
std::string probe(const std::string& name, int tag, const std::string& cls = "NibProbeView") {
    // For example, probe("phone", 0) gives {"class": "NibProbeView", "name": "phone", "tag": 0,
    // "frame": [0, 0, 10, 10]}. The name and class are pasted in unescaped, so they must hold no
    // quotes or backslashes.
    return R"({"class": ")" + cls + R"(", "name": ")" + name + R"(", "tag": )" + std::to_string(tag) +
           R"(, "frame": [0, 0, 10, 10]})";
}

// Tests write small interface files into the wall's bundle, set the device's idiom and tags, and
// tell by the name of the loaded view which candidate was chosen.
class WallNibChoice : public WallFixture {
protected:
    // Replaces the probe files of the wall's bundle: file name to its top-level objects.
    void writeFiles(const std::map<std::string, std::string>& files) {
        const std::string folder = bundleFolder + "/Lumora.bundle/Interface/";
        // Both variants go first, so a case that writes only one file, or none, does not find what
        // the case before it left. Removing a file that does not exist is no error.
        for (const char* name : {"NibProbeView", "NibProbeView-iPad"})
            std::filesystem::remove(folder + name + ".nib");
        // The objects come as one comma-separated text and are wrapped into the file's top-level
        // "objects" array.
        for (const auto& [name, objects] : files)
            kit::testing::writeText(folder + name + ".nib", R"({"objects": [)" + objects + "]}");
    }
    std::shared_ptr<InterfaceOwner> owner = InterfaceOwner::create();
};

TEST_F(WallNibChoice, TheTabletVariantAndTheTagsChooseTheView) {
    struct Case {
        const char* what;
        kit::InterfaceIdiom idiom;
        std::map<std::string, std::string> files;
        const char* chosen;  // empty: none
    };
    // Both objects have tag 0, but only the first is of the class asked for. The plain view must
    // not count as a second candidate, or the phone case would end in the fault of two candidates.
    const std::string phoneAndOther = probe("phone", 0) + ", " + probe("plain", 0, "UIView");
    // A phone looks for tag 0 and a tablet for tag 1, and only the tablet falls back to any tag.
    // In the third case the tablet has no variant file and finds no tag 1, so it takes "phone"
    // with tag 0; in the fourth the phone finds only tag 1 and gets nothing.
    const Case cases[] = {
        {"the tablet variant wins on a tablet",
         kit::InterfaceIdiom::Pad,
         {{"NibProbeView", phoneAndOther}, {"NibProbeView-iPad", probe("tablet", 1)}},
         "tablet"},
        {"a phone never reads the tablet variant",
         kit::InterfaceIdiom::Phone,
         {{"NibProbeView", phoneAndOther}, {"NibProbeView-iPad", probe("tablet", 0)}},
         "phone"},
        {"a tablet without a tag-1 view takes any tag",
         kit::InterfaceIdiom::Pad,
         {{"NibProbeView", probe("phone", 0)}},
         "phone"},
        {"a phone with only a tag-1 view gets none",
         kit::InterfaceIdiom::Phone,
         {{"NibProbeView", probe("tablet", 1)}},
         ""},
        {"no file gives none", kit::InterfaceIdiom::Phone, {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The idiom decides both the file and the tag, so it is set before the view is loaded.
        kit::Device::current().setIdiom(c.idiom);
        writeFiles(c.files);
        auto view = LMProtoView::viewWithOwner<NibProbeView>(owner);
        // An absent view is turned into an empty name, so one comparison covers the cases with a
        // view and those without.
        EXPECT_EQ(view ? view->name() : std::string(), c.chosen);
        if (view) {
            EXPECT_TRUE(view->prepared);
        }
    }
}

TEST_F(WallNibChoice, TwoCandidatesAreAFaultOfTheResources) {
    // Two views share tag 0 and a third has tag 1.
    writeFiles({{"NibProbeView", probe("first", 0) + ", " + probe("second", 0) + ", " + probe("third", 1)}});
    // Tag 0 leaves two candidates and LMAnyTag leaves three; both must fail rather than pick the
    // first. The explicit int64_t gives both list elements one type.
    for (int64_t tag : {int64_t{0}, LMAnyTag}) {
        auto loaded = lmLoadFromNibNamed<NibProbeView>("NibProbeView", owner, tag);
        ASSERT_FALSE(loaded) << tag;
        EXPECT_EQ(loaded.error().description, LMFewObjectsText);
    }
    // A tag that tells them apart loads the one.
    auto third = lmLoadFromNibNamed<NibProbeView>("NibProbeView", owner, 1);
    // Two checks in one: the load succeeded, and it gave a view. A load can also succeed without
    // finding one.
    ASSERT_TRUE(third && *third);
    EXPECT_EQ((*third)->name(), "third");
    // The header made from such a file is absent, not a crash.
    EXPECT_EQ(LMProtoView::viewWithOwner<NibProbeView>(owner), nullptr);
}

using WallShippedFiles = WallFixture;

TEST_F(WallShippedFiles, TheDefaultHeaderHasItsPartsAndSendsItsPressesOnPhoneAndTablet) {
    struct Case {
        kit::InterfaceIdiom idiom;
        int64_t tag;
    };
    // The expected tag shows which of the two layouts was taken: 0 for the phone, 1 for the
    // tablet.
    for (const Case c : {Case{kit::InterfaceIdiom::Phone, 0}, Case{kit::InterfaceIdiom::Pad, 1}}) {
        kit::Device::current().setIdiom(c.idiom);
        // A new owner for each device, so its counters start at 0 and the presses below must bring
        // each to exactly 1.
        auto owner = InterfaceOwner::create();
        auto header = LMDefaultHeaderView::viewWithOwner(owner);
        ASSERT_TRUE(header) << c.tag;
        EXPECT_EQ(header->tag(), c.tag);
        EXPECT_EQ(header->frame().height(), 44);
        ASSERT_TRUE(header->titleLabel() && header->backButton() && header->pagesButton());
        EXPECT_EQ(header->titleLabel()->superview(), header.get());
        // A header enters this list by being created; nothing here adds it.
        auto all = LMDefaultHeaderView::allDefaultHeaderViews();
        EXPECT_NE(std::find(all.begin(), all.end(), header), all.end());
        // The test connects nothing itself: the presses reach the owner through the connections
        // made when the header was loaded.
        header->backButton()->sendActionsForControlEvents(kit::ui::ControlEventTouchUpInside);
        header->pagesButton()->sendActionsForControlEvents(kit::ui::ControlEventTouchUpInside);
        EXPECT_EQ(owner->closes, 1);
        EXPECT_EQ(owner->switches, 1);
        // The background picture view fills the header and takes the picture.
        header->setBackgroundImage(kit::ui::Image::filled({320, 50}, kit::ui::Color{0, 0, 1, 1}));
        // The header takes its height from the picture: it was 44 before, and the 320 by 50
        // picture makes it 50.
        EXPECT_EQ(header->frame().height(), 50);
    }
}

TEST_F(WallShippedFiles, TheWallAndTheHelpPageTakeTheirViewsFromTheirFiles) {
    auto delegate = PictureDelegate::create();
    auto wall = LMLumoraViewController::create();
    // Set before the preload, so the wall can ask the delegate for the picture while it sets
    // itself up.
    wall->setDelegate(delegate);
    bool ready = false;
    wall->preloadWithCompletion([&] { ready = true; });
    ASSERT_TRUE(pumpUntil([&] { return ready; }));
    // The wall's background picture view is the file's, rearmost in the wall's view.
    auto background = std::dynamic_pointer_cast<kit::ui::ImageView>(wall->view()->subviews().front());
    // Null if the rearmost subview is missing its picture view type, which would mean that
    // something else lies behind or in place of the background.
    ASSERT_TRUE(background);
    EXPECT_EQ(background->name(), "backgroundImageView");
    // Compares pointers, so an equal-looking copy would not pass.
    EXPECT_EQ(background->image(), delegate->picture);

    auto page = std::static_pointer_cast<LMWebPageController>(lmCreateControllerForPage("Help"));
    auto root = page->view();
    ASSERT_TRUE(page->webView());
    EXPECT_EQ(page->webView()->superview(), root.get());
    // The file makes the page the web view's delegate: its first load completes the preloading.
    bool pageReady = false;
    page->preloadWithCompletion([&] { pageReady = true; });
    EXPECT_TRUE(pumpUntil([&] { return pageReady; }));
}

TEST_F(WallShippedFiles, WithoutTheWallsBundleTheScreensGetPlainViewsAndNoHeader) {
    // Removes the whole bundle, so every interface file is absent at once.
    std::filesystem::remove_all(bundleFolder + "/Lumora.bundle");
    EXPECT_EQ(LMDefaultHeaderView::viewWithOwner(InterfaceOwner::create()), nullptr);
    auto page = std::static_pointer_cast<LMWebPageController>(lmCreateControllerForPage("Help"));
    EXPECT_TRUE(page->view());
    EXPECT_FALSE(page->webView());
    bool ready = false;
    page->preloadWithCompletion([&] { ready = true; });
    // Without a web view no load can ever finish, yet the completion must still be called, or
    // whoever waits for the page would wait forever.
    EXPECT_TRUE(pumpUntil([&] { return ready; }));
}

TEST_F(WallShippedFiles, TheDefaultHeaderIsADarkStripWithWhiteTexts) {
    // Pixels per point. Frames are in points and pixelAt takes pixels, so every coordinate below
    // is multiplied by it.
    constexpr double Scale = 2;
    auto owner = InterfaceOwner::create();
    auto header = LMDefaultHeaderView::viewWithOwner(owner);
    ASSERT_TRUE(header);
    header->titleLabel()->setText("Help");
    header->backButton()->setTitle("Done", kit::ui::ControlStateNormal);
    header->pagesButton()->setTitle("More", kit::ui::ControlStateNormal);
    // The texts were just set, so the layout is brought up to date before the picture is drawn.
    header->layoutIfNeeded();
    auto image = kit::ui::Renderer::renderView(*header, Scale);
    ASSERT_TRUE(image);
    // Allows each channel to differ by less than 0.03, about 7 steps of 255, for rounding in
    // drawing. Alpha is not compared.
    auto near = [](kit::ui::Color a, kit::ui::Color b) {
        return std::fabs(a.red - b.red) < 0.03 && std::fabs(a.green - b.green) < 0.03 &&
               std::fabs(a.blue - b.blue) < 0.03;
    };
    const kit::ui::Color strip{0.15, 0.15, 0.15, 1};
    // Pixel (320, 2) lies 160 points across and 1 point down, close to the header's top edge.
    EXPECT_TRUE(near(image->pixelAt(static_cast<int>(160 * Scale), 2), strip));
    // Some white is drawn inside each text's frame.
    for (const auto* view : std::initializer_list<const kit::ui::View*>{
             header->titleLabel().get(), header->backButton().get(), header->pagesButton().get()}) {
        // A frame is given in the superview's coordinates. The scan reads it as a place in the
        // header's picture, so it holds only for direct subviews of the header.
        const auto f = view->frame();
        bool white = false;
        // Half a point is one pixel at a scale of 2, so the scan visits each pixel of the frame
        // until it meets a white one. A larger Scale would need a smaller step, or thin strokes
        // could be missed.
        for (double x = f.minX(); x < f.maxX() && !white; x += 0.5)
            for (double y = f.minY(); y < f.maxY() && !white; y += 0.5)
                white = near(image->pixelAt(static_cast<int>(x * Scale), static_cast<int>(y * Scale)),
                             kit::ui::Color{1, 1, 1, 1});
        EXPECT_TRUE(white) << f.minX() << "," << f.minY();
    }
    // A text as short as "Help" needs no shrinking, so the title keeps the largest size.
    EXPECT_EQ(header->titleLabel()->font().pointSize(), LMDefaultHeaderView::LargestFontSize);
}

}  // namespace
}  // namespace tunavo
