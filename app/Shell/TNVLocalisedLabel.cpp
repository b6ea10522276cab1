/*
 * Once loaded from its interface file, the label passes its own text through localizedText.
 */
#include "app/Shell/TNVLocalisedLabel.h"

#include "app/Shell/LocalizedText.h"
#include "kit/runtime/Class.h"

namespace tunavo {

KIT_DEFINE_CLASS(TNVLocalisedLabel, "TNVLocalisedLabel")

void TNVLocalisedLabel::awakeFromNib() {
    Label::awakeFromNib();
    setText(localizedText(text()));
}

}  // namespace tunavo
