// The jog wheel: a circular image the user turns with one finger. Each finger movement turns the image
// round the view's centre and tells the delegate the direction (0 clockwise on screen, 1 counter-clockwise)
// and the angle in degrees between the finger's previous and current position seen from the centre.
// Nothing is allocated per move. Main thread.
#pragma once

#include <memory>

#include "kit/base/Weak.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/View.h"

namespace tunavo {

// Vector arithmetic on points held as floats, with the float/double mix of the wheel's arithmetic.
struct FloatVector {
    float x = 0;
    float y = 0;
};
// sqrt(x * x + y * y).
double magnitude(FloatVector v);
// v / magnitude(v); a zero vector gives NaN components.
FloatVector normalizeVector(FloatVector v);
// The angle between two vectors in degrees, 0..180; NaN for a zero vector or a cosine outside -1..1.
double angleBetweenVectors(FloatVector a, FloatVector b);

class RangeTunerViewDelegate {
public:
    virtual ~RangeTunerViewDelegate() = default;
    // tunedToDirection:velocity: direction 0 clockwise, 1 counter-clockwise; velocity in degrees.
    virtual void tunedToDirection(int direction, double velocity) = 0;
};

class RangeTunerView : public kit::ui::View {
    KIT_OBJECT(RangeTunerView, kit::ui::View)
public:
    static constexpr const char* TuneViewName = "tuneView";
    static constexpr double kRotationVelocity = 0.008;

    void layoutSubviews() override;
    // The centre from the frame; rotationVelocity back to 0.008.
    void setup();
    void touchesBegan(const kit::ui::TouchSet& touches, const kit::ui::Event* event) override;
    void touchesMoved(const kit::ui::TouchSet& touches, const kit::ui::Event* event) override;
    void touchesEnded(const kit::ui::TouchSet& touches, const kit::ui::Event* event) override;
    void touchesCancelled(const kit::ui::TouchSet& touches, const kit::ui::Event* event) override;

    static FloatVector movePointToOrigin(FloatVector point, FloatVector origin);
    static int instantiateDirectionTurn(FloatVector previous, FloatVector current);
    static double instantiateVelocity(FloatVector previous, FloatVector current);
    // The position angle of a vector from the centre: 0 right, 90 above, 180 left, 270 below.
    static double positionAngle(FloatVector v);

    std::shared_ptr<kit::ui::ImageView> tuneView() const { return m_tuneView; }
    void setTuneView(std::shared_ptr<kit::ui::ImageView> view) { m_tuneView = std::move(view); }
    std::shared_ptr<RangeTunerViewDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(kit::Weak<RangeTunerViewDelegate> delegate) { m_delegate = std::move(delegate); }
    double rotationVelocity() const { return m_rotationVelocity; }
    void setRotationVelocity(double velocity) { m_rotationVelocity = velocity; }
    FloatVector viewCenter() const { return m_viewCenter; }
    FloatVector lastTouchLocation() const { return m_lastTouchLocation; }

protected:
    explicit RangeTunerView(kit::ui::Rect frame = {}) : kit::ui::View(frame) {}

private:
    std::shared_ptr<kit::ui::ImageView> m_tuneView;
    kit::Weak<RangeTunerViewDelegate> m_delegate;
    double m_rotationVelocity = kRotationVelocity;
    FloatVector m_viewCenter;
    FloatVector m_lastTouchLocation;
};

}  // namespace tunavo
