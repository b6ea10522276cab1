/*
 * Moves the three optional tokens into a new shared object; because holders share that object
 * rather than copies, a token changed later through a setter is seen by all of them.
 */
#include "app/Promotion/AdjustAnalyticsConfig.h"

namespace tunavo {

std::shared_ptr<AdjustAnalyticsConfig> AdjustAnalyticsConfig::configWithClickEventToken(
    std::optional<std::string> clickEventToken, std::optional<std::string> inAppEventToken,
    std::optional<std::string> launchEventToken) {
    auto config = std::make_shared<AdjustAnalyticsConfig>();
    config->m_clickEventToken = std::move(clickEventToken);
    config->m_inAppEventToken = std::move(inAppEventToken);
    config->m_launchEventToken = std::move(launchEventToken);
    return config;
}

}  // namespace tunavo
