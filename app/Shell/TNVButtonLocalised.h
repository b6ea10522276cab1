// A button that localises the titles its interface file gives it and shrinks its title font until the
// widest title fits the button (or the fitting width set for it). Titles set in code are fitted but not
// localised. Main thread.
#pragma once

#include <memory>

#include "kit/ui/Button.h"

namespace tunavo {

class TNVButtonLocalised : public kit::ui::Button {
    KIT_OBJECT(TNVButtonLocalised, kit::ui::Button)
public:
    void awakeFromNib() override;
    // Fits the title font to the available width: attributed titles by drawn width, plain ones by the
    // longest in characters. Nothing changes when no width is available; the font never goes below 1 point.
    void resizeFont();
    void setTitle(const std::optional<std::string>& title, unsigned state) override;
    void setAttributedTitle(const std::optional<kit::ui::AttributedString>& title, unsigned state) override;

    float widthPredefined() const { return m_widthPredefined; }
    void setWidthPredefined(float width) { m_widthPredefined = width; }

    // The width titles must fit into.
    double availableWidth() const;
    static constexpr double FontStep = 0.5;
    static constexpr double SmallestFontSize = 1;

protected:
    explicit TNVButtonLocalised(kit::ui::Rect frame = {}) : kit::ui::Button(frame) {}

private:
    void fitAttributedTitles(kit::ui::AttributedString widest, double available);
    void fitPlainTitle(const std::string& longest, double available);
    float m_widthPredefined = 0;
};

}  // namespace tunavo
