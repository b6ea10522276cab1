// The bar of player buttons at the bottom of the playing screens. It turns a press of one of its six
// buttons into a code and hands it to one action block; the screens show, hide and enable the buttons
// themselves. Made from its interface file; owned by the screen's view. Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "kit/ui/Button.h"
#include "kit/ui/View.h"

namespace tunavo {

enum class PlayerButton : uint32_t {
    None = 0,
    Play = 1,
    Pause = 2,
    Next = 3,
    Previous = 4,
    Repeat = 5,
    RepeatOne = 6
};

class TNVPlayerControls : public kit::ui::View {
    KIT_OBJECT(TNVPlayerControls, kit::ui::View)
public:
    using ActionBlock = std::function<void(uint32_t code)>;

    // The first top-level object of the bar's interface file, or null (logged) when the file is missing or
    // its first object is not a bar.
    static std::shared_ptr<TNVPlayerControls> newPlayerControls();
    static std::shared_ptr<TNVPlayerControls> newPlayerControlsWithActionBlock(ActionBlock block);

    // Calls the block once with the sender's code; nothing without a block.
    void buttonPressed(kit::Object* sender);
    // play 1, pause 2, previous 4, next 3, repeat 5, repeat one 6 (matched in that order), else 0.
    uint32_t typeForButton(const kit::Object* sender) const;

    std::shared_ptr<kit::ui::Button> pauseButton() const { return m_pauseButton; }
    void setPauseButton(std::shared_ptr<kit::ui::Button> b) { m_pauseButton = std::move(b); }
    std::shared_ptr<kit::ui::Button> playButton() const { return m_playButton; }
    void setPlayButton(std::shared_ptr<kit::ui::Button> b) { m_playButton = std::move(b); }
    std::shared_ptr<kit::ui::Button> nextButton() const { return m_nextButton; }
    void setNextButton(std::shared_ptr<kit::ui::Button> b) { m_nextButton = std::move(b); }
    std::shared_ptr<kit::ui::Button> prevButton() const { return m_prevButton; }
    void setPrevButton(std::shared_ptr<kit::ui::Button> b) { m_prevButton = std::move(b); }
    std::shared_ptr<kit::ui::Button> repeatOneButton() const { return m_repeatOneButton; }
    void setRepeatOneButton(std::shared_ptr<kit::ui::Button> b) { m_repeatOneButton = std::move(b); }
    std::shared_ptr<kit::ui::Button> repeatButton() const { return m_repeatButton; }
    void setRepeatButton(std::shared_ptr<kit::ui::Button> b) { m_repeatButton = std::move(b); }
    const ActionBlock& actionBlock() const { return m_actionBlock; }
    void setActionBlock(ActionBlock block) { m_actionBlock = std::move(block); }

    static constexpr const char* InterfaceFileName = "TNVPlayerControls";

protected:
    explicit TNVPlayerControls(kit::ui::Rect frame = {}) : kit::ui::View(frame) {}

private:
    std::shared_ptr<kit::ui::Button> m_pauseButton;
    std::shared_ptr<kit::ui::Button> m_playButton;
    std::shared_ptr<kit::ui::Button> m_nextButton;
    std::shared_ptr<kit::ui::Button> m_prevButton;
    std::shared_ptr<kit::ui::Button> m_repeatOneButton;
    std::shared_ptr<kit::ui::Button> m_repeatButton;
    ActionBlock m_actionBlock;
};

}  // namespace tunavo
