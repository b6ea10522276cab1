// The platform's page control: dots for pages, a tap on the right half moves to the next page and on the
// left half to the previous one, sending value-changed. Main thread.
#pragma once

#include <memory>

#include "kit/ui/Control.h"

namespace kit::ui {

class SystemPageControl : public Control {
    KIT_OBJECT(SystemPageControl, Control)
public:
    int64_t numberOfPages() const { return m_pages; }
    void setNumberOfPages(int64_t pages);
    int64_t currentPage() const { return m_current; }
    void setCurrentPage(int64_t page);
    bool hidesForSinglePage() const { return m_hidesForSinglePage; }
    void setHidesForSinglePage(bool hides) { m_hidesForSinglePage = hides; }
    void setPageIndicatorTintColor(Color color) { m_otherColor = color; }
    void setCurrentPageIndicatorTintColor(Color color) { m_currentColor = color; }

    Size intrinsicContentSize() const override;
    bool drawsContent() const override { return true; }
    void drawRect(GraphicsContext& context, const Rect& rect) override;
    void touchesEnded(const TouchSet& touches, const Event* event) override;
    std::vector<std::string> dumpState() const override;

protected:
    explicit SystemPageControl(Rect frame = {}) : Control(frame) {}

private:
    int64_t m_pages = 0;
    int64_t m_current = 0;
    bool m_hidesForSinglePage = false;
    Color m_otherColor = Color::white(1, 0.2);
    Color m_currentColor = Color::whiteColor();
};

}  // namespace kit::ui
