/*
 * Produces two results from a view tree: a picture drawn with cairo and a text dump with one line
 * per view. Both lay the tree out first and leave out hidden or almost transparent views together
 * with everything below them. For pictures, render() prepares a surface at the wanted scale and
 * Drawer walks the tree recursively, with each level adding its transform to the context and
 * restoring it afterwards. Windows are taken in the reverse of the order Application lists them,
 * so the first listed is drawn last and lies on top.
 */
#include "kit/ui/Renderer.h"

#include <cairo.h>

#include <cmath>
#include <sstream>

#include "kit/base/Log.h"
#include "kit/base/Thread.h"
#include "kit/ui/Application.h"
#include "kit/ui/CellAccessory.h"
#include "kit/ui/GraphicsContext.h"
#include "kit/ui/Image.h"
#include "kit/ui/Layer.h"
#include "kit/ui/Screen.h"
#include "kit/ui/TableViewCell.h"
#include "kit/ui/View.h"
#include "kit/ui/Window.h"

namespace kit::ui {
namespace {

constexpr const char* RendererErrorDomain = "kit.ui.Renderer";

void applyTransform(cairo_t* cr, const AffineTransform& t) {
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    // Multiplies into the current matrix instead of replacing it, so nested views add up their
    // positions; callers save and restore around it.
    cairo_transform(cr, &m);
}

Path boundsPath(const Layer& layer) {
    Rect b = layer.bounds();
    return layer.cornerRadius() > 0 ? Path::roundedRect(b, layer.cornerRadius()) : Path::rect(b);
}

// Masks what was drawn in the current group by the mask layer (its path, else its contents' alpha).
void applyMask(cairo_t* cr, const Layer& mask) {
    // Ends the group that beginGroups() opened for the mask. The result is set as the source
    // before the mask's transform is applied, so the transform moves the mask's shape and not the
    // drawn content.
    cairo_pattern_t* drawn = cairo_pop_group(cr);
    cairo_save(cr);
    cairo_set_source(cr, drawn);
    applyTransform(cr, mask.transformToSuperlayer());
    if (mask.path()) {
        mask.path()->addTo(cr);
        cairo_fill(cr);
    } else if (auto image = mask.contents()) {
        Rect b = mask.bounds();
        Size s = image->size();
        // The last scale applies to the image first: a 200 pixel surface at scale 2 becomes 100
        // points, and with mask bounds of 50 the first scale halves that to 50. The size check
        // avoids a division by zero.
        cairo_translate(cr, b.minX(), b.minY());
        if (s.width > 0 && s.height > 0) cairo_scale(cr, b.width() / s.width, b.height() / s.height);
        cairo_scale(cr, 1 / image->scale(), 1 / image->scale());
        cairo_mask_surface(cr, image->surface(), 0, 0);
    } else {
        // A mask without path or contents shows nothing, as on the platform.
    }
    cairo_restore(cr);
    cairo_pattern_destroy(drawn);
}

class Drawer {
public:
    explicit Drawer(cairo_t* cr) : m_cr(cr), m_context(cr) {}

    void drawView(View& view) {
        Layer& layer = view.layer();
        if (view.isHidden() || view.alpha() < View::HiddenAlpha) return;
        // What follows draws from back to front: the layer's own body, the view's drawRect,
        // sublayers, subviews, a cell's accessory and last the border, so the border lies over the
        // subviews. Changing the order changes what covers what.
        cairo_save(m_cr);
        applyTransform(m_cr, layer.transformToSuperlayer());
        beginGroups(layer);
        drawLayerBody(layer);
        if (view.drawsContent()) {
            // The save and restore keep clips, transforms and other cairo settings made in
            // drawRect from reaching the sublayers and subviews.
            cairo_save(m_cr);
            view.drawRect(m_context, view.bounds());
            cairo_restore(m_cr);
        }
        for (auto& sublayer : layer.sublayers()) drawFreeLayer(*sublayer);
        for (View* subview : view.visibleSubviews()) drawView(*subview);
        // A row's standard accessory lies over its backgrounds, right of its content.
        if (auto* cell = dynamic_cast<TableViewCell*>(&view)) CellAccessory::draw(*cell, m_context);
        drawBorder(layer);
        endGroups(layer);
        cairo_restore(m_cr);
    }

private:
    void beginGroups(const Layer& layer) {
        // The opacity group is opened first and the mask group inside it, so endGroups() must
        // close the mask first. Both methods test the same properties, which therefore have to
        // stay the same while the layer is drawn, or pushes and pops would no longer match.
        if (layer.opacity() < 1) cairo_push_group(m_cr);
        if (layer.mask()) cairo_push_group(m_cr);
        if (layer.masksToBounds()) {
            // The clip is set inside the groups and ends with them or with the caller's
            // cairo_restore(). It also applies to subviews and the border.
            boundsPath(layer).addTo(m_cr);
            cairo_clip(m_cr);
        }
    }

