/*
 * Fills and animates one row of a sound list. The interface loader connects the outlets registered
 * here, then awakeFromNib measures the two collapsible widths and closes them, and
 * setupCellProperties copies the pictures and colours that later redraws read. Favourite, saved
 * and selection changes all end in updateFavoriteButtonState, so the star follows from those three
 * flags alone. Showing and hiding parts of the row is done by setting width constraints to zero or
 * back to their stored value. Taps go to a weakly held delegate.
 */
#include "app/Browsing/TNVSoundCell.h"

#include <cmath>

#include "app/Browsing/TNVCellProperties.h"
#include "app/Shell/LocalizedText.h"
#include "kit/base/Log.h"
#include "kit/runtime/Class.h"
#include "kit/ui/Action.h"
#include "kit/ui/Animator.h"
#include "kit/ui/InterfaceLoader.h"

namespace tunavo {

using kit::ui::Button;
using kit::ui::Color;
using kit::ui::Control;
using kit::ui::Image;
using kit::ui::ImageView;
using kit::ui::InterfaceLoader;
using kit::ui::Label;
using kit::ui::LayoutConstraint;

namespace {

constexpr const char* PhoneStar = "star-phone";
constexpr const char* TabletStar = "star-pad";
// Horizontal scale of the affiliate button's layer; -1 flips it left to right.
constexpr const char* MirrorKeyPath = "transform.scale.x";

// Binds an outlet name to a setter that takes its shared pointer by value. The two width
// constraints that are held weakly have setters taking a const reference, so they do not fit this
// signature and are registered with lambdas below.
template <class V>
void addOutlet(const kit::runtime::Class& cls, const char* name,
               void (TNVSoundCell::*setter)(std::shared_ptr<V>)) {
    InterfaceLoader::outlet<TNVSoundCell, V>(
        cls, name, [setter](TNVSoundCell& cell, const std::shared_ptr<V>& v) { (cell.*setter)(v); });
}

// The names are looked up as text from the interface file, so renaming one here without changing
// that file breaks the connection.
void registerSoundCellMethods(const kit::runtime::Class& cls) {
    using Self = TNVSoundCell;
    addOutlet<Label>(cls, "artistLabel", &Self::setArtistLabel);
    addOutlet<Label>(cls, "infoLabel", &Self::setInfoLabel);
    addOutlet<Label>(cls, "descriptionLabel", &Self::setDescriptionLabel);
    addOutlet<Button>(cls, "favoriteButton", &Self::setFavoriteButton);
    addOutlet<TNVButtonLocalised>(cls, "deleteButton", &Self::setDeleteButton);
    addOutlet<ImageView>(cls, "cacheStatusView", &Self::setCacheStatusView);
    addOutlet<Control>(cls, "affilateControl", &Self::setAffilateControl);
    addOutlet<ImageView>(cls, "affilateImageView", &Self::setAffilateImageView);
    addOutlet<LayoutConstraint>(cls, "descriptionWidthConstraint", &Self::setDescriptionWidthConstraint);
    InterfaceLoader::outlet<Self, LayoutConstraint>(
        cls, "arrowWidthConstraint",
        [](Self& cell, const std::shared_ptr<LayoutConstraint>& c) { cell.setArrowWidthConstraint(c); });
    InterfaceLoader::outlet<Self, LayoutConstraint>(
        cls, "deleteButtonWidthConstraint", [](Self& cell, const std::shared_ptr<LayoutConstraint>& c) {
            cell.setDeleteButtonWidthConstraint(c);
        });
    kit::ui::addAction(cls, "affilateButtonPressed", kit::ui::bodyOf<Self>(&Self::affilateButtonPressed));
    kit::ui::addAction(cls, "favoriteButtonPressed", kit::ui::bodyOf<Self>(&Self::favoriteButtonPressed));
    kit::ui::addAction(cls, "deleteButtonPressed", kit::ui::bodyOf<Self>(&Self::deleteButtonPressed));
}

// Drops the fraction of a width, so 44.9 gives 44; an unconnected constraint counts as 0.
int64_t wholePoints(const std::shared_ptr<LayoutConstraint>& constraint) {
    return constraint ? static_cast<int64_t>(std::trunc(constraint->constant())) : 0;
}

}  // namespace

KIT_DEFINE_CLASS_WITH_METHODS(TNVSoundCell, "TNVSoundCell", &registerSoundCellMethods)

void TNVSoundCell::didCreate() {
    TableViewCell::didCreate();
    setFrame({0, 0, 320, 60});
}

void TNVSoundCell::awakeFromNib() {
    TableViewCell::awakeFromNib();
    // The row draws its selection itself.
    setSelectionStyle(kit::ui::TableViewCellSelectionStyle::None);
    // Both widths must be read before the constants are zeroed just below; read afterwards they
    // would be 0 and neither button could open again.
    m_defaultAffilateWidth = wholePoints(arrowWidthConstraint());
    m_defaultDeleteButtonWidth = wholePoints(deleteButtonWidthConstraint());
    setConstant(arrowWidthConstraint(), 0);
    setConstant(deleteButtonWidthConstraint(), 0);
    if (m_deleteButton) {
        // The button gets its full width as a number, since its constraint is closed from here on.
        m_deleteButton->setWidthPredefined(static_cast<float>(m_defaultDeleteButtonWidth));
        m_deleteButton->setHidden(true);
        m_deleteButton->setAlpha(0);
    }
    if (m_affilateControl) m_affilateControl->setHidden(true);
    // Everything after this line applies to right-to-left languages only.
    if (!interfaceLanguageIsRightToLeft()) return;
    for (Label* label : {m_artistLabel.get(), m_descriptionLabel.get(), m_infoLabel.get()})
        if (label) label->setTextAlignment(kit::ui::TextAlignment::Natural);
    if (m_affilateControl) {
        // A failed flip is only logged; the row stays usable with the button unmirrored.
        if (auto mirrored = m_affilateControl->layer().setValueForKeyPath(MirrorKeyPath, -1); !mirrored)
            kit::logf("TNVSoundCell: the affiliate button cannot be mirrored: %s",
                      mirrored.error().description.c_str());
    }
}

void TNVSoundCell::setupCellProperties(const CellAppearance& appearance) {
    // The star pictures are looked up only when the button is already connected, so this has to
    // run after the outlets are set. It does not redraw the star; the next state or selection
    // change does.
    if (m_favoriteButton) {
        m_unfavoriteImage = appearanceImage(appearance, TNVCellProperties::unfavoriteImage());
        m_favoriteImage = appearanceImage(appearance, TNVCellProperties::favoriteImage());
        m_unfavoriteAndSavedImage = appearanceImage(appearance, TNVCellProperties::unfavoriteAndSavedImage());
        m_favoriteAndSavedImage = appearanceImage(appearance, TNVCellProperties::favoriteAndSavedImage());
        m_unfavoriteSelectedImage = appearanceImage(appearance, TNVCellProperties::unfavoriteSelectedImage());
        m_unfavoriteSavedSelectedImage =
            appearanceImage(appearance, TNVCellProperties::unfavoriteSavedSelectedImage());
    }
    m_selectedCellColor = appearanceColor(appearance, TNVCellProperties::selectedCellColor());
    m_normalCellColor = appearanceColor(appearance, TNVCellProperties::normalCellColor());
    m_highlightedLabelTextColor = appearanceColor(appearance, TNVCellProperties::highlightedLabelTextColor());
    m_normalLabelTextColor = appearanceColor(appearance, TNVCellProperties::normalLabelTextColor());
    if (m_infoLabel) m_infoLabelTextColor = m_infoLabel->textColor();
}

void TNVSoundCell::prepareForReuse() {
    TableViewCell::prepareForReuse();
    // A neutral star stands in until the next favourite, saved or selection update picks the right
    // picture.
    if (m_favoriteButton)
        m_favoriteButton->setImage(Image::imageNamed(deviceIsTablet() ? TabletStar : PhoneStar),
                                   kit::ui::ControlStateNormal);
    // Cancelled before the picture is cleared, so that the old row's load cannot fill the view
    // again.
    cancelImageLoad();
    if (m_affilateImageView) m_affilateImageView->setImage(nullptr);
    if (m_deleteButton) {
        m_deleteButton->setHidden(true);
        m_deleteButton->setAlpha(0);
    }
}

void TNVSoundCell::toggleDeleteButton() {
    if (m_isDeleteDisabled) return;
    // Saved before the animation sets the accessory to None, for hideDeleteButton to put back.
    m_backupAccessoryType = accessoryType();
    // Unhidden ahead of the animation, because a hidden view would not show the fade from alpha 0
    // to 1.
    if (m_deleteButton) m_deleteButton->setHidden(false);
    kit::ui::Animator::animate(AnimationDuration, [this] {
        setAccessoryType(kit::ui::TableViewCellAccessory::None);
        if (m_deleteButton) m_deleteButton->setAlpha(1);
        if (m_descriptionLabel) m_descriptionLabel->setAlpha(0);
        hideDescription();
        setConstant(deleteButtonWidthConstraint(), static_cast<double>(m_defaultDeleteButtonWidth));
        // Laying out inside the animation block makes the new constraint widths slide instead of
        // jumping at the next layout pass.
        layoutIfNeeded();
    });
}

void TNVSoundCell::hideDeleteButton() {
    kit::ui::Animator::animate(
        AnimationDuration,
        [this] {
            if (m_deleteButton) m_deleteButton->setAlpha(0);
            if (m_descriptionLabel) m_descriptionLabel->setAlpha(1);
            showDescription();
            setConstant(deleteButtonWidthConstraint(), 0);
            layoutIfNeeded();
        },
        [weak = std::weak_ptr<TNVSoundCell>(std::static_pointer_cast<TNVSoundCell>(sharedFromThis()))](bool) {
            auto self = weak.lock();
            if (!self) return;
            if (self->m_deleteButton) self->m_deleteButton->setHidden(true);
            self->setAccessoryType(self->m_backupAccessoryType);
        });
}

void TNVSoundCell::setHighlighted(bool highlighted, bool animated) {
    // The base class goes first, because the redraw reads the state back through isHighlighted and
    // isSelected.
    TableViewCell::setHighlighted(highlighted, animated);
    updateSelectionStateAninated(animated);
}

void TNVSoundCell::setSelected(bool selected, bool animated) {
    TableViewCell::setSelected(selected, animated);
    updateSelectionStateAninated(animated);
}

void TNVSoundCell::updateSelectionStateAninated(bool animated) {
    updateFavoriteButtonState();
    // A touch alone lights the background and labels, while the star looks at selection only: a
    // row that is highlighted but not selected is lit yet keeps its unselected star.
    const bool lit = isSelected() || isHighlighted();
    // The value of lit is captured by copy, so both the animated and the immediate path apply the
    // state found at the call.
    auto changes = [this, lit] {
        setBackgroundColor(lit ? m_selectedCellColor : m_normalCellColor);
        for (Label* label : {m_artistLabel.get(), m_infoLabel.get(), m_descriptionLabel.get()})
            if (label) label->setHighlighted(lit);
    };
    if (animated)
        kit::ui::Animator::animate(AnimationDuration, changes);
    else
        changes();
}

// Missing and empty text are treated alike: the width closes to 0 and the label is emptied.
void TNVSoundCell::setDescriptionLabelText(const std::optional<std::string>& text) {
    if (text && !text->empty())
        showDescription();
    else
        hideDescription();
    if (m_descriptionLabel) m_descriptionLabel->setText(text.value_or(""));
}

void TNVSoundCell::hideDescription() {
    setConstant(m_descriptionWidthConstraint, 0);
}

void TNVSoundCell::showDescription() {
    setConstant(m_descriptionWidthConstraint, DescriptionWidth);
}

void TNVSoundCell::setAffilateImageUrl(const std::optional<std::string>& url) {
    // A load for another address (or for a row that has none now) must not land here.
    if (!url || !m_imageLoader || m_imageLoader->url() != *url) cancelImageLoad();
    if (!url) {
        setConstant(arrowWidthConstraint(), 0);
        if (m_affilateControl) m_affilateControl->setHidden(true);
        return;
    }
    setConstant(arrowWidthConstraint(), static_cast<double>(m_defaultAffilateWidth));
    if (m_affilateControl) m_affilateControl->setHidden(false);
    // True only for a first or changed address, since the check at the top has dropped any other
    // loader.
    if (!m_imageLoader && m_affilateImageView)
        m_imageLoader = kit::ui::ImageURLLoader::load(m_affilateImageView, *url);
}

void TNVSoundCell::cancelImageLoad() {
    if (m_imageLoader) m_imageLoader->cancel();
    // The reset matters as much as the cancel: setAffilateImageUrl starts a load only while this
    // pointer is null.
    m_imageLoader.reset();
}

void TNVSoundCell::affilateButtonPressed() {
    // The locked pointer keeps the delegate alive during the call; with no delegate the tap does
    // nothing.
    if (auto delegate = lockedDelegate()) delegate->affilateButtonPressed(*this);
}

void TNVSoundCell::favoriteButtonPressed() {
    if (auto delegate = lockedDelegate()) delegate->favoriteButtonPressed(*this);
}

void TNVSoundCell::deleteButtonPressed() {
    if (auto delegate = lockedDelegate()) delegate->deleteButtonPressed(*this);
}

void TNVSoundCell::setIsSoundFavorite(bool favorite) {
    m_isSoundFavorite = favorite;
    updateFavoriteButtonState();
}

void TNVSoundCell::setIsSoundSaved(bool saved) {
    m_isSoundSaved = saved;
    updateFavoriteButtonState();
}

void TNVSoundCell::updateFavoriteButtonState() {
    if (!m_favoriteButton) return;
    const bool selected = isSelected();
    // The picture for a sound that is not a favourite, in four variants. Saved and selected gives
    // m_unfavoriteSavedSelectedImage, saved alone m_unfavoriteAndSavedImage.
    const auto& plain = m_isSoundSaved
                            ? (selected ? m_unfavoriteSavedSelectedImage : m_unfavoriteAndSavedImage)
                            : (selected ? m_unfavoriteSelectedImage : m_unfavoriteImage);
    // The favourite pictures have no selected variant, so selection does not change them.
    const auto& starred = m_isSoundSaved ? m_favoriteAndSavedImage : m_favoriteImage;
    // The pressed state previews the opposite: a saved, unselected sound that is not a favourite
    // shows m_unfavoriteAndSavedImage, and m_favoriteAndSavedImage while the finger is down.
    m_favoriteButton->setImage(m_isSoundFavorite ? starred : plain, kit::ui::ControlStateNormal);
    m_favoriteButton->setImage(m_isSoundFavorite ? plain : starred, kit::ui::ControlStateHighlighted);
}

// Accepts null, so a layout without one of the constraints, or a weak one that has gone, needs no
// check at the callers.
void TNVSoundCell::setConstant(const std::shared_ptr<LayoutConstraint>& constraint, double constant) {
    if (constraint) constraint->setConstant(constant);
}

}  // namespace tunavo
