// A pan: begins once a touch has moved a few points, then reports every move and the end. Main thread.
#pragma once

#include <memory>

#include "kit/ui/GestureRecognizer.h"

namespace kit::ui {

class PanGestureRecognizer : public GestureRecognizer {
    KIT_OBJECT(PanGestureRecognizer, GestureRecognizer)
public:
    // Movement since the pan began (or since the last setTranslation), in the view's coordinates.
    Point translationInView(const View* view) const;
    void setTranslation(Point translation, const View* view);
    void touchesMoved(const Touch& touch) override;
    void touchesEnded(const Touch& touch) override;

protected:
    PanGestureRecognizer() = default;

private:
    Point m_translationBase;
};

}  // namespace kit::ui
