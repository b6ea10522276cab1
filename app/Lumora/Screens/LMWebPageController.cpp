/*
 * Shows a page in a web view that LMContentReadAgent fills, and renews it without blanking the
 * screen. m_webView is the view on show; a reload loads into a second one, m_nextWebView, which is
 * transparent and lies at the back until its load finishes and the two are faded over. The
 * delegate callbacks tell the two apart by address. Links pass through shouldStartLoadWithRequest,
 * which tries the social agent, the cached content, the wall's scheme handlers and finally the
 * system, in that order.
 */
#include "app/Lumora/Screens/LMWebPageController.h"

#include "app/Lumora/Screens/LMContentReadAgent.h"
#include "app/Lumora/Screens/LMLumoraViewController.h"
#include "kit/base/Log.h"
#include "kit/foundation/loop/Queues.h"
#include "kit/ui/Animator.h"
#include "kit/ui/Application.h"
#include "kit/ui/InterfaceLoader.h"

namespace tunavo {

KIT_DEFINE_CLASS(LMWebPageController, "LMWebPageController")

void LMWebPageController::didCreate() {
    initWithDefaultNib();
    // Until a wall is set, sheets would be presented over this page; setLumoraController exchanges
    // the agent for one that uses the wall.
    m_socialAgent = std::make_shared<LMSocialAgent>(sharedFromThis());
}

void LMWebPageController::setLumoraController(const std::shared_ptr<LMLumoraViewController>& wall) {
    LMPageViewController::setLumoraController(wall);
    // Sheets are presented over the whole wall.
    m_socialAgent = std::make_shared<LMSocialAgent>(wall);
}

kit::Weak<kit::ui::WebViewDelegate> LMWebPageController::weakDelegate() {
    return std::static_pointer_cast<LMWebPageController>(shared_from_this());
}

void LMWebPageController::loadView() {
    // The interface file's "webView" outlet: the web view first shown, with this page as its delegate;
    // weak, the page's view keeps it.
    static const bool outletRegistered = [] {
        kit::ui::InterfaceLoader::outlet<LMWebPageController, kit::ui::WebView>(
            staticClass(), "webView",
            [](LMWebPageController& page, const std::shared_ptr<kit::ui::WebView>& web) {
                page.m_webView = web;
            });
        return true;
    }();
    (void)outletRegistered;
    // The outlet has to be registered before the base class loads the view, since m_webView is
    // filled through it. The static initializer above does this once, however many pages are made.
    LMPageViewController::loadView();
    if (!m_webView.lock()) kit::log("LMWebPageController: no web view; the page shows its background only");
}

void LMWebPageController::initiatePreloading() {
    // With a web view, readiness is reported later, by webViewDidFinishLoad or
    // didFailLoadWithError. Without one no such callback would come, so preloading completes here.
    if (auto web = m_webView.lock())
        LMContentReadAgent::instance().loadPage(lmPage(), web);
    else
        completePreloading();
}

void LMWebPageController::pageDidUpdated() {
    reloadContentSilently();
    LMPageViewController::pageDidUpdated();
}

void LMWebPageController::sweepControllerOnMemoryWarning() {
    if (auto web = m_webView.lock()) web->stopLoading();
    if (auto next = m_nextWebView.lock()) next->removeFromSuperview();
    LMPageViewController::sweepControllerOnMemoryWarning();
}

void LMWebPageController::reloadContentSilently() {
    std::weak_ptr<LMWebPageController> weakSelf =
        std::static_pointer_cast<LMWebPageController>(shared_from_this());
    // The work runs in a later turn of the main queue, so the page may be gone or its view not
    // loaded by then; both are checked inside.
    kit::MainQueue::async([weakSelf] {
        auto self = weakSelf.lock();
        if (!self || !self->isViewLoaded()) return;
        auto shown = self->m_webView.lock();
        if (!shown) return;
        shown->stopLoading();
        // A reload still under way is superseded: its hidden web view goes.
        if (auto previous = self->m_nextWebView.lock()) {
            previous->stopLoading();
            previous->removeFromSuperview();
        }
        auto next = kit::ui::WebView::create(shown->frame());
        next->setAutoresizingMask(shown->autoresizingMask());
        next->setBackgroundColor(shown->backgroundColor());
        next->setAlpha(0);
        self->view()->addSubview(next);
        self->view()->sendSubviewToBack(next.get());
        // The delegate and m_nextWebView are both set before the load starts, because
        // webViewDidFinishLoad recognizes the new view by comparing it with m_nextWebView.
        next->setDelegate(self->weakDelegate());
        self->m_nextWebView = next;
        LMContentReadAgent::instance().loadPage(self->lmPage(), next);
    });
}

void LMWebPageController::exchangeWebViews(const std::shared_ptr<kit::ui::WebView>& incoming) {
    auto outgoing = m_webView.lock();
    // One exchange per reload: a later "finished" of the same web view (frames) finds it no longer next.
    m_nextWebView.reset();
    std::weak_ptr<LMWebPageController> weakSelf =
        std::static_pointer_cast<LMWebPageController>(shared_from_this());
    // The closures hold both web views strongly, so neither disappears during the fade. m_webView
    // goes on naming the outgoing view until the fade has ended.
    kit::ui::Animator::animate(
        ExchangeDuration,
        [outgoing, incoming] {
            if (outgoing) outgoing->setAlpha(0);
            incoming->setAlpha(1);
        },
        [weakSelf, outgoing, incoming](bool) {
            if (outgoing) outgoing->removeFromSuperview();
            if (auto self = weakSelf.lock()) self->m_webView = incoming;
        });
}

std::optional<bool> LMWebPageController::shouldStartLoadWithRequest(kit::ui::WebView& /*webView*/,
                                                                    const std::string& link,
                                                                    kit::ui::WebViewNavigationType /*type*/) {
    std::string url = link;
    if (LMSocialAgent::isSocialURL(url)) {
        // An empty answer ends the navigation. An address goes on through the checks below: a mail
        // link on a device that can't send mail comes back as a "mailto" address and can reach the
        // system that way.
        auto next = m_socialAgent->handleSocialURL(url);
        if (!next) return false;
        url = *next;
    }
    // The page's own document and resources are read from the cache.
    if (LMContentReadAgent::isContentReadRequest(url, url)) return true;
    const size_t colon = url.find(':');
    const std::string scheme = colon == std::string::npos ? std::string() : url.substr(0, colon);
    if (auto handler = LMLumoraViewController::blockForCustomURLScheme(scheme)) {
        // The handler needs the wall; if that is gone nothing is called, but the web view still
        // must not follow the link.
        if (auto wall = lumoraController()) (*handler)(url, *wall);
        return false;
    }
    auto& application = kit::ui::Application::sharedApplication();
    if (application.canOpenURL(url)) application.openURL(url);
    return false;
}

void LMWebPageController::webViewDidFinishLoad(kit::ui::WebView& finished) {
    auto shown = m_webView.lock();
    if (shown.get() == &finished) {
        completePreloading();
        return;
    }
    auto next = m_nextWebView.lock();
    // A view that is neither on show nor next, such as one replaced by a newer reload, matches
    // nothing and is ignored.
    if (next.get() == &finished) exchangeWebViews(next);
}

void LMWebPageController::didFailLoadWithError(kit::ui::WebView& failed, const kit::Error& /*error*/) {
    auto next = m_nextWebView.lock();
    if (next.get() == &failed) {
        // The page on show stays; the failed hidden view goes.
        next->removeFromSuperview();
        m_nextWebView.reset();
        return;
    }
    // A first load that fails still completes preloading, so whoever waits for the page is not
    // held up.
    completePreloading();
}

}  // namespace tunavo
