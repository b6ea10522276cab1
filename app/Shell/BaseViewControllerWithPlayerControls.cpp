/*
 * Turns presses on the control bar into operations looked up by selector at run time. A press
 * arrives as a number in the bar's action block, dispatchCode picks the matching member function,
 * and that function invokes the operation through the class's table. The bodies registered here
 * are the fallback entries. The bar is built last, after the header and the base screen's load
 * steps, and its height is also handed to the bottom constraint.
 */
#include "app/Shell/BaseViewControllerWithPlayerControls.h"

#include "kit/base/Log.h"
#include "kit/runtime/Class.h"
#include "kit/ui/InterfaceLoader.h"

namespace tunavo {

namespace {

constexpr const char* NotOverriddenFormat = "%s doesn't overrided";
constexpr const char* BarBinding = "playerControlsView";
constexpr const char* BarHeightFormat = "V:[playerControlsView(%f)]|";

// The selector comes from Op itself, so the lambda needs no capture and each operation logs its
// own name. The temporary string lives until logf returns, which keeps its c_str valid.
template <class Op>
void addLoggingBody(const kit::runtime::Class& cls) {
    kit::runtime::addMethod<Op>(cls, [](BaseViewControllerWithPlayerControls&) {
        kit::logf(NotOverriddenFormat, std::string(Op::selector).c_str());
    });
}

void registerPlayerControlsScreenMethods(const kit::runtime::Class& cls) {
    addLoggingBody<PlayButtonPressed>(cls);
    addLoggingBody<PauseButtonPressed>(cls);
    addLoggingBody<NextButtonPressed>(cls);
    addLoggingBody<PreviousButtonPressed>(cls);
    addLoggingBody<RepeatOneButtonPressed>(cls);
    addLoggingBody<RepeatButtonPressed>(cls);
    kit::ui::InterfaceLoader::outlet<BaseViewControllerWithPlayerControls, TNVPlayerControls>(
        cls, "playerControls",
        [](BaseViewControllerWithPlayerControls& s, const std::shared_ptr<TNVPlayerControls>& bar) {
            s.setPlayerControls(bar);
        });
}

// Turns a bar code into the screen's operation; unknown codes do nothing.
void dispatchCode(BaseViewControllerWithPlayerControls& screen, uint32_t code) {
    // There is no default case: a number outside the enumeration matches nothing and leaves the
    // switch, with the same result as None.
    switch (static_cast<PlayerButton>(code)) {
        case PlayerButton::Play:
            return screen.playButtonPressed();
        case PlayerButton::Pause:
            return screen.pauseButtonPressed();
        case PlayerButton::Next:
            return screen.nextButtonPressed();
        case PlayerButton::Previous:
            return screen.previousButtonPressed();
        case PlayerButton::Repeat:
            return screen.repeatButtonPressed();
        case PlayerButton::RepeatOne:
            return screen.repeatOneButtonPressed();
        case PlayerButton::None:
            return;
    }
}

}  // namespace

KIT_DEFINE_CLASS_WITH_METHODS(BaseViewControllerWithPlayerControls, "BaseViewControllerWithPlayerControls",
                              &registerPlayerControlsScreenMethods)

void BaseViewControllerWithPlayerControls::playButtonPressed() {
    kit::runtime::invoke<PlayButtonPressed>(*this);
}
void BaseViewControllerWithPlayerControls::pauseButtonPressed() {
    kit::runtime::invoke<PauseButtonPressed>(*this);
}
void BaseViewControllerWithPlayerControls::nextButtonPressed() {
    kit::runtime::invoke<NextButtonPressed>(*this);
}
void BaseViewControllerWithPlayerControls::previousButtonPressed() {
    kit::runtime::invoke<PreviousButtonPressed>(*this);
}
void BaseViewControllerWithPlayerControls::repeatOneButtonPressed() {
    kit::runtime::invoke<RepeatOneButtonPressed>(*this);
}
void BaseViewControllerWithPlayerControls::repeatButtonPressed() {
    kit::runtime::invoke<RepeatButtonPressed>(*this);
}

void BaseViewControllerWithPlayerControls::viewDidLoad() {
    BaseViewControllerWithCustomHeader::viewDidLoad();
    setupPlayerControls();
}

void BaseViewControllerWithPlayerControls::setupPlayerControls() {
    // The screen holds the bar and the bar's block refers back to the screen, so a strong pointer
    // here would keep both alive. A press after the screen is gone finds lock() empty and does
    // nothing.
    std::weak_ptr<BaseViewControllerWithPlayerControls> weakSelf =
        std::static_pointer_cast<BaseViewControllerWithPlayerControls>(sharedFromThis());
    setPlayerControls(TNVPlayerControls::newPlayerControlsWithActionBlock([weakSelf](uint32_t code) {
        if (auto self = weakSelf.lock()) dispatchCode(*self, code);
    }));
    // Read back through the virtual getter, since a subclass may keep the bar somewhere other than
    // m_playerControls.
    auto bar = playerControls();
    if (!bar) return;
    bar->setTranslatesAutoresizingMaskIntoConstraints(false);
    view()->addSubview(bar);
    // Read before the constraints below are added. A height of 50 gives
    // "V:[playerControlsView(50.000000)]|", which fixes the height and pins the bar to the bottom
    // edge; the bottom constraint's constant becomes 50 too.
    double height = bar->frame().height();
    std::map<std::string, std::shared_ptr<kit::ui::View>> views{{BarBinding, bar}};
    addVisualFormatConstraints(*view(), "H:|[playerControlsView]|", {}, views);
    addVisualFormatConstraints(*view(), kit::format(BarHeightFormat, height), {}, views);
    if (auto bottom = bottomConstraint()) bottom->setConstant(height);
}

}  // namespace tunavo
