// The translucent band between the two trim pins, carrying the white play-position line that the editor
// moves during preview. It decides nothing about trimming. Main thread.
#pragma once

#include <memory>

#include "kit/ui/View.h"

namespace tunavo {

class RibbonView : public kit::ui::View {
    KIT_OBJECT(RibbonView, kit::ui::View)
public:
    static constexpr double kLineWidth = 2;

    // Moves the line's centre to fraction x the ribbon's width; not clamped (callers pass 0..1).
    void setStreamPercent(float percent);
    // Nothing when unchanged; otherwise hides or shows the line and puts it back at x = 0.
    void hideStreamIndicator(bool hidden);

    bool isStreamIndicatorHidden() const { return m_streamIndicatorHidden; }
    std::shared_ptr<kit::ui::View> lineView() const { return m_lineView; }
    float indicatorPosition() const { return m_indicatorPosition; }

protected:
    // initWithFrame: black at alpha 0.5, interactive, with the line at x = 0.
    explicit RibbonView(kit::ui::Rect frame = {});
    void didCreate();

private:
    void initLineView();

    std::shared_ptr<kit::ui::View> m_lineView;
    float m_indicatorPosition = 0;
    bool m_streamIndicatorHidden = false;
};

}  // namespace tunavo
