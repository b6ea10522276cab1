/*
 * Guards the completion slot with a mutex; setting replaces what was there, and taking empties it,
 * so one setting yields one run.
 */
#include "kit/services/analytics/KX3SpotActivationContext.h"

#include <utility>

namespace kit::services {

void KX3SpotActivationContext::setShowCompletion(Block completion) {
    std::lock_guard lock(m_mutex);
    m_showCompletion = std::move(completion);
}

KX3SpotActivationContext::Block KX3SpotActivationContext::takeShowCompletion() {
    std::lock_guard lock(m_mutex);
    return std::exchange(m_showCompletion, nullptr);
}

}  // namespace kit::services
