// The help page: the page's cached HTML in a web view. New content loads silently into a second web view
// behind the first and cross-fades in (0.25 seconds); a superseded or failed hidden web view is removed.
// Links: social and mail links go to the social agent, the page's own documents load from the cache,
// registered custom schemes go to their handler, anything else the system can open is opened outside.
// Main thread.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/Lumora/Screens/LMPageViewController.h"
#include "app/Lumora/Screens/LMSocialAgent.h"
#include "kit/ui/WebView.h"

namespace tunavo {

class LMWebPageController : public LMPageViewController, public kit::ui::WebViewDelegate {
    KIT_OBJECT(LMWebPageController, LMPageViewController)
public:
    static constexpr double ExchangeDuration = 0.25;

    std::shared_ptr<kit::ui::WebView> webView() const { return m_webView.lock(); }
    std::shared_ptr<kit::ui::WebView> nextWebView() const { return m_nextWebView.lock(); }
    const std::shared_ptr<LMSocialAgent>& socialAgent() const { return m_socialAgent; }
    void setLumoraController(const std::shared_ptr<LMLumoraViewController>& wall) override;

    void loadView() override;
    void initiatePreloading() override;
    void pageDidUpdated() override;
    void sweepControllerOnMemoryWarning() override;

    std::optional<bool> shouldStartLoadWithRequest(kit::ui::WebView& webView, const std::string& url,
                                                   kit::ui::WebViewNavigationType type) override;
    void webViewDidFinishLoad(kit::ui::WebView& webView) override;
    void didFailLoadWithError(kit::ui::WebView& webView, const kit::Error& error) override;

protected:
    explicit LMWebPageController(std::string page) : LMPageViewController(std::move(page)) {}
    void didCreate();

private:
    void reloadContentSilently();
    void exchangeWebViews(const std::shared_ptr<kit::ui::WebView>& incoming);
    kit::Weak<kit::ui::WebViewDelegate> weakDelegate();

    std::weak_ptr<kit::ui::WebView> m_webView;
    std::weak_ptr<kit::ui::WebView> m_nextWebView;
    std::shared_ptr<LMSocialAgent> m_socialAgent;
};

}  // namespace tunavo
