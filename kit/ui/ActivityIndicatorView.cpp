/*
 * Draws a ring of spokes of rising opacity in a square whose side depends on the style. The view
 * starts stopped and hidden, and startAnimating and stopAnimating change the animation flag and
 * the visibility together. The constructor only stores the style; the size is applied in didCreate
 * and again whenever setStyle is called.
 */
#include "kit/ui/ActivityIndicatorView.h"

#include <cmath>

#include "kit/runtime/Class.h"
#include "kit/ui/GraphicsContext.h"

namespace kit::ui {

KIT_DEFINE_CLASS(ActivityIndicatorView, "UIActivityIndicatorView")

namespace {
constexpr int Spokes = 12;
}

ActivityIndicatorView::ActivityIndicatorView(ActivityIndicatorStyle style) : m_style(style) {
    setUserInteractionEnabled(false);
    setHidden(true);
}

void ActivityIndicatorView::didCreate() {
    View::didCreate();
    setStyle(m_style);
}

void ActivityIndicatorView::setStyle(ActivityIndicatorStyle style) {
    m_style = style;
    Size s = intrinsicContentSize();
    // The centre is read before the bounds change and put back afterwards, so a new style resizes
    // the view about its middle.
    Point c = center();
    setBounds({0, 0, s.width, s.height});
    setCenter(c);
}

Size ActivityIndicatorView::intrinsicContentSize() const {
    double side = m_style == ActivityIndicatorStyle::WhiteLarge ? 37 : 20;
    return {side, side};
}

void ActivityIndicatorView::startAnimating() {
    m_animating = true;
    setHidden(false);
}

void ActivityIndicatorView::stopAnimating() {
    m_animating = false;
    if (m_hidesWhenStopped) setHidden(true);
}

void ActivityIndicatorView::setHidesWhenStopped(bool hides) {
    m_hidesWhenStopped = hides;
    // A stopped spinner follows the new setting at once, so passing false reveals it. A running
    // one stays visible, and the setting counts at the next stopAnimating.
    if (!m_animating) setHidden(hides);
}

void ActivityIndicatorView::drawRect(GraphicsContext& context, const Rect&) {
    Rect b = bounds();
    double radius = std::min(b.width(), b.height()) / 2;
    Color base =
        m_color.value_or(m_style == ActivityIndicatorStyle::Gray ? Color::grayColor() : Color::whiteColor());
    context.setLineWidth(radius / 5);
    for (int i = 0; i < Spokes; ++i) {
        double angle = 2 * M_PI * i / Spokes;
        Color spoke = base;
        // Scales the colour's own alpha, so a translucent colour stays translucent: spoke 0 gets
        // 0.25 of it, spoke 6 gets 0.625 and spoke 11 gets 0.9375.
        spoke.alpha *= 0.25 + 0.75 * (static_cast<double>(i) / Spokes);
        context.setStrokeColor(spoke);
        Path path;
        path.moveTo({b.midX() + std::cos(angle) * radius * 0.5, b.midY() + std::sin(angle) * radius * 0.5});
        path.lineTo({b.midX() + std::cos(angle) * radius * 0.95, b.midY() + std::sin(angle) * radius * 0.95});
        context.strokePath(path);
    }
}

std::vector<std::string> ActivityIndicatorView::dumpState() const {
    return {m_animating ? "animating" : "stopped"};
}

}  // namespace kit::ui
