// The ringtone tutorial: page by page, how to take the ringtones the application saved in its Documents
// folder onto the device with the desktop iTunes. Each page is a full-page picture with a styled text laid
// over it; the pages scroll sideways and a row of page dots shows and sets the page. Before system 9 the
// third page asks which iTunes the user has and rebuilds the following pages for it. Made plainly and
// pushed by the screens that save a ringtone or a theme; owned by the navigation stack; main thread.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "app/Shell/PageControl.h"
#include "app/Shell/TNVBaseViewController.h"
#include "kit/ui/AttributedString.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/LayoutConstraint.h"
#include "kit/ui/ScrollView.h"

namespace tunavo {

class TutorialViewController : public TNVBaseViewController,
                               public kit::ui::ScrollViewDelegate,
                               public PageControlDelegate {
    KIT_OBJECT(TutorialViewController, TNVBaseViewController)
public:
    // Where a page's text box sits on its picture: left and right edges from the picture's, and the top
    // edge from the picture's top (upper pages) or bottom (lower pages).
    struct TextPlacement {
        bool fromTop = true;
        double left = 0;
        double right = 0;
        double vertical = 0;
        bool operator==(const TextPlacement&) const = default;
    };

    ~TutorialViewController() override;

    // The page texts, in page-text order; the version-choice text only before system 9.
    std::vector<kit::ui::AttributedString> createStrings() const;
    // The picture names, one per page, for the newer (true) or older iTunes.
    std::vector<std::string> imagesArrayForNew(bool isNew) const;
    // Marker mode: each "%@" in turn becomes the next bold part.
    kit::ui::AttributedString attributeStringWithMainString(const std::string& mainString,
                                                            const std::vector<std::string>& boldParts) const;
    // Marker mode (true) or search mode (false): the first occurrence of each part in turn becomes bold,
    // until a part is not found.
    kit::ui::AttributedString attributeStringWithMainString(const std::string& mainString,
                                                            const std::vector<std::string>& boldParts,
                                                            bool isCustomFormat) const;

    void viewDidLoad() override;
    // Drops the pages from `from` on and builds them again, up to the end of the picture list of the
    // newer or older iTunes.
    void replaceElemetnsFromIndex(size_t from, bool forNewItunes);
    // Lays the two transparent halves of the version choice over the picture.
    void addButtonsToImageView(const std::shared_ptr<kit::ui::ImageView>& imageView);
    // The version choice; the sender is a half's tap recogniser or a view whose tag names the choice
    // (0 the older iTunes, 1 the newer). Ignored while the pages are dragged or still moving.
    void chooseItunes(kit::Object& sender);
    void scrollToNextPage();
    void willTransitionToTraitCollection(const kit::ui::TraitCollection& collection) override;
    void didReceiveMemoryWarning() override;
    // Back to the themes list when one is on the stack, else one screen back.
    void back();
    void scrollViewDidScroll(kit::ui::ScrollView& scrollView) override;
    void pageControlPageDidChange(PageControl& control) override;

    // Where page `page`'s text box sits, for this device and the current page set.
    TextPlacement textPlacementForPage(size_t page) const;
    // The page whose text starts "Select %@ tab".
    size_t tonesPage() const;
    // The number of upper pages (their text hangs from the top).
    size_t upperPageCount() const { return m_iTunesVersionCheck ? 3 : 2; }
    bool iTunesVersionCheck() const { return m_iTunesVersionCheck; }

    std::shared_ptr<kit::ui::ScrollView> tutorial() const { return m_tutorial; }
    void setTutorial(std::shared_ptr<kit::ui::ScrollView> tutorial) { m_tutorial = std::move(tutorial); }
    std::shared_ptr<PageControl> pageController() const { return m_pageController; }
    std::shared_ptr<kit::ui::View> headerView() const { return m_headerView; }
    void setHeaderView(std::shared_ptr<kit::ui::View> view) { m_headerView = std::move(view); }
    const std::vector<std::shared_ptr<kit::ui::ImageView>>& imageViewsArray() const {
        return m_imageViewsArray;
    }
    const std::vector<std::shared_ptr<kit::ui::View>>& labelViewArray() const { return m_labelViewArray; }
    std::shared_ptr<kit::ui::View> scrollContainerView() const { return m_scrollContainerView; }

    static constexpr size_t ChoicePage = 2;
    static constexpr size_t FirstRebuiltPage = 3;
    static constexpr const char* ThemesListClassName = "ThemesCollectionViewController";

protected:
    TutorialViewController() = default;

private:
    void makeContainer();
    // Takes a dropped page's picture or text box out, with the constraints that name it.
    void dropPageView(kit::ui::View& page);
    void addPage(size_t page, const std::string& pictureName, const kit::ui::AttributedString& text,
                 size_t textPosition, bool last, const std::shared_ptr<kit::ui::ImageView>& previous);
    std::shared_ptr<kit::ui::View> addTextBox(const kit::ui::AttributedString& text, bool centred);
    void placeTextBox(size_t page, const std::shared_ptr<kit::ui::View>& box,
                      const std::shared_ptr<kit::ui::ImageView>& picture);
    void addPageControl();
    std::shared_ptr<TutorialViewController> sharedSelf();

    std::shared_ptr<kit::ui::ScrollView> m_tutorial;
    std::shared_ptr<PageControl> m_pageController;
    bool m_iTunesVersionCheck = false;
    std::shared_ptr<kit::ui::View> m_headerView;
    std::vector<std::shared_ptr<kit::ui::LayoutConstraint>> m_landscapeConstraints;
    std::vector<std::shared_ptr<kit::ui::LayoutConstraint>> m_portraitConstraints;
    std::vector<std::shared_ptr<kit::ui::ImageView>> m_imageViewsArray;
    std::vector<std::shared_ptr<kit::ui::View>> m_labelViewArray;
    std::shared_ptr<kit::ui::View> m_scrollContainerView;
    // The page set built last (newer or older iTunes); it decides the Tones page.
    bool m_builtForNewItunes = true;
};

}  // namespace tunavo
