// The sound row: its star by favourite, saved and selection; the delete button's reveal and hide; the
// description; the tablet look; and the affiliate picture of a reused row.
#include <gtest/gtest.h>

#include "app/Browsing/TNVCellConfig.h"
#include "app/Browsing/TNVCellProperties.h"
#include "app/Browsing/TNVSoundCell.h"
#include "app/Browsing/tests/BrowsingTestSupport.h"
#include "app/Browsing/tests/BrowsingUITestSupport.h"
#include "kit/ui/Image.h"

using namespace tunavo;
using namespace browsingtest;
using kit::ui::Color;
using kit::ui::ControlStateHighlighted;
using kit::ui::ControlStateNormal;
using kit::ui::Image;
using kit::ui::TableViewCellAccessory;

namespace {

// Each test gets a fresh row, loaded from the interface file and set up from the same config that
// image() reads, so a test checks a picture by looking it up under the key the row should have
// used. The tests then drive the row through its setters and read back its images, constraints and
// hidden flags. AffiliatePicture adds a loopback server, and a gate that holds one answer back
// until the test has moved the row on. Both parts of the fixture rely on SetUp having loaded the
// cell before the test body touches it.
class SoundCell : public ::testing::Test {
protected:
    // The affiliate picture tests need a loopback server (which brings its own clock and home); the others
    // only the manual clock.
    explicit SoundCell(bool withServer = false) {
        if (withServer)
            server = std::make_unique<ServerFixture>();
        else
            clock.emplace();
    }
    void SetUp() override {
        cell = UIFixture::loadFirst<TNVSoundCell>(TNVSoundCell::InterfaceFileName);
        ASSERT_TRUE(cell);
        cell->setupCellProperties(*config->soundCellConfig());
    }
    // The tests compare the pointers, so a match means the same Image object and not just equal
    // pixels.
    std::shared_ptr<Image> image(const char* key) { return appearanceImage(*config->soundCellConfig(), key); }

    // Destroyed in reverse order of declaration: the row goes first, while the UI fixture, the
    // clock and the server still stand.
    std::unique_ptr<ServerFixture> server;
    std::optional<kit::ManualClockScope> clock;
    UIFixture ui;
    std::shared_ptr<TNVCellConfig> config = TNVCellConfig::create();
    std::shared_ptr<TNVSoundCell> cell;
};

TEST_F(SoundCell, StarShowsFavouriteSavedAndSelectionAndPressingShowsTheOppositeFavourite) {
    using P = TNVCellProperties;
    // All eight combinations. The highlighted picture is the normal one of the case with the
    // favourite flag flipped: favourite and selected shows favoriteImage and highlights
    // unfavoriteSelectedImage, the normal picture of the selected non-favourite. Selection changes
    // only the non-favourite pictures.
    struct Case {
        bool favorite, saved, selected;
        const char* normal;
        const char* highlighted;
    } cases[] = {
        {false, false, false, P::unfavoriteImage(), P::favoriteImage()},
        {false, false, true, P::unfavoriteSelectedImage(), P::favoriteImage()},
        {true, false, false, P::favoriteImage(), P::unfavoriteImage()},
        {true, false, true, P::favoriteImage(), P::unfavoriteSelectedImage()},
        {false, true, false, P::unfavoriteAndSavedImage(), P::favoriteAndSavedImage()},
        {false, true, true, P::unfavoriteSavedSelectedImage(), P::favoriteAndSavedImage()},
        {true, true, false, P::favoriteAndSavedImage(), P::unfavoriteAndSavedImage()},
        {true, true, true, P::favoriteAndSavedImage(), P::unfavoriteSavedSelectedImage()},
    };
    auto star = cell->favoriteButton();
    ASSERT_TRUE(star);
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.favorite << c.saved << c.selected);
        // Starting from the opposite selection makes the later setSelected a real change, and the
        // two flags are set while the selection is still the wrong one.
        cell->setSelected(!c.selected, false);
        cell->setIsSoundFavorite(c.favorite);
        cell->setIsSoundSaved(c.saved);
        // The selection alone refreshes the star.
        cell->setSelected(c.selected, false);
        // A missing picture would be null on both sides and pass the comparison. Each highlighted
        // picture is the normal one of another case, so this covers those too.
        ASSERT_TRUE(image(c.normal));
        EXPECT_EQ(star->imageForState(ControlStateNormal), image(c.normal));
        EXPECT_EQ(star->imageForState(ControlStateHighlighted), image(c.highlighted));
        EXPECT_EQ(cell->backgroundColor(), c.selected ? TNVCellConfig::selectedColor() : Color::whiteColor());
        EXPECT_EQ(cell->artistLabel()->isHighlighted(), c.selected);
    }
    // The same flag again still refreshes a star someone else changed.
    star->setImage(nullptr, ControlStateNormal);
    // The last case left the row favourite and saved, so this call changes no value and the
    // expected picture is the saved favourite.
    cell->setIsSoundFavorite(true);
    EXPECT_EQ(star->imageForState(ControlStateNormal), image(P::favoriteAndSavedImage()));
}

