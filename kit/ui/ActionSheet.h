// The older action sheet: an alert whose buttons rise from the bottom of the screen, the destructive one
// first and the cancel one last. It tells the alert delegate, as alerts do. Main thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/ui/AlertView.h"

namespace kit::ui {

class ActionSheet : public AlertView {
    KIT_OBJECT(ActionSheet, AlertView)
public:
    int64_t destructiveButtonIndex() const { return m_destructiveButtonIndex; }
    void showInView(View& view);
    void showFromRect(const Rect& rect, View& view, bool animated);

protected:
    Rect panelFrame(Size screen, double height) const override;

    // initWithTitle:delegate:cancelButtonTitle:destructiveButtonTitle:otherButtonTitles:
    explicit ActionSheet(std::string title = "", kit::Weak<AlertViewDelegate> delegate = {},
                         std::optional<std::string> cancelButtonTitle = std::nullopt,
                         std::optional<std::string> destructiveButtonTitle = std::nullopt,
                         std::vector<std::string> otherButtonTitles = {});

private:
    int64_t m_destructiveButtonIndex = -1;
};

}  // namespace kit::ui
