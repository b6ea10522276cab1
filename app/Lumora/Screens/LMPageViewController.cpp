/*
 * Connects a page to the LMLumora notification centre in both directions: it hears updates and
 * posts views, both marked with the page name. The background image view is created when the view
 * loads and is held weakly, since the view tree owns it. It is sent to the back again on appearing
 * and on layout, so subviews inserted beneath it in the meantime do not stay hidden.
 */
#include "app/Lumora/Screens/LMPageViewController.h"

#include "app/Lumora/LMLumora.h"
#include "kit/foundation/loop/NotificationCenter.h"

namespace tunavo {

KIT_DEFINE_CLASS(LMPageViewController, "LMPageViewController")

void LMPageViewController::viewDidLoad() {
    std::weak_ptr<LMPageViewController> weakSelf =
        std::static_pointer_cast<LMPageViewController>(shared_from_this());
    m_updateSubscription = LMLumora::lmLumoraCenter().addObserver(
        LMLumoraPageWasUpdatedNotification, nullptr, [weakSelf](const kit::Notification& notice) {
            auto self = weakSelf.lock();
            if (!self) return;
            auto it = notice.userInfo.find(LMLumoraPageKey);
            // Updates for other pages arrive here too, so a notice without a page name or with a
            // different one is ignored.
            if (it == notice.userInfo.end() || it->second.asString() != self->m_page) return;
            self->pageDidUpdated();
        });
    auto background = kit::ui::ImageView::create(view()->bounds());
    background->setAutoresizingMask(kit::ui::AutoresizingFlexibleWidth | kit::ui::AutoresizingFlexibleHeight);
    // Inserted before the base viewDidLoad runs, so an image set from there already has a view to
    // go to.
    view()->insertSubview(background, 0);
    m_backgroundImageView = background;
    LMBaseViewController::viewDidLoad();
}

void LMPageViewController::viewWillAppear(bool animated) {
    LMBaseViewController::viewWillAppear(animated);
    if (auto background = m_backgroundImageView.lock()) view()->sendSubviewToBack(background.get());
}

void LMPageViewController::viewWillLayoutSubviews() {
    LMBaseViewController::viewWillLayoutSubviews();
    if (auto background = m_backgroundImageView.lock()) view()->sendSubviewToBack(background.get());
}

void LMPageViewController::viewDidAppear(bool animated) {
    LMBaseViewController::viewDidAppear(animated);
    postPageViewed();
}

void LMPageViewController::pageDidUpdated() {
    // The loaded check comes first, because asking for view() would load it just to find it off
    // screen.
    if (isViewLoaded() && view()->window() != nullptr) postPageViewed();
}

void LMPageViewController::postPageViewed() {
    LMLumora::lmLumoraCenter().post(LMLumoraPageWasViewedNotification, this,
                                    kit::Dictionary{{LMLumoraPageKey, kit::Value(m_page)}});
}

std::shared_ptr<kit::ui::Image> LMPageViewController::backgroundImage() const {
    auto background = m_backgroundImageView.lock();
    return background ? background->image() : nullptr;
}

void LMPageViewController::setBackgroundImage(std::shared_ptr<kit::ui::Image> image) {
    // Called for its side effect: loading the view creates the background view, without which the
    // image would be dropped.
    view();
    if (auto background = m_backgroundImageView.lock()) background->setImage(std::move(image));
}

}  // namespace tunavo
