// The touch commands that last across run-loop time: `tap-at` at fractions of a view, `drag` with a start
// point and a hold, `turn` round a view's centre; what each view hears, and the failures that name why.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "kit/foundation/loop/Clock.h"
#include "kit/foundation/loop/ManualClockScope.h"
#include "kit/foundation/system/Device.h"
#include "kit/ui/Application.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/Window.h"
#include "tools/tunavo-device/DeviceSession.h"
#include "tools/tunavo-device/tests/TestApplication.h"

namespace {

using tunavo::device::DeviceOptions;
using tunavo::device::DeviceSession;

// A view that keeps every touch it hears: the phase, where in its bounds, and the clock's time.
class TouchPad : public kit::ui::View {
public:
    // The point is in the pad's own coordinates, so expected values are measured from its top left
    // corner and not from the window's.
    struct Heard {
        kit::ui::TouchPhase phase;
        kit::ui::Point at;
        double time;
    };
    TouchPad() : kit::ui::View(kit::ui::Rect{}) {}
    std::vector<Heard> heard;

    void touchesBegan(const kit::ui::TouchSet& t, const kit::ui::Event*) override {
        keep(t, kit::ui::TouchPhase::Began);
    }
    void touchesMoved(const kit::ui::TouchSet& t, const kit::ui::Event*) override {
        keep(t, kit::ui::TouchPhase::Moved);
    }
    void touchesEnded(const kit::ui::TouchSet& t, const kit::ui::Event*) override {
        keep(t, kit::ui::TouchPhase::Ended);
    }
    void touchesCancelled(const kit::ui::TouchSet& t, const kit::ui::Event*) override {
        keep(t, kit::ui::TouchPhase::Cancelled);
    }

private:
    // Records only the first touch of the set, which must not be empty because front() is read
    // unchecked. The four handlers differ only in the phase they pass, so `heard` keeps the order
    // of delivery.
    void keep(const kit::ui::TouchSet& touches, kit::ui::TouchPhase phase) {
        heard.push_back({phase, touches.front()->locationInView(this), kit::Clock::now()});
    }
};

class TouchCommandsTest : public ::testing::Test {
public:
    // Declared first, so it is built before the app and session and destroyed after them.
    kit::ManualClockScope clock;
    std::shared_ptr<devicetest::TestApplication> app;
    std::unique_ptr<DeviceSession> session;
    std::shared_ptr<TouchPad> pad = std::make_shared<TouchPad>();