TEST_F(SoundCell, DeleteButtonRevealAndHideRestoreTheAccessoryAndDescription) {
    // 44.7 points in the interface file.
    EXPECT_EQ(cell->defaultDeleteButtonWidth(), 44);
    EXPECT_EQ(cell->deleteButtonWidthConstraint()->constant(), 0);
    EXPECT_TRUE(cell->deleteButton()->isHidden());
    // An accessory other than None, so that hiding it and bringing it back can both be seen.
    cell->setAccessoryType(TableViewCellAccessory::DisclosureIndicator);

    // While deletion is disabled the toggle must change nothing, neither the accessory nor the
    // button.
    cell->setIsDeleteDisabled(true);
    cell->toggleDeleteButton();
    EXPECT_EQ(cell->accessoryType(), TableViewCellAccessory::DisclosureIndicator);
    EXPECT_TRUE(cell->deleteButton()->isHidden());

    cell->setIsDeleteDisabled(false);
    cell->toggleDeleteButton();
    EXPECT_EQ(cell->accessoryType(), TableViewCellAccessory::None);
    EXPECT_FALSE(cell->deleteButton()->isHidden());
    EXPECT_EQ(cell->deleteButton()->alpha(), 1);
    // The fraction of the 44.7 points is dropped; rounding would give 45.
    EXPECT_EQ(cell->deleteButtonWidthConstraint()->constant(), 44);
    // The description gives up its width while the button is revealed.
    EXPECT_EQ(cell->descriptionWidthConstraint()->constant(), 0);

    cell->hideDeleteButton();
    // The accessory comes back only when the animation has finished.
    EXPECT_EQ(cell->accessoryType(), TableViewCellAccessory::None);
    kit::RunLoop::main().runFor(TNVSoundCell::AnimationDuration + 0.05);
    EXPECT_EQ(cell->accessoryType(), TableViewCellAccessory::DisclosureIndicator);
    EXPECT_TRUE(cell->deleteButton()->isHidden());
    EXPECT_EQ(cell->deleteButtonWidthConstraint()->constant(), 0);
    EXPECT_EQ(cell->descriptionWidthConstraint()->constant(), TNVSoundCell::DescriptionWidth);
}

// A missing text and an empty one look alike: no width and an empty label. "Bells" comes first, so
// the zeros that follow are a change from 80.
TEST_F(SoundCell, DescriptionTextDecidesItsWidth) {
    struct Case {
        std::optional<std::string> text;
        double width;
        const char* shown;
    } cases[] = {{"Bells", 80, "Bells"}, {"", 0, ""}, {std::nullopt, 0, ""}};
    for (const auto& c : cases) {
        cell->setDescriptionLabelText(c.text);
        EXPECT_EQ(cell->descriptionWidthConstraint()->constant(), c.width) << c.shown;
        EXPECT_EQ(cell->descriptionLabel()->text(), c.shown);
    }
}

