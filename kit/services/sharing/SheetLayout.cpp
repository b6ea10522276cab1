/*
 * Builds a sheet page: a top bar with cancel, title and confirm, a hairline under it and wrapped
 * text below. layOutSheet creates the parts once and hands them to a SheetContent view, which
 * works out their frames from its own bounds. Because that view resizes with the page, a change of
 * size needs no further call from outside.
 */
#include "kit/services/sharing/SheetLayout.h"

#include <algorithm>

#include "kit/runtime/Class.h"
#include "kit/ui/Button.h"
#include "kit/ui/Color.h"
#include "kit/ui/Label.h"
#include "kit/ui/TextLayout.h"
#include "kit/ui/View.h"

namespace kit::services {

namespace {

constexpr double StatusBarHeight = 20;
constexpr double BarHeight = 44;
constexpr double Margin = 15;
constexpr double ButtonWidth = 80;
constexpr double TextGap = 12;
constexpr double TextFontSize = 17;
constexpr double TitleFontSize = 17;

// Fills the page and places the bar, its buttons and the wrapped text for the page's size on every layout
// pass, so nothing sits past the page's right edge whatever its width.
class SheetContent : public kit::ui::View {
    KIT_OBJECT(SheetContent, kit::ui::View)
public:
    // Call once, with no null part: layoutSubviews tests only the bar and uses the others
    // unchecked.
    void setParts(std::shared_ptr<kit::ui::View> bar, std::shared_ptr<kit::ui::Label> title,
                  std::shared_ptr<kit::ui::Button> cancel, std::shared_ptr<kit::ui::Button> confirm,
                  std::shared_ptr<kit::ui::View> hairline, std::shared_ptr<kit::ui::Label> text) {
        m_bar = std::move(bar);
        m_title = std::move(title);
        m_cancel = std::move(cancel);
        m_confirm = std::move(confirm);
        m_hairline = std::move(hairline);
        m_text = std::move(text);
        for (const auto& part : {m_bar, std::static_pointer_cast<kit::ui::View>(m_text)}) addSubview(part);
        // These go inside the bar, so their frames are in the bar's coordinates. The casts give
        // the list a single element type, which the loop needs.
        for (const auto& part : {std::static_pointer_cast<kit::ui::View>(m_title),
                                 std::static_pointer_cast<kit::ui::View>(m_cancel),
                                 std::static_pointer_cast<kit::ui::View>(m_confirm), m_hairline})
            m_bar->addSubview(part);
        setNeedsLayout();
    }

    void layoutSubviews() override {
        // A layout pass may come before setParts, when there is nothing to place yet.
        if (!m_bar) return;
        const kit::ui::Rect b = bounds();
        const double width = b.width();
        // 20 + 44 = 64. The bar's background also covers the status bar strip, while its buttons
        // and title start at 20.
        const double barBottom = StatusBarHeight + BarHeight;
        m_bar->setFrame({0, 0, width, barBottom});
        // Narrow pages shrink the buttons so the two cannot overlap. At width 320 the limit is
        // about 99, so they keep 80; at width 180 it is 60 - 7.5 = 52.5. The inner max stops the
        // width from going negative.
        const double buttonWidth = std::min(ButtonWidth, std::max(0.0, width / 3 - Margin / 2));
        m_cancel->setFrame({Margin / 2, StatusBarHeight, buttonWidth, BarHeight});
        m_confirm->setFrame({width - Margin / 2 - buttonWidth, StatusBarHeight, buttonWidth, BarHeight});
        // Takes what lies between the buttons: at width 320 it starts at 87.5 and is 320 - 15 -
        // 160 = 145 wide, ending at 232.5 where confirm begins.
        m_title->setFrame({Margin / 2 + buttonWidth, StatusBarHeight,
                           std::max(0.0, width - Margin - 2 * buttonWidth), BarHeight});
        // Sits within the bar's last half point, from 63.5 to 64, so it adds nothing to the
        // height.
        m_hairline->setFrame({0, barBottom - 0.5, width, 0.5});
        const double textWidth = std::max(0.0, width - 2 * Margin);
        // Height left under the bar after a gap above and below the text: 480 - 64 - 24 = 392 on a
        // page 480 high.
        const double room = std::max(0.0, b.height() - barBottom - 2 * TextGap);
        const double needed =
            kit::ui::TextLayout::boundingSize(m_text->text(), m_text->font(), {textWidth, 0}).height;
        // Short text gets its measured height and long text is capped at the room. On a 480-high
        // page the label starts at 76 and ends at 468 at the latest, which keeps the bottom gap of
        // 12.
        m_text->setFrame({Margin, barBottom + TextGap, textWidth, std::min(needed, room)});
    }

protected:
    explicit SheetContent(kit::ui::Rect frame = {}) : kit::ui::View(frame) {}

private:
    std::shared_ptr<kit::ui::View> m_bar;
    std::shared_ptr<kit::ui::Label> m_title;
    std::shared_ptr<kit::ui::Button> m_cancel;
    std::shared_ptr<kit::ui::Button> m_confirm;
    std::shared_ptr<kit::ui::View> m_hairline;
    std::shared_ptr<kit::ui::Label> m_text;
};

KIT_DEFINE_CLASS(SheetContent, "KitSheetContent")

std::shared_ptr<kit::ui::Button> makeButton(const SheetButton& entry, bool bold) {
    auto button = kit::ui::Button::buttonWithType(kit::ui::ButtonType::System);
    button->setTitle(entry.title, kit::ui::ControlStateNormal);
    if (bold) button->titleLabel().setFont(kit::ui::Font::boldSystemFontOfSize(17));
    // Captures a copy of the action, because entry is only a reference and the handler runs long
    // after this call. The action is called without a test, so it must be callable.
    button->addHandler([action = entry.action](kit::ui::Control&) { action(); },
                       kit::ui::ControlEventTouchUpInside);
    return button;
}

}  // namespace

void layOutSheet(kit::ui::View& page, const std::string& title, const std::string& summary,
                 const SheetButton& cancel, const SheetButton& confirm) {
    // Opaque, so the screen it covers does not show through.
    page.setBackgroundColor(kit::ui::Color::whiteColor());
    auto content = SheetContent::create(page.bounds());
    // Makes the content follow the page's size; the bounds passed at creation are only those of
    // this moment.
    content->setAutoresizingMask(kit::ui::AutoresizingFlexibleWidth | kit::ui::AutoresizingFlexibleHeight);
    auto bar = kit::ui::View::create();
    bar->setBackgroundColor(kit::ui::Color::white(0.97));
    auto heading = kit::ui::Label::create();
    heading->setText(title);
    heading->setFont(kit::ui::Font::boldSystemFontOfSize(TitleFontSize));
    heading->setTextAlignment(kit::ui::TextAlignment::Center);
    auto hairline = kit::ui::View::create();
    hairline->setBackgroundColor(kit::ui::Color::white(0.78));
    auto text = kit::ui::Label::create();
    text->setText(summary);
    text->setFont(kit::ui::Font::systemFontOfSize(TextFontSize));
    // Zero lifts the line limit, so the summary can wrap over as many lines as it needs.
    text->setNumberOfLines(0);
    content->setParts(bar, heading, makeButton(cancel, false), makeButton(confirm, true), hairline, text);
    // Call layOutSheet once per page: a second call adds another content view and does not remove
    // the first.
    page.addSubview(content);
}

}  // namespace kit::services
