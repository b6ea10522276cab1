// A banner design adapted to one container: the banner's size, its distance from the container's bottom
// edge (whole points) and the carousel's spacing. Computed at creation; immutable; any thread.
#pragma once

#include <memory>

#include "app/Lumora/LMPrimaryBannerMetrics.h"

namespace tunavo {

class LMBannerMetrics {
public:
    static constexpr float BannersSpacing = 1.075f;

    static LMBannerMetrics currentMetricsAdaptedForContainerSize(LMSize containerSize);
    LMBannerMetrics(std::shared_ptr<const LMPrimaryBannerMetrics> primaryMetrics, LMSize containerSize);

    LMSize bannerSize() const { return m_bannerSize; }
    float carouselBottomSpace() const { return m_bottomSpace; }
    float bannersSpacing() const { return BannersSpacing; }
    const std::shared_ptr<const LMPrimaryBannerMetrics>& primaryMetrics() const { return m_primaryMetrics; }
    LMSize containerSize() const { return m_containerSize; }

private:
    void precomputeValues();

    std::shared_ptr<const LMPrimaryBannerMetrics> m_primaryMetrics;
    LMSize m_containerSize;
    LMSize m_bannerSize;
    float m_bottomSpace = 0;
};

}  // namespace tunavo
