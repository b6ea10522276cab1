// The spectrum view: 20 columns (SpectrColumnView), 2 points apart with 2 points of margin, column i
// showing band i. A host hands it bands with updateWithSpectr and calls tick from a timer of its own.
// Main thread.
#pragma once

#include <memory>
#include <vector>

#include "app/Browsing/StreamSpectrColumnView.h"
#include "kit/ui/View.h"

namespace tunavo {

class SpectrogramView : public kit::ui::View {
    KIT_OBJECT(SpectrogramView, kit::ui::View)

public:
    static constexpr int ColumnCount = 20;
    static constexpr double ColumnGap = 2;

    void initMagnitudeColumns();
    // Column i takes element i (at least 20 elements); values above 1 count as 1.
    void updateWithSpectr(const float* spectr);
    void resetSpectr();
    void tick(const void* sender);

    const std::vector<std::shared_ptr<SpectrColumnView>>& columnViews() const { return m_columnViews; }
    void setColumnViews(std::vector<std::shared_ptr<SpectrColumnView>> columns) {
        m_columnViews = std::move(columns);
    }

protected:
    // initWithFrame:
    explicit SpectrogramView(kit::ui::Rect frame) : kit::ui::View(frame) {}
    void didCreate();  // the columns, sized to the frame

private:
    std::vector<std::shared_ptr<SpectrColumnView>> m_columnViews;
};

}  // namespace tunavo
