/*
 * Measures a finger's circular movement about the view's centre and passes it on as image rotation
 * and delegate calls. The layout pass takes the centre from the frame, touchesBegan stores the
 * finger's position, and each touchesMoved compares that position with the new one and keeps the
 * new one for the next move. A move therefore relies on both a layout and a touch beginning before
 * it.
 */
#include "app/Views/SoundProcessingViews/RangeTunerView.h"

#include <cmath>

#include "kit/runtime/Class.h"
#include "kit/ui/InterfaceLoader.h"

using kit::ui::AffineTransform;
using kit::ui::Point;

namespace tunavo {

namespace {

void registerOutlets(const kit::runtime::Class& cls) {
    kit::ui::InterfaceLoader::outlet<RangeTunerView, kit::ui::ImageView>(
        cls, RangeTunerView::TuneViewName,
        [](RangeTunerView& v, const std::shared_ptr<kit::ui::ImageView>& image) { v.setTuneView(image); });
}

constexpr double kPi = 3.141592653589793;

FloatVector toVector(Point p) {
    return {float(p.x), float(p.y)};
}

}  // namespace

KIT_DEFINE_CLASS_WITH_METHODS(RangeTunerView, "RangeTunerView", &registerOutlets)

// The sum of squares in float, the root in double.
double magnitude(FloatVector v) {
    const float squares = v.x * v.x + v.y * v.y;
    return std::sqrt(double(squares));
}

FloatVector normalizeVector(FloatVector v) {
    const float squares = v.x * v.x + v.y * v.y;
    const double length = std::sqrt(double(squares));
    return {float(double(v.x) / length), float(double(v.y) / length)};
}

// The dot product in float, the product of the magnitudes and the rest in double.
double angleBetweenVectors(FloatVector a, FloatVector b) {
    const float dot = a.x * b.x + a.y * b.y;
    const double cosine = double(dot) / (magnitude(a) * magnitude(b));
    return std::acos(cosine) * 180.0 / kPi;
}

void RangeTunerView::layoutSubviews() {
    View::layoutSubviews();
    setup();
}

void RangeTunerView::setup() {
    const auto size = frame().size;
    m_viewCenter = {float(size.width * 0.5), float(size.height * 0.5)};
    // Each layout pass sets the factor back, so a value given through setRotationVelocity lasts
    // until the next layout.
    m_rotationVelocity = kRotationVelocity;
}

void RangeTunerView::touchesBegan(const kit::ui::TouchSet& touches, const kit::ui::Event* event) {
    View::touchesBegan(touches, event);
    if (touches.empty()) return;
    m_lastTouchLocation = toVector(touches.front()->locationInView(this));
}

FloatVector RangeTunerView::movePointToOrigin(FloatVector point, FloatVector origin) {
    return {point.x - origin.x, point.y - origin.y};
}

double RangeTunerView::positionAngle(FloatVector v) {
    const FloatVector unit = normalizeVector(v);
    // acos alone gives 0..180 and can't tell above from below: (0, -1) and (0, 1) both give 90.
    // The sign of y settles it, so (0, 1), below the centre, becomes 180 - 90 + 180 = 270.
    double angle = angleBetweenVectors(unit, {1, 0});
    // Screen y grows downwards: below the centre the angle continues past 180.
    if (unit.y > 0) angle = 180 - angle + 180;
    return angle;
}

// A growing position angle gives 1, a falling one 0. The two wrap tests must come first: going
// from 350 to 10 is a small step up, which the plain comparison would take for a fall. An
// unchanged angle gives 1.
int RangeTunerView::instantiateDirectionTurn(FloatVector previous, FloatVector current) {
    const double before = positionAngle(previous);
    const double now = positionAngle(current);
    if (now > 270 && before < 90) return 0;  // crossed the right-hand axis going down
    if (now < 90 && before > 270) return 1;  // crossed it going up
    return now >= before ? 1 : 0;
}

double RangeTunerView::instantiateVelocity(FloatVector previous, FloatVector current) {
    return angleBetweenVectors(normalizeVector(previous), normalizeVector(current));
}

void RangeTunerView::touchesMoved(const kit::ui::TouchSet& touches, const kit::ui::Event* event) {
    View::touchesMoved(touches, event);
    if (touches.empty()) return;
    const FloatVector location = toVector(touches.front()->locationInView(this));
    const FloatVector previous = movePointToOrigin(m_lastTouchLocation, m_viewCenter);
    const FloatVector current = movePointToOrigin(location, m_viewCenter);
    // Stored before the NaN return below, so the next move is measured from this point even when
    // this one reports nothing.
    m_lastTouchLocation = location;

    const int direction = instantiateDirectionTurn(previous, current);
    const double velocity = instantiateVelocity(previous, current);
    // A point on the centre, or a cosine pushed past 1 by float precision: no turn, no report.
    if (std::isnan(velocity)) return;

    // A step of 10 degrees gives 10 * 0.008 = 0.08 as the rotation's argument, negated for
    // direction 1. The new rotation is joined to the layer's present transform, so the steps add
    // up.
    const double scaled = velocity * m_rotationVelocity;
    const float angle = float(direction == 0 ? scaled : -scaled);
    if (m_tuneView) {
        auto& layer = m_tuneView->layer();
        layer.setAffineTransform(AffineTransform::rotation(angle).concat(layer.affineTransform()));
    }
    // The delegate gets the unscaled degrees, also when no image is set.
    if (auto delegate = m_delegate.lock()) delegate->tunedToDirection(direction, velocity);
}

void RangeTunerView::touchesEnded(const kit::ui::TouchSet& touches, const kit::ui::Event* event) {
    View::touchesEnded(touches, event);
}

void RangeTunerView::touchesCancelled(const kit::ui::TouchSet& touches, const kit::ui::Event* event) {
    View::touchesCancelled(touches, event);
}

}  // namespace tunavo
