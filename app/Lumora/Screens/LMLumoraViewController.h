// The cross-promotion wall's screen: one page unit per configured page, one shown at a time under its
// header, switched with a 0.35-second cross-dissolve. Its look comes from the delegate (the home screen);
// the status bar follows the delegate's wish while the wall shows and is restored when it leaves. With no
// configured page the wall shows the default header alone, whose "Done" closes it. The class also keeps the
// registry of custom URL schemes that the help page's links consult. Main thread.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Lumora/Screens/LMBaseViewController.h"
#include "app/Shell/ILMLumoraControllerDelegate.h"
#include "app/Shell/TNVWallScreen.h"
#include "kit/foundation/loop/Subscription.h"
#include "kit/ui/ImageView.h"

namespace tunavo {

class LMUnitViewController;
class LMDefaultHeaderView;

class LMLumoraViewController : public LMBaseViewController, public TNVWallScreen {
    KIT_OBJECT(LMLumoraViewController, LMBaseViewController)
public:
    using SchemeHandler = std::function<void(const std::string& url, LMLumoraViewController& wall)>;

    // The wall screen interface.
    void setDelegate(std::weak_ptr<kit::Object> delegate) override { m_delegate = std::move(delegate); }
    void preloadWithCompletion(std::function<void()> completion) override {
        LMBaseViewController::preloadWithCompletion(std::move(completion));
    }
    int selectedPageIndex() const override { return m_selectedPageIndex; }
    void setSelectedPageIndex(int index) override;
    void closeBack() override;

    ILMLumoraControllerDelegate* delegate() const;
    std::vector<std::string> lumoraPages() const;
    const std::vector<std::shared_ptr<LMUnitViewController>>* unitControllers() const {
        return m_units ? &*m_units : nullptr;
    }
    std::shared_ptr<LMUnitViewController> selectedUnitController() const { return m_selectedUnit.lock(); }
    bool isPageSwitching() const { return m_isPageSwitching; }
    std::shared_ptr<LMDefaultHeaderView> fallbackHeader() const { return m_fallbackHeader; }
    kit::ui::Rect calculateUnitFrame() const;
    unsigned supportedUIOrientations() const;

    void closeBackButtonTouchUpInside();
    void pageSwitchButtonTouchUpInside();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void viewWillLayoutSubviews() override;
    void initiatePreloading() override;
    void sweepControllerOnMemoryWarning() override;
    kit::ui::StatusBarStyle preferredStatusBarStyle() const override { return m_statusBarStyle; }
    bool prefersStatusBarHidden() const override { return m_statusBarHidden; }
    unsigned supportedInterfaceOrientations() const override { return supportedUIOrientations(); }
    // On every rotation (the status bar's orientation notice): the backgrounds for the new orientation,
    // the wall's and each unit's.
    void setupBackgrounds();
    void didRotate();

    // The custom URL scheme registry (class-wide, for the whole run).
    static void registerCustomURLScheme(const std::string& scheme, SchemeHandler handler);
    static std::optional<SchemeHandler> blockForCustomURLScheme(const std::string& scheme);

protected:
    LMLumoraViewController();

private:
    void setupStatusBar();
    void applyStatusBar(bool hidden, kit::ui::StatusBarStyle style);
    void setupContentUI();
    void adjustUnitFrame();
    void notify(LMHandled (ILMLumoraControllerDelegate::*hook)(kit::ui::ViewController&));

    bool m_prevStatusBarHidden = false;
    bool m_statusBarHidden = false;
    kit::ui::StatusBarStyle m_prevStatusBarStyle = kit::ui::StatusBarStyle::Default;
    kit::ui::StatusBarStyle m_statusBarStyle = kit::ui::StatusBarStyle::Default;
    bool m_isPageSwitching = false;
    std::weak_ptr<kit::Object> m_delegate;
    int m_selectedPageIndex = 0;
    mutable unsigned m_supportedUIOrientations = 0;
    std::optional<std::vector<std::shared_ptr<LMUnitViewController>>> m_units;
    std::weak_ptr<LMUnitViewController> m_selectedUnit;
    std::weak_ptr<LMUnitViewController> m_nextUnit;
    std::weak_ptr<kit::ui::View> m_statusBarUnderlyingView;
    std::weak_ptr<kit::ui::ImageView> m_backgroundImageView;
    // Shown instead of the units when no page is configured.
    std::shared_ptr<LMDefaultHeaderView> m_fallbackHeader;
    kit::Subscription m_rotationSubscription;

    friend void registerWall(const kit::runtime::Class& cls);
};

}  // namespace tunavo
