/*
 * Builds a sheet on top of AlertView by adding the buttons in display order and recording the
 * indexes of the destructive and cancel ones. Showing and dismissal stay with the base; only the
 * panel's frame differs.
 */
#include "kit/ui/ActionSheet.h"

#include <algorithm>

#include "kit/runtime/Class.h"

namespace kit::ui {

KIT_DEFINE_CLASS(ActionSheet, "UIActionSheet")

ActionSheet::ActionSheet(std::string title, kit::Weak<AlertViewDelegate> delegate,
                         std::optional<std::string> cancelButtonTitle,
                         std::optional<std::string> destructiveButtonTitle,
                         std::vector<std::string> otherButtonTitles) {
    setTitle(std::move(title));
    setDelegate(std::move(delegate));
    if (destructiveButtonTitle) m_destructiveButtonIndex = addButtonWithTitle(*destructiveButtonTitle);
    for (auto& other : otherButtonTitles) addButtonWithTitle(other);
    // The cancel button comes last in a sheet.
    if (cancelButtonTitle) setCancelButtonIndex(addButtonWithTitle(*cancelButtonTitle));
    // The cancel index is set after its button was built, so this second build is what gives that
    // button its bold font.
    rebuildButtons();
}

void ActionSheet::showInView(View&) {
    show();
}
void ActionSheet::showFromRect(const Rect&, View&, bool) {
    show();
}

Rect ActionSheet::panelFrame(Size screen, double height) const {
    // A screen 320 wide gives a panel of 304 at x 8; from 375 upwards the cap of 359 holds.
    double width = std::min(screen.width - 16, 359.0);
    return {(screen.width - width) / 2, screen.height - height - 8, width, height};
}

}  // namespace kit::ui
