// A self-drawn row of page dots, centred, the current page's in one colour and the others in another.
// Tapping a dot selects its page and tells the delegate (also when the page was already current); setting
// the page or the count from code never does. Main thread.
#pragma once

#include <cstdint>
#include <memory>

#include "kit/base/Weak.h"
#include "kit/ui/Color.h"
#include "kit/ui/View.h"

namespace tunavo {

class PageControl;

class PageControlDelegate {
public:
    virtual ~PageControlDelegate() = default;
    // Optional.
    virtual void pageControlPageDidChange(PageControl&) {}
};

class PageControl : public kit::ui::View {
    KIT_OBJECT(PageControl, kit::ui::View)
public:
    int32_t currentPage() const { return m_currentPage; }
    // Clamped to 0 ... numberOfPages - 1 (-1 with no pages).
    void setCurrentPage(int32_t page);
    int32_t numberOfPages() const { return m_numberOfPages; }
    void setNumberOfPages(int32_t count);
    kit::ui::Color dotColorCurrentPage() const { return m_dotColorCurrentPage; }
    void setDotColorCurrentPage(kit::ui::Color color) { m_dotColorCurrentPage = color; }
    kit::ui::Color dotColorOtherPage() const { return m_dotColorOtherPage; }
    void setDotColorOtherPage(kit::ui::Color color) { m_dotColorOtherPage = color; }
    void setDelegate(kit::Weak<PageControlDelegate> delegate) { m_delegate = std::move(delegate); }

    kit::ui::Size intrinsicContentSize() const override;
    bool drawsContent() const override { return true; }
    void drawRect(kit::ui::GraphicsContext& context, const kit::ui::Rect& rect) override;
    void touchesBegan(const kit::ui::TouchSet& touches, const kit::ui::Event* event) override;
    std::vector<std::string> dumpState() const override;

    static constexpr double DotDiameter = 7;
    static constexpr double DotGap = 7;
    static constexpr double Height = 36;

protected:
    explicit PageControl(kit::ui::Rect frame = {});

private:
    int32_t m_currentPage = 0;
    int32_t m_numberOfPages = 0;
    kit::ui::Color m_dotColorCurrentPage;
    kit::ui::Color m_dotColorOtherPage;
    kit::Weak<PageControlDelegate> m_delegate;
};

}  // namespace tunavo
