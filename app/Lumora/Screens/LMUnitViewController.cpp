/*
 * Puts a header and a page's controller together into one screen. The page controller is made in
 * didCreate, the header when the view loads, and the page's view joins only after it has
 * preloaded; this controller reports itself ready after that. The header's frame determines the
 * page's frame, so the header is placed first wherever both change. The wall is held weakly and
 * the delegate is reached through it, so both are looked up at each use and may be absent.
 */
#include "app/Lumora/Screens/LMUnitViewController.h"

#include <algorithm>

#include "app/Lumora/LMPageExpert.h"
#include "app/Lumora/Screens/LMBundle.h"
#include "app/Lumora/Screens/LMChild.h"
#include "app/Lumora/Screens/LMDefaultHeaderView.h"
#include "app/Lumora/Screens/LMLumoraViewController.h"
#include "kit/foundation/loop/Queues.h"
#include "kit/ui/Action.h"

namespace tunavo {

namespace {

// The actions are registered under names for this class, and the unchecked casts rely on that: a
// target is this class or one derived from it.
void registerUnit(const kit::runtime::Class& cls) {
    kit::ui::addAction(cls, "closeBackButtonTouchUpInside", [](kit::Object& target, kit::Object*) {
        static_cast<LMUnitViewController&>(target).closeBackButtonTouchUpInside();
    });
    kit::ui::addAction(cls, "pageSwitchButtonTouchUpInside:", [](kit::Object& target, kit::Object*) {
        static_cast<LMUnitViewController&>(target).pageSwitchButtonTouchUpInside();
    });
}

kit::ui::InterfaceOrientation currentOrientation() {
    return kit::ui::Application::sharedApplication().statusBarOrientation();
}

}  // namespace

KIT_DEFINE_CLASS_WITH_METHODS(LMUnitViewController, "LMUnitViewController", registerUnit)

LMUnitViewController::LMUnitViewController(std::string page,
                                           const std::shared_ptr<LMLumoraViewController>& wall)
    : m_page(std::move(page)), m_lumoraController(wall) {}

void LMUnitViewController::didCreate() {
    // The result may be null for a page without a controller; the later steps check for that, and
    // preloading then completes at once.
    m_pageController = lmCreateControllerForPage(m_page);
    if (m_pageController) m_pageController->setLumoraController(m_lumoraController.lock());
}

ILMLumoraControllerDelegate* LMUnitViewController::delegate() const {
    auto wall = m_lumoraController.lock();
    return wall ? wall->delegate() : nullptr;
}

void LMUnitViewController::viewDidLoad() {
    LMBaseViewController::viewDidLoad();
    setupHeader();
}

void LMUnitViewController::setupHeader() {
    auto wall = m_lumoraController.lock();
    // Two levels of absence matter here. An empty optional means the delegate leaves the header to
    // the wall and the default one is built; an optional holding null means the delegate answered
    // with no view, and no default header is made.
    std::optional<std::shared_ptr<kit::ui::View>> custom;
    if (auto* d = delegate(); d && wall)
        custom = d->lmCustomHeaderForPage(m_page, currentOrientation(), *wall);
    if (custom) {
        addHeaderView(*custom);
        return;
    }
    // Null without the wall's resources: the page then starts at the top.
    auto header = LMDefaultHeaderView::viewWithOwner(shared_from_this());
    if (header) configureDefaultHeader(*header);
    addHeaderView(header);
}

// The wall's own values are set before the delegate is asked for a replacement label or button, so
// a hook is handed the current control with its text already in place. An empty answer keeps that
// control.
void LMUnitViewController::configureDefaultHeader(LMDefaultHeaderView& header) {
    auto* d = delegate();
    const auto orientation = currentOrientation();
    if (d) {
        if (auto color = d->lmDefaultHeaderBackgroundColorForPage(m_page)) header.setBackgroundColor(*color);
        if (auto image = d->lmDefaultHeaderBackgroundImageForPage(m_page, orientation))
            header.setBackgroundImage(*image);
    }
    if (auto title = header.titleLabel())
        title->setText(
            LMLocalizedString(LMPageExpert::instance().defaultHeaderTitleForPage(m_page).value_or(m_page)));
    if (d) {
        if (auto label = d->lmDefaultHeaderTitleLabelForPage(m_page, header.titleLabel()))
            header.setTitleLabel(*label);
        if (auto picture = d->lmDefaultHeaderTitlePictureViewForPage(m_page))
            header.setTitlePictureView(*picture);
    }
    if (auto back = header.backButton())
        back->setTitle(LMLocalizedString("Done"), kit::ui::ControlStateNormal);
    if (d)
        if (auto back = d->lmDefaultHeaderBackButtonWithCurrent(header.backButton()))
            header.setBackButton(*back);
    auto wall = m_lumoraController.lock();
    if (!wall) return;
    const auto pages = wall->lumoraPages();
    auto it = std::find(pages.begin(), pages.end(), m_page);
    // A page that is not among the wall's pages has no successor, so its pages button is left
    // alone.
    if (it == pages.end()) return;
    // The button names the following page and wraps at the end: with pages A, B and C, page B
    // shows C and page C shows A. A single page shows its own name.
    const auto next = std::next(it) == pages.end() ? pages.front() : *std::next(it);
    if (auto button = header.pagesButton())
        button->setTitle(LMLocalizedString(next), kit::ui::ControlStateNormal);
    if (d)
        if (auto button = d->lmDefaultHeaderPagesButtonForPage(m_page, header.pagesButton()))
            header.setPagesButton(*button);
}

void LMUnitViewController::addHeaderView(const std::shared_ptr<kit::ui::View>& headerView) {
    auto present = m_headerView.lock();
    // A delegate may answer with the same view each time it is asked. It is then only measured and
    // laid out again, not taken out and added back.
    if (headerView && headerView == present) {
        adjustHeaderFrame();
        headerView->setNeedsLayout();
        return;
    }
    // A hook answering nothing keeps the present header.
    if (!headerView) return;
    if (present) present->removeFromSuperview();
    headerView->setAutoresizingMask(kit::ui::AutoresizingFlexibleWidth |
                                    kit::ui::AutoresizingFlexibleBottomMargin);
    view()->addSubview(headerView);
    // The reference is weak, so the superview is what keeps the header; it is stored after the
    // view was added and before the frame is adjusted, because adjustHeaderFrame reads it.
    m_headerView = headerView;
    adjustHeaderFrame();
}

void LMUnitViewController::adjustHeaderFrame() {
    auto header = m_headerView.lock();
    if (!header) return;
    // The present height stands unless the delegate gives a positive one: a header 44 high stays
    // 44 for an answer of 0 and becomes 60 for an answer of 60.
    double height = header->frame().height();
    if (auto* d = delegate())
        if (auto wanted = d->lmHeaderResultHeightForOrientation(currentOrientation()); wanted && *wanted > 0)
            height = *wanted;
    header->setFrame({0, 0, view()->bounds().width(), height});
}

// The page gets what the header leaves: in bounds of 320 by 480 with a header 44 high the frame is
// {0, 44, 320, 436}. Without a header it fills the bounds.
kit::ui::Rect LMUnitViewController::calculatePageFrame() const {
    auto header = m_headerView.lock();
    const double y = header ? header->frame().origin.y + header->frame().height() : 0;
    auto bounds = const_cast<LMUnitViewController*>(this)->view()->bounds();
    return {0, y, bounds.width(), bounds.height() - y};
}

void LMUnitViewController::viewWillLayoutSubviews() {
    LMBaseViewController::viewWillLayoutSubviews();
    // The header goes first because calculatePageFrame reads its frame. The page's view is touched
    // only if it is already loaded, so a layout pass before preloading does not reach for it.
    adjustHeaderFrame();
    if (m_pageController && m_pageController->isViewLoaded())
        m_pageController->view()->setFrame(calculatePageFrame());
}

void LMUnitViewController::initiatePreloading() {
    LMBaseViewController::initiatePreloading();
    if (!m_pageController) {
        completePreloading();
        return;
    }
    std::weak_ptr<LMUnitViewController> weakSelf =
        std::static_pointer_cast<LMUnitViewController>(shared_from_this());
    m_pageController->preloadWithCompletion([weakSelf] {
        auto self = weakSelf.lock();
        if (!self) return;
        // Backgrounds come before embedding: this call may exchange the header for one of another
        // height, and the page's frame is calculated from the header. Completion is reported last,
        // when the page is in place.
        self->setupUnitBackgrounds();
        lmEmbedChildController(*self, self->m_pageController, self->calculatePageFrame());
        self->completePreloading();
    });
}

void LMUnitViewController::setupUnitBackgrounds() {
    view()->setBackgroundColor(kit::ui::Color{0, 0, 0, 0});
    auto* d = delegate();
    auto wall = m_lumoraController.lock();
    const auto orientation = currentOrientation();
    if (d && wall) {
        if (auto custom = d->lmCustomHeaderForPage(m_page, orientation, *wall)) {
            addHeaderView(*custom);
        } else if (auto image = d->lmDefaultHeaderBackgroundImageForPage(m_page, orientation)) {
            // The image belongs to the default header only; if another kind of view is in place,
            // the cast gives null and the image is dropped.
            if (auto header = std::dynamic_pointer_cast<LMDefaultHeaderView>(m_headerView.lock()))
                header->setBackgroundImage(*image);
        }
    }
    if (!m_pageController) return;
    const LMPageExpert& expert = LMPageExpert::instance();
    auto pageView = m_pageController->view();
    // The expert's color and image are the starting values, and a delegate's answer replaces them.
    // The image hook also receives the default, so it can decide with that in hand.
    pageView->setBackgroundColor(expert.defaultBackgroundColorForPage(m_page));
    if (d)
        if (auto color = d->lmBackgroundColorForPage(m_page)) pageView->setBackgroundColor(*color);
    auto image = expert.defaultBackgroundImageForPage(m_page);
    if (d)
        if (auto chosen = d->lmBackgroundImageForPage(m_page, orientation, image)) image = *chosen;
    m_pageController->setBackgroundImage(image);
}

void LMUnitViewController::closeBackButtonTouchUpInside() {
    auto wall = m_lumoraController.lock();
    if (!wall) return;
    // A true answer means the delegate has dealt with the press itself, and the wall is then not
    // closed from here.
    if (auto* d = delegate(); d && d->lmOnDefaultHeaderBackButtonPressForController(*wall)) return;
    wall->closeBack();
}

void LMUnitViewController::pageSwitchButtonTouchUpInside() {
    if (auto wall = m_lumoraController.lock()) wall->pageSwitchButtonTouchUpInside();
}

}  // namespace tunavo
