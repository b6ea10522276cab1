/*
 * Runs the subclasses' prepareView hook after the base class's own awakening.
 */
#include "app/Lumora/Screens/LMProtoView.h"

namespace tunavo {

KIT_DEFINE_CLASS(LMProtoView, "LMProtoView")

void LMProtoView::awakeFromNib() {
    View::awakeFromNib();
    prepareView();
}

}  // namespace tunavo
