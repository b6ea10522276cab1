/*
 * Takes the wall from preloading through page switches to the memory sweep. Preloading reads the
 * status bar and places the delegate's underlay before it builds the units, because their frame
 * starts below that underlay. The selected unit is preloaded and embedded first, and the others
 * follow in its completion. Page changes go through setSelectedPageIndex, and m_isPageSwitching
 * keeps it shut until the running switch completes. An unset m_units means "not built yet", while
 * an empty vector means "built, but no pages", and several methods depend on that difference.
 */
#include "app/Lumora/Screens/LMLumoraViewController.h"

#include <algorithm>

#include "app/Lumora/LMConfig.h"
#include "app/Lumora/Screens/LMBundle.h"
#include "app/Lumora/Screens/LMChild.h"
#include "app/Lumora/Screens/LMDefaultHeaderView.h"
#include "app/Lumora/Screens/LMUnitViewController.h"
#include "kit/base/Log.h"
#include "kit/foundation/loop/NotificationCenter.h"
#include "kit/foundation/loop/Queues.h"
#include "kit/ui/Action.h"
#include "kit/ui/InterfaceLoader.h"
#include "kit/ui/NavigationController.h"

namespace tunavo {

// A friend of the class, since the outlet writes a private member. The action names must match the
// strings the interface files send, including the trailing colon of the page-switch action,
// although the sender is ignored.
void registerWall(const kit::runtime::Class& cls) {
    // The interface file's full-screen background behind the units; weak: the view keeps it.
    kit::ui::InterfaceLoader::outlet<LMLumoraViewController, kit::ui::ImageView>(
        cls, "backgroundImageView",
        [](LMLumoraViewController& wall, const std::shared_ptr<kit::ui::ImageView>& view) {
            wall.m_backgroundImageView = view;
        });
    kit::ui::addAction(cls, "closeBackButtonTouchUpInside", [](kit::Object& target, kit::Object*) {
        static_cast<LMLumoraViewController&>(target).closeBackButtonTouchUpInside();
    });
    kit::ui::addAction(cls, "pageSwitchButtonTouchUpInside:", [](kit::Object& target, kit::Object*) {
        static_cast<LMLumoraViewController&>(target).pageSwitchButtonTouchUpInside();
    });
    // The home screen's header sends this from its back button.
    kit::ui::addAction(cls, "closeBack", [](kit::Object& target, kit::Object*) {
        static_cast<LMLumoraViewController&>(target).closeBack();
    });
}

namespace {

// The map is built on first use, so a scheme can be registered even during static initialisation
// of another source file.
std::map<std::string, LMLumoraViewController::SchemeHandler>& schemeRegistry() {
    static std::map<std::string, LMLumoraViewController::SchemeHandler> registry;
    return registry;
}

kit::ui::Application& application() {
    return kit::ui::Application::sharedApplication();
}

}  // namespace

KIT_DEFINE_CLASS_WITH_METHODS(LMLumoraViewController, "LMLumoraViewController", registerWall)

LMLumoraViewController::LMLumoraViewController()
    : m_selectedPageIndex(static_cast<int>(LMConfig::instance().defaultPageIndex())) {
    initWithDefaultNib();
}

void LMLumoraViewController::registerCustomURLScheme(const std::string& scheme, SchemeHandler handler) {
    if (scheme.empty()) return;
    // Registering a scheme again replaces its earlier handler.
    schemeRegistry()[scheme] = std::move(handler);
}

std::optional<LMLumoraViewController::SchemeHandler> LMLumoraViewController::blockForCustomURLScheme(
    const std::string& scheme) {
    auto& registry = schemeRegistry();
    auto it = registry.find(scheme);
    if (it == registry.end()) return std::nullopt;
    // The handler is returned as a copy, so it stays callable even if the scheme is registered
    // anew while it runs.
    return it->second;
}

ILMLumoraControllerDelegate* LMLumoraViewController::delegate() const {
    auto object = m_delegate.lock();
    // The delegate outlives every call made on it: the home screen owns the wall.
    return object ? dynamic_cast<ILMLumoraControllerDelegate*>(object.get()) : nullptr;
}

std::vector<std::string> LMLumoraViewController::lumoraPages() const {
    return LMConfig::instance().lumoraPages();
}

void LMLumoraViewController::viewDidLoad() {
    std::weak_ptr<LMLumoraViewController> weakSelf =
        std::static_pointer_cast<LMLumoraViewController>(shared_from_this());
    // The wall owns this subscription, so the observer holds the wall weakly; a strong capture
    // would form a cycle.
    m_rotationSubscription = kit::NotificationCenter::defaultCenter().addObserver(
        kit::ui::ApplicationDidChangeStatusBarOrientationNotification, nullptr,
        [weakSelf](const kit::Notification&) {
            if (auto self = weakSelf.lock()) self->didRotate();
        });
    LMBaseViewController::viewDidLoad();
    view()->setBackgroundColor(kit::ui::Color{0, 0, 0, 0});
}

void LMLumoraViewController::didRotate() {
    if (!isViewLoaded()) return;
    setupBackgrounds();
    if (!m_units) return;
    for (const auto& unit : *m_units)
        if (unit->isViewLoaded()) unit->setupUnitBackgrounds();
}

void LMLumoraViewController::initiatePreloading() {
    setupStatusBar();
    setupContentUI();
}

void LMLumoraViewController::setupStatusBar() {
    auto* d = delegate();
    // The values found here are the ones viewWillDisappear puts back, so they must be read before
    // the wall applies its own.
    m_prevStatusBarHidden = application().isStatusBarHidden();
    m_statusBarHidden = false;
    if (d)
        if (auto hidden = d->lmStatusBarHidden()) m_statusBarHidden = *hidden;
    m_prevStatusBarStyle = application().statusBarStyle();
    m_statusBarStyle = kit::ui::StatusBarStyle::Default;
    if (d)
        if (auto style = d->lmStatusBarStyle()) m_statusBarStyle = *style;
    if (!d) return;
    auto underlay = d->lmUnderlyingViewForOverlappingStatusBar();
    // Two separate cases end here: the delegate gave no answer, or it answered with a null view.
    if (!underlay || !*underlay) return;
    // The bar's frame may be reported with its sides swapped, so the shorter side is taken as the
    // height: 20 by 480 and 480 by 20 both give 20.
    const auto bar = application().statusBarFrame();
    (*underlay)->setFrame({0, 0, view()->bounds().width(), std::min(bar.height(), bar.width())});
    (*underlay)->setAutoresizingMask(kit::ui::AutoresizingFlexibleWidth |
                                     kit::ui::AutoresizingFlexibleBottomMargin);
    view()->addSubview(*underlay);
    m_statusBarUnderlyingView = *underlay;
}

void LMLumoraViewController::applyStatusBar(bool hidden, kit::ui::StatusBarStyle style) {
    // The bar is touched only when the wall's wish differs from what it found.
    if (m_statusBarHidden != m_prevStatusBarHidden) application().setStatusBarHidden(hidden);
    // The test compares the members, not the argument, so it gives the same result when applying
    // and when restoring. If the wall wants the style it found, neither call touches the bar; if
    // it wants another, both do.
    if (m_statusBarStyle != m_prevStatusBarStyle) application().setStatusBarStyle(style);
}

void LMLumoraViewController::setupBackgrounds() {
    auto* d = delegate();
    if (!d) return;
    if (auto color = d->lmCommonBackgroundColor()) view()->setBackgroundColor(*color);
    if (auto image = d->lmCommonBackgroundImageForOrientation(application().statusBarOrientation()))
        if (auto background = m_backgroundImageView.lock()) background->setImage(*image);
}

void LMLumoraViewController::setupContentUI() {
    setupBackgrounds();
    // From here on setSelectedPageIndex switches units instead of just storing the index. Units
    // from an earlier build are dropped.
    m_units.emplace();
    auto self = std::static_pointer_cast<LMLumoraViewController>(shared_from_this());
    for (const auto& page : lumoraPages()) m_units->push_back(LMUnitViewController::create(page, self));
    if (m_units->empty()) {
        // No configured page (the configuration is missing): the default header alone, whose "Done"
        // closes the wall; page switches do nothing.
        kit::log("LMLumoraViewController: no pages are configured; the wall shows its header only");
        if (!m_fallbackHeader) m_fallbackHeader = LMDefaultHeaderView::viewWithOwner(self);
        // Without the wall's resources there is no header: the wall stays empty.
        if (m_fallbackHeader && !m_fallbackHeader->superview()) {
            if (auto back = m_fallbackHeader->backButton())
                back->setTitle(LMLocalizedString("Done"), kit::ui::ControlStateNormal);
            // The header starts below the underlay, like a unit would, but keeps the height it
            // came with.
            m_fallbackHeader->setFrame({0, calculateUnitFrame().origin.y, view()->bounds().width(),
                                        m_fallbackHeader->frame().height()});
            m_fallbackHeader->setAutoresizingMask(kit::ui::AutoresizingFlexibleWidth |
                                                  kit::ui::AutoresizingFlexibleBottomMargin);
            view()->addSubview(m_fallbackHeader);
        }
        completePreloading();
        return;
    }
    const int count = static_cast<int>(m_units->size());
    // The index comes unchecked from the configuration's default, so it is checked against the
    // real count here: with 2 pages, an index of 5 becomes 0.
    if (m_selectedPageIndex < 0 || m_selectedPageIndex >= count) m_selectedPageIndex = 0;
    std::weak_ptr<LMLumoraViewController> weakSelf = self;
    (*m_units)[static_cast<size_t>(m_selectedPageIndex)]->preloadWithCompletion([weakSelf] {
        auto wall = weakSelf.lock();
        // A memory sweep may have dropped the units while the preload was running.
        if (!wall || !wall->m_units) return;
        // Passing the current index is not a no-op: no unit is selected yet, so this call embeds
        // the first one.
        wall->setSelectedPageIndex(wall->m_selectedPageIndex);
        for (const auto& unit : *wall->m_units) {
            // Each unit gets its final frame and layout before it preloads, so its content is
            // prepared at the size it will be shown.
            unit->view()->setFrame(wall->calculateUnitFrame());
            unit->view()->layoutIfNeeded();
            unit->preloadWithCompletion(nullptr);
        }
        wall->completePreloading();
    });
}

// The area left below the underlay: in a 320 by 480 view, a 20-point underlay gives {0, 20, 320,
// 460}, and no underlay gives the whole view.
kit::ui::Rect LMLumoraViewController::calculateUnitFrame() const {
    auto underlay = m_statusBarUnderlyingView.lock();
    const double y = underlay ? underlay->frame().height() : 0;
    auto bounds = const_cast<LMLumoraViewController*>(this)->view()->bounds();
    return {0, y, bounds.width(), bounds.height() - y};
}

void LMLumoraViewController::adjustUnitFrame() {
    if (auto unit = m_selectedUnit.lock()) unit->view()->setFrame(calculateUnitFrame());
}

void LMLumoraViewController::viewWillLayoutSubviews() {
    LMBaseViewController::viewWillLayoutSubviews();
    adjustUnitFrame();
}

void LMLumoraViewController::setSelectedPageIndex(int index) {
    // A request made during a switch is dropped, not queued.
    if (index < 0 || m_isPageSwitching) return;
    if (!m_units) {
        // Before the units exist a valid index is only remembered; setupContentUI picks it up
        // later.
        if (index < static_cast<int>(lumoraPages().size())) m_selectedPageIndex = index;
        return;
    }
    if (index >= static_cast<int>(m_units->size())) return;
    auto next = (*m_units)[static_cast<size_t>(index)];
    auto selected = m_selectedUnit.lock();
    // This must return before the flag is set, as no completion would follow to clear it.
    if (next == selected) return;
    m_isPageSwitching = true;
    m_nextUnit = next;
    std::weak_ptr<LMLumoraViewController> weakSelf =
        std::static_pointer_cast<LMLumoraViewController>(shared_from_this());
    auto completion = [weakSelf, next, index] {
        auto wall = weakSelf.lock();
        if (!wall) return;
        // Selection changes only once the switch is done, so during a fade selectedPageIndex()
        // still gives the old page.
        wall->m_selectedUnit = next;
        wall->m_selectedPageIndex = index;
        wall->m_nextUnit.reset();
        wall->m_isPageSwitching = false;
    };
    if (selected) {
        fadeOutChildController(*this, selected, next, completion);
    } else {
        // With nothing on screen to fade from, the unit is embedded at once and the completion
        // runs directly.
        lmEmbedChildController(*this, next, calculateUnitFrame());
        completion();
    }
}

void LMLumoraViewController::closeBack() {
    // The wall may be pushed or presented, so each way of leaving is checked separately.
    if (auto* navigation = navigationController()) navigation->popViewControllerAnimated(true);
    if (presentingViewController()) dismissViewControllerAnimated(true);
}

void LMLumoraViewController::closeBackButtonTouchUpInside() {
    // A true answer means the delegate has dealt with the press itself, and the wall stays open.
    if (auto* d = delegate(); d && d->lmOnDefaultHeaderBackButtonPressForController(*this)) return;
    closeBack();
}

void LMLumoraViewController::pageSwitchButtonTouchUpInside() {
    const int count = m_units ? static_cast<int>(m_units->size()) : 0;
    if (count == 0) return;
    // Wraps round: with 3 pages, index 2 leads to 0. With a single page the result is the current
    // one, which setSelectedPageIndex ignores. The check above keeps the remainder from dividing
    // by zero.
    setSelectedPageIndex((m_selectedPageIndex + 1) % count);
}

unsigned LMLumoraViewController::supportedUIOrientations() const {
    // Zero stands for "not asked yet". The first nonzero result is kept for the wall's lifetime,
    // so the delegate has to be set before the first call; without one, all orientations are
    // stored.
    if (m_supportedUIOrientations != 0) return m_supportedUIOrientations;
    if (auto* d = delegate()) {
        if (auto mask = d->lmSupportedUIOrientations()) {
            m_supportedUIOrientations = *mask;
            return *mask;
        }
    }
    m_supportedUIOrientations = kit::ui::OrientationMaskAll;
    return m_supportedUIOrientations;
}

void LMLumoraViewController::notify(
    LMHandled (ILMLumoraControllerDelegate::*hook)(kit::ui::ViewController&)) {
    // A mail or tweet sheet over the wall neither hides nor shows it.
    if (hasPresentedModalController(*this)) return;
    if (auto* d = delegate()) (d->*hook)(*this);
}

void LMLumoraViewController::viewWillAppear(bool animated) {
    LMBaseViewController::viewWillAppear(animated);
    // The bar is changed before the delegate hears that the wall will show; on leaving, it is
    // likewise restored before the delegate is told.
    applyStatusBar(m_statusBarHidden, m_statusBarStyle);
    notify(&ILMLumoraControllerDelegate::lmControllerWillShow);
}

void LMLumoraViewController::viewDidAppear(bool animated) {
    LMBaseViewController::viewDidAppear(animated);
    notify(&ILMLumoraControllerDelegate::lmControllerDidShow);
}

void LMLumoraViewController::viewWillDisappear(bool animated) {
    LMBaseViewController::viewWillDisappear(animated);
    applyStatusBar(m_prevStatusBarHidden, m_prevStatusBarStyle);
    notify(&ILMLumoraControllerDelegate::lmControllerWillHide);
}

void LMLumoraViewController::viewDidDisappear(bool animated) {
    LMBaseViewController::viewDidDisappear(animated);
    notify(&ILMLumoraControllerDelegate::lmControllerDidHide);
}

void LMLumoraViewController::sweepControllerOnMemoryWarning() {
    // m_selectedUnit is weak and m_units holds the units, so the selected one is detached before
    // they are released. m_selectedPageIndex is kept, so a later preload opens the same page.
    lmRemoveChildController(m_selectedUnit.lock());
    m_selectedUnit.reset();
    m_units.reset();
    m_fallbackHeader.reset();
    LMBaseViewController::sweepControllerOnMemoryWarning();
}

}  // namespace tunavo
