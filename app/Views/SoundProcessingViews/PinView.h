// A trim pin: a vertical black line over the waveform with a flag image on top, in a normal or a selected
// look. It takes no touches itself: the waveform strip forwards its touches to the nearest pin, which turns
// them into horizontal drag offsets for its delegate. Main thread.
#pragma once

#include <memory>

#include "kit/base/Weak.h"
#include "kit/ui/Image.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/View.h"

namespace tunavo {

class PinView;

class PinViewDelegate {
public:
    virtual ~PinViewDelegate() = default;
    virtual void pinTouchBegan(PinView& pin) = 0;
    virtual void pinTouchEnd(PinView& pin) = 0;
    // pin:wantDragForOffset: the horizontal finger movement since the last move, in points.
    virtual void wantDragForOffset(PinView& pin, float offset) = 0;
};

class PinView : public kit::ui::View {
    KIT_OBJECT(PinView, kit::ui::View)
public:
    // The flag extends right of the line (the right pin's alignment); any other value puts it left.
    static constexpr int kAlignmentRight = 1;
    static constexpr int kAlignmentLeft = 0;

    // The height of the visible flag (selected first, then normal), 0 when neither is visible.
    float visibleFlagHeight() const;
    bool drawsContent() const override { return true; }
    void drawRect(kit::ui::GraphicsContext& context, const kit::ui::Rect& rect) override;
    void setSelected(bool selected);
    bool isSelected() const;

    // Called by the strip, which forwards its touches; any one touch of the set is used.
    void touchesBegan(const kit::ui::TouchSet& touches, const kit::ui::Event* event) override;
    void touchesMoved(const kit::ui::TouchSet& touches, const kit::ui::Event* event) override;
    void touchesEnded(const kit::ui::TouchSet& touches, const kit::ui::Event* event) override;
    void touchesCancelled(const kit::ui::TouchSet& touches, const kit::ui::Event* event) override;

    std::shared_ptr<PinViewDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(kit::Weak<PinViewDelegate> delegate) { m_delegate = std::move(delegate); }
    std::shared_ptr<kit::ui::ImageView> normalPinView() const { return m_normalPinView; }
    std::shared_ptr<kit::ui::ImageView> selectedPinView() const { return m_selectedPinView; }
    float lineWidth() const { return m_lineWidth; }
    kit::ui::Point lastTouch() const { return m_lastTouch; }
    float deltaXOffset() const { return m_deltaXOffset; }

    std::vector<std::string> dumpState() const override;

protected:
    // initWithNormalImage:selectedImage:alignment: 46 x (waveform height + 30) on phones, 86 x (waveform
    // height + 53) on tablets; line 3 or 4 points wide.
    PinView(std::shared_ptr<kit::ui::Image> normalImage, std::shared_ptr<kit::ui::Image> selectedImage,
            int alignment);
    void didCreate();

private:
    kit::Weak<PinViewDelegate> m_delegate;
    std::shared_ptr<kit::ui::Image> m_normalImage;
    std::shared_ptr<kit::ui::Image> m_selectedImage;
    int m_alignment = kAlignmentLeft;
    std::shared_ptr<kit::ui::ImageView> m_normalPinView;
    std::shared_ptr<kit::ui::ImageView> m_selectedPinView;
    float m_lineWidth = 3;
    kit::ui::Point m_lastTouch;
    float m_deltaXOffset = 0;
};

}  // namespace tunavo
