/*
 * Applies view changes at once and then waits out their time on the main queue. Each block or
 * begin/commit pair puts a frame on one shared stack; while it is on top, record stores a view's
 * change with that frame's delay and duration. Once the frame comes off, finishLater schedules the
 * completion. Begin and commit must pair up, since the top frame alone decides how a change is
 * recorded.
 */
#include "kit/ui/Animator.h"

#include <memory>

#include "kit/base/Log.h"
#include "kit/base/Thread.h"
#include "kit/foundation/loop/Queues.h"
#include "kit/ui/View.h"

namespace kit::ui {
namespace {

struct OpenAnimation {
    double duration = 0;
    double delay = 0;
    bool animated = true;
    std::function<void()> didStop;  // the begin/commit form
};

struct AnimatorState {
    std::vector<OpenAnimation> open;
    std::vector<Animator::Record> records;
    bool enabled = true;
    int running = 0;
};

AnimatorState& state() {
    static AnimatorState s;
    return s;
}

// The count drops before the callback, so a completion that reads runningAnimations no longer
// finds its own animation there. Unanimated calls are counted too, until their turn comes.
void finishLater(double after, std::function<void()> done) {
    ++state().running;
    kit::MainQueue::after(after, [done = std::move(done)] {
        --state().running;
        if (done) done();
    });
}

}  // namespace

void Animator::animate(double duration, double delay, unsigned, const std::function<void()>& animations,
                       Completion completion) {
    KIT_ASSERT_MAIN_THREAD();
    // With duration 0.3 and delay 0.1 the completion comes after 0.4; a zero duration or disabled
    // animations drop the delay as well.
    bool animated = state().enabled && duration > 0;
    state().open.push_back({duration, delay, animated, {}});
    if (animations) animations();
    state().open.pop_back();
    // Without animation the completion still comes on a later turn, as on the platform.
    finishLater(animated ? delay + duration : 0, [completion = std::move(completion)] {
        if (completion) completion(true);
    });
}

void Animator::animate(double duration, const std::function<void()>& animations, Completion completion) {
    animate(duration, 0, AnimationOptionNone, animations, std::move(completion));
}

void Animator::transitionWithView(View& view, double duration, unsigned options,
                                  const std::function<void()>& animations, Completion completion) {
    KIT_ASSERT_MAIN_THREAD();
    bool animated = state().enabled && duration > 0;
    if (animated) state().records.push_back({&view, "transition", 0.0, 1.0, 0, duration});
    animate(duration, 0, options, animations, std::move(completion));
}

void Animator::transitionFromView(View& from, const std::shared_ptr<View>& to, double duration,
                                  unsigned options, Completion completion) {
    KIT_ASSERT_MAIN_THREAD();
    if (state().enabled && duration > 0) {
        state().records.push_back({&from, "transition", 1.0, 0.0, 0, duration});
        state().records.push_back({to.get(), "transition", 0.0, 1.0, 0, duration});
    }
    // Captures by reference because animate runs it before returning. With subviews [a, from, b]
    // the index is 1: inserting gives [a, to, from, b], removing gives [a, to, b].
    auto replace = [&from, &to] {
        View* superview = from.superview();
        if (!superview || !to || to.get() == &from) return;
        const auto& siblings = superview->subviews();
        size_t index = 0;
        while (index < siblings.size() && siblings[index].get() != &from) ++index;
        auto keep = from.sharedFromThis();  // alive while it leaves
        superview->insertSubview(to, index);
        from.removeFromSuperview();
    };
    animate(duration, 0, options, replace, std::move(completion));
}

void Animator::beginAnimations(const std::string&) {
    KIT_ASSERT_MAIN_THREAD();
    // Whether the pair animates is settled here; switching animations on or off before the commit
    // does not change it.
    state().open.push_back({0.2, 0, state().enabled, {}});  // the platform's default duration
}

// Reaches only the innermost open frame. Because record copies the duration with each change, a
// change made before this call keeps the earlier one.
void Animator::setAnimationDuration(double duration) {
    if (!state().open.empty()) state().open.back().duration = duration;
}

void Animator::setAnimationDelay(double delay) {
    if (!state().open.empty()) state().open.back().delay = delay;
}

void Animator::setAnimationDidStop(std::function<void()> didStop) {
    if (!state().open.empty()) state().open.back().didStop = std::move(didStop);
}

void Animator::commitAnimations() {
    if (state().open.empty()) {
        kit::log("Animator: commitAnimations without beginAnimations");
        return;
    }
    OpenAnimation animation = std::move(state().open.back());
    state().open.pop_back();
    finishLater(animation.animated ? animation.delay + animation.duration : 0, std::move(animation.didStop));
}

void Animator::setAnimationsEnabled(bool enabled) {
    state().enabled = enabled;
}
bool Animator::areAnimationsEnabled() {
    return state().enabled;
}

void Animator::performWithoutAnimation(const std::function<void()>& changes) {
    bool was = state().enabled;
    state().enabled = false;
    // The flag stops nested animate calls, but an enclosing animated block still has its frame
    // open; this frame covers it, so record drops the changes.
    state().open.push_back({0, 0, false, {}});
    if (changes) changes();
    state().open.pop_back();
    // Puts back the earlier value rather than true, so an inner call does not switch animations on
    // again for an outer one.
    state().enabled = was;
}

void Animator::record(const View& view, const char* property, AnimatedValue from, AnimatedValue to) {
    auto& s = state();
    if (s.open.empty() || !s.open.back().animated || from == to) return;
    s.records.push_back(
        {&view, property, std::move(from), std::move(to), s.open.back().delay, s.open.back().duration});
}

const std::vector<Animator::Record>& Animator::recorded() {
    return state().records;
}
void Animator::clearRecorded() {
    state().records.clear();
}
int Animator::runningAnimations() {
    return state().running;
}

}  // namespace kit::ui
