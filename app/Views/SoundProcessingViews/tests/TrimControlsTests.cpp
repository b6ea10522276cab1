// The trim pin, the ribbon and the jog wheel on their own: sizes per device, flags, forwarded touches, the
// play-position line, and the wheel's direction and angle for each finger movement.
#include <gtest/gtest.h>

#include <cmath>

#include "app/Views/SoundProcessingViews/PinView.h"
#include "app/Views/SoundProcessingViews/RangeTunerView.h"
#include "app/Views/SoundProcessingViews/RibbonView.h"
#include "kit/base/NoAllocationGuard.h"
#include "kit/foundation/loop/ManualClockScope.h"
#include "kit/foundation/system/Device.h"
#include "kit/ui/Application.h"
#include "kit/ui/GraphicsContext.h"
#include "kit/ui/TouchSequence.h"
#include "kit/ui/Window.h"

using kit::ui::Point;
using kit::ui::Rect;
using namespace tunavo;

namespace {

// Exercises the three trim controls without the strip that normally holds them. Pins and the
// ribbon are driven by direct calls and checked through their frames, drawn pixels and delegate
// events. The wheel gets real finger sequences through a window, so hit testing and layout take
// part, and a recording delegate collects each direction and angle. Device and application state
// is shared by the whole process, so the pin and wheel fixtures put it back after each test.
class DeviceTest : public ::testing::Test {
protected:
    void TearDown() override {
        kit::ui::Application::reset();
        kit::Device::current().reset();
    }
};

// Keeps callbacks as text in arrival order, so one vector comparison checks both order and values.
// Offsets are rounded to whole points to keep float noise out of the strings.
struct PinEvents : PinViewDelegate {
    std::vector<std::string> events;
    void pinTouchBegan(PinView&) override { events.push_back("began"); }
    void pinTouchEnd(PinView&) override { events.push_back("end"); }
    void wantDragForOffset(PinView&, float offset) override {
        events.push_back("drag " + std::to_string(int(std::lround(offset))));
    }
};

using PinTest = DeviceTest;

TEST_F(PinTest, PinSizeLineAndFlagsFollowTheDevice) {
    const struct {
        kit::InterfaceIdiom idiom;
        kit::ScreenSize screen;
        kit::ui::Size size;
        float line;
    } cases[] = {
        {kit::InterfaceIdiom::Phone, {375, 667}, {46, 180}, 3},
        {kit::InterfaceIdiom::Phone, {320, 480}, {46, 98}, 3},
        {kit::InterfaceIdiom::Pad, {768, 1024}, {86, 187}, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.screen.width);
        // Idiom and screen come before the pins are created, because the frames are checked
        // straight afterwards with no layout in between.
        kit::Device::current().setIdiom(c.idiom);
        kit::Device::current().setScreenSize(c.screen);
        auto selected = kit::ui::Image::filled({20, 30}, kit::ui::Color::redColor());
        auto normal = kit::ui::Image::filled({16, 20}, kit::ui::Color::blueColor());
        auto left = PinView::create(normal, selected, PinView::kAlignmentLeft);
        auto right = PinView::create(normal, selected, PinView::kAlignmentRight);
        EXPECT_EQ(left->frame().size, c.size);
        EXPECT_EQ(left->lineWidth(), c.line);
        EXPECT_FALSE(left->isUserInteractionEnabled());
        const double centre = c.size.width / 2;
        // The left pin's flags end at the line's right edge; the right pin's start at its left edge.
        EXPECT_EQ(left->selectedPinView()->frame(), Rect(centre + c.line / 2 - 20, 0, 20, 30));
        // The 20-point normal flag starts at 5, which leaves five points above and below it within
        // the height of the 30-point selected one.
        EXPECT_EQ(left->normalPinView()->frame(), Rect(centre + c.line / 2 - 16, 5, 16, 20));
        EXPECT_EQ(right->selectedPinView()->frame(), Rect(centre - c.line / 2, 0, 20, 30));
        EXPECT_EQ(right->normalPinView()->frame(), Rect(centre - c.line / 2, 5, 16, 20));

        // This is the height of the flag itself, 20, and not its lower edge, which lies at 25.
        EXPECT_EQ(left->visibleFlagHeight(), 20.0f) << "normal look at first";
        left->setSelected(true);
        EXPECT_EQ(left->visibleFlagHeight(), 30.0f);
        // Hiding the flag of the current state gives 0; the height does not fall back to the other
        // flag.
        left->selectedPinView()->setHidden(true);
        EXPECT_EQ(left->visibleFlagHeight(), 0.0f);
    }
}

TEST_F(PinTest, WithBothFlagsHiddenTheLineRunsTheWholeHeight) {
    auto pin = PinView::create(nullptr, nullptr, PinView::kAlignmentLeft);
    pin->normalPinView()->setHidden(true);
    const auto size = pin->bounds().size;
    kit::ui::ImageContext context(size, false, 1);
    pin->drawRect(context.context(), pin->bounds());
    auto image = context.image();
    ASSERT_TRUE(image);
    // The 3-point line round the centre 23 covers 21.5 to 24.5, so pixel 23 is fully inside it and
    // free of edge blending. The first and last rows show that no room is left for a flag.
    EXPECT_EQ(image->pixelAt(23, 0), kit::ui::Color::blackColor());
    EXPECT_EQ(image->pixelAt(23, int(size.height) - 1), kit::ui::Color::blackColor());
    EXPECT_EQ(image->pixelAt(10, 50).alpha, 0.0);
}

TEST_F(PinTest, ForwardedTouchesBecomeHorizontalOffsetsAndACancelIsAnEnd) {
    kit::ManualClockScope clock;
    auto window = kit::ui::Window::create(Rect(0, 0, 375, 667));
    window->makeKeyAndVisible();
    auto pin = PinView::create(nullptr, nullptr, PinView::kAlignmentLeft);
    pin->setFrame(Rect(100, 100, 46, 180));
    window->addSubview(pin);
    auto events = std::make_shared<PinEvents>();
    pin->setDelegate(events);

    // Both passes use the same pin, so the second also shows that an ended touch leaves nothing
    // behind that would alter the next one's offsets.
    for (bool cancel : {false, true}) {
        events->events.clear();
        kit::ui::Touch touch(window.get(), pin.get(), {120, 150}, 0);
        // The touch lives on the stack, so the shared pointer gets a deleter that does nothing;
        // the default one would delete a local variable.
        kit::ui::TouchSet touches{std::shared_ptr<kit::ui::Touch>(&touch, [](auto*) {})};
        pin->touchesBegan(touches, nullptr);
        touch.moveTo({130, 190}, 0, kit::ui::TouchPhase::Moved);
        pin->touchesMoved(touches, nullptr);
        touch.moveTo({130, 260}, 0, kit::ui::TouchPhase::Moved);  // straight down: offset 0, still reported
        pin->touchesMoved(touches, nullptr);
        touch.moveTo({118, 260}, 0, kit::ui::TouchPhase::Moved);
        pin->touchesMoved(touches, nullptr);
        if (cancel)
            pin->touchesCancelled(touches, nullptr);
        else
            pin->touchesEnded(touches, nullptr);
        EXPECT_EQ(events->events,
                  (std::vector<std::string>{"began", "drag 10", "drag 0", "drag -12", "end"}));
        // The point is kept in window coordinates: inside the pin, whose origin is (100, 100), it
        // would be (18, 160).
        EXPECT_EQ(pin->lastTouch(), (Point{118, 260}));
    }
}

TEST(RibbonView, TheLineMovesByFractionAndGoesBackToZeroWhenShownOrHidden) {
    auto ribbon = RibbonView::create(Rect(24, 30, 300, 150));
    // The untouched line starts at x = 0, so its centre is at 1. Once a fraction is set the centre
    // is what moves, and fraction 0 puts it at 0.
    EXPECT_EQ(ribbon->lineView()->frame(), Rect(0, 0, 2, 150));
    EXPECT_FALSE(ribbon->isStreamIndicatorHidden());
    EXPECT_EQ(ribbon->backgroundColor(), kit::ui::Color::rgba(0, 0, 0, 0.5));

    ribbon->setStreamPercent(1);
    EXPECT_EQ(ribbon->lineView()->center().x, 300);
    ribbon->setStreamPercent(0.25f);
    EXPECT_EQ(ribbon->lineView()->center().x, 75);
    ribbon->hideStreamIndicator(false);  // unchanged: the line stays
    EXPECT_EQ(ribbon->lineView()->center().x, 75);
    ribbon->hideStreamIndicator(true);
    EXPECT_TRUE(ribbon->lineView()->isHidden());
    EXPECT_EQ(ribbon->lineView()->center().x, 0);
    // A fraction set while the line is hidden does not survive: showing the line sends it back to
    // zero.
    ribbon->setStreamPercent(0.5f);
    ribbon->hideStreamIndicator(false);
    EXPECT_FALSE(ribbon->lineView()->isHidden());
    EXPECT_EQ(ribbon->lineView()->center().x, 0);
    EXPECT_EQ(ribbon->indicatorPosition(), 0.0f);
    ribbon->setStreamPercent(0);
    EXPECT_EQ(ribbon->lineView()->center().x, 0);
}

TEST(WheelVectors, FloatAndDoubleArithmetic) {
    EXPECT_EQ(magnitude({3, 4}), 5.0);
    const FloatVector unit = normalizeVector({3, 4});
    EXPECT_EQ(unit.x, 0.6f);
    EXPECT_EQ(unit.y, 0.8f);
    // A zero vector has no direction and gives NaN, so a caller has to keep a point on the wheel's
    // centre out of this arithmetic.
    EXPECT_TRUE(std::isnan(normalizeVector({0, 0}).x));
    // The angle between two vectors carries no sign; the turning direction has to come from
    // elsewhere.
    EXPECT_NEAR(angleBetweenVectors({1, 0}, {0, -1}), 90.0, 1e-9);
    EXPECT_NEAR(angleBetweenVectors({1, 0}, {-1, 0}), 180.0, 1e-9);
    EXPECT_TRUE(std::isnan(angleBetweenVectors({0, 0}, {1, 0})));
    EXPECT_NEAR(RangeTunerView::positionAngle({0, -10}), 90.0, 1e-4) << "above the centre";
    // Position angles run on past 180 instead of turning negative: straight below is 270, not -90.
    EXPECT_NEAR(RangeTunerView::positionAngle({0, 10}), 270.0, 1e-4) << "below it";
}

struct WheelReports : RangeTunerViewDelegate {
    std::vector<std::pair<int, double>> reports;
    void tunedToDirection(int direction, double velocity) override {
        reports.emplace_back(direction, velocity);
    }
};

class WheelTest : public DeviceTest {
protected:
    void SetUp() override {
        window->makeKeyAndVisible();
        window->addSubview(wheel);
        wheel->setTuneView(tune);
        wheel->addSubview(tune);
        wheel->setDelegate(reports);
        // Layout sets the centre from which angles are measured, so it runs before any finger goes
        // down.
        window->layoutAll();
    }
    // A point on the circle of radius 80 round the wheel's centre (100, 300 in the window), at an angle
    // counted counter-clockwise from the right as seen on the screen.
    static Point at(double degrees) {
        const double r = degrees * 3.141592653589793 / 180;
        // The sine is subtracted because y grows downwards: 90 degrees gives (100, 220), above the
        // centre.
        return {100 + 80 * std::cos(r), 300 - 80 * std::sin(r)};
    }

