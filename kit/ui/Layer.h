// A layer: the drawn surface of a view, or a free layer added to one. Holds the geometry (bounds, position,
// anchor point, affine transform), opacity, background, corner radius and clipping, an image or shape
// mask, the contents image, and extra sublayers drawn by their delegate. Layers never animate by
// themselves. Owned by its view or superlayer; main thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/base/Error.h"
#include "kit/base/Weak.h"
#include "kit/runtime/Object.h"
#include "kit/ui/Color.h"
#include "kit/ui/Geometry.h"
#include "kit/ui/Path.h"

namespace kit::ui {

class GraphicsContext;
class Image;
class Layer;
class View;

// Draws a layer's contents (the platform's drawLayer:inContext:).
class LayerDelegate {
public:
    virtual ~LayerDelegate() = default;
    virtual void drawLayer(Layer& layer, GraphicsContext& context) = 0;
};

class Layer : public kit::Object {
    KIT_OBJECT(Layer, kit::Object)
public:
    Rect bounds() const { return m_bounds; }
    void setBounds(const Rect& bounds) { m_bounds = bounds; }
    Point position() const { return m_position; }
    void setPosition(Point position) { m_position = position; }
    Point anchorPoint() const { return m_anchorPoint; }
    void setAnchorPoint(Point anchor) { m_anchorPoint = anchor; }
    AffineTransform affineTransform() const { return m_transform; }
    void setAffineTransform(const AffineTransform& transform) { m_transform = transform; }
    // The frame in the superlayer: the bounds around the anchor at the position, transformed.
    Rect frame() const;
    void setFrame(const Rect& frame);
    // The map from this layer's bounds to its superlayer's coordinates.
    AffineTransform transformToSuperlayer() const;

    // Key paths of the transform and opacity: "transform.scale.x", "transform.scale.y",
    // "transform.scale", "transform.rotation.z", "opacity". An unknown key path is an error.
    kit::ErrorOr<void> setValueForKeyPath(const std::string& keyPath, double value);
    kit::ErrorOr<double> valueForKeyPath(const std::string& keyPath) const;

    double opacity() const { return m_opacity; }
    void setOpacity(double opacity) { m_opacity = opacity; }
    bool isHidden() const { return m_hidden; }
    void setHidden(bool hidden) { m_hidden = hidden; }
    std::optional<Color> backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(std::optional<Color> color) { m_backgroundColor = color; }
    double cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(double radius) { m_cornerRadius = radius; }
    bool masksToBounds() const { return m_masksToBounds; }
    void setMasksToBounds(bool masks) { m_masksToBounds = masks; }
    double borderWidth() const { return m_borderWidth; }
    void setBorderWidth(double width) { m_borderWidth = width; }
    std::optional<Color> borderColor() const { return m_borderColor; }
    void setBorderColor(std::optional<Color> color) { m_borderColor = color; }

    // A mask: the mask layer's contents image (its alpha) or, for a shape layer, its path decides what
    // of this layer shows. The mask's frame is in this layer's bounds.
    std::shared_ptr<Layer> mask() const { return m_mask; }
    void setMask(std::shared_ptr<Layer> mask) { m_mask = std::move(mask); }
    std::shared_ptr<Image> contents() const { return m_contents; }
    void setContents(std::shared_ptr<Image> image) { m_contents = std::move(image); }
    // A shape layer's path (in its bounds); used as a mask or filled with fillColor.
    const std::optional<Path>& path() const { return m_path; }
    void setPath(std::optional<Path> path) { m_path = std::move(path); }
    std::optional<Color> fillColor() const { return m_fillColor; }
    void setFillColor(std::optional<Color> color) { m_fillColor = color; }

    // Free sublayers (a view's subviews' layers are drawn through the view tree, not listed here).
    const std::vector<std::shared_ptr<Layer>>& sublayers() const { return m_sublayers; }
    void addSublayer(std::shared_ptr<Layer> layer);
    void insertSublayer(std::shared_ptr<Layer> layer, size_t index);
    void removeFromSuperlayer();
    Layer* superlayer() const { return m_superlayer; }

    void setDelegate(kit::Weak<LayerDelegate> delegate) { m_delegate = std::move(delegate); }
    std::shared_ptr<LayerDelegate> delegate() const { return m_delegate.lock(); }
    void setNeedsDisplay() { m_needsDisplay = true; }
    bool needsDisplay() const { return m_needsDisplay; }
    void displayIfNeeded() { m_needsDisplay = false; }

    // The view this layer backs, or null for a free layer.
    View* view() const { return m_view; }
    void setView(View* view) { m_view = view; }

protected:
    Layer();  // on the main thread

private:
    Rect m_bounds;
    Point m_position;
    Point m_anchorPoint{0.5, 0.5};
    AffineTransform m_transform;
    double m_opacity = 1;
    bool m_hidden = false;
    std::optional<Color> m_backgroundColor;
    double m_cornerRadius = 0;
    bool m_masksToBounds = false;
    double m_borderWidth = 0;
    std::optional<Color> m_borderColor;
    std::shared_ptr<Layer> m_mask;
    std::shared_ptr<Image> m_contents;
    std::optional<Path> m_path;
    std::optional<Color> m_fillColor;
    std::vector<std::shared_ptr<Layer>> m_sublayers;
    Layer* m_superlayer = nullptr;
    kit::Weak<LayerDelegate> m_delegate;
    bool m_needsDisplay = false;
    View* m_view = nullptr;
};

}  // namespace kit::ui
