/*
 * Supplies fixed layout rows in points and picks one for the running device. The named rows go
 * through newWithSize into shared immutable objects; currentMetrics chooses at its first call and
 * returns that same object afterwards. In each pair the portrait value comes first, then the
 * landscape one.
 */
#include "app/Lumora/LMPrimaryBannerMetrics.h"

#include "app/Lumora/LMConfig.h"

namespace tunavo {

LMPrimaryBannerMetrics::LMPrimaryBannerMetrics(LMOrientedPair<LMSize> size, LMOrientedPair<float> bottomSpace,
                                               LMOrientedPair<LMSize> designatedContainerSize)
    : m_size(size), m_bottomSpace(bottomSpace), m_designatedContainerSize(designatedContainerSize) {}

std::shared_ptr<const LMPrimaryBannerMetrics> LMPrimaryBannerMetrics::newWithSize(
    LMOrientedPair<LMSize> size, LMOrientedPair<float> bottomSpace,
    LMOrientedPair<LMSize> designatedContainerSize) {
    return std::make_shared<const LMPrimaryBannerMetrics>(size, bottomSpace, designatedContainerSize);
}

std::shared_ptr<const LMPrimaryBannerMetrics> LMPrimaryBannerMetrics::ipadMetrics() {
    return newWithSize({{350, 618}, {350, 618}}, {187, 50}, {{768, 1024}, {1024, 768}});
}

std::shared_ptr<const LMPrimaryBannerMetrics> LMPrimaryBannerMetrics::iphone4Metrics() {
    return newWithSize({{192, 341}, {125, 221}}, {50, 24}, {{320, 480}, {480, 320}});
}

std::shared_ptr<const LMPrimaryBannerMetrics> LMPrimaryBannerMetrics::iphone5Metrics() {
    // Has the banner sizes of the iphone4Metrics row; the taller container shows in the portrait
    // bottom space, 89 instead of 50.
    return newWithSize({{192, 341}, {125, 221}}, {89, 24}, {{320, 568}, {568, 320}});
}

std::shared_ptr<const LMPrimaryBannerMetrics> LMPrimaryBannerMetrics::iphone6Metrics() {
    return newWithSize({{225, 400}, {146, 260}}, {110, 33}, {{375, 667}, {667, 375}});
}

std::shared_ptr<const LMPrimaryBannerMetrics> LMPrimaryBannerMetrics::iphone6PlusMetrics() {
    return newWithSize({{260, 462}, {163, 288}}, {114, 36}, {{414, 736}, {736, 414}});
}

std::shared_ptr<const LMPrimaryBannerMetrics> LMPrimaryBannerMetrics::currentMetrics() {
    // Never destroyed: the wall's thread may use it while the process exits.
    static const auto& current = *new std::shared_ptr<const LMPrimaryBannerMetrics>([] {
        // Has to come before the height tests: a pad 1024 points high would fall through them to
        // the iphone6PlusMetrics row.
        if (LMConfig::instance().isPad()) return ipadMetrics();
        const float height = LMScreenInfo::lm_normalizedDimensionsPt().height;
        // Each limit is the design height of the next row, so a screen of exactly 568 gets
        // iphone5Metrics, as does one of 600, and heights from 736 up get the last row.
        if (height < 568) return iphone4Metrics();
        if (height < 667) return iphone5Metrics();
        if (height < 736) return iphone6Metrics();
        return iphone6PlusMetrics();
    }());
    return current;
}

}  // namespace tunavo
