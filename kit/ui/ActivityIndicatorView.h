// A spinner: twelve spokes drawn around the centre, shown while animating (hidden when stopped, unless
// told otherwise). Styles: white large (37 points), white and gray (20 points). Main thread.
#pragma once

#include <memory>

#include "kit/ui/View.h"

namespace kit::ui {

enum class ActivityIndicatorStyle { WhiteLarge = 0, White = 1, Gray = 2 };

class ActivityIndicatorView : public View {
    KIT_OBJECT(ActivityIndicatorView, View)
public:
    ActivityIndicatorStyle style() const { return m_style; }
    void setStyle(ActivityIndicatorStyle style);
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return m_animating; }
    bool hidesWhenStopped() const { return m_hidesWhenStopped; }
    void setHidesWhenStopped(bool hides);
    std::optional<Color> color() const { return m_color; }
    void setColor(std::optional<Color> color) { m_color = color; }

    Size intrinsicContentSize() const override;
    bool drawsContent() const override { return true; }
    void drawRect(GraphicsContext& context, const Rect& rect) override;
    std::vector<std::string> dumpState() const override;

protected:
    explicit ActivityIndicatorView(ActivityIndicatorStyle style = ActivityIndicatorStyle::White);
    void didCreate();  // sized for the style given

private:
    ActivityIndicatorStyle m_style = ActivityIndicatorStyle::White;
    std::optional<Color> m_color;
    bool m_animating = false;
    bool m_hidesWhenStopped = true;
};

}  // namespace kit::ui
