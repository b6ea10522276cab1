#include "kit/services/sharing/SheetLayout.h"

#include "kit/ui/Button.h"
#include "kit/ui/Color.h"
#include "kit/ui/Label.h"
#include "kit/ui/View.h"

namespace kit::services {

namespace {

constexpr double Margin = 10;
constexpr double ButtonTop = 20;
constexpr double ButtonWidth = 80;
constexpr double ButtonHeight = 30;
constexpr double ButtonStep = 220;  // from the left button's edge to the right one's
constexpr double SummaryTop = 60;
constexpr double SummaryWidth = 300;
constexpr double SummaryHeight = 60;

}  // namespace

void layOutSheet(kit::ui::View& page, const std::string& summary, const SheetButton& cancel,
                 const SheetButton& confirm) {
    // Opaque, so the screen it covers does not show through.
    page.setBackgroundColor(kit::ui::Color::whiteColor());
    auto text = kit::ui::Label::create(kit::ui::Rect{Margin, SummaryTop, SummaryWidth, SummaryHeight});
    text->setText(summary);
    page.addSubview(text);
    double x = Margin;
    for (const SheetButton* entry : {&cancel, &confirm}) {
        auto button = kit::ui::Button::buttonWithType(kit::ui::ButtonType::System);
        button->setTitle(entry->title, kit::ui::ControlStateNormal);
        button->setFrame(kit::ui::Rect{x, ButtonTop, ButtonWidth, ButtonHeight});
        button->addHandler([action = entry->action](kit::ui::Control&) { action(); },
                           kit::ui::ControlEventTouchUpInside);
        page.addSubview(button);
        x += ButtonStep;
    }
}

}  // namespace kit::services
