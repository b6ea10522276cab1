/*
 * Stores the three update callbacks under one mutex and runs them through a single helper, which
 * is told by member pointer which one to use.
 */
#include "kit/services/analytics/KX3StateObserver.h"

namespace kit::services {

void KX3StateObserver::setKx3DidStartUpdateBlock(Block block) {
    std::lock_guard lock(m_mutex);
    m_didStart = std::move(block);
}

void KX3StateObserver::setKx3DidFinishUpdateBlock(Block block) {
    std::lock_guard lock(m_mutex);
    m_didFinish = std::move(block);
}

void KX3StateObserver::setKx3DidFailUpdateBlock(Block block) {
    std::lock_guard lock(m_mutex);
    m_didFail = std::move(block);
}

void KX3StateObserver::run(Block KX3StateObserver::*member) const {
    Block block;
    {
        std::lock_guard lock(m_mutex);
        // Copied under the lock and called after it, so a callback may replace any of the blocks
        // without deadlocking on the mutex.
        block = this->*member;
    }
    if (block) block();
}

void KX3StateObserver::didStartUpdate() const {
    run(&KX3StateObserver::m_didStart);
}
void KX3StateObserver::didFinishUpdate() const {
    run(&KX3StateObserver::m_didFinish);
}
void KX3StateObserver::didFailUpdate() const {
    run(&KX3StateObserver::m_didFail);
}

}  // namespace kit::services