TEST_F(SoundCell, TabletsTakeThePadPicturesAndLargerRowText) {
    // The idiom is set before a second config is created, because the fixture's own config was
    // made earlier.
    kit::Device::current().setIdiom(kit::InterfaceIdiom::Pad);
    auto tablet = TNVCellConfig::create();
    auto star = appearanceImage(*tablet->soundCellConfig(), TNVCellProperties::unfavoriteImage());
    ASSERT_TRUE(star);
    EXPECT_EQ(star->size().width, Image::imageNamed("star-pad")->size().width);
    // Shows that the two stars differ in width, without which the check above would prove nothing.
    EXPECT_NE(star->size().width, Image::imageNamed("star-phone")->size().width);
    auto row = tablet->collectionCellWithStyle(0, "RingtoneCollectinCell", {768, 60});
    EXPECT_EQ(row->textLabel()->font(), kit::ui::Font::boldSystemFontOfSize(TNVCellConfig::TabletFontSize));
    EXPECT_EQ(row->accessoryType(), TableViewCellAccessory::DisclosureIndicator);
}

// A picture server whose first picture waits at a gate.
class AffiliatePicture : public SoundCell {
protected:
    AffiliatePicture() : SoundCell(true) {}
    void SetUp() override {
        SoundCell::SetUp();
        ASSERT_NE(server->server, nullptr);
        auto& http = server->server->server();
        http.Get("/slow.png", [this](const httplib::Request&, httplib::Response& r) {
            // The gate is copied under the lock and waited on outside it. Waiting with the lock
            // held would block openGate(), which needs the same mutex, and the copy keeps this
            // request on its own gate when newGate() replaces it.
            std::shared_ptr<Gate> gate;
            {
                std::lock_guard lock(gateMutex);
                gate = slowGate;
            }
            gate->waitOpen(10);
            r.set_content(png(30), "image/png");
        });
        http.Get("/fast.png",
                 [](const httplib::Request&, httplib::Response& r) { r.set_content(png(12), "image/png"); });
    }
    // A test that stops early may leave a request waiting; opening the gate spares the server's
    // shutdown that wait.
    ~AffiliatePicture() override { openGate(); }
    void openGate() {
        std::lock_guard lock(gateMutex);
        slowGate->open();
    }
    void newGate() {
        std::lock_guard lock(gateMutex);
        slowGate = std::make_shared<Gate>();
    }
    // The width tells the pictures apart: 30 for the slow one, 12 for the fast one.
    static std::string png(double width) {
        auto data = Image::filled({width, 4}, Color::rgba(0, 0, 1))->pngData();
        return std::string(data.begin(), data.end());
    }
    // Zero stands for no picture.
    double shownWidth() const {
        auto shown = cell->affilateImageView()->image();
        return shown ? shown->size().width : 0;
    }

    std::mutex gateMutex;
    std::shared_ptr<Gate> slowGate = std::make_shared<Gate>();
};

TEST_F(AffiliatePicture, ASlowPictureOfAnEarlierRowNeverLandsOnTheReusedRow) {
    struct Case {
        const char* name;
        bool reuse;
        bool nextHasPicture;
    } cases[] = {{"reused for a row with a picture", true, true},
                 {"given another address", false, true},
                 {"reused for a row without a picture", true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        newGate();
        cell->prepareForReuse();
        cell->setAffilateImageUrl(server->url("/slow.png"));
        // The control takes its place as soon as an address is set, before the picture arrives.
        EXPECT_FALSE(cell->affilateControl()->isHidden());
        EXPECT_EQ(cell->arrowWidthConstraint()->constant(), cell->defaultAffilateWidth());
        // Without the reuse, the new address alone has to supersede the pending picture.
        if (c.reuse) cell->prepareForReuse();
        cell->setAffilateImageUrl(c.nextHasPicture ? std::optional<std::string>(server->url("/fast.png"))
                                                   : std::nullopt);
        if (c.nextHasPicture) {
            // The fast picture must be in place before the gate opens, so that the slow answer
            // comes last and could overwrite it.
            ASSERT_TRUE(pumpUntil([&] { return shownWidth() == 12; }));
        }
        openGate();
        // The condition is never true, so the loop turns for the whole 0.3 seconds and gives the
        // late picture time to arrive. A width of 30 afterwards would mean it had landed.
        kit::RunLoop::main().runUntil([] { return false; }, 0.3);
        EXPECT_EQ(shownWidth(), c.nextHasPicture ? 12 : 0);
        EXPECT_EQ(cell->affilateControl()->isHidden(), !c.nextHasPicture);
    }
}

}  // namespace
