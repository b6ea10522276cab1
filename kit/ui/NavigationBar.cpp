/*
 * Shows the title in one centred label stretched over the whole bar at each layout; the label's
 * text is the only place the title is kept, so text set through titleLabel() also changes what
 * title() returns.
 */
#include "kit/ui/NavigationBar.h"

#include "kit/runtime/Class.h"
#include "kit/ui/Label.h"

namespace kit::ui {

KIT_DEFINE_CLASS(NavigationBar, "UINavigationBar")

NavigationBar::NavigationBar(Rect frame) : View(frame) {
    setBackgroundColor(Color::white(0.97));
    m_titleLabel = Label::create();
    m_titleLabel->setFont(Font::boldSystemFontOfSize(17));
    m_titleLabel->setTextAlignment(TextAlignment::Center);
    addSubview(m_titleLabel);
}

void NavigationBar::layoutSubviews() {
    m_titleLabel->setFrame(bounds());
}

void NavigationBar::setTitle(const std::string& title) {
    m_titleLabel->setText(title);
}
const std::string& NavigationBar::title() const {
    return m_titleLabel->text();
}

}  // namespace kit::ui
