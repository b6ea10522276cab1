// The wall's base screens and helpers: preloading with completion blocks, the custom scheme registry, the
// language choice, the default header (fitting, touch margin, replaced buttons) and the child cross-fade.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/Lumora/Screens/LMBannerView.h"
#include "app/Lumora/Screens/LMBaseViewController.h"
#include "app/Lumora/Screens/LMBundle.h"
#include "app/Lumora/Screens/LMChild.h"
#include "app/Lumora/Screens/LMDefaultHeaderView.h"
#include "app/Lumora/Screens/LMLumoraViewController.h"
#include "app/Lumora/tests/WallTestSupport.h"
#include "kit/foundation/loop/ManualClockScope.h"
#include "kit/foundation/loop/Queues.h"
#include "kit/foundation/loop/RunLoop.h"
#include "kit/ui/Action.h"
#include "kit/ui/Animator.h"

namespace tunavo {

// A screen whose work ends when the test says so.
class ManualPreloadScreen : public LMBaseViewController {
    KIT_OBJECT(ManualPreloadScreen, LMBaseViewController)
public:
    int runs = 0;
    // Only counts the start. The run stays open until the test calls completePreloading, which
    // lets a test look at the state in between.
    void initiatePreloading() override { ++runs; }

protected:
    ManualPreloadScreen() = default;
};
KIT_DEFINE_CLASS(ManualPreloadScreen, "ManualPreloadScreen")

// The owner of a header: counts the actions its buttons send.
class HeaderOwner : public kit::Object {
    KIT_OBJECT(HeaderOwner, kit::Object)
public:
    int closes = 0;
    int switches = 0;

protected:
    HeaderOwner() = default;
};
// The header's buttons reach their owner through these action names, so the strings must match the
// ones the header uses, colon included. The cast is valid because the actions are added to
// HeaderOwner's class alone.
void registerHeaderOwner(const kit::runtime::Class& cls) {
    kit::ui::addAction(cls, "closeBackButtonTouchUpInside",
                       [](kit::Object& target, kit::Object*) { ++static_cast<HeaderOwner&>(target).closes; });
    kit::ui::addAction(cls, "pageSwitchButtonTouchUpInside:", [](kit::Object& target, kit::Object*) {
        ++static_cast<HeaderOwner&>(target).switches;
    });
}
KIT_DEFINE_CLASS_WITH_METHODS(HeaderOwner, "HeaderOwner", registerHeaderOwner)

namespace {

// A short run of the main loop that gives queued blocks their turn. Without it the tests would
// look at the state before any completion block had run.
void drainMainQueue() {
    kit::RunLoop::main().runFor(0.01);
}

// Callers can rely on one order of events whether or not the screen is ready: their block does not
// run before the call returns. The second call also starts no new work, so runs stays 1.
TEST(WallPreloading, APreloadedScreenRunsItsBlockOnALaterTurnNeverInsideTheCall) {
    kit::ManualClockScope clock;
    auto screen = ManualPreloadScreen::create();
    // A null block is accepted and still starts the preloading.
    screen->preloadWithCompletion(nullptr);
    // The run must be under way before it is completed, since completing without one has no
    // effect.
    drainMainQueue();
    screen->completePreloading();
    drainMainQueue();
    ASSERT_TRUE(screen->isPreloaded());

    bool ran = false;
    screen->preloadWithCompletion([&] { ran = true; });
    // Checked before the loop gets a turn; a block called directly would already have set the
    // flag.
    EXPECT_FALSE(ran);
    drainMainQueue();
    EXPECT_TRUE(ran);
    EXPECT_EQ(screen->runs, 1);
}

// Calls that arrive during a run join it. Their blocks wait together and are released in the order
// of the calls, 1, 2, 3, by a single completion.
TEST(WallPreloading, ThreeCallsBeforeReadyStartOneRunAndReleaseTheBlocksInOrder) {
    kit::ManualClockScope clock;
    auto screen = ManualPreloadScreen::create();
    std::vector<int> order;
    // The number is captured by value, because the blocks run after the loop variable is gone.
    for (int i = 1; i <= 3; ++i) screen->preloadWithCompletion([&order, i] { order.push_back(i); });
    drainMainQueue();
    EXPECT_EQ(screen->runs, 1);
    EXPECT_TRUE(screen->isPreloadingNow());
    EXPECT_TRUE(order.empty());

    screen->completePreloading();
    drainMainQueue();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(screen->isPreloadingNow());
}

// A stray completion must not mark the screen as ready, or later callers would be told so without
// any work having been done.
TEST(WallPreloading, CompletingWithoutARunDoesNothing) {
    kit::ManualClockScope clock;
    auto screen = ManualPreloadScreen::create();
    screen->completePreloading();
    drainMainQueue();
    EXPECT_FALSE(screen->isPreloaded());
}

using WallSchemeRegistry = walltest::WallFixture;

// The lookup compares whole names and case, so neither "ACME" nor the beginning "acm" finds
// "acme". A second registration replaces the first, and an empty scheme is not kept.
TEST_F(WallSchemeRegistry, FindsExactlyTheRegisteredSchemeAndKeepsTheLastRegistration) {
    std::vector<std::string> calls;
    // This handler would leave "empty" in the list, so the final comparison also shows that it did
    // not run.
    LMLumoraViewController::registerCustomURLScheme(
        "", [&](const std::string&, LMLumoraViewController&) { calls.push_back("empty"); });
    LMLumoraViewController::registerCustomURLScheme(
        "acme", [&](const std::string& url, LMLumoraViewController&) { calls.push_back("first " + url); });
    LMLumoraViewController::registerCustomURLScheme(
        "acme", [&](const std::string& url, LMLumoraViewController&) { calls.push_back("second " + url); });
    EXPECT_FALSE(LMLumoraViewController::blockForCustomURLScheme(""));
    EXPECT_FALSE(LMLumoraViewController::blockForCustomURLScheme("ACME"));
    EXPECT_FALSE(LMLumoraViewController::blockForCustomURLScheme("acm"));
    auto handler = LMLumoraViewController::blockForCustomURLScheme("acme");
    // The handler is dereferenced below, so a failed lookup has to end the test here.
    ASSERT_TRUE(handler);
    auto wall = LMLumoraViewController::create();
    (*handler)("acme://x", *wall);
    // The handler gets the whole address, scheme included, and the first registration for "acme"
    // leaves no entry.
    EXPECT_EQ(calls, (std::vector<std::string>{"second acme://x"}));
}

// The wanted language is shortened from the end until a form is accepted: zh-Hant-TW gives zh-Hant
// if allowed, otherwise zh. An underscore separates parts as a hyphen does, so pt_BR gives pt.
TEST(WallLanguage, FallsBackToShorterFormsLongestFirstThenEnglish) {
    struct Case {
        const char* wanted;
        // The forms the configuration allows. The de-AT case leaves this empty and still expects
        // "en", so the last resort does not depend on being accepted.
        std::set<std::string> accepted;
        const char* chosen;
    };
    const Case cases[] = {
        {"zh-Hant-TW", {"zh-Hant", "zh"}, "zh-Hant"},
        {"zh-Hant-TW", {"zh"}, "zh"},
        {"pt_BR", {"pt"}, "pt"},
        {"de-AT", {}, "en"},  // a language the configuration does not allow
        {"en", {"en"}, "en"},
        {"fr-CA", {"fr-CA", "fr"}, "fr-CA"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> asked;
        auto chosen = lmDetectLanguage(c.wanted, [&](const std::string& language) {
            asked.push_back(language);
            return c.accepted.count(language) > 0;
        });
        EXPECT_EQ(chosen, c.chosen) << c.wanted;
    }
}

// The headers come from the wall's interface files, which the fixture's bundle holds.
using WallDefaultHeader = walltest::WallFixture;

// The points are in the button's own coordinates. A 40 by 20 button with ten points around it
// takes x from -10 to 50 and y from -10 to 30, so x 50 hits, 51 misses and y 31 misses.
TEST_F(WallDefaultHeader, ButtonsTakeTouchesTenPointsOutsideButNotEleven) {
    auto button = LMDefaultHeaderButton::create();
    button->setFrame({0, 0, 40, 20});
    struct Case {
        kit::ui::Point point;
        bool hits;
    };
    const Case cases[] = {{{-10, 5}, true}, {{-11, 5}, false}, {{50, 5}, true}, {{51, 5}, false},
                          {{5, -10}, true}, {{5, 31}, false},  {{20, 10}, true}};
    for (const auto& c : cases)
        EXPECT_EQ(button->hitTest(c.point, nullptr) == button.get(), c.hits) << c.point.x << "," << c.point.y;
}

// The setter has to connect the new button to the owner's action itself; otherwise a replaced
// button would be drawn but do nothing when pressed.
TEST_F(WallDefaultHeader, AReplacedBackButtonStillSendsItsPressesToTheOwner) {
    auto owner = HeaderOwner::create();
    auto header = LMDefaultHeaderView::viewWithOwner(owner);
    auto replacement = kit::ui::Button::buttonWithType(kit::ui::ButtonType::Custom);
    header->setBackButton(replacement);
    EXPECT_EQ(header->backButton(), replacement);
    // Sends the event directly, without a touch, so the test depends on the button's connections
    // and not on its frame.
    replacement->sendActionsForControlEvents(kit::ui::ControlEventTouchUpInside);
    EXPECT_EQ(owner->closes, 1);
    auto pages = kit::ui::Button::buttonWithType(kit::ui::ButtonType::Custom);
    header->setPagesButton(pages);
    pages->sendActionsForControlEvents(kit::ui::ControlEventTouchUpInside);
    EXPECT_EQ(owner->switches, 1);
    // Replacing by nothing keeps the present button.
    header->setBackButton(nullptr);
    EXPECT_EQ(header->backButton(), replacement);
}

// Each header first works out its own fit: the largest size for the roomy one, the fallback for
// the crowded one. The shared adjustment then gives both the smaller value, so headers on
// different pages look alike.
TEST_F(WallDefaultHeader, TwoHeadersShowTheSmallerFitAndATitleTooWideGivesEightAndAHalf) {
    auto owner = HeaderOwner::create();
    auto roomy = LMDefaultHeaderView::viewWithOwner(owner);
    auto crowded = LMDefaultHeaderView::viewWithOwner(owner);
    roomy->titleLabel()->setText("Help");
    roomy->backButton()->setTitle("Done", kit::ui::ControlStateNormal);
    roomy->pagesButton()->setTitle("More", kit::ui::ControlStateNormal);
    EXPECT_EQ(roomy->computeMaxSuitableFontSizeInRect(roomy->bounds()), LMDefaultHeaderView::LargestFontSize);

    crowded->titleLabel()->setText("A title far too long to leave forty points on either side of it");
    crowded->backButton()->setTitle("Done", kit::ui::ControlStateNormal);
    EXPECT_EQ(crowded->computeMaxSuitableFontSizeInRect(crowded->bounds()),
              LMDefaultHeaderView::FallbackFontSize);

    // The call names no header, so it finds the existing ones itself. Both must still be held here
    // for the crowded one to pull the size down.
    LMDefaultHeaderView::adjustGlobalFontSizeUsingBounds(roomy->bounds());
    EXPECT_EQ(roomy->titleLabel()->font().pointSize(), LMDefaultHeaderView::FallbackFontSize);
    EXPECT_EQ(crowded->titleLabel()->font().pointSize(), LMDefaultHeaderView::FallbackFontSize);
}

// Taking the picture away must not collapse the header to no height, so the height from before the
// call is kept for comparison.
TEST_F(WallDefaultHeader, ANilBackgroundImageKeepsTheHeight) {
    auto owner = HeaderOwner::create();
    auto header = LMDefaultHeaderView::viewWithOwner(owner);
    const double height = header->frame().height();
    header->setBackgroundImage(nullptr);
    EXPECT_EQ(header->frame().height(), height);
}

// The new view takes its place at the start of the fade, but the completion and the removal of the
// old child wait for the end.
TEST(WallChildren, ACrossFadeGivesTheOldFrameToTheNewChildAndRemovesTheOld) {
    kit::ManualClockScope clock;
    auto parent = ManualPreloadScreen::create();
    parent->view()->setFrame({0, 0, 320, 568});
    auto oldChild = ManualPreloadScreen::create();
    auto newChild = ManualPreloadScreen::create();
    // The frame starts 20 points down and ends at the parent's bottom, 20 + 548 = 568. Being
    // different from the parent's bounds, it shows that the new child received the old child's
    // frame.
    const kit::ui::Rect frame{0, 20, 320, 548};
    lmEmbedChildController(*parent, oldChild, frame);
    bool done = false;
    // Emptied just before the fade, so that the records below come from it and not from earlier
    // animations.
    kit::ui::Animator::clearRecorded();
    fadeOutChildController(*parent, oldChild, newChild, [&] { done = true; });
    EXPECT_EQ(newChild->view()->frame(), frame);
    // A cross-dissolve transition from the old view to the new one, which takes its place at once.
    std::vector<const kit::ui::View*> dissolved;
    // Other animations are left out by their property or duration. What remains must be the old
    // view followed by the new one.
    for (const auto& record : kit::ui::Animator::recorded())
        if (record.property == "transition" && record.duration == LMChildFadeDuration)
            dissolved.push_back(record.view);
    EXPECT_EQ(dissolved, (std::vector<const kit::ui::View*>{oldChild->view().get(), newChild->view().get()}));
    EXPECT_EQ(newChild->view()->superview(), parent->view().get());
    kit::RunLoop::main().runFor(LMChildFadeDuration / 2);
    EXPECT_FALSE(done);
    // Together with the half before it this makes one and a half durations, safely past the end of
    // the fade.
    kit::RunLoop::main().runFor(LMChildFadeDuration);
    EXPECT_TRUE(done);
    EXPECT_EQ(newChild->parentViewController(), parent.get());
    // The old child must leave both trees, the controllers' and the views'.
    EXPECT_EQ(oldChild->parentViewController(), nullptr);
    EXPECT_EQ(oldChild->view()->superview(), nullptr);
    EXPECT_EQ(newChild->view()->frame(), frame);
}

using WallBannerOverlay = walltest::WallFixture;

// Hiding must work while the overlay is still fading in. The banner drops its reference
// immediately, but the view stays among the subviews until its own fade-out ends.
TEST_F(WallBannerOverlay, ShowingTwiceMakesOneOverlayAndHidingMidFadeRemovesItAfterItsFade) {
    kit::ManualClockScope clock;
    auto banner = LMBannerView::create(kit::ui::Rect{0, 0, 192, 341});
    // Counts the subviews themselves, because openView() is already null while the old overlay is
    // still visible.
    auto overlays = [&] {
        int count = 0;
        for (const auto& sub : banner->subviews())
            if (std::dynamic_pointer_cast<LMBannerOpenView>(sub)) ++count;
        return count;
    };
    banner->setShowOpenView(true);
    banner->setShowOpenView(true);
    EXPECT_EQ(overlays(), 1);
    // Stops halfway, so the call to hide meets an unfinished fade-in.
    kit::RunLoop::main().runFor(LMBannerView::OverlayFadeDuration / 2);
    banner->setShowOpenView(false);
    EXPECT_EQ(banner->openView(), nullptr);  // forgotten at once
    EXPECT_EQ(overlays(), 1);                // still fading out
    kit::RunLoop::main().runFor(LMBannerView::OverlayFadeDuration);
    EXPECT_EQ(overlays(), 0);
}

}  // namespace
}  // namespace tunavo
