// One row of a sound list: title and info, the star (favourite and saved), the affiliate button with its
// remote picture, the downloaded mark, a trailing description and a delete button that a swipe reveals.
// The row draws its own red selection. Always loaded from its interface file; owned by its table; main
// thread. A picture still loading for an earlier row is cancelled when the row is reused or given
// another address, so it never lands on the wrong row.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/Browsing/TNVCellConfig.h"
#include "app/Shell/TNVButtonLocalised.h"
#include "app/Shell/TNVSoundCellRole.h"
#include "kit/base/Weak.h"
#include "kit/ui/Button.h"
#include "kit/ui/Control.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"
#include "kit/ui/LayoutConstraint.h"
#include "kit/ui/TableViewCell.h"
#include "kit/ui/net/ImageURLLoader.h"

namespace tunavo {

// Declared ahead because the delegate interface below takes the row by reference.
class TNVSoundCell;

// The three button taps of a row; each is optional.
class TNVSoundCellProtocol {
public:
    virtual ~TNVSoundCellProtocol() = default;
    // The empty bodies let a delegate override just the taps it handles. The row passes itself, so
    // one delegate can serve many rows.
    virtual void favoriteButtonPressed(TNVSoundCell&) {}
    virtual void deleteButtonPressed(TNVSoundCell&) {}
    virtual void affilateButtonPressed(TNVSoundCell&) {}
};

// Usable once the outlets are connected, awakeFromNib has run and setupCellProperties has supplied
// the pictures and colours; before that the star pictures are null and the colours empty.
class TNVSoundCell : public kit::ui::TableViewCell, public TNVSoundCellRole {
    KIT_OBJECT(TNVSoundCell, kit::ui::TableViewCell)
public:
    static constexpr const char* InterfaceFileName = "TNVSoundCell";
    // Points given to the trailing description while it is shown; hidden means a width of 0.
    static constexpr double DescriptionWidth = 80;
    // Seconds, shared by the delete button's slide and the selection fade.
    static constexpr double AnimationDuration = 0.2;

    // Records the designed widths of the affiliate and delete buttons, then starts the row with
    // both closed.
    void awakeFromNib() override;
    // Takes the star pictures (when the row has a star) and the colours of the appearance dictionary.
    void setupCellProperties(const CellAppearance& appearance);
    // Cancels the picture load and hides the delete button. The favourite and saved flags keep
    // their old values, so the next sound must set both.
    void prepareForReuse() override;
    // Slides the delete button in over the description and removes the accessory. Does nothing
    // while deletion is disabled.
    void toggleDeleteButton() override;
    // The reverse of toggleDeleteButton; it works even when deletion has been disabled since.
    void hideDeleteButton() override;
    // Overriding these two-argument forms would hide the base class's other overloads, which the
    // using-declarations below bring back.
    void setHighlighted(bool highlighted, bool animated) override;
    void setSelected(bool selected, bool animated) override;
    using TableViewCell::setHighlighted;
    using TableViewCell::setSelected;
    // Redraws star, background and labels from the current selected and highlighted state; the
    // argument only decides whether the change fades.
    void updateSelectionStateAninated(bool animated);
    void setDescriptionLabelText(const std::optional<std::string>& text);
    // Changes the width alone: the label's text and alpha stay, and the caller decides when layout
    // happens.
    void hideDescription();
    void showDescription();
    // An address shows the affiliate button and loads its picture; none hides the button.
    void setAffilateImageUrl(const std::optional<std::string>& url);
    void affilateButtonPressed();
    void favoriteButtonPressed();
    void deleteButtonPressed();
    // Redraws the star at once, as does setIsSoundSaved; setting both draws it twice, the second
    // time with the final picture.
    void setIsSoundFavorite(bool favorite);
    void setIsSoundSaved(bool saved);
    // Does nothing for a row without a star button.
    void updateFavoriteButtonState();