    void endGroups(const Layer& layer) {
        if (layer.mask()) applyMask(m_cr, *layer.mask());
        if (layer.opacity() < 1) {
            // Opacity is applied once to the finished group. With opacity 0.5, two overlapping
            // opaque subviews fade as one picture, and the lower one does not show through the
            // upper.
            cairo_pop_group_to_source(m_cr);
            cairo_paint_with_alpha(m_cr, layer.opacity());
        }
    }

    void drawLayerBody(Layer& layer) {
        if (auto background = layer.backgroundColor(); background && !background->isClear()) {
            m_context.setFillColor(*background);
            m_context.fillPath(boundsPath(layer));
        }
        if (auto contents = layer.contents()) m_context.drawImage(*contents, layer.bounds());
        if (layer.path() && layer.fillColor()) {
            m_context.setFillColor(*layer.fillColor());
            m_context.fillPath(*layer.path());
        }
        // As with drawRect, the delegate's changes to the cairo state are undone before drawing
        // goes on.
        if (auto delegate = layer.delegate()) {
            cairo_save(m_cr);
            delegate->drawLayer(layer, m_context);
            cairo_restore(m_cr);
        }
        layer.displayIfNeeded();
    }

    void drawBorder(const Layer& layer) {
        if (layer.borderWidth() <= 0 || !layer.borderColor()) return;
        m_context.setStrokeColor(*layer.borderColor());
        m_context.setLineWidth(layer.borderWidth());
        // A stroke is centred on its path, so the path is moved inwards by half the width. With
        // width 2 and bounds of 100 by 40, it is 98 by 38 at (1, 1), and the line's outer edge
        // meets the bounds.
        Rect b = layer.bounds().insetBy(layer.borderWidth() / 2, layer.borderWidth() / 2);
        m_context.strokePath(layer.cornerRadius() > 0 ? Path::roundedRect(b, layer.cornerRadius())
                                                      : Path::rect(b));
    }

    void drawFreeLayer(Layer& layer) {
        // Follows the steps of drawView() for a layer that is drawn without a view, so there is no
        // drawRect and no subviews; its sublayers come through here as well.
        if (layer.isHidden() || layer.opacity() < View::HiddenAlpha) return;
        cairo_save(m_cr);
        applyTransform(m_cr, layer.transformToSuperlayer());
        beginGroups(layer);
        drawLayerBody(layer);
        for (auto& sublayer : layer.sublayers()) drawFreeLayer(*sublayer);
        drawBorder(layer);
        endGroups(layer);
        cairo_restore(m_cr);
    }

