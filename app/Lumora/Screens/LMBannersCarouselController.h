// The carousel of the promoted-apps page: shows the banners the source lets through, one per page, with a
// page control below; reports the banner that comes to the middle while on screen (once per banner and
// session, never during the initial scroll or a refresh's own changes); a tap on a side banner scrolls it
// to the middle, a tap on the middle one opens the app (with a click report when it is not installed).
// Preloading completes when the last banner picture asked for has arrived, or at once when none was
// asked for. A lookup outside the list finds no banner. Main thread; filtering runs on its own queue.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/Lumora/Carousel/LMCarousel.h"
#include "app/Lumora/LMBannerMetrics.h"
#include "app/Lumora/LMBannersSource.h"
#include "app/Lumora/Screens/LMBannerImageProvider.h"
#include "app/Lumora/Screens/LMBaseViewController.h"
#include "app/Shell/PageControl.h"
#include "kit/foundation/loop/Queues.h"
#include "kit/runtime/Hookable.h"

namespace tunavo {

class LMLumoraViewController;
class LMBannerView;

class LMBannersCarouselController : public LMBaseViewController,
                                    public LMCarouselDataSource,
                                    public LMCarouselDelegate {
    KIT_OBJECT(LMBannersCarouselController, LMBaseViewController)
public:
    // Where impressions and clicks go (the banner's own impression report; the click call on the wall's
    // operation queue): class operations, which tests replace for a scope.
    using SendImpression =
        kit::runtime::ClassOp<LMBannersCarouselController, "sendImpressionOfBanner:", void(const LMBanner&)>;
    using SendClick =
        kit::runtime::ClassOp<LMBannersCarouselController, "sendClickOfBanner:", void(const LMBanner&)>;

    const std::vector<std::shared_ptr<LMBanner>>& exposedBanners() const { return m_exposedBanners; }
    // The banner at the index, or none outside the list.
    std::shared_ptr<LMBanner> bannerAtIndex(int index) const;
    std::shared_ptr<LMCarousel> carousel() const;
    std::shared_ptr<PageControl> pageControl() const { return m_pageControl.lock(); }
    void setLumoraController(const std::shared_ptr<LMLumoraViewController>& wall) {
        m_lumoraController = wall;
    }

    void loadView() override;
    void initiatePreloading() override;
    void sweepControllerOnMemoryWarning() override {}
    void viewWillLayoutSubviews() override;
    void viewDidLayoutSubviews() override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    void refreshExposedBannersWithCompletion(std::function<void()> completion);
    void performWithDisabledImpressions(const std::function<void()>& block);
    void sendImpressionForBanner(const std::shared_ptr<LMBanner>& banner);
    void insertBanner(const std::shared_ptr<LMBanner>& banner, int index);
    void removeBanner(int index);

    kit::ui::Size exposedBannerSize() const;
    double exposedBottomSpaceOffset();
    double exposedPageControlBottomSpace() const;

    // The carousel's duties.
    int numberOfItemsInCarousel(LMCarousel& carousel) override;
    std::shared_ptr<kit::ui::View> viewForItemAtIndex(LMCarousel& carousel, int index,
                                                      std::shared_ptr<kit::ui::View> reusing) override;
    double carouselItemWidth(LMCarousel& carousel) override;
    double valueForOption(LMCarousel& carousel, LMCarouselOption option, double value) override;
    void carouselDidScroll(LMCarousel& carousel) override;
    void carouselCurrentItemIndexDidChange(LMCarousel& carousel) override;
    void didSelectItemAtIndex(LMCarousel& carousel, int index) override;

protected:
    LMBannersCarouselController(std::shared_ptr<LMBannersSource> source,
                                std::shared_ptr<LMBannerImageProvider> provider);

private:
    void createPageControl();
    void updateCarouselContentOffset();
    void setImageToBannerView(const std::optional<std::string>& address,
                              const std::shared_ptr<LMBannerView>& view, int index);

    std::shared_ptr<kit::SerialQueue> m_bannersOpsQueue;
    std::shared_ptr<LMBannersSource> m_bannersSource;
    std::shared_ptr<LMBannerImageProvider> m_imageProvider;
    std::vector<std::shared_ptr<LMBanner>> m_exposedBanners;
    std::weak_ptr<LMLumoraViewController> m_lumoraController;
    std::weak_ptr<PageControl> m_pageControl;
    std::optional<LMBannerMetrics> m_bannerMetrics;
    int m_imagesInProgress = 0;
    bool m_imageWasRequested = false;
    bool m_impressionsEnabled = true;
    bool m_wasImpressionOnViewDidAppear = false;
};

}  // namespace tunavo
