// An image view: shows an image (or its highlighted image while highlighted) laid out by the content
// mode. Not interactive by default; its intrinsic size is the image's. Main thread.
#pragma once

#include <memory>

#include "kit/ui/Image.h"
#include "kit/ui/View.h"

namespace kit::ui {

class ImageView : public View {
    KIT_OBJECT(ImageView, View)
public:
    static std::shared_ptr<ImageView> createWithImage(std::shared_ptr<Image> image);

    std::shared_ptr<Image> image() const { return m_image; }
    virtual void setImage(std::shared_ptr<Image> image);
    std::shared_ptr<Image> highlightedImage() const { return m_highlightedImage; }
    void setHighlightedImage(std::shared_ptr<Image> image) { m_highlightedImage = std::move(image); }
    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool highlighted) { m_highlighted = highlighted; }

    // Where the image is drawn in the bounds for the content mode.
    Rect imageRect() const;
    Size intrinsicContentSize() const override;
    bool drawsContent() const override { return true; }
    void drawRect(GraphicsContext& context, const Rect& rect) override;
    std::vector<std::string> dumpTexts() const override;

protected:
    explicit ImageView(Rect frame = {});

private:
    std::shared_ptr<Image> m_image;
    std::shared_ptr<Image> m_highlightedImage;
    bool m_highlighted = false;
};

}  // namespace kit::ui
