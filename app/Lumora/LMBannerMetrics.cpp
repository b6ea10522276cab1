/*
 * Fits a banner design to a container: it scales the design, shrinks the result if it is too tall,
 * then if it is too wide. The bottom space comes last because it depends on the final height. All
 * of this runs in the constructor, which needs a design that is not null.
 */
#include "app/Lumora/LMBannerMetrics.h"

#include <cmath>

namespace tunavo {

namespace {

// To the nearest whole number, halves away from zero, in single precision as designed.
float rnd(float value) {
    return std::round(value);
}

}  // namespace

LMBannerMetrics LMBannerMetrics::currentMetricsAdaptedForContainerSize(LMSize containerSize) {
    return LMBannerMetrics(LMPrimaryBannerMetrics::currentMetrics(), containerSize);
}

LMBannerMetrics::LMBannerMetrics(std::shared_ptr<const LMPrimaryBannerMetrics> primaryMetrics,
                                 LMSize containerSize)
    : m_primaryMetrics(std::move(primaryMetrics)), m_containerSize(containerSize) {
    precomputeValues();
}

void LMBannerMetrics::precomputeValues() {
    const float W = m_containerSize.width;
    const float H = m_containerSize.height;
    // A square container counts as portrait.
    const bool landscape = W > H;
    const LMPrimaryBannerMetrics& design = *m_primaryMetrics;
    const LMSize banner = landscape ? design.size().landscape : design.size().portrait;
    const float bottom = landscape ? design.bottomSpace().landscape : design.bottomSpace().portrait;
    const LMSize designed =
        landscape ? design.designatedContainerSize().landscape : design.designatedContainerSize().portrait;

    const float scale = landscape ? W / designed.width : H / designed.height;
    float width = rnd(banner.width * scale);
    float height = rnd(banner.height * scale);
    // The container must hold 1.2 banner heights: with H 480 and height 500, f is 480 / 600 = 0.8
    // and the height becomes 400.
    if (H < 1.2f * height) {
        const float f = H / (1.2f * height);
        width = rnd(width * f);
        height = rnd(height * f);
    }
    // The factor is 0.075 * 2 + 1.2 = 1.35, so a banner 300 wide needs a container about 405 wide.
    const float widest = width * ((BannersSpacing - 1.0f) * 2.0f + 1.2f);
    if (W < widest) {
        const float g = W / widest;
        width = rnd(width * g);
        height = rnd(height * g);
    }
    m_bannerSize = LMSize{width, height};
    // The bottom space keeps its share of the free height: 40 of 100 free in the design becomes 20
    // of 50 here.
    m_bottomSpace = rnd((H - height) * bottom / (designed.height - banner.height));
}

}  // namespace tunavo