    bool isSoundFavorite() const { return m_isSoundFavorite; }
    bool isSoundSaved() const { return m_isSoundSaved; }
    // The role allows an empty answer; this row always gives a value.
    std::optional<bool> isDeleteDisabled() const override { return m_isDeleteDisabled; }
    // Affects later toggles only; a delete button already revealed stays open.
    void setIsDeleteDisabled(bool disabled) { m_isDeleteDisabled = disabled; }
    // Whole points, 0 until awakeFromNib has run or when the constraint is not connected.
    int64_t defaultAffilateWidth() const { return m_defaultAffilateWidth; }
    int64_t defaultDeleteButtonWidth() const { return m_defaultDeleteButtonWidth; }
    // None until toggleDeleteButton has first saved the row's accessory.
    kit::ui::TableViewCellAccessory backupAccessoryType() const { return m_backupAccessoryType; }
    // The load of the affiliate picture in flight or last finished; null when none.
    std::shared_ptr<kit::ui::ImageURLLoader> affilateImageLoader() const { return m_imageLoader; }

    kit::Weak<TNVSoundCellProtocol> delegate() const { return m_delegate; }
    void setDelegate(kit::Weak<TNVSoundCellProtocol> delegate) { m_delegate = std::move(delegate); }
    // Also false when a delegate was set but has since been destroyed.
    bool hasDelegate() const { return !m_delegate.expired(); }

    // Outlets.
    std::shared_ptr<kit::ui::Label> artistLabel() const { return m_artistLabel; }
    std::shared_ptr<kit::ui::Label> infoLabel() const { return m_infoLabel; }
    std::shared_ptr<kit::ui::Label> descriptionLabel() const { return m_descriptionLabel; }
    std::shared_ptr<kit::ui::Button> favoriteButton() const { return m_favoriteButton; }
    std::shared_ptr<TNVButtonLocalised> deleteButton() const { return m_deleteButton; }
    std::shared_ptr<kit::ui::ImageView> cacheStatusView() const { return m_cacheStatusView; }
    std::shared_ptr<kit::ui::Control> affilateControl() const { return m_affilateControl; }
    std::shared_ptr<kit::ui::ImageView> affilateImageView() const { return m_affilateImageView; }
    // Null once nothing else owns the constraint, so test the result before using it.
    std::shared_ptr<kit::ui::LayoutConstraint> arrowWidthConstraint() const {
        return m_arrowWidthConstraint.lock();
    }
    std::shared_ptr<kit::ui::LayoutConstraint> deleteButtonWidthConstraint() const {
        return m_deleteButtonWidthConstraint.lock();
    }
    std::shared_ptr<kit::ui::LayoutConstraint> descriptionWidthConstraint() const {
        return m_descriptionWidthConstraint;
    }
    // The info label's own colour as found by setupCellProperties, not one from the dictionary;
    // empty before that call or without the label.
    std::optional<kit::ui::Color> infoLabelTextColor() const { return m_infoLabelTextColor; }