    // A failed launch returns here before `launched` is dereferenced; gtest then skips the test
    // body but still calls TearDown, with `session` null.
    void SetUp() override {
        kit::ui::Application::reset();
        DeviceOptions options;
        options.catalogueFolder = TUNAVO_SAMPLE_CATALOGUE_DIR;
        app = std::make_shared<devicetest::TestApplication>();
        // The factory hands over the fixture's own app, so the window that gets the pad below
        // belongs to the app the session runs.
        auto launched = DeviceSession::launch(options, [this] { return app; });
        ASSERT_TRUE(launched) << launched.error().toString();
        session = std::move(*launched);
        pad->setName("pad");
        // The tests' numbers rest on this 200 by 100 size: fractions 0.25,0.75 give the local
        // point (50, 75), and the centre is (100, 50).
        pad->setFrame({50, 200, 200, 100});
        app->window->addSubview(pad);
    }
    void TearDown() override {
        pad->removeFromSuperview();
        session.reset();
        kit::Device::current().reset();
    }
    // A failure is reported with the command line but does not stop the test; the caller then gets
    // an empty string.
    std::string run(const std::string& line) {
        auto result = session->execute(line);
        EXPECT_TRUE(result) << line << ": " << (result ? "" : result.error().description);
        return result ? *result : std::string();
    }
    // The reverse of run(): an unexpected success yields an empty string, so the caller's search
    // for a message fails too.
    std::string failureOf(const std::string& line) {
        auto result = session->execute(line);
        EXPECT_FALSE(result) << line << " should fail";
        return result ? std::string() : result.error().description;
    }
    static void expectNear(kit::ui::Point point, double x, double y) {
        EXPECT_NEAR(point.x, x, 1e-6);
        EXPECT_NEAR(point.y, y, 1e-6);
    }
};

TEST_F(TouchCommandsTest, TapAtLandsAtTheFractionsOfTheBounds) {
    EXPECT_EQ(run("tap-at pad 0.25 0.75"),
              "tapped UIView 'pad' at 0.25,0.75 (the touch went to UIView 'pad')");
    // Exactly two, so a tap sends no move between touch and lift. The assertion is fatal because
    // both entries are indexed next.
    ASSERT_EQ(pad->heard.size(), 2u);
    EXPECT_EQ(pad->heard[0].phase, kit::ui::TouchPhase::Began);
    EXPECT_EQ(pad->heard[1].phase, kit::ui::TouchPhase::Ended);
    expectNear(pad->heard[0].at, 50, 75);
    pad->heard.clear();
    run("tap-at pad 0.9");  // half the height by default
    expectNear(pad->heard.front().at, 180, 50);
}

TEST_F(TouchCommandsTest, DragMovesInSmallStepsAndHoldsBeforeTheLift) {
    // Starts at (0.1 * 200, 0.5 * 100) = (20, 50); adding the offset (20, -10) ends at (40, 40).
    run("drag pad 20 -10 at 0.1 0.5 hold 1.5");
    // The path is about 22.4 points long, so steps of at most 5 need five or more, plus the first
    // touch. The size also keeps the indexing below in range.
    ASSERT_GE(pad->heard.size(), 6u);
    EXPECT_EQ(pad->heard.front().phase, kit::ui::TouchPhase::Began);
    expectNear(pad->heard.front().at, 20, 50);
    const auto& last = pad->heard.back();
    EXPECT_EQ(last.phase, kit::ui::TouchPhase::Ended);
    expectNear(last.at, 40, 40);
    // Covers only the entries between the first and the last; the first move is compared with the
    // initial touch.
    for (size_t i = 1; i + 1 < pad->heard.size(); ++i) {
        EXPECT_EQ(pad->heard[i].phase, kit::ui::TouchPhase::Moved);
        EXPECT_LE(std::hypot(pad->heard[i].at.x - pad->heard[i - 1].at.x,
                             pad->heard[i].at.y - pad->heard[i - 1].at.y),
                  5.0 + 1e-9);
        EXPECT_GT(pad->heard[i].time, pad->heard[i - 1].time) << "a frame between two moves";
    }
    // The hold shows as the gap between the last move and the lift, both stamped by the clock.
    EXPECT_GE(last.time - pad->heard[pad->heard.size() - 2].time, 1.5) << "kept down 1.5 s of the clock";

    // Emptied so that front() is the start of the second drag.
    pad->heard.clear();
    run("drag pad 0 30");  // from the centre, straight down
    expectNear(pad->heard.front().at, 100, 50);
    expectNear(pad->heard.back().at, 100, 80);
}

TEST_F(TouchCommandsTest, TurnCirclesTheCentreClockwiseForPositiveDegrees) {
    // The finger runs at 0.4 of the smaller side (40 points) round the centre (100, 50), from the top.
    struct Case {
        const char* line;
        double endX, endY;
        // Moves between touch and lift. The expected counts match one per 5 degrees and at least
        // one: 90 gives 18, 45 gives 9, 2 gives 1.
        size_t moves;
    };
    // `d` is the offset along each axis at 45 degrees, about 28.28. As y grows downwards, a
    // quarter turn clockwise from the top ends at (140, 50), and -45 ends up and to the left at
    // about (71.7, 21.7).
    const double r = 40, d = r / std::sqrt(2.0);
    for (const Case& c :
         {Case{"turn pad 90", 100 + r, 50, 18}, Case{"turn pad -45", 100 - d, 50 - d, 9},
          Case{"turn pad 2", 100 + r * std::sin(2 * M_PI / 180), 50 - r * std::cos(2 * M_PI / 180), 1}}) {
        pad->heard.clear();
        run(c.line);
        ASSERT_FALSE(pad->heard.empty()) << c.line;
        expectNear(pad->heard.front().at, 100, 10);
        expectNear(pad->heard.back().at, c.endX, c.endY);
        // The two extra entries are the touch and the lift.
        EXPECT_EQ(pad->heard.size(), c.moves + 2) << c.line;
    }
}

TEST_F(TouchCommandsTest, FailuresNameTheViewTheNumberOrWhatTakesTheTouch) {
    EXPECT_NE(failureOf("drag nowhere 10").find("no shown view has the name \"nowhere\""), std::string::npos);
    EXPECT_NE(failureOf("tap-at pad half").find("must be a number"), std::string::npos);
    EXPECT_NE(failureOf("drag pad 10 hold").find("\"hold S\""), std::string::npos);
    EXPECT_NE(failureOf("drag pad 10 hold -1").find("cannot be negative"), std::string::npos);
    auto cover = std::make_shared<TouchPad>();
    cover->setName("cover");
    // Spans y 180 to 240 in the window, over the top 40 points of the pad. Fraction 0.1 falls at y
    // 210, under the cover; 0.9 falls at 290, clear of it.
    cover->setFrame({0, 180, 375, 60});
    app->window->addSubview(cover);
    EXPECT_NE(failureOf("tap-at pad 0.5 0.1").find("is blocked by UIView 'cover'"), std::string::npos);
    // Holds for every failed command above: none of them let a touch reach the pad.
    EXPECT_TRUE(pad->heard.empty());
    run("tap-at pad 0.5 0.9");  // below the cover
    EXPECT_EQ(pad->heard.size(), 2u);
    // TearDown takes only the pad out of the window, so the cover is removed here.
    cover->removeFromSuperview();
}

}  // namespace
