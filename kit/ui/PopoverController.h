// The older system popover: shows a screen's view in a panel next to a rectangle of a view, above the
// key window's contents, until dismissed (a tap outside it dismisses it and tells the delegate). Owns the
// shown screen; main thread.
#pragma once

#include <memory>

#include "kit/base/Weak.h"
#include "kit/ui/ViewController.h"

namespace kit::ui {

class PopoverController;

class PopoverControllerDelegate {
public:
    virtual ~PopoverControllerDelegate() = default;
    virtual void popoverControllerDidDismissPopover(PopoverController&) {}
};

enum PopoverArrowDirection : unsigned {
    PopoverArrowUp = 1,
    PopoverArrowDown = 2,
    PopoverArrowLeft = 4,
    PopoverArrowRight = 8,
    PopoverArrowAny = 15
};

class PopoverController : public kit::Object {
    KIT_OBJECT(PopoverController, kit::Object)
public:
    std::shared_ptr<ViewController> contentViewController() const { return m_content; }
    Size popoverContentSize() const { return m_size; }
    void setPopoverContentSize(Size size) { m_size = size; }
    void setDelegate(kit::Weak<PopoverControllerDelegate> delegate) { m_delegate = std::move(delegate); }
    void presentPopoverFromRect(const Rect& rect, View& view, unsigned arrows, bool animated);
    void dismissPopoverAnimated(bool animated);
    bool isPopoverVisible() const { return m_shield != nullptr; }

protected:
    explicit PopoverController(std::shared_ptr<ViewController> content) : m_content(std::move(content)) {}

private:
    void dismissByTapOutside();
    std::shared_ptr<ViewController> m_content;
    std::shared_ptr<View> m_shield;
    Size m_size{320, 480};
    kit::Weak<PopoverControllerDelegate> m_delegate;
};

}  // namespace kit::ui