    void setArtistLabel(std::shared_ptr<kit::ui::Label> v) { m_artistLabel = std::move(v); }
    void setInfoLabel(std::shared_ptr<kit::ui::Label> v) { m_infoLabel = std::move(v); }
    void setDescriptionLabel(std::shared_ptr<kit::ui::Label> v) { m_descriptionLabel = std::move(v); }
    void setFavoriteButton(std::shared_ptr<kit::ui::Button> v) { m_favoriteButton = std::move(v); }
    void setDeleteButton(std::shared_ptr<TNVButtonLocalised> v) { m_deleteButton = std::move(v); }
    void setCacheStatusView(std::shared_ptr<kit::ui::ImageView> v) { m_cacheStatusView = std::move(v); }
    void setAffilateControl(std::shared_ptr<kit::ui::Control> v) { m_affilateControl = std::move(v); }
    void setAffilateImageView(std::shared_ptr<kit::ui::ImageView> v) { m_affilateImageView = std::move(v); }
    // Kept weakly: the caller or the view hierarchy has to keep the constraint alive.
    void setArrowWidthConstraint(const std::shared_ptr<kit::ui::LayoutConstraint>& c) {
        m_arrowWidthConstraint = c;
    }
    void setDeleteButtonWidthConstraint(const std::shared_ptr<kit::ui::LayoutConstraint>& c) {
        m_deleteButtonWidthConstraint = c;
    }
    // Unlike the other two width constraints, this one is owned by the row.
    void setDescriptionWidthConstraint(std::shared_ptr<kit::ui::LayoutConstraint> c) {
        m_descriptionWidthConstraint = std::move(c);
    }

protected:
    TNVSoundCell() = default;
    // Gives the row a starting frame.
    void didCreate();  // 320 by 60 points

private:
    void setConstant(const std::shared_ptr<kit::ui::LayoutConstraint>& constraint, double constant);
    void cancelImageLoad();
    std::shared_ptr<TNVSoundCellProtocol> lockedDelegate() const { return m_delegate.lock(); }

    // Weak, so a delegate that owns the table and its rows forms no ownership cycle with them.
    kit::Weak<TNVSoundCellProtocol> m_delegate;
    std::shared_ptr<kit::ui::Label> m_artistLabel;
    std::shared_ptr<kit::ui::Label> m_infoLabel;
    std::shared_ptr<kit::ui::Label> m_descriptionLabel;
    std::shared_ptr<kit::ui::Button> m_favoriteButton;
    std::shared_ptr<TNVButtonLocalised> m_deleteButton;
    std::shared_ptr<kit::ui::ImageView> m_cacheStatusView;
    std::shared_ptr<kit::ui::Control> m_affilateControl;
    std::shared_ptr<kit::ui::ImageView> m_affilateImageView;
    kit::Weak<kit::ui::LayoutConstraint> m_arrowWidthConstraint;
    kit::Weak<kit::ui::LayoutConstraint> m_deleteButtonWidthConstraint;
    std::shared_ptr<kit::ui::LayoutConstraint> m_descriptionWidthConstraint;
    // The open widths, restored when a button is shown; the constraints themselves hold 0 while it
    // is closed.
    int64_t m_defaultAffilateWidth = 0;
    int64_t m_defaultDeleteButtonWidth = 0;
    bool m_isSoundFavorite = false;
    bool m_isSoundSaved = false;
    bool m_isDeleteDisabled = false;
    kit::ui::TableViewCellAccessory m_backupAccessoryType = kit::ui::TableViewCellAccessory::None;
    // Star pictures by state, shared with the other rows set up from the same dictionary. Saved
    // and selected each choose a variant for a sound that is not a favourite; for a favourite only
    // saved does.
    std::shared_ptr<kit::ui::Image> m_unfavoriteImage;
    std::shared_ptr<kit::ui::Image> m_favoriteImage;
    std::shared_ptr<kit::ui::Image> m_unfavoriteAndSavedImage;
    std::shared_ptr<kit::ui::Image> m_favoriteAndSavedImage;
    std::shared_ptr<kit::ui::Image> m_unfavoriteSelectedImage;
    std::shared_ptr<kit::ui::Image> m_unfavoriteSavedSelectedImage;
    // Background of a selected or highlighted row; m_normalCellColor serves the rest.
    std::optional<kit::ui::Color> m_selectedCellColor;
    std::optional<kit::ui::Color> m_normalCellColor;
    std::optional<kit::ui::Color> m_highlightedLabelTextColor;
    std::optional<kit::ui::Color> m_normalLabelTextColor;
    std::optional<kit::ui::Color> m_infoLabelTextColor;
    // Non-null means its address is the one the row currently shows, which is how a repeated
    // address is recognised.
    std::shared_ptr<kit::ui::ImageURLLoader> m_imageLoader;
};

}  // namespace tunavo
