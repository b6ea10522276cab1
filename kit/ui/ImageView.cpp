/*
 * Puts a picture into a view and places it by the content mode. Setting the image stores it and
 * asks for new layout and drawing; at drawing time an image is picked and scaled into the
 * rectangle that imageRect computes from the bounds and the image's size in points.
 */
#include "kit/ui/ImageView.h"

#include <algorithm>

#include "kit/runtime/Class.h"
#include "kit/ui/GraphicsContext.h"

namespace kit::ui {

KIT_DEFINE_CLASS(ImageView, "UIImageView")

std::shared_ptr<ImageView> ImageView::createWithImage(std::shared_ptr<Image> image) {
    Size size = image ? image->size() : Size{};
    auto view = create(Rect{0, 0, size.width, size.height});
    view->setImage(std::move(image));
    return view;
}

ImageView::ImageView(Rect frame) : View(frame) {
    setUserInteractionEnabled(false);
}

void ImageView::setImage(std::shared_ptr<Image> image) {
    m_image = std::move(image);
    // The intrinsic size is read from the image, so layout must measure again as well as redraw.
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

Size ImageView::intrinsicContentSize() const {
    if (!m_image) return {NoIntrinsicMetric, NoIntrinsicMetric};
    return m_image->size();
}

Rect ImageView::imageRect() const {
    Rect b = bounds();
    Size s = m_image ? m_image->size() : Size{};
    // A zero width or height would divide by zero below, so the whole bounds are used.
    if (s.width <= 0 || s.height <= 0) return b;
    switch (contentMode()) {
        case ContentMode::ScaleAspectFit:
        case ContentMode::ScaleAspectFill: {
            // A 100 by 50 image in 200 by 200 bounds gives sx 2 and sy 4: fit takes 2 and draws
            // 200 by 100 starting 50 down, fill takes 4 and draws 400 by 200 starting 100 left of
            // the bounds.
            double sx = b.width() / s.width, sy = b.height() / s.height;
            double f = contentMode() == ContentMode::ScaleAspectFit ? std::min(sx, sy) : std::max(sx, sy);
            return {b.midX() - s.width * f / 2, b.midY() - s.height * f / 2, s.width * f, s.height * f};
        }
        case ContentMode::Center:
            return {b.midX() - s.width / 2, b.midY() - s.height / 2, s.width, s.height};
        case ContentMode::Top:
            return {b.midX() - s.width / 2, b.minY(), s.width, s.height};
        case ContentMode::Bottom:
            return {b.midX() - s.width / 2, b.maxY() - s.height, s.width, s.height};
        case ContentMode::Left:
            return {b.minX(), b.midY() - s.height / 2, s.width, s.height};
        case ContentMode::Right:
            return {b.maxX() - s.width, b.midY() - s.height / 2, s.width, s.height};
        default:
            return b;
    }
}

void ImageView::drawRect(GraphicsContext& context, const Rect&) {
    auto image = m_highlighted && m_highlightedImage ? m_highlightedImage : m_image;
    if (!image) return;
    context.drawImage(*image, imageRect());
}

std::vector<std::string> ImageView::dumpTexts() const {
    if (m_image && !m_image->name().empty()) return {"image:" + m_image->name()};
    return {};
}

}  // namespace kit::ui
