// The base of the wall's page controllers: knows its page name and its wall, draws the page's background
// image behind everything, reloads when the content update announces new content for its page, and
// announces "LMLumoraPageWasViewedNotification" every time the page comes on screen. Main thread.
#pragma once

#include <memory>
#include <string>

#include "app/Lumora/LMContentUpdateAgent.h"
#include "app/Lumora/Screens/LMBaseViewController.h"
#include "kit/foundation/loop/Subscription.h"
#include "kit/ui/ImageView.h"

namespace tunavo {

class LMLumoraViewController;

class LMPageViewController : public LMBaseViewController {
    KIT_OBJECT(LMPageViewController, LMBaseViewController)
public:
    const std::string& lmPage() const { return m_page; }
    std::shared_ptr<LMLumoraViewController> lumoraController() const { return m_lumoraController.lock(); }
    virtual void setLumoraController(const std::shared_ptr<LMLumoraViewController>& wall) {
        m_lumoraController = wall;
    }
    std::shared_ptr<kit::ui::Image> backgroundImage() const;
    void setBackgroundImage(std::shared_ptr<kit::ui::Image> image);

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillLayoutSubviews() override;
    void viewDidAppear(bool animated) override;
    // New content for the page; the base announces the page as viewed when it is on screen.
    virtual void pageDidUpdated();

protected:
    explicit LMPageViewController(std::string page) : m_page(std::move(page)) {}
    void postPageViewed();

private:
    std::string m_page;
    std::weak_ptr<LMLumoraViewController> m_lumoraController;
    std::weak_ptr<kit::ui::ImageView> m_backgroundImageView;
    kit::Subscription m_updateSubscription;
};

// The page's controller: the help page for "Help", the promoted-apps page for "More", none otherwise.
std::shared_ptr<LMPageViewController> lmCreateControllerForPage(const std::string& page);

}  // namespace tunavo
