#include "app/Shell/ShellClasses.h"

#include "app/Shell/PageControl.h"
#include "app/Shell/TNVBackgroundImageView.h"
#include "app/Shell/TNVBaseViewController.h"
#include "app/Shell/TNVButtonLocalised.h"
#include "app/Shell/TNVButtonWithLocalizedLabel.h"
#include "app/Shell/TNVCellWithDescriptionTableViewCell.h"
#include "app/Shell/TNVLocalisedLabel.h"
#include "app/Shell/TNVTouchTable.h"

namespace tunavo {

void registerShellClasses() {
    TNVBaseViewController::staticClass();
    TNVButtonLocalised::staticClass();
    TNVButtonWithLocalizedLabel::staticClass();
    TNVLocalisedLabel::staticClass();
    TNVBackgroundImageView::staticClass();
    TNVCellWithDescriptionTableViewCell::staticClass();
    TNVTouchTable::staticClass();
    PageControl::staticClass();
}

}  // namespace tunavo
