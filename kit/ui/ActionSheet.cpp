#include "kit/ui/ActionSheet.h"

#include <algorithm>

#include "kit/runtime/Class.h"

namespace kit::ui {

KIT_DEFINE_CLASS(ActionSheet, "UIActionSheet")

std::shared_ptr<ActionSheet> ActionSheet::create(std::string title, kit::Weak<AlertViewDelegate> delegate,
                                                 std::optional<std::string> cancelButtonTitle,
                                                 std::optional<std::string> destructiveButtonTitle,
                                                 std::vector<std::string> otherButtonTitles) {
    auto sheet = make<ActionSheet>({});
    sheet->setTitle(std::move(title));
    sheet->setDelegate(std::move(delegate));
    if (destructiveButtonTitle)
        sheet->m_destructiveButtonIndex = sheet->addButtonWithTitle(*destructiveButtonTitle);
    for (auto& other : otherButtonTitles) sheet->addButtonWithTitle(other);
    // The cancel button comes last in a sheet.
    if (cancelButtonTitle) sheet->setCancelButtonIndex(sheet->addButtonWithTitle(*cancelButtonTitle));
    sheet->rebuildButtons();
    return sheet;
}

void ActionSheet::showInView(View&) {
    show();
}
void ActionSheet::showFromRect(const Rect&, View&, bool) {
    show();
}

Rect ActionSheet::panelFrame(Size screen, double height) const {
    double width = std::min(screen.width - 16, 359.0);
    return {(screen.width - width) / 2, screen.height - height - 8, width, height};
}

}  // namespace kit::ui