    // Members are built in this order and destroyed in reverse, so the manual clock is in place
    // before the window and views and outlives them.
    kit::ManualClockScope clock;
    std::shared_ptr<kit::ui::Window> window = kit::ui::Window::create(Rect(0, 0, 375, 667));
    std::shared_ptr<RangeTunerView> wheel = RangeTunerView::create(Rect(0, 200, 200, 200));
    std::shared_ptr<kit::ui::ImageView> tune = kit::ui::ImageView::create(Rect(0, 0, 200, 200));
    std::shared_ptr<WheelReports> reports = std::make_shared<WheelReports>();
};

TEST_F(WheelTest, AFingerMovementReportsItsDirectionAndAngle) {
    const struct {
        double from;
        double to;
        int direction;
        // Degrees covered by one move, taken the short way round: 10 to 350 is 20, not 340.
        double velocity;
    } cases[] = {
        {10, 350, 0, 20},  // down across the right-hand axis: clockwise
        {350, 10, 1, 20},  // up across it
        {80, 100, 1, 20},  // over the top, leftwards: counter-clockwise
        {100, 80, 0, 20}, {200, 190, 0, 10}, {45, 45.5, 1, 0.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        reports->reports.clear();
        // The image's rotation accumulates over the cases, so each one compares with the transform
        // it started from.
        const auto before = tune->transform();
        auto finger = kit::ui::TouchSequence::begin(*window, at(c.from));
        ASSERT_TRUE(finger);
        // The image covers the whole wheel, yet the touch must land on the wheel beneath it.
        EXPECT_EQ(finger->view(), wheel.get());
        finger->moveTo(at(c.to));
        finger->end();
        ASSERT_EQ(reports->reports.size(), 1u) << "lifting the finger reports nothing";
        EXPECT_EQ(reports->reports[0].first, c.direction);
        EXPECT_NEAR(reports->reports[0].second, c.velocity, 0.01);
        // The image follows the finger: 0.008 radians per degree, clockwise for direction 0.
        const double turned =
            std::atan2(tune->transform().b, tune->transform().a) - std::atan2(before.b, before.a);
        // A move of 20 degrees turns the image by 0.16 radians, positive for clockwise because y
        // points down.
        EXPECT_NEAR(turned, (c.direction == 0 ? 1 : -1) * c.velocity * 0.008, 1e-4);
    }
}

TEST_F(WheelTest, TheCentreReportsNothingAndTheNextMoveMeasuresFromIt) {
    auto finger = kit::ui::TouchSequence::begin(*window, at(0));
    // The centre is still stored as the last point. Were it skipped, the next move would be
    // measured from 0 degrees and add a report of 90.
    finger->moveTo({100, 300});
    finger->moveTo(at(90));
    finger->moveTo(at(120));
    finger->end();
    ASSERT_EQ(reports->reports.size(), 1u);
    EXPECT_NEAR(reports->reports[0].second, 30, 0.01);
}

TEST_F(WheelTest, ALayoutMovesTheCentreAndResetsTheVelocity) {
    wheel->setRotationVelocity(1);
    wheel->setFrame(Rect(0, 200, 300, 100));
    wheel->setNeedsLayout();
    window->layoutAll();
    // Half of the new 300 by 100 size, in the wheel's own coordinates, so its origin at y = 200
    // plays no part.
    EXPECT_EQ(wheel->viewCenter().x, 150.0f);
    EXPECT_EQ(wheel->viewCenter().y, 50.0f);
    EXPECT_EQ(wheel->rotationVelocity(), 0.008);
}

TEST_F(WheelTest, ATurnStepAllocatesNothing) {
    kit::ui::Touch touch(window.get(), wheel.get(), at(10), 0);
    kit::ui::TouchSet touches{std::shared_ptr<kit::ui::Touch>(&touch, [](auto*) {})};
    wheel->touchesBegan(touches, nullptr);
    touch.moveTo(at(20), 0, kit::ui::TouchPhase::Moved);
    reports->reports.reserve(4);  // the recording delegate's own room, made before the guard
    size_t allocations = 0;
    {
        kit::NoAllocationGuard guard;
        // Called directly instead of through a touch sequence, so the guard counts the wheel's own
        // step and not the dispatch.
        wheel->touchesMoved(touches, nullptr);
        allocations = guard.allocations();
    }
    EXPECT_EQ(allocations, 0u);
    // Shows that the step really took place, since a move that did nothing would allocate nothing
    // either.
    EXPECT_EQ(reports->reports.size(), 1u);
}

}  // namespace
