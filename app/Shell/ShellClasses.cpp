/*
 * Calls staticClass on each shell class in turn, which gives the linker a reference to the class's
 * code. The returned values are dropped, because the reference is the purpose. No result of one
 * call is passed to the next.
 */
#include "app/Shell/ShellClasses.h"

#include "app/Shell/BaseViewControllerWithPlayerControls.h"
#include "app/Shell/PageControl.h"
#include "app/Shell/TNVArrowControl.h"
#include "app/Shell/TNVBackgroundImageView.h"
#include "app/Shell/TNVBaseViewController.h"
#include "app/Shell/TNVButtonLocalised.h"
#include "app/Shell/TNVButtonWithLocalizedLabel.h"
#include "app/Shell/TNVCellWithDescriptionTableViewCell.h"
#include "app/Shell/TNVControllersCreator.h"
#include "app/Shell/TNVCustomAlertView.h"
#include "app/Shell/TNVCustomHeader.h"
#include "app/Shell/TNVHUDLoadingIndicator.h"
#include "app/Shell/TNVLoadingIndicator.h"
#include "app/Shell/TNVLocalisedLabel.h"
#include "app/Shell/TNVNavigatorCirclip.h"
#include "app/Shell/TNVPlayerControls.h"
#include "app/Shell/TNVPopoverForIOS8.h"
#include "app/Shell/TNVProgressBar.h"
#include "app/Shell/TNVSaveItemDialog.h"
#include "app/Shell/TNVTouchTable.h"
#include "app/Shell/TNVViewController.h"
#include "app/Shell/TutorialViewController.h"

namespace tunavo {

// A new shell class that interface files name needs its header above and a line here. Without the
// line the program still compiles, and the name is missing only in a build where nothing else
// refers to the class, so the omission is easy to overlook.
void registerShellClasses() {
    TNVBaseViewController::staticClass();
    TNVButtonLocalised::staticClass();
    TNVButtonWithLocalizedLabel::staticClass();
    TNVLocalisedLabel::staticClass();
    TNVBackgroundImageView::staticClass();
    TNVCellWithDescriptionTableViewCell::staticClass();
    TNVTouchTable::staticClass();
    PageControl::staticClass();
    BaseViewControllerWithCustomHeader::staticClass();
    BaseViewControllerWithPlayerControls::staticClass();
    TNVCustomHeader::staticClass();
    TNVPlayerControls::staticClass();
    TNVLoadingIndicator::staticClass();
    TNVHUDLoadingIndicator::staticClass();
    TNVProgressBar::staticClass();
    TNVPopoverForIOS8::staticClass();
    TNVArrowControl::staticClass();
    TNVCustomAlertView::staticClass();
    TNVSaveItemDialog::staticClass();
    TNVControllersCreator::staticClass();
    TNVNavigatorCirclip::staticClass();
    TNVViewController::staticClass();
    TutorialViewController::staticClass();
}

}  // namespace tunavo
