// The banner design of one device class: banner size, distance from the container's bottom edge and the
// container the design was made for, each for portrait and landscape (points). currentMetrics() is the
// running device's row, chosen once per process. Immutable; any thread.
#pragma once

#include <memory>

#include "app/Lumora/LMScreenInfo.h"

namespace tunavo {

template <class T>
struct LMOrientedPair {
    T portrait{};
    T landscape{};
};

class LMPrimaryBannerMetrics {
public:
    static std::shared_ptr<const LMPrimaryBannerMetrics> currentMetrics();
    static std::shared_ptr<const LMPrimaryBannerMetrics> ipadMetrics();
    static std::shared_ptr<const LMPrimaryBannerMetrics> iphone4Metrics();
    static std::shared_ptr<const LMPrimaryBannerMetrics> iphone5Metrics();
    static std::shared_ptr<const LMPrimaryBannerMetrics> iphone6Metrics();
    static std::shared_ptr<const LMPrimaryBannerMetrics> iphone6PlusMetrics();
    static std::shared_ptr<const LMPrimaryBannerMetrics> newWithSize(
        LMOrientedPair<LMSize> size, LMOrientedPair<float> bottomSpace,
        LMOrientedPair<LMSize> designatedContainerSize);

    const LMOrientedPair<LMSize>& size() const { return m_size; }
    const LMOrientedPair<float>& bottomSpace() const { return m_bottomSpace; }
    const LMOrientedPair<LMSize>& designatedContainerSize() const { return m_designatedContainerSize; }

    LMPrimaryBannerMetrics(LMOrientedPair<LMSize> size, LMOrientedPair<float> bottomSpace,
                           LMOrientedPair<LMSize> designatedContainerSize);

private:
    LMOrientedPair<LMSize> m_size;
    LMOrientedPair<float> m_bottomSpace;
    LMOrientedPair<LMSize> m_designatedContainerSize;
};

}  // namespace tunavo
