// The promoted-apps page: builds a banner carousel from the page's cache when preloaded and after every
// content update (the new carousel fades in over the old one in 0.3 seconds; at the end of each fade every
// other carousel is removed, so overlapping rebuilds leave exactly one), and brings it up to date on every
// return to the foreground. Main thread; the page's data is read on its own queue.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/Lumora/Screens/LMBannersCarouselController.h"
#include "app/Lumora/Screens/LMPageViewController.h"
#include "kit/foundation/loop/Queues.h"
#include "kit/foundation/loop/Subscription.h"

namespace tunavo {

class LMBannersPageController : public LMPageViewController {
    KIT_OBJECT(LMBannersPageController, LMPageViewController)
public:
    static constexpr double CarouselFadeDuration = 0.3;

    const std::shared_ptr<LMBannersCarouselController>& carouselController() const {
        return m_carouselController;
    }
    kit::ui::Rect carouselFrame();
    void reloadBanners();

    void viewDidLoad() override;
    void viewWillLayoutSubviews() override;
    void initiatePreloading() override;
    void pageDidUpdated() override;
    void sweepControllerOnMemoryWarning() override;

protected:
    explicit LMBannersPageController(std::string page);

private:
    void showCarousel(const std::shared_ptr<LMBannersCarouselController>& incoming);

    std::shared_ptr<kit::SerialQueue> m_bannersLoadingQueue;
    std::shared_ptr<LMBannersCarouselController> m_carouselController;
    // Carousels still preloading.
    std::vector<std::shared_ptr<LMBannersCarouselController>> m_pending;
    std::weak_ptr<LMBannersCarouselController> m_lastEmbedded;
    kit::Subscription m_foregroundSubscription;
};

}  // namespace tunavo
