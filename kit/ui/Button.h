// A button: per state (0 normal, 1 highlighted, 2 disabled, 3 highlighted and disabled, 4 selected) a
// title or attributed title, title colour, image and background image, each falling back to the normal
// state's; a title label and an image view laid out inside the content, title and image insets. Main
// thread.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "kit/ui/AttributedString.h"
#include "kit/ui/Control.h"
#include "kit/ui/Image.h"

namespace kit::ui {

class ImageView;
class Label;

enum class ButtonType { Custom = 0, System = 1 };

class Button : public Control {
    KIT_OBJECT(Button, Control)
public:
    static std::shared_ptr<Button> buttonWithType(ButtonType type);

    ButtonType buttonType() const { return m_type; }

    virtual void setTitle(const std::optional<std::string>& title, unsigned state);
    virtual void setAttributedTitle(const std::optional<AttributedString>& title, unsigned state);
    void setTitleColor(std::optional<Color> color, unsigned state);
    void setImage(std::shared_ptr<Image> image, unsigned state);
    void setBackgroundImage(std::shared_ptr<Image> image, unsigned state);

    // The state's own value, else the normal state's.
    std::optional<std::string> titleForState(unsigned state) const;
    std::optional<AttributedString> attributedTitleForState(unsigned state) const;
    Color titleColorForState(unsigned state) const;
    std::shared_ptr<Image> imageForState(unsigned state) const;
    std::shared_ptr<Image> backgroundImageForState(unsigned state) const;
    std::optional<std::string> currentTitle() const { return titleForState(state()); }

    Label& titleLabel() { return *m_titleLabel; }
    const Label& titleLabel() const { return *m_titleLabel; }
    ImageView& imageView() { return *m_imageView; }
    const ImageView& imageView() const { return *m_imageView; }

    EdgeInsets contentEdgeInsets() const { return m_contentInsets; }
    void setContentEdgeInsets(EdgeInsets insets);
    EdgeInsets titleEdgeInsets() const { return m_titleInsets; }
    void setTitleEdgeInsets(EdgeInsets insets);
    EdgeInsets imageEdgeInsets() const { return m_imageInsets; }
    void setImageEdgeInsets(EdgeInsets insets);

    // A disabled button without a picture of its own for that state draws its normal picture faded, as the
    // platform does, so that a disabled control looks disabled (on by default).
    bool adjustsImageWhenDisabled() const { return m_adjustsImageWhenDisabled; }
    void setAdjustsImageWhenDisabled(bool adjusts);

    Size intrinsicContentSize() const override;
    bool drawsContent() const override { return true; }
    void drawRect(GraphicsContext& context, const Rect& rect) override;
    void layoutSubviews() override;
    std::vector<std::string> dumpTexts() const override;
    bool dumpsSubviews() const override { return false; }

protected:
    void stateDidChange() override;
    // The looks of the current state: title, colour and image.
    void updateForState();

    explicit Button(Rect frame = {});

private:
    struct StateLook {
        std::optional<std::string> title;
        std::optional<AttributedString> attributedTitle;
        std::optional<Color> titleColor;
        std::shared_ptr<Image> image;
        std::shared_ptr<Image> backgroundImage;
    };
    template <class Field>
    auto lookFor(unsigned state, Field field) const -> std::remove_cvref_t<decltype(StateLook{}.*field)>;

    ButtonType m_type = ButtonType::Custom;
    std::map<unsigned, StateLook> m_looks;
    std::shared_ptr<Label> m_titleLabel;
    std::shared_ptr<ImageView> m_imageView;
    EdgeInsets m_contentInsets;
    EdgeInsets m_titleInsets;
    EdgeInsets m_imageInsets;
    bool m_adjustsImageWhenDisabled = true;
};

}  // namespace kit::ui
