/*
 * Turns the stored content of a page into a carousel and swaps it in with a fade. A reload reads
 * the page's info and banners on a serial queue, then builds a source, a provider and a new
 * carousel controller on the main queue, leaving the current one as it is. The new controller
 * preloads while held in m_pending, and showCarousel embeds it once it is ready.
 * m_carouselController changes when the fade ends, so until then a refresh goes to the carousel
 * shown before.
 */
#include "app/Lumora/Screens/LMBannersPageController.h"

#include "app/Lumora/LMCacheManager.h"
#include "app/Lumora/LMLumora.h"
#include "app/Lumora/Screens/LMChild.h"
#include "app/Lumora/Screens/LMContentReadAgent.h"
#include "app/Lumora/Screens/LMLumoraViewController.h"
#include "kit/ui/Animator.h"

namespace tunavo {

KIT_DEFINE_CLASS(LMBannersPageController, "LMBannersPageController")

LMBannersPageController::LMBannersPageController(std::string page)
    : LMPageViewController(std::move(page)),
      m_bannersLoadingQueue(kit::SerialQueue::create("LMBannersPageController.bannersLoading")) {}

void LMBannersPageController::viewDidLoad() {
    std::weak_ptr<LMBannersPageController> weakSelf =
        std::static_pointer_cast<LMBannersPageController>(shared_from_this());
    m_foregroundSubscription = LMLumora::lmLumoraCenter().addObserver(
        LMApplicationWillEnterForegroundNotification, nullptr, [weakSelf](const kit::Notification&) {
            auto self = weakSelf.lock();
            // The current carousel is refreshed in place and not rebuilt, as apps may have been
            // installed or deleted while this one was in the background.
            if (self && self->m_carouselController)
                self->m_carouselController->refreshExposedBannersWithCompletion({});
        });
    LMPageViewController::viewDidLoad();
}

void LMBannersPageController::viewWillLayoutSubviews() {
    LMPageViewController::viewWillLayoutSubviews();
    // The carousels fill the page whatever size the unit gives it.
    for (const auto& child : childViewControllers())
        if (std::dynamic_pointer_cast<LMBannersCarouselController>(child) && child->isViewLoaded())
            child->view()->setFrame(carouselFrame());
}

void LMBannersPageController::initiatePreloading() {
    reloadBanners();
}

void LMBannersPageController::pageDidUpdated() {
    reloadBanners();
    LMPageViewController::pageDidUpdated();
}

void LMBannersPageController::sweepControllerOnMemoryWarning() {
    // The child list and the member both hold the carousel, so both have to let go before it can
    // be freed.
    lmRemoveChildController(m_carouselController);
    m_carouselController.reset();
    LMPageViewController::sweepControllerOnMemoryWarning();
}

kit::ui::Rect LMBannersPageController::carouselFrame() {
    return {0, 0, view()->frame().width(), view()->frame().height()};
}

void LMBannersPageController::reloadBanners() {
    std::weak_ptr<LMBannersPageController> weakSelf =
        std::static_pointer_cast<LMBannersPageController>(shared_from_this());
    // Copied before the work is queued, so the reading on the queue needs no access to the
    // controller.
    const std::string page = lmPage();
    m_bannersLoadingQueue->async([weakSelf, page] {
        auto& agent = LMContentReadAgent::instance();
        auto info = agent.lumoraInfoForPage(page);
        auto banners = agent.bannersForPage(page);
        kit::MainQueue::async([weakSelf, page, info, banners = std::move(banners)] {
            auto self = weakSelf.lock();
            if (!self) return;
            // An empty result completes preloading and leaves a carousel already shown in place.
            if (banners.empty()) {
                self->completePreloading();
                return;
            }
            auto provider =
                std::make_shared<LMBannerImageProvider>(LMCacheManager::instance().primeCacheForKey(page));
            auto source =
                std::make_shared<LMBannersSource>(banners, info && info->hideInstalledApplications());
            if (info) source->setAffiliates(info->objectForKey("affiliates"));
            auto incoming = LMBannersCarouselController::create(source, provider);
            incoming->setLumoraController(self->lumoraController());
            // The completion refers to the carousel weakly; a strong pointer in a callback that
            // the carousel itself may keep would form a cycle.
            std::weak_ptr<LMBannersCarouselController> weakIncoming = incoming;
            incoming->preloadWithCompletion([weakSelf, weakIncoming] {
                auto strongSelf = weakSelf.lock();
                auto ready = weakIncoming.lock();
                if (strongSelf && ready) strongSelf->showCarousel(ready);
            });
            // The page holds the carousel being built until its fade starts.
            self->m_pending.push_back(incoming);
        });
    });
}

void LMBannersPageController::showCarousel(const std::shared_ptr<LMBannersCarouselController>& incoming) {
    std::erase(m_pending, incoming);
    const auto frame = carouselFrame();
    auto carouselView = incoming->view();
    carouselView->setFrame(frame);
    carouselView->setBackgroundColor(kit::ui::Color{0, 0, 0, 0});
    carouselView->setAutoresizingMask(kit::ui::AutoresizingFlexibleWidth |
                                      kit::ui::AutoresizingFlexibleHeight);
    carouselView->setAlpha(0.01);
    lmEmbedChildController(*this, incoming, frame);
    // The new carousel lies behind the old one, which fades out over it while it fades in.
    view()->sendSubviewToBack(carouselView.get());
    // Tells the fades apart when they overlap. With A shown, if B and then C are embedded before
    // B's fade ends, B's completion finds C here and returns; C's completion then removes A and B
    // and makes C the current carousel.
    m_lastEmbedded = incoming;
    // The last settled carousel, or null for the first one. The fade's closure keeps it alive
    // while it fades out.
    auto outgoing = m_carouselController;
    std::weak_ptr<LMBannersPageController> weakSelf =
        std::static_pointer_cast<LMBannersPageController>(shared_from_this());
    kit::ui::Animator::animate(
        CarouselFadeDuration,
        [carouselView, outgoing] {
            carouselView->setAlpha(1);
            if (outgoing && outgoing->isViewLoaded()) outgoing->view()->setAlpha(0);
        },
        [weakSelf, incoming](bool) {
            auto self = weakSelf.lock();
            if (!self) return;
            // A newer carousel was embedded during this fade: its own fade's end settles the page.
            if (self->m_lastEmbedded.lock() != incoming) return;
            // Every other carousel goes, also one still fading: exactly one stays.
            const auto children = self->childViewControllers();
            // The loop runs over a copy of the child list, because removing a child changes the
            // original.
            for (const auto& child : children)
                if (child != incoming && std::dynamic_pointer_cast<LMBannersCarouselController>(child))
                    lmRemoveChildController(child);
            // The fade's completion argument is ignored, so full alpha is set here in case the
            // animation was cut short.
            if (incoming->isViewLoaded()) incoming->view()->setAlpha(1);
            self->m_carouselController = incoming;
            self->completePreloading();
        });
}

}  // namespace tunavo
