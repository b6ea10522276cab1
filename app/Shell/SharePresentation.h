// How every presenter shows the share screen and takes it away again (the list screens, the editor and the
// theme maker hold one each): on a phone modally before system 8 and as an embedded child screen from 8 on;
// on a tablet in a 320 x 480 popover pointing up at the presenter's button before 8 and in the popover
// look-alike from 8 on. The removal follows how it was shown. Main thread.
#pragma once

#include <memory>

#include "kit/runtime/Object.h"
#include "kit/ui/View.h"
#include "kit/ui/ViewController.h"

namespace tunavo {

class SharePresentation {
public:
    static constexpr double ContentWidth = 320;
    static constexpr double ContentHeight = 480;
    // Below this system version the platform's own modal presentation and popover are used.
    static constexpr const char* FirstModernSystem = "8.0";

    // Shows the share screen over the presenter's view; the older tablet popover points at `anchor` (a
    // button of the presenter; its superview's coordinates are converted). A null screen does nothing.
    void present(kit::ui::ViewController& presenter, const std::shared_ptr<kit::ui::ViewController>& share,
                 const std::shared_ptr<kit::ui::View>& anchor);
    // Removes what present showed: the popover (either kind), the modal screen or the child screen.
    void dismiss(kit::ui::ViewController& presenter);
    // The popover closed by itself (a tap outside the system popover): it is forgotten, not dismissed again.
    void popoverClosed() { m_popOverController.reset(); }

    // The popover (tablets) and the embedded screen (phones, system 8 on) while shown.
    std::shared_ptr<kit::Object> popOverController() const { return m_popOverController; }
    std::shared_ptr<kit::ui::ViewController> shareController() const { return m_shareController; }

private:
    std::shared_ptr<kit::Object> m_popOverController;
    std::shared_ptr<kit::ui::ViewController> m_shareController;
};

}  // namespace tunavo
