/*
 * Builds a table row from child views and keeps their frames and selected look in step with the
 * cell's state. The content view is made in the constructor, while the labels and image view are
 * made when first asked for and placed inside it. Changes that affect geometry request a layout,
 * which layoutSubviews does in one pass; changes of selection go through showSelection, which
 * works from the stored flags.
 */
#include "kit/ui/TableViewCell.h"

#include "kit/runtime/Class.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"

namespace kit::ui {

KIT_DEFINE_CLASS(TableViewCell, "UITableViewCell")

namespace {
constexpr double SideInset = 15;
constexpr double AccessoryWidth = 33;
}  // namespace

TableViewCell::TableViewCell(TableViewCellStyle style, std::string reuseIdentifier)
    : View({0, 0, 320, 44}), m_reuseIdentifier(std::move(reuseIdentifier)), m_style(style) {
    setBackgroundColor(Color::whiteColor());
    m_contentView = View::create(bounds());
    m_contentView->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    addSubview(m_contentView);
}

Label* TableViewCell::textLabel() {
    if (!m_textLabel) {
        m_textLabel = Label::create();
        m_contentView->addSubview(m_textLabel);
        setNeedsLayout();
    }
    return m_textLabel.get();
}

Label* TableViewCell::detailTextLabel() {
    // The Default style has no detail label, so callers must be ready for null.
    if (m_style == TableViewCellStyle::Default) return nullptr;
    if (!m_detailTextLabel) {
        m_detailTextLabel = Label::create();
        m_detailTextLabel->setTextColor(Color::grayColor());
        m_detailTextLabel->setTextAlignment(TextAlignment::Right);
        m_contentView->addSubview(m_detailTextLabel);
        setNeedsLayout();
    }
    return m_detailTextLabel.get();
}

ImageView& TableViewCell::imageView() {
    if (!m_imageView) {
        m_imageView = ImageView::create();
        m_contentView->addSubview(m_imageView);
    }
    return *m_imageView;
}

void TableViewCell::setAccessoryType(TableViewCellAccessory accessory) {
    m_accessory = accessory;
    setNeedsLayout();
}

void TableViewCell::setAccessoryView(std::shared_ptr<View> view) {
    if (m_accessoryView) m_accessoryView->removeFromSuperview();
    m_accessoryView = std::move(view);
    if (m_accessoryView) addSubview(m_accessoryView);
    setNeedsLayout();
}

void TableViewCell::setBackgroundView(std::shared_ptr<View> view) {
    if (m_backgroundView) m_backgroundView->removeFromSuperview();
    m_backgroundView = std::move(view);
    // Index 0 puts it behind the content view and moves a selected background already there up to
    // 1, so the order of the two setters doesn't matter.
    if (m_backgroundView) insertSubview(m_backgroundView, 0);
    showSelection();
}

void TableViewCell::setSelectedBackgroundView(std::shared_ptr<View> view) {
    if (m_selectedBackgroundView) m_selectedBackgroundView->removeFromSuperview();
    m_selectedBackgroundView = std::move(view);
    // Just above the plain background if there is one, and below the content either way.
    if (m_selectedBackgroundView) insertSubview(m_selectedBackgroundView, m_backgroundView ? 1 : 0);
    showSelection();
}

// Reads the label members instead of calling textLabel(), so no label is made merely to be
// highlighted. Selection style None hides the selected background, but the labels still follow the
// flags.
void TableViewCell::showSelection() {
    if (m_selectedBackgroundView) {
        bool marked = m_selectionStyle != TableViewCellSelectionStyle::None && (m_selected || m_highlighted);
        m_selectedBackgroundView->setHidden(!marked);
    }
    for (Label* label : {m_textLabel.get(), m_detailTextLabel.get()})
        if (label) label->setHighlighted(m_selected || m_highlighted);
}

void TableViewCell::setSelected(bool selected, bool) {
    m_selected = selected;
    showSelection();
}

void TableViewCell::setHighlighted(bool highlighted, bool) {
    m_highlighted = highlighted;
    showSelection();
}

void TableViewCell::prepareForReuse() {}

void TableViewCell::layoutSubviews() {
    Rect b = bounds();
    // An accessory type narrows the content even when no accessory view is set.
    bool accessory = m_accessoryView || m_accessory != TableViewCellAccessory::None;
    Rect content{0, 0, b.width() - (accessory ? AccessoryWidth : 0), b.height()};
    m_contentView->setFrame(content);
    if (m_backgroundView) m_backgroundView->setFrame(b);
    if (m_selectedBackgroundView) m_selectedBackgroundView->setFrame(b);
    if (m_accessoryView) {
        Size s = m_accessoryView->frame().size;
        // Centred in the strip at the right: in a cell 320 wide, a view 20 wide starts at 320 - 33
        // + 6.5 = 293.5.
        m_accessoryView->setFrame({b.width() - AccessoryWidth + (AccessoryWidth - s.width) / 2,
                                   (b.height() - s.height) / 2, s.width, s.height});
    }
    double x = SideInset;
    // An image view without an image takes no room, so the text then starts at the side inset.
    if (m_imageView && m_imageView->image()) {
        Size s = m_imageView->image()->size();
        m_imageView->setFrame({x, (b.height() - s.height) / 2, s.width, s.height});
        x += s.width + SideInset;
    }
    double width = content.width() - x - SideInset;
    if (m_detailTextLabel) {
        // The detail label gets at most half the room and the text label the rest. With content
        // 287 wide and no image, width is 287 - 15 - 15 = 257; a detail 60 wide starts at 212, and
        // the text runs from 15 to 212.
        double detailWidth = std::min(width / 2, m_detailTextLabel->intrinsicContentSize().width);
        m_detailTextLabel->setFrame({content.width() - SideInset - detailWidth, 0, detailWidth, b.height()});
        width -= detailWidth;
    }
    // A wide image can use up all the room, hence the floor of zero.
    if (m_textLabel) m_textLabel->setFrame({x, 0, std::max(0.0, width), b.height()});
}

std::vector<std::string> TableViewCell::dumpState() const {
    std::vector<std::string> words;
    if (m_selected) words.push_back("selected");
    if (m_highlighted) words.push_back("highlighted");
    if (m_accessory == TableViewCellAccessory::Checkmark) words.push_back("checkmark");
    return words;
}

}  // namespace kit::ui
