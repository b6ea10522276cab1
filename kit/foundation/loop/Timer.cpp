#include <algorithm>
#include <mutex>

#include "kit/foundation/loop/Clock.h"
#include "kit/foundation/loop/LoopCore.h"
#include "kit/foundation/loop/RunLoop.h"

namespace kit {

struct Timer::State {
    std::shared_ptr<loopdetail::Schedule> schedule;
    std::weak_ptr<loopdetail::LoopCore> loop;
    std::mutex mutex;
    std::shared_ptr<const Block> block;  // released by invalidate(), with whatever it captured

    std::shared_ptr<const Block> currentBlock() {
        std::lock_guard lock(mutex);
        return block;
    }
};

namespace {

// A repeating timer never fires more often than this, so a zero interval cannot stall its loop.
constexpr double ShortestRepeatInterval = 0.0001;

}  // namespace

Timer::Timer(std::shared_ptr<State> state) : m_state(std::move(state)) {}

Timer::~Timer() = default;

std::shared_ptr<Timer> Timer::scheduled(double interval, bool repeats, Block block) {
    return schedule(RunLoop::current(), Clock::now() + std::max(interval, 0.0), interval, repeats,
                    std::move(block));
}

std::shared_ptr<Timer> Timer::schedule(RunLoop& loop, double fireDate, double interval, bool repeats,
                                       Block block) {
    auto schedule = std::make_shared<loopdetail::Schedule>();
    schedule->start = fireDate;
    schedule->interval = repeats ? std::max(interval, ShortestRepeatInterval) : std::max(interval, 0.0);
    schedule->repeats = repeats;
    schedule->fireDate.store(fireDate);

    auto state = std::make_shared<State>();
    state->schedule = schedule;
    state->loop = loop.m_impl->core;
    state->block = std::make_shared<const Block>(std::move(block));
    auto timer = std::make_shared<Timer>(state);

    // The entry holds the timer: the loop keeps a valid timer alive.
    loopdetail::Entry entry;
    entry.schedule = schedule;
    entry.fire = std::make_shared<const std::function<void(double)>>([timer](double) { timer->fire(); });
    loop.m_impl->core->addTimed(fireDate, std::move(entry));
    return timer;
}

void Timer::invalidate() {
    // Removing the entry may drop the loop's reference, the last one; stay alive until done.
    auto self = weak_from_this().lock();
    auto state = m_state;
    state->schedule->valid.store(false);
    if (auto core = state->loop.lock()) core->unschedule(*state->schedule);
    std::shared_ptr<const Block> released;
    {
        std::lock_guard lock(state->mutex);
        released.swap(state->block);
    }
}

bool Timer::isValid() const {
    return m_state->schedule->valid.load();
}

double Timer::interval() const {
    return m_state->schedule->interval;
}

double Timer::fireDate() const {
    return m_state->schedule->fireDate.load();
}

void Timer::fire() {
    if (!isValid()) return;
    auto self = weak_from_this().lock();
    // A copy of the block: the block may invalidate its own timer, which releases the stored one.
    if (auto block = m_state->currentBlock()) (*block)(*this);
    // A one-shot timer is done once it has fired, also when fired by hand before its date.
    if (!m_state->schedule->repeats) invalidate();
}

}  // namespace kit
