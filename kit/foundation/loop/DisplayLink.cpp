/*
 * Delivers frames at 60 per second through a repeating timed entry on the main run loop. A State
 * shared by the link and the entry's closure keeps the flags, the timestamp and the block behind
 * one mutex. Creating or resuming starts a fresh schedule, while pausing or invalidating swaps it
 * out under the mutex and takes it off the loop afterwards, so neither the block nor the loop's
 * own locking runs with that mutex held.
 */
#include <cmath>
#include <mutex>

#include "kit/foundation/loop/Clock.h"
#include "kit/foundation/loop/LoopCore.h"
#include "kit/foundation/loop/RunLoop.h"

namespace kit {

struct DisplayLink::State {
    std::weak_ptr<loopdetail::LoopCore> loop;
    std::mutex mutex;
    bool valid = true;
    bool paused = false;
    double timestamp = 0;
    std::shared_ptr<loopdetail::Schedule> frames;  // while running
    std::shared_ptr<const Block> block;            // released by invalidate()
};

namespace {

constexpr double FramesPerSecond = 60.0;
constexpr double FrameDuration = 1.0 / FramesPerSecond;

// The first refresh of the display after `now`.
double nextRefresh(double now) {
    // Slots are multiples of 1/60 s counted from time zero: now = 2.0 gives floor(120) + 1 = 121,
    // so 121/60, about 2.0167. A time exactly on a slot thus moves to the next one.
    double slot = (std::floor(now * FramesPerSecond) + 1) / FramesPerSecond;
    // Rounding can leave the quotient no later than `now`; one more frame keeps the result ahead.
    return slot > now ? slot : slot + FrameDuration;
}

// Valid until invalidated, or until its loop dropped its frames (a reset of the loop).
bool aliveLocked(const DisplayLink::State& state) {
    return state.valid && !(state.frames && !state.frames->valid.load());
}

void deliverFrame(DisplayLink& link, DisplayLink::State& state, double due) {
    std::shared_ptr<const DisplayLink::Block> block;
    {
        std::lock_guard lock(state.mutex);
        if (!state.valid || state.paused) return;
        state.timestamp = due;
        // The copy keeps the block alive through the call even if it invalidates its own link, and
        // calling it after the unlock lets it use the link's methods without deadlock.
        block = state.block;
    }
    if (block) (*block)(link);
}

// Puts the link's frames on its loop; the entry holds the link, so the loop keeps a running link alive.
void startFrames(const std::shared_ptr<DisplayLink>& link, const std::shared_ptr<DisplayLink::State>& state) {
    auto core = state->loop.lock();
    if (!core) return;
    auto frames = std::make_shared<loopdetail::Schedule>();
    frames->start = nextRefresh(Clock::now());
    frames->interval = FrameDuration;
    frames->repeats = true;
    {
        std::lock_guard lock(state->mutex);
        // Stored before the entry is added, so an invalidate() in between can still mark the
        // schedule invalid; the loop then discards the entry when due without firing it.
        state->frames = frames;
    }
    loopdetail::Entry entry;
    entry.schedule = frames;
    entry.fire = std::make_shared<const std::function<void(double)>>(
        [link, state](double due) { deliverFrame(*link, *state, due); });
    core->addTimed(frames->start, std::move(entry));
}

void stopFrames(DisplayLink::State& state, std::shared_ptr<loopdetail::Schedule> frames) {
    if (!frames) return;
    if (auto core = state.loop.lock()) {
        core->unschedule(*frames);
    } else {
        frames->valid.store(false);
    }
}

}  // namespace

DisplayLink::DisplayLink(std::shared_ptr<State> state) : m_state(std::move(state)) {}

DisplayLink::~DisplayLink() = default;

std::shared_ptr<DisplayLink> DisplayLink::create(Block block) {
    auto state = std::make_shared<State>();
    state->loop = RunLoop::main().m_impl->core;
    state->block = std::make_shared<const Block>(std::move(block));
    auto link = std::make_shared<DisplayLink>(state);
    startFrames(link, state);
    return link;
}

void DisplayLink::invalidate() {
    // Taking the entry off the loop may drop the last other reference to this link, so one is held
    // until the end.
    auto self = weak_from_this().lock();
    auto state = m_state;
    std::shared_ptr<loopdetail::Schedule> frames;
    std::shared_ptr<const Block> released;
    {
        std::lock_guard lock(state->mutex);
        state->valid = false;
        frames.swap(state->frames);
        released.swap(state->block);
    }
    stopFrames(*state, std::move(frames));
}

bool DisplayLink::isValid() const {
    std::lock_guard lock(m_state->mutex);
    return aliveLocked(*m_state);
}

void DisplayLink::setPaused(bool paused) {
    std::shared_ptr<loopdetail::Schedule> frames;
    {
        std::lock_guard lock(m_state->mutex);
        // Without the equality test, a second setPaused(false) would put a second schedule on the
        // loop.
        if (!aliveLocked(*m_state) || m_state->paused == paused) return;
        m_state->paused = paused;
        if (paused) frames.swap(m_state->frames);
    }
    if (paused) {
        stopFrames(*m_state, std::move(frames));
    } else {
        startFrames(shared_from_this(), m_state);
    }
}

bool DisplayLink::isPaused() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->paused;
}

double DisplayLink::timestamp() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->timestamp;
}

double DisplayLink::duration() const {
    return FrameDuration;
}

}  // namespace kit
