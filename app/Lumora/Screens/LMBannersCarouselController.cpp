/*
 * Keeps a list of banners and a carousel view in step, with pictures, page dots and reports driven
 * from that list. Preloading filters the source on a serial queue, stores the result on the main
 * queue and forces a layout, which makes the carousel ask for views and so for pictures. A refresh
 * filters the same way but applies just the differences. Work on the serial queue uses copies and
 * reaches the controller through weak pointers. A layout pass has to compute the banner metrics
 * first, because the item size, the content offset and the place of the dots are derived from
 * them.
 */
#include "app/Lumora/Screens/LMBannersCarouselController.h"

#include <algorithm>
#include <cmath>

#include "app/Lumora/LMAPIOperation.h"
#include "app/Lumora/LMBaseWebserviceOperation.h"
#include "app/Lumora/LMConfig.h"
#include "app/Lumora/Screens/LMBannerView.h"
#include "app/Lumora/Screens/LMLumoraViewController.h"

namespace tunavo {

namespace {

constexpr double PageControlHeight = 12;

void registerCarousel(const kit::runtime::Class& cls) {
    using Self = LMBannersCarouselController;
    kit::runtime::addMethod<Self::SendImpression>(
        cls, [](const kit::runtime::Class&, const LMBanner& banner) { banner.sendImpressionIfPossible(); });
    kit::runtime::addMethod<Self::SendClick>(cls, [](const kit::runtime::Class&, const LMBanner& banner) {
        LMBaseWebserviceOperation::sharedWebserviceOperationQueue().addOperation(
            LMClickAPIOperation::create(kit::Value(banner.banner_id().value_or(""))));
    });
}

void sendClick(const LMBanner& banner) {
    kit::runtime::invokeClass<LMBannersCarouselController::SendClick>(
        LMBannersCarouselController::staticClass(), banner);
}

// Compares with isEqual and not by pointer, so equal banners held in different objects do not
// count as new or removed.
bool containsBanner(const std::vector<std::shared_ptr<LMBanner>>& list, const LMBanner& banner) {
    return std::any_of(list.begin(), list.end(), [&](const auto& other) { return other->isEqual(banner); });
}

}  // namespace

KIT_DEFINE_CLASS_WITH_METHODS(LMBannersCarouselController, "LMBannersCarouselController", registerCarousel)

LMBannersCarouselController::LMBannersCarouselController(std::shared_ptr<LMBannersSource> source,
                                                         std::shared_ptr<LMBannerImageProvider> provider)
    : m_bannersOpsQueue(kit::SerialQueue::create("LMBannersCarouselController.bannersOps")),
      m_bannersSource(std::move(source)),
      m_imageProvider(std::move(provider)) {}

// The size is cast to int so that a negative index compares as negative; callers pass -1 when
// there is no carousel and get null.
std::shared_ptr<LMBanner> LMBannersCarouselController::bannerAtIndex(int index) const {
    if (index < 0 || index >= static_cast<int>(m_exposedBanners.size())) return nullptr;
    return m_exposedBanners[static_cast<size_t>(index)];
}

// Null until the view is loaded; isViewLoaded is asked first so that a mere lookup does not call
// view() too early.
std::shared_ptr<LMCarousel> LMBannersCarouselController::carousel() const {
    return isViewLoaded()
               ? std::dynamic_pointer_cast<LMCarousel>(const_cast<LMBannersCarouselController*>(this)->view())
               : nullptr;
}

void LMBannersCarouselController::loadView() {
    auto carouselView = LMCarousel::create(kit::ui::Rect{0, 0, 1, 1});
    carouselView->setPagingEnabled(true);
    carouselView->setStopAtItemBoundary(true);
    carouselView->setCenterItemWhenSelected(true);
    carouselView->setClipsToBounds(true);
    carouselView->setScrollSpeed(0.8);
    carouselView->setBounceDistance(0.5);
    carouselView->setDecelerationRate(0);
    carouselView->setName("banners");  // for the device's touches
    setView(carouselView);
}

void LMBannersCarouselController::initiatePreloading() {
    m_exposedBanners.clear();
    std::weak_ptr<LMBannersCarouselController> weakSelf =
        std::static_pointer_cast<LMBannersCarouselController>(shared_from_this());
    auto source = m_bannersSource;
    m_bannersOpsQueue->async([weakSelf, source] {
        auto filtered = source ? source->filterActualBanners() : std::vector<std::shared_ptr<LMBanner>>{};
        kit::MainQueue::async([weakSelf, filtered = std::move(filtered)] {
            auto self = weakSelf.lock();
            if (!self) return;
            if (filtered.empty()) {
                self->completePreloading();
                return;
            }
            // The list is set before the data source, because the carousel's item count and views
            // are read from it.
            self->m_exposedBanners = filtered;
            auto carouselView = self->carousel();
            carouselView->setDelegate(self);
            carouselView->setDataSource(self);
            self->view()->setNeedsLayout();
            // The layout is forced now so that the picture requests made by viewForItemAtIndex are
            // counted before the check at the end of this block.
            self->view()->layoutIfNeeded();
            const int index = static_cast<int>(LMConfig::instance().defaultBannerIndex());
            self->performWithDisabledImpressions([&] { carouselView->scrollToItemAtIndex(index, false); });
            // A layout that asked for no picture has nothing to wait for.
            if (!self->m_imageWasRequested) self->completePreloading();
        });
    });
}

void LMBannersCarouselController::setImageToBannerView(const std::optional<std::string>& address,
                                                       const std::shared_ptr<LMBannerView>& bannerView,
                                                       int index) {
    // The view may be a reused one, so its old picture, tag and overlay go first; otherwise an
    // item without a picture would show the previous item's.
    bannerView->setImage(nullptr);
    bannerView->setTag(index);
    bannerView->setShowOpenView(false);
    auto banner = bannerAtIndex(index);
    const bool installed = banner && banner->installed();
    // A banner without a picture for this screen asks for none.
    if (!address || address->empty()) return;
    // The provider delivers in a later turn of the main queue, even for an address it cannot
    // parse, so a layout pass counts its requests before the first one is taken off.
    ++m_imagesInProgress;
    m_imageWasRequested = true;
    std::weak_ptr<LMBannersCarouselController> weakSelf =
        std::static_pointer_cast<LMBannersCarouselController>(shared_from_this());
    std::weak_ptr<LMBannerView> weakView = bannerView;
    m_imageProvider->provideImageWithURL(*address, [weakSelf, weakView, index, installed](auto image) {
        auto self = weakSelf.lock();
        if (!self) return;
        // A view reused for another item meanwhile keeps its own picture.
        if (auto target = weakView.lock(); target && target->tag() == index) {
            target->setImage(image);
            target->setShowOpenView(installed);
        }
        // The comparison sees the value before the decrement: with three requests the count goes
        // 3, 2, 1, and the delivery that finds 1 completes preloading. It stands outside the tag
        // check, so a reused view cannot leave the count stuck.
        if (self->m_imagesInProgress-- == 1) self->completePreloading();
    });
}

void LMBannersCarouselController::viewWillLayoutSubviews() {
    LMBaseViewController::viewWillLayoutSubviews();
    auto wall = m_lumoraController.lock();
    const auto container = wall && wall->isViewLoaded() ? wall->view()->bounds().size : view()->bounds().size;
    m_bannerMetrics = LMBannerMetrics::currentMetricsAdaptedForContainerSize(
        LMSize{static_cast<float>(container.width), static_cast<float>(container.height)});
    createPageControl();
    updateCarouselContentOffset();
}

void LMBannersCarouselController::createPageControl() {
    // A new control is made on each layout pass, so the old one is taken out first, or the dots
    // would pile up. The superview owns the control; m_pageControl just watches it.
    if (auto old = m_pageControl.lock()) old->removeFromSuperview();
    auto control = PageControl::create();
    auto carouselView = carousel();
    control->setNumberOfPages(carouselView ? carouselView->numberOfItems() : 0);
    if (carouselView) control->setCurrentPage(carouselView->currentItemIndex());
    const auto bounds = view()->bounds();
    // In a view 200 high with a carousel bottom space of 30, exposedPageControlBottomSpace() gives
    // (30 - 12) * 0.5 = 9, so the control starts at 200 - 12 - 9 = 179, with 9 free above and
    // below it in that strip.
    control->setFrame({0, std::round(bounds.height() - PageControlHeight - exposedPageControlBottomSpace()),
                       std::round(bounds.width()), PageControlHeight});
    control->setUserInteractionEnabled(false);
    control->setDotColorCurrentPage(kit::ui::Color::whiteColor());
    control->setDotColorOtherPage(kit::ui::Color{0.5, 0.5, 0.5, 1});
    view()->addSubview(control);
    m_pageControl = control;
}

void LMBannersCarouselController::updateCarouselContentOffset() {
    if (auto carouselView = carousel()) carouselView->setContentOffset({0, exposedBottomSpaceOffset()});
}

void LMBannersCarouselController::viewDidLayoutSubviews() {
    LMBaseViewController::viewDidLayoutSubviews();
    auto carouselView = carousel();
    if (!carouselView) return;
    const auto size = exposedBannerSize();
    // viewForItemAtIndex sizes a view when it is handed out, so the ones already on screen are
    // resized here after a change of metrics. Setting the bounds leaves their position to the
    // carousel, whose container is then refreshed to match.
    for (const auto& item : carouselView->visibleItemViews()) {
        item->setBounds({0, 0, size.width, size.height});
        carouselView->lm_refreshContainerViewForItemAtIndex(carouselView->indexOfItemView(item.get()));
    }
}

kit::ui::Size LMBannersCarouselController::exposedBannerSize() const {
    if (!m_bannerMetrics) return {};
    return {m_bannerMetrics->bannerSize().width, m_bannerMetrics->bannerSize().height};
}

double LMBannersCarouselController::exposedBottomSpaceOffset() {
    const double bottom = m_bannerMetrics ? m_bannerMetrics->carouselBottomSpace() : 0;
    return std::round(view()->bounds().height() * 0.5 - exposedBannerSize().height * 0.5 - bottom);
}

double LMBannersCarouselController::exposedPageControlBottomSpace() const {
    const double bottom = m_bannerMetrics ? m_bannerMetrics->carouselBottomSpace() : 0;
    return std::round((bottom - PageControlHeight) * 0.5);
}

void LMBannersCarouselController::viewDidAppear(bool animated) {
    LMBaseViewController::viewDidAppear(animated);
    // Prevents a second report for one appearance; both disappear callbacks clear the flag, so the
    // next appearance reports again.
    if (m_wasImpressionOnViewDidAppear) return;
    auto carouselView = carousel();
    sendImpressionForBanner(bannerAtIndex(carouselView ? carouselView->currentItemIndex() : -1));
    m_wasImpressionOnViewDidAppear = true;
}

void LMBannersCarouselController::viewWillDisappear(bool animated) {
    LMBaseViewController::viewWillDisappear(animated);
    m_wasImpressionOnViewDidAppear = false;
}

void LMBannersCarouselController::viewDidDisappear(bool animated) {
    LMBaseViewController::viewDidDisappear(animated);
    m_wasImpressionOnViewDidAppear = false;
}

void LMBannersCarouselController::performWithDisabledImpressions(const std::function<void()>& block) {
    // The flag is set to true at the end and not restored to its former value, so calls must not
    // be nested: the inner one would switch reports on for the rest of the outer block. The block
    // must also do its work before it returns.
    m_impressionsEnabled = false;
    block();
    m_impressionsEnabled = true;
}

void LMBannersCarouselController::sendImpressionForBanner(const std::shared_ptr<LMBanner>& banner) {
    // The window check keeps a carousel that preloads off screen from reporting; viewDidAppear
    // reports the current banner once it is shown.
    if (!banner || !m_impressionsEnabled || !isViewLoaded() || view()->window() == nullptr) return;
    kit::runtime::invokeClass<SendImpression>(objectClass(), *banner);
}

void LMBannersCarouselController::insertBanner(const std::shared_ptr<LMBanner>& banner, int index) {
    const auto position = index < 0 || index >= static_cast<int>(m_exposedBanners.size())
                              ? m_exposedBanners.end()
                              : m_exposedBanners.begin() + index;
    // The list changes before the carousel is told, because the carousel asks this controller for
    // the count and for the new view.
    m_exposedBanners.insert(position, banner);
    if (auto carouselView = carousel()) {
        carouselView->insertItemAtIndex(index, true);
        carouselView->setNeedsLayout();
    }
}

void LMBannersCarouselController::removeBanner(int index) {
    if (index < 0 || index >= static_cast<int>(m_exposedBanners.size())) return;
    m_exposedBanners.erase(m_exposedBanners.begin() + index);
    if (auto carouselView = carousel()) {
        carouselView->removeItemAtIndex(index, true);
        carouselView->setNeedsLayout();
    }
}

void LMBannersCarouselController::refreshExposedBannersWithCompletion(std::function<void()> completion) {
    std::weak_ptr<LMBannersCarouselController> weakSelf =
        std::static_pointer_cast<LMBannersCarouselController>(shared_from_this());
    auto old = m_exposedBanners;
    auto source = m_bannersSource;
    m_bannersOpsQueue->async([weakSelf, old, source, completion = std::move(completion)] {
        auto fresh = source ? source->filterActualBanners() : std::vector<std::shared_ptr<LMBanner>>{};
        // inserted holds positions in the new list, removed holds positions in the old one; both
        // are ascending, which the steps on the main queue rely on.
        std::vector<int> inserted, removed;
        for (size_t i = 0; i < fresh.size(); ++i)
            if (!containsBanner(old, *fresh[i])) inserted.push_back(static_cast<int>(i));
        for (size_t i = 0; i < old.size(); ++i)
            if (!containsBanner(fresh, *old[i])) removed.push_back(static_cast<int>(i));
        kit::MainQueue::async([weakSelf, fresh, inserted, removed, completion] {
            if (auto self = weakSelf.lock()) {
                auto carouselView = self->carousel();
                if (carouselView) {
                    // This runs before the list changes, while the view indexes still match the
                    // positions in removed. A banner that stays may have been installed or deleted
                    // since, so its overlay is set again.
                    for (const auto& item : carouselView->visibleItemViews()) {
                        const int index = carouselView->indexOfItemView(item.get());
                        if (std::find(removed.begin(), removed.end(), index) != removed.end()) continue;
                        auto banner = self->bannerAtIndex(index);
                        if (auto bannerView = std::dynamic_pointer_cast<LMBannerView>(item);
                            bannerView && banner)
                            bannerView->setShowOpenView(banner->installed());
                    }
                }
                self->performWithDisabledImpressions([&] {
                    // Removing from the highest index keeps the lower ones valid, and inserting in
                    // ascending order puts each new banner at its final position. From A, B, C, D
                    // to B, X, D, removed is 0, 2 and inserted is 1: the list becomes A, B, D,
                    // then B, D, then B, X, D.
                    for (auto it = removed.rbegin(); it != removed.rend(); ++it) self->removeBanner(*it);
                    for (int index : inserted) self->insertBanner(fresh[static_cast<size_t>(index)], index);
                });
                // Index changes inside the block were not reported, so the banner now in the
                // middle is reported once the list has settled.
                self->sendImpressionForBanner(
                    self->bannerAtIndex(carouselView ? carouselView->currentItemIndex() : -1));
            }
            // Runs even when the controller is gone, so a caller waiting for the refresh is not
            // left hanging. It may be empty.
            if (completion) completion();
        });
    });
}

int LMBannersCarouselController::numberOfItemsInCarousel(LMCarousel& /*carousel*/) {
    return static_cast<int>(m_exposedBanners.size());
}

std::shared_ptr<kit::ui::View> LMBannersCarouselController::viewForItemAtIndex(
    LMCarousel& /*carousel*/, int index, std::shared_ptr<kit::ui::View> reusing) {
    auto bannerView = std::dynamic_pointer_cast<LMBannerView>(reusing);
    if (!bannerView) bannerView = LMBannerView::create();
    const auto size = exposedBannerSize();
    bannerView->setFrame({0, 0, size.width, size.height});
    auto banner = bannerAtIndex(index);
    setImageToBannerView(banner ? banner->actualImageURLString() : std::nullopt, bannerView, index);
    return bannerView;
}

double LMBannersCarouselController::carouselItemWidth(LMCarousel& /*carousel*/) {
    return exposedBannerSize().width;
}

double LMBannersCarouselController::valueForOption(LMCarousel& /*carousel*/, LMCarouselOption option,
                                                   double value) {
    switch (option) {
        case LMCarouselOption::OffsetMultiplier:
            return 0.25;
        case LMCarouselOption::VisibleItems:
            // One more than the carousel proposes, so 5 becomes 6. Options without a case here
            // keep the proposed value.
            return value + 1;
        case LMCarouselOption::Spacing:
            return LMBannerMetrics::BannersSpacing;
        case LMCarouselOption::FadeMin:
            return -0.2;
        case LMCarouselOption::FadeMax:
            return 0.2;
        case LMCarouselOption::FadeRange:
            return 1.0;
        case LMCarouselOption::FadeMinAlpha:
            return 0.3;
        default:
            return value;
    }
}

void LMBannersCarouselController::carouselDidScroll(LMCarousel& carouselView) {
    if (auto control = m_pageControl.lock()) control->setCurrentPage(carouselView.currentItemIndex());
}

void LMBannersCarouselController::carouselCurrentItemIndexDidChange(LMCarousel& carouselView) {
    sendImpressionForBanner(bannerAtIndex(carouselView.currentItemIndex()));
}

void LMBannersCarouselController::didSelectItemAtIndex(LMCarousel& carouselView, int index) {
    if (index != carouselView.currentItemIndex()) {
        carouselView.scrollToItemAtIndex(index, true);
        return;
    }
    auto banner = bannerAtIndex(index);
    if (!banner) return;
    if (!banner->installed()) sendClick(*banner);
    banner->launch();
}

}  // namespace tunavo
