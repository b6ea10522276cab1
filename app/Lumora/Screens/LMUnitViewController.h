// One page of the wall: a header strip on top (the delegate's, else the wall's default header) and the
// page's controller below it. Ready when its page is ready. Main thread.
#pragma once

#include <memory>
#include <string>

#include "app/Lumora/Screens/LMBaseViewController.h"
#include "app/Lumora/Screens/LMPageViewController.h"
#include "app/Shell/ILMLumoraControllerDelegate.h"

namespace tunavo {

class LMLumoraViewController;
class LMDefaultHeaderView;

class LMUnitViewController : public LMBaseViewController {
    KIT_OBJECT(LMUnitViewController, LMBaseViewController)
public:
    ILMLumoraControllerDelegate* delegate() const;
    std::shared_ptr<LMLumoraViewController> lumoraController() const { return m_lumoraController.lock(); }
    const std::shared_ptr<LMPageViewController>& pageController() const { return m_pageController; }
    std::shared_ptr<kit::ui::View> headerView() const { return m_headerView.lock(); }
    const std::string& page() const { return m_page; }

    void viewDidLoad() override;
    void viewWillLayoutSubviews() override;
    void initiatePreloading() override;

    void closeBackButtonTouchUpInside();
    void pageSwitchButtonTouchUpInside();
    kit::ui::Rect calculatePageFrame() const;
    void adjustHeaderFrame();
    void setupUnitBackgrounds();

protected:
    LMUnitViewController(std::string page, const std::shared_ptr<LMLumoraViewController>& wall);
    void didCreate();

private:
    void setupHeader();
    void configureDefaultHeader(LMDefaultHeaderView& header);
    void addHeaderView(const std::shared_ptr<kit::ui::View>& view);

    std::string m_page;
    std::weak_ptr<LMLumoraViewController> m_lumoraController;
    std::shared_ptr<LMPageViewController> m_pageController;
    std::weak_ptr<kit::ui::View> m_headerView;
};

}  // namespace tunavo