    cairo_t* m_cr;
    GraphicsContext m_context;
};

std::shared_ptr<Image> render(Size size, double scale, const std::function<void(cairo_t*)>& draw) {
    // A scale of zero or less stands for the main screen's scale.
    if (scale <= 0) scale = Screen::mainScreen().scale();
    // Rounds to whole pixels, with at least one: a width of 10.3 at scale 2 gives 21, and an empty
    // view still yields a 1 by 1 image.
    int w = std::max(1, static_cast<int>(std::lround(size.width * scale)));
    int h = std::max(1, static_cast<int>(std::lround(size.height * scale)));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(surface);
    // From here on drawing code works in points; only the surface counts in pixels.
    cairo_scale(cr, scale, scale);
    draw(cr);
    cairo_destroy(cr);
    // Completes pending drawing before the surface is used outside this context. The surface is
    // not destroyed here, because the Image is built on it.
    cairo_surface_flush(surface);
    return Image::fromSurface(surface, scale);
}

// A text as the dump shows it: control characters written out (\n, \r, \t, \xNN), so each view stays
// on one line of the dump.
std::string dumpedText(const std::string& text) {
    std::string result;
    result.reserve(text.size());
    for (const char c : text) {
        // A plain char may be signed, and bytes of UTF-8 text above 0x7F would then be negative
        // and pass the test for control characters. As unsigned values they are copied unchanged.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n')
            result += "\\n";
        else if (c == '\r')
            result += "\\r";
        else if (c == '\t')
            result += "\\t";
        else if (byte < 0x20 || byte == 0x7F)
            result += kit::format("\\x%02X", byte);
        else
            result += c;
    }
    return result;
}

void dumpTree(View& view, int depth, std::ostringstream& out) {
    if (view.isHidden() || view.alpha() < View::HiddenAlpha) return;
    // Two spaces of indent per level, then the class, the name if there is one, the frame, the
    // quoted texts and the states in brackets. A frame at (0, 20) of size 320 by 44 prints as
    // (0,20,320,44).
    out << std::string(static_cast<size_t>(depth) * 2, ' ') << view.className();
    if (!view.name().empty()) out << " '" << view.name() << "'";
    Rect f = view.frame();
    out << kit::format(" (%g,%g,%g,%g)", f.origin.x, f.origin.y, f.size.width, f.size.height);
    for (const std::string& text : view.dumpTexts()) out << " \"" << dumpedText(text) << "\"";
    auto state = view.dumpState();
    if (!state.empty()) {
        out << " [";
        for (size_t i = 0; i < state.size(); ++i) out << (i ? " " : "") << state[i];
        out << "]";
    }
    out << "\n";
    // A view can keep its inner structure out of the dump; its own line is already written.
    if (!view.dumpsSubviews()) return;
    for (View* subview : view.visibleSubviews()) dumpTree(*subview, depth + 1, out);
}

}  // namespace

std::shared_ptr<Image> Renderer::renderView(View& view, double scale) {
    KIT_ASSERT_MAIN_THREAD();
    view.layoutIfNeeded();
    Rect b = view.bounds();
    return render(b.size, scale, [&](cairo_t* cr) {
        Drawer drawer(cr);
        // Drawn in its own bounds: undo the view's place in its superview.
        applyTransform(cr, view.layer().transformToSuperlayer().inverted());
        drawer.drawView(view);
    });
}

std::shared_ptr<Image> Renderer::renderWindows(double scale) {
    KIT_ASSERT_MAIN_THREAD();
    auto windows = Application::sharedApplication().windows();
    // All windows are laid out before any is drawn, so layout work in one can't change another
    // that is already in the picture.
    for (Window* w : windows) w->layoutAll();
    return render(Screen::mainScreen().bounds().size, scale, [&](cairo_t* cr) {
        Drawer drawer(cr);
        for (auto it = windows.rbegin(); it != windows.rend(); ++it) drawer.drawView(**it);
    });
}

kit::ErrorOr<void> Renderer::writePNG(const Image& image, const std::string& path) {
    cairo_status_t status = cairo_surface_write_to_png(image.surface(), path.c_str());
    // The cairo status becomes the error's code, and its text goes into the message next to the
    // path.
    if (status != CAIRO_STATUS_SUCCESS)
        return kit::fail(RendererErrorDomain, status,
                         "cannot write " + path + ": " + cairo_status_to_string(status));
    return {};
}

std::string TextDump::dumpView(View& view) {
    // Frames are printed as they stand, so layout has to come first or the dump would show
    // outdated positions.
    view.layoutIfNeeded();
    std::ostringstream out;
    dumpTree(view, 0, out);
    return out.str();
}

std::string TextDump::dumpWindows() {
    std::ostringstream out;
    auto windows = Application::sharedApplication().windows();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        (*it)->layoutAll();
        dumpTree(**it, 0, out);
    }
    return out.str();
}

}  // namespace kit::ui
