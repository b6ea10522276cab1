/*
 * Works out a layer's geometry, sets and reads single parts of its transform by key path, and
 * keeps the sublayer tree. The frame is not stored: frame() derives it from bounds, anchor point,
 * position and transform through transformToSuperlayer, and setFrame writes it back as a bounds
 * size and a position. The key path setter takes the matrix apart into scales and an angle, swaps
 * one of them and builds the matrix again. A parent owns its sublayers by shared pointer while a
 * child points back with a raw one, so insertSublayer and removeFromSuperlayer change both sides
 * together.
 */
#include "kit/ui/Layer.h"

#include <algorithm>
#include <cmath>

#include "kit/base/Thread.h"
#include "kit/runtime/Class.h"
#include "kit/ui/Image.h"

namespace kit::ui {

KIT_DEFINE_CLASS(Layer, "CALayer")

namespace {

constexpr const char* LayerErrorDomain = "kit.ui.Layer";

double scaleX(const AffineTransform& t) {
    // The length of the matrix's first row, with the sign of a. Under a quarter turn a is 0 and b
    // carries the scale, so a = 0, b = 2 reads as +2.
    return std::copysign(std::hypot(t.a, t.b), t.a == 0 ? 1 : t.a);
}
double scaleY(const AffineTransform& t) {
    return std::copysign(std::hypot(t.c, t.d), t.d == 0 ? 1 : t.d);
}
double rotation(const AffineTransform& t) {
    return std::atan2(t.b, t.a);
}

// A transform from its parts: scale first, then rotation.
AffineTransform compose(double sx, double sy, double angle) {
    return AffineTransform::scale(sx, sy).concat(AffineTransform::rotation(angle));
}

}  // namespace

Layer::Layer() {
    KIT_ASSERT_MAIN_THREAD();
}

AffineTransform Layer::transformToSuperlayer() const {
    // The anchor is a fraction of the bounds. For 100 × 40 bounds at the origin, anchor (0.5, 0.5)
    // and position (60, 30), it lies at (50, 20), and with an identity transform the corner (0, 0)
    // lands at (10, 10).
    double ax = m_bounds.origin.x + m_anchorPoint.x * m_bounds.size.width;
    double ay = m_bounds.origin.y + m_anchorPoint.y * m_bounds.size.height;
    return AffineTransform::translation(-ax, -ay)
        .concat(m_transform)
        .concat(AffineTransform::translation(m_position.x, m_position.y));
}

Rect Layer::frame() const {
    return applyTransform(m_bounds, transformToSuperlayer());
}

void Layer::setFrame(const Rect& frame) {
    // As on the platform, a frame set under a transform other than identity keeps the transform and
    // sizes the bounds as if it were identity.
    m_bounds.size = {frame.width(), frame.height()};
    m_position = {frame.minX() + m_anchorPoint.x * frame.width(),
                  frame.minY() + m_anchorPoint.y * frame.height()};
}

kit::ErrorOr<void> Layer::setValueForKeyPath(const std::string& keyPath, double value) {
    double sx = scaleX(m_transform), sy = scaleY(m_transform), angle = rotation(m_transform);
    // With a = -1, d = 1 the parts read as sx = -1 and angle π; composing both would apply the
    // flip twice and turn x back to +1.
    if (sx < 0 && std::fabs(angle) > M_PI / 2)
        angle = 0;  // a mirrored x reads as a half turn; keep it a flip
    if (keyPath == "transform.scale.x")
        m_transform = compose(value, sy, angle);
    else if (keyPath == "transform.scale.y")
        m_transform = compose(sx, value, angle);
    else if (keyPath == "transform.scale")
        m_transform = compose(value, value, angle);
    else if (keyPath == "transform.rotation.z" || keyPath == "transform.rotation")
        m_transform = compose(sx, sy, value);
    else if (keyPath == "opacity")
        m_opacity = value;
    else
        return kit::fail(LayerErrorDomain, 1, "unknown key path \"" + keyPath + "\"");
    return {};
}

kit::ErrorOr<double> Layer::valueForKeyPath(const std::string& keyPath) const {
    if (keyPath == "transform.scale.x") return m_transform.a;
    if (keyPath == "transform.scale.y") return m_transform.d;
    if (keyPath == "transform.scale") return m_transform.a;
    if (keyPath == "transform.rotation.z" || keyPath == "transform.rotation") return rotation(m_transform);
    if (keyPath == "opacity") return m_opacity;
    return kit::fail(LayerErrorDomain, 1, "unknown key path \"" + keyPath + "\"");
}

void Layer::addSublayer(std::shared_ptr<Layer> layer) {
    insertSublayer(std::move(layer), m_sublayers.size());
}

void Layer::insertSublayer(std::shared_ptr<Layer> layer, size_t index) {
    KIT_ASSERT_MAIN_THREAD();
    if (!layer || layer.get() == this) return;
    // Leaves the old parent first, so the layer is never listed twice; the parameter keeps it
    // alive meanwhile.
    layer->removeFromSuperlayer();
    layer->m_superlayer = this;
    // The index is clamped after the removal because the list may just have shrunk: adding the
    // first of three sublayers again asks for index 3 and gets 2.
    m_sublayers.insert(m_sublayers.begin() + static_cast<std::ptrdiff_t>(std::min(index, m_sublayers.size())),
                       std::move(layer));
}

void Layer::removeFromSuperlayer() {
    if (!m_superlayer) return;
    auto& list = m_superlayer->m_sublayers;
    m_superlayer = nullptr;
    auto it = std::find_if(list.begin(), list.end(), [this](const auto& l) { return l.get() == this; });
    if (it != list.end()) list.erase(it);  // may release this layer: nothing after
}

}  // namespace kit::ui
