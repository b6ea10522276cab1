/*
 * Keeps a cancel function and runs it once when its handle is reset, overwritten or destroyed; a
 * move hands that duty over.
 */
#include "kit/foundation/loop/Subscription.h"

#include <utility>

namespace kit {

Subscription::Subscription(std::function<void()> cancel) : m_cancel(std::move(cancel)) {}

Subscription::~Subscription() {
    reset();
}

Subscription::Subscription(Subscription&& other) noexcept
    : m_cancel(std::exchange(other.m_cancel, nullptr)) {}

Subscription& Subscription::operator=(Subscription&& other) noexcept {
    if (this != &other) {
        // The registration held so far ends here; overwriting m_cancel alone would drop its cancel
        // unrun.
        reset();
        m_cancel = std::exchange(other.m_cancel, nullptr);
    }
    return *this;
}

void Subscription::reset() {
    // Emptied before the call, so a cancel that re-enters reset() on this handle finds nothing to
    // run.
    if (auto cancel = std::exchange(m_cancel, nullptr)) cancel();
}

}  // namespace kit
