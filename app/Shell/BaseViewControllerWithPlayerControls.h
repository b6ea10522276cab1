// A header screen with the player control bar pinned to its bottom. The bar's codes become six operations
// the playing screens provide; they are hookable by selector, so the statistics hooks replace them by name
// and calls the screens make on themselves see the hooks too. The bar's block holds the screen weakly.
// Main thread.
#pragma once

#include <memory>
#include <string_view>

#include "app/Shell/BaseViewControllerWithCustomHeader.h"
#include "app/Shell/TNVPlayerControls.h"
#include "kit/runtime/Hookable.h"

namespace tunavo {

class BaseViewControllerWithPlayerControls : public BaseViewControllerWithCustomHeader {
    KIT_OBJECT(BaseViewControllerWithPlayerControls, BaseViewControllerWithCustomHeader)
public:
    // The header screen's steps first, then the bar.
    void viewDidLoad() override;
    // Builds the bar; when none can be made no bar is added and bottomConstraint is left alone.
    void setupPlayerControls();

    // The six operations, dispatched through the class's table (subclasses add their own entries). The
    // base versions only log that they were not provided.
    void playButtonPressed();
    void pauseButtonPressed();
    void nextButtonPressed();
    void previousButtonPressed();
    void repeatOneButtonPressed();
    void repeatButtonPressed();

    // The bar is always read and stored through these, so a subclass that takes it from an outlet keeps
    // working.
    virtual std::shared_ptr<TNVPlayerControls> playerControls() const { return m_playerControls; }
    virtual void setPlayerControls(std::shared_ptr<TNVPlayerControls> controls) {
        m_playerControls = std::move(controls);
    }

protected:
    BaseViewControllerWithPlayerControls() = default;

private:
    std::shared_ptr<TNVPlayerControls> m_playerControls;
};

// The six hookable operations, by the selectors the hooks name.
template <kit::runtime::Selector Sel>
using PlayerControlOp = kit::runtime::Op<BaseViewControllerWithPlayerControls, Sel, void()>;
using PlayButtonPressed = PlayerControlOp<"playButtonPressed">;
using PauseButtonPressed = PlayerControlOp<"pauseButtonPressed">;
using NextButtonPressed = PlayerControlOp<"nextButtonPressed">;
using PreviousButtonPressed = PlayerControlOp<"previousButtonPressed">;
using RepeatOneButtonPressed = PlayerControlOp<"repeatOneButtonPressed">;
using RepeatButtonPressed = PlayerControlOp<"repeatButtonPressed">;

}  // namespace tunavo
