// The ruled paper behind the share screen's message field: one faint rule under each line of the message
// and fifteen more, scrolled along with the field. It holds the field weakly and takes no touches. The
// line walk over the field's caret rectangles (textViewLineStatistics) sits here too. Main thread.
#pragma once

#include <map>
#include <memory>

#include "kit/base/Weak.h"
#include "kit/ui/ScrollView.h"
#include "kit/ui/TextView.h"

namespace tunavo {

// The lines of a text view as its caret rectangles show them: how many (kCountLineStatistic) and each
// line's rectangle by line number from 1 (kFramesLinesStatistic). An empty text has one line.
struct TextViewLineStatistics {
    static constexpr const char* CountKey = "kCountLineStatistic";
    static constexpr const char* FramesKey = "kFramesLinesStatistic";
    int countLines = 0;
    std::map<int, kit::ui::Rect> framesLines;
};
TextViewLineStatistics textViewLineStatistics(kit::ui::TextView& textView);

class TextViewMessagesScroll : public kit::ui::ScrollView {
    KIT_OBJECT(TextViewMessagesScroll, kit::ui::ScrollView)
public:
    static constexpr int ExtraLines = 15;
    static constexpr double LineStepFactor = 1.193;
    static constexpr double RuleAlpha = 0.2;

    std::shared_ptr<kit::ui::TextView> textView() const { return m_textView.lock(); }
    void setTextView(kit::Weak<kit::ui::TextView> textView) { m_textView = std::move(textView); }
    // The rules' vertical positions in content coordinates, as drawn.
    std::vector<double> ruleOffsets() const;

    bool drawsContent() const override { return true; }
    void drawRect(kit::ui::GraphicsContext& context, const kit::ui::Rect& rect) override;

protected:
    explicit TextViewMessagesScroll(kit::ui::Rect frame = {});

private:
    kit::Weak<kit::ui::TextView> m_textView;
};

}  // namespace tunavo
