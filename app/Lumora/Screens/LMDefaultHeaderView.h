// The wall's own header, shown when the delegate gives none: a background image, a centred title, the back
// button on the right and the page-switch button on the left, all from its interface file
// ("LMDefaultHeaderView", "-iPad" on tablets), whose buttons send "closeBackButtonTouchUpInside" and
// "pageSwitchButtonTouchUpInside:" to the owner; a replacing button takes over those actions. Every header
// that exists shows one common font size, the largest at which each header's title and buttons fit side by
// side (17 down to 9 in half points; 8.5 when none fits). Main thread.
#pragma once

#include <memory>
#include <vector>

#include "app/Lumora/Screens/LMProtoView.h"
#include "kit/ui/Button.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"

namespace tunavo {

// A header button that takes touches up to 10 points outside its bounds.
class LMDefaultHeaderButton : public kit::ui::Button {
    KIT_OBJECT(LMDefaultHeaderButton, kit::ui::Button)
public:
    static constexpr double TouchMargin = 10;
    kit::ui::View* hitTest(kit::ui::Point point, const kit::ui::Event* event) override;

protected:
    LMDefaultHeaderButton() = default;
};

class LMDefaultHeaderView : public LMProtoView {
    KIT_OBJECT(LMDefaultHeaderView, LMProtoView)
public:
    static constexpr double LargestFontSize = 17.0;
    static constexpr double FallbackFontSize = 8.5;
    static constexpr double MinimumSideSpace = 40.0;
    static constexpr double ButtonGap = 6.0;

    // A header from the interface file whose buttons send their actions to the owner (held weakly); null
    // when the wall's resources give none.
    static std::shared_ptr<LMDefaultHeaderView> viewWithOwner(const std::shared_ptr<kit::Object>& owner) {
        return LMProtoView::viewWithOwner<LMDefaultHeaderView>(owner);
    }
    ~LMDefaultHeaderView() override;

    std::shared_ptr<kit::ui::Image> backgroundImage() const;
    // A present image also makes the header as high as the image.
    void setBackgroundImage(std::shared_ptr<kit::ui::Image> image);
    std::shared_ptr<kit::ui::Label> titleLabel();
    void setTitleLabel(std::shared_ptr<kit::ui::Label> label);
    void setTitlePictureView(std::shared_ptr<kit::ui::ImageView> view);
    std::shared_ptr<kit::ui::ImageView> titlePictureView() const { return m_titlePictureView; }
    std::shared_ptr<kit::ui::Button> backButton() const { return m_backButton.lock(); }
    void setBackButton(std::shared_ptr<kit::ui::Button> button);
    std::shared_ptr<kit::ui::Button> pagesButton() const { return m_pagesButton.lock(); }
    void setPagesButton(std::shared_ptr<kit::ui::Button> button);

    double computeMaxSuitableFontSizeInRect(kit::ui::Rect rect);
    void layoutWithGeneralFontSize(double size);
    void layoutSubviews() override;

    static std::vector<std::shared_ptr<LMDefaultHeaderView>> allDefaultHeaderViews();
    static void adjustGlobalFontSizeUsingBounds(kit::ui::Rect rect);
    static void setActionsToButton(kit::ui::Button& to, const kit::ui::Button& from);

    // Joins the headers that share the common font size once the interface file has connected it.
    void prepareView() override;

protected:
    LMDefaultHeaderView();

private:
    friend void registerDefaultHeaderOutlets(const kit::runtime::Class& cls);
    void replaceSubview(const std::shared_ptr<kit::ui::View>& old,
                        const std::shared_ptr<kit::ui::View>& replacement);

    bool m_isUnderLayouting = false;
    std::shared_ptr<kit::ui::ImageView> m_titlePictureView;
    std::weak_ptr<kit::ui::ImageView> m_backgroundImageView;
    std::weak_ptr<kit::ui::Label> m_titleLabel;
    std::weak_ptr<kit::ui::Button> m_backButton;
    std::weak_ptr<kit::ui::Button> m_pagesButton;
};

}  // namespace tunavo
