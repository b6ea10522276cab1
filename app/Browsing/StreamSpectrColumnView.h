// One column of the spectrum view: short white dashes stacked from the top, lit grey from the bottom up to
// a shown level that climbs toward the target (0.0024 a tick) and then sinks back (0.0009 a tick). The
// columns change only when tick is called. Main thread.
#pragma once

#include <memory>
#include <vector>

#include "kit/ui/View.h"

namespace tunavo {

class SpectrColumnView : public kit::ui::View {
    KIT_OBJECT(SpectrColumnView, kit::ui::View)

public:
    static constexpr float RiseStep = 0.0024f;
    static constexpr float FallStep = -0.0009f;
    static constexpr double DashPitch = 5;
    static constexpr double DashHeight = 3;
    static constexpr double DashTop = 2;

    void setMagnitude(float magnitude);
    void initSpectrDashes();
    // One animation step; the argument is ignored.
    void tick(const void* sender);

    float magnitude() const { return m_magnitude; }
    const std::vector<std::shared_ptr<kit::ui::View>>& dashes() const { return m_dashes; }
    void setDashes(std::vector<std::shared_ptr<kit::ui::View>> dashes) { m_dashes = std::move(dashes); }
    float displaingMagnitude() const { return m_displaingMagnitude; }
    void setDisplaingMagnitude(float magnitude) { m_displaingMagnitude = magnitude; }
    float magnitudeStep() const { return m_magnitudeStep; }

protected:
    // initWithFrame:
    explicit SpectrColumnView(kit::ui::Rect frame) : kit::ui::View(frame) {}
    void didCreate();  // the dashes, sized to the frame

private:
    float m_magnitude = 0;
    float m_displaingMagnitude = 0;
    float m_magnitudeStep = 0;
    std::vector<std::shared_ptr<kit::ui::View>> m_dashes;
};

}  // namespace tunavo
