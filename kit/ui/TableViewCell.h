// A table row: a content view with a text label, a detail label (style 1) and an image view, an
// accessory, background views (one for the selected state), and selected and highlighted states set
// with or without animation. Tables reuse cells by identifier: prepareForReuse runs before a cell comes
// back. Owned by its table while shown or pooled; main thread.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "kit/ui/View.h"

namespace kit::ui {

class ImageView;
class Label;

enum class TableViewCellStyle { Default = 0, Value1 = 1, Value2 = 2, Subtitle = 3 };
enum class TableViewCellAccessory {
    None = 0,
    DisclosureIndicator = 1,
    DetailDisclosureButton = 2,
    Checkmark = 3
};
enum class TableViewCellSelectionStyle { None = 0, Blue = 1, Gray = 2, Default = 3 };

class TableViewCell : public View {
    KIT_OBJECT(TableViewCell, View)
public:
    const std::string& reuseIdentifier() const { return m_reuseIdentifier; }
    void setReuseIdentifier(std::string identifier) { m_reuseIdentifier = std::move(identifier); }
    TableViewCellStyle style() const { return m_style; }
    View& contentView() { return *m_contentView; }
    // The labels, made on first use; a subclass may put its own in their place.
    virtual Label* textLabel();
    virtual Label* detailTextLabel();
    ImageView& imageView();

    TableViewCellAccessory accessoryType() const { return m_accessory; }
    void setAccessoryType(TableViewCellAccessory accessory);
    std::shared_ptr<View> accessoryView() const { return m_accessoryView; }
    void setAccessoryView(std::shared_ptr<View> view);
    std::shared_ptr<View> backgroundView() const { return m_backgroundView; }
    void setBackgroundView(std::shared_ptr<View> view);
    std::shared_ptr<View> selectedBackgroundView() const { return m_selectedBackgroundView; }
    void setSelectedBackgroundView(std::shared_ptr<View> view);
    TableViewCellSelectionStyle selectionStyle() const { return m_selectionStyle; }
    void setSelectionStyle(TableViewCellSelectionStyle style) { m_selectionStyle = style; }

    bool isSelected() const { return m_selected; }
    bool isHighlighted() const { return m_highlighted; }
    virtual void setSelected(bool selected, bool animated);
    virtual void setHighlighted(bool highlighted, bool animated);
    void setSelected(bool selected) { setSelected(selected, false); }
    void setHighlighted(bool highlighted) { setHighlighted(highlighted, false); }
    virtual void prepareForReuse();

    void layoutSubviews() override;
    std::vector<std::string> dumpState() const override;

protected:
    // initWithStyle:reuseIdentifier:, 320 by 44 points.
    explicit TableViewCell(TableViewCellStyle style = TableViewCellStyle::Default,
                           std::string reuseIdentifier = "");

private:
    void showSelection();
    std::string m_reuseIdentifier;
    TableViewCellStyle m_style = TableViewCellStyle::Default;
    std::shared_ptr<View> m_contentView;
    std::shared_ptr<Label> m_textLabel;
    std::shared_ptr<Label> m_detailTextLabel;
    std::shared_ptr<ImageView> m_imageView;
    TableViewCellAccessory m_accessory = TableViewCellAccessory::None;
    std::shared_ptr<View> m_accessoryView;
    std::shared_ptr<View> m_backgroundView;
    std::shared_ptr<View> m_selectedBackgroundView;
    TableViewCellSelectionStyle m_selectionStyle = TableViewCellSelectionStyle::Default;
    bool m_selected = false;
    bool m_highlighted = false;
};

}  // namespace kit::ui
