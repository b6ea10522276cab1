/*
 * Loads the bar from its interface file, where the loader fills six button outlets, and turns a
 * button press into a number for one action block. The outlet and action names registered here
 * must equal those used in the interface file. A press runs buttonPressed, which has typeForButton
 * compare the sender with the stored buttons and passes the result to the block.
 */
#include "app/Shell/TNVPlayerControls.h"

#include "kit/base/Log.h"
#include "kit/base/Thread.h"
#include "kit/runtime/Class.h"
#include "kit/ui/Action.h"
#include "kit/ui/InterfaceLoader.h"

namespace tunavo {

using kit::ui::Button;
using kit::ui::InterfaceLoader;

namespace {

constexpr std::string_view ButtonPressedSelector = "buttonPressed:";

void registerPlayerControlsMethods(const kit::runtime::Class& cls) {
    using Self = TNVPlayerControls;
    using Setter = void (Self::*)(std::shared_ptr<Button>);
    const std::pair<const char*, Setter> outlets[] = {
        {"pauseButton", &Self::setPauseButton},         {"playButton", &Self::setPlayButton},
        {"nextButton", &Self::setNextButton},           {"prevButton", &Self::setPrevButton},
        {"repeatOneButton", &Self::setRepeatOneButton}, {"repeatButton", &Self::setRepeatButton},
    };
    // The lambda captures the setter by value, because the local table does not outlive this
    // function.
    for (auto [name, setter] : outlets)
        InterfaceLoader::outlet<Self, Button>(
            cls, name, [setter](Self& s, const std::shared_ptr<Button>& b) { (s.*setter)(b); });
    kit::ui::addAction(cls, ButtonPressedSelector, kit::ui::bodyOf<Self>(&Self::buttonPressed));
}

}  // namespace

KIT_DEFINE_CLASS_WITH_METHODS(TNVPlayerControls, "TNVPlayerControls", &registerPlayerControlsMethods)

std::shared_ptr<TNVPlayerControls> TNVPlayerControls::newPlayerControls() {
    KIT_ASSERT_MAIN_THREAD();
    auto objects = InterfaceLoader::loadNibNamed(InterfaceFileName, nullptr);
    if (!objects) {
        kit::logf("TNVPlayerControls: cannot load \"%s\": %s", InterfaceFileName,
                  objects.error().description.c_str());
        return nullptr;
    }
    // The empty check comes first because front() on an empty list is undefined; a first object of
    // another class makes the cast give null.
    auto bar = objects->empty() ? nullptr : std::dynamic_pointer_cast<TNVPlayerControls>(objects->front());
    if (!bar)
        kit::logf("TNVPlayerControls: the first object of \"%s\" is %s, not a bar", InterfaceFileName,
                  objects->empty() ? "missing" : objects->front()->className().c_str());
    return bar;
}

std::shared_ptr<TNVPlayerControls> TNVPlayerControls::newPlayerControlsWithActionBlock(ActionBlock block) {
    auto bar = newPlayerControls();
    if (bar) bar->setActionBlock(std::move(block));
    return bar;
}

void TNVPlayerControls::buttonPressed(kit::Object* sender) {
    KIT_ASSERT_MAIN_THREAD();
    // A sender that is none of the six buttons still reaches the block, with code 0.
    if (m_actionBlock) m_actionBlock(typeForButton(sender));
}

uint32_t TNVPlayerControls::typeForButton(const kit::Object* sender) const {
    const std::pair<const Button*, PlayerButton> order[] = {
        {m_playButton.get(), PlayerButton::Play},     {m_pauseButton.get(), PlayerButton::Pause},
        {m_prevButton.get(), PlayerButton::Previous}, {m_nextButton.get(), PlayerButton::Next},
        {m_repeatButton.get(), PlayerButton::Repeat}, {m_repeatOneButton.get(), PlayerButton::RepeatOne},
    };
    // Buttons are matched by address. The null check keeps an unconnected outlet from matching a
    // null sender: without it, a missing play button and a null sender would give 1 instead of 0.
    for (auto [button, code] : order)
        if (button && button == sender) return static_cast<uint32_t>(code);
    return static_cast<uint32_t>(PlayerButton::None);
}

}  // namespace tunavo
