// The attribution event tracker's configuration: the event tokens of the ad-click, in-app and launch
// events, each absent when not configured. A plain value shared by the tracker; main thread.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace tunavo {

class AdjustAnalyticsConfig {
public:
    static std::shared_ptr<AdjustAnalyticsConfig> configWithClickEventToken(
        std::optional<std::string> clickEventToken, std::optional<std::string> inAppEventToken,
        std::optional<std::string> launchEventToken);
    const std::optional<std::string>& clickEventToken() const { return m_clickEventToken; }
    const std::optional<std::string>& inAppEventToken() const { return m_inAppEventToken; }
    const std::optional<std::string>& launchEventToken() const { return m_launchEventToken; }
    void setClickEventToken(std::optional<std::string> token) { m_clickEventToken = std::move(token); }
    void setInAppEventToken(std::optional<std::string> token) { m_inAppEventToken = std::move(token); }
    void setLaunchEventToken(std::optional<std::string> token) { m_launchEventToken = std::move(token); }

private:
    std::optional<std::string> m_clickEventToken;
    std::optional<std::string> m_inAppEventToken;
    std::optional<std::string> m_launchEventToken;
};

}  // namespace tunavo
