// An on/off switch drawn from two pictures: a wide strip slides sideways behind a fixed window shaped by a
// mask picture. A tap flips it; a drag moves the strip and, on release, snaps it to the nearer end. A change
// made by the user runs the action block; the owner sets the state silently with toggleOnState. Made only
// from interface files (the editor's fade and reverse switches). Main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/ui/Image.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/View.h"

namespace tunavo {

class SwitchView : public kit::ui::View {
    KIT_OBJECT(SwitchView, kit::ui::View)
public:
    using ActionBlock = std::function<void()>;

    static constexpr const char* TabletStripPicture = "switch-pad.png";
    static constexpr const char* TabletWindowPicture = "switchMask-pad.png";
    static constexpr const char* PhoneStripPicture = "switch-phone.png";
    static constexpr const char* PhoneWindowPicture = "switchMask-phone.png";
    static constexpr double SlideDuration = 0.3;

    void awakeFromNib() override;
    // The window's size (the bounds of the layer's mask); zero without a mask.
    kit::ui::Size intrinsicContentSize() const override;
    // A layer showing the picture, at the view's top-left corner, becomes the mask of the view's layer.
    void createMask(const std::shared_ptr<kit::ui::Image>& image);
    // The sliding strip: an image view of the picture at the origin, in the picture's size.
    void initSwitchView(const std::shared_ptr<kit::ui::Image>& image);

    bool isOn() const { return m_isOn; }
    // Stores a new state and runs the action block; the current state does nothing.
    void setIsOn(bool on);
    // Sets the state without running the action and slides the strip there; the current state does nothing.
    void toggleOnState(bool on);
    // After a drag: to the nearer end, setting the state first.
    void alignSwitchView();
    // After a tap: to the other end, setting the state first.
    void invertSwitchView();
    // Moves the strip by a horizontal distance, kept between the two ends, without animation.
    void dragForDistance(float distance);

    void touchesBegan(const kit::ui::TouchSet& touches, const kit::ui::Event* event) override;
    void touchesMoved(const kit::ui::TouchSet& touches, const kit::ui::Event* event) override;
    void touchesEnded(const kit::ui::TouchSet& touches, const kit::ui::Event* event) override;
    void touchesCancelled(const kit::ui::TouchSet& touches, const kit::ui::Event* event) override;

    const std::shared_ptr<kit::ui::ImageView>& switchView() const { return m_switchView; }
    void setSwitchView(std::shared_ptr<kit::ui::ImageView> view) { m_switchView = std::move(view); }
    const ActionBlock& actionBlock() const { return m_actionBlock; }
    void setActionBlock(ActionBlock block) { m_actionBlock = std::move(block); }
    float availableLeftOffset() const { return m_availableLeftOffset; }
    float onOffBoarder() const { return m_onOffBoarder; }
    bool isTap() const { return m_isTap; }

    std::vector<std::string> dumpState() const override;

protected:
    explicit SwitchView(kit::ui::Rect frame = {}) : kit::ui::View(frame) {}

private:
    void slideStripTo(float x);
    float stripX() const;

    std::shared_ptr<kit::ui::ImageView> m_switchView;
    bool m_isOn = false;
    ActionBlock m_actionBlock;
    float m_availableLeftOffset = 0;
    float m_onOffBoarder = 0;
    kit::ui::Point m_lastTouchPoint;
    bool m_isTap = false;
};

}  // namespace tunavo
