/*
 * Makes sure the kit's classes are linked in and known to the runtime, by asking each listed class
 * for its class object. The work is done by the references themselves, not by anything done with
 * the results, and it runs once per process.
 */
#include "kit/ui/KitClasses.h"

#include "kit/ui/ActionSheet.h"
#include "kit/ui/ActivityIndicatorView.h"
#include "kit/ui/AlertController.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/Button.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"
#include "kit/ui/LayoutConstraint.h"
#include "kit/ui/NavigationBar.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/PanGestureRecognizer.h"
#include "kit/ui/PopoverController.h"
#include "kit/ui/SwipeGestureRecognizer.h"
#include "kit/ui/Switch.h"
#include "kit/ui/SystemPageControl.h"
#include "kit/ui/TableView.h"
#include "kit/ui/TapGestureRecognizer.h"
#include "kit/ui/TextField.h"
#include "kit/ui/TextView.h"
#include "kit/ui/WebView.h"
#include "kit/ui/Window.h"

namespace kit::ui {

// Later calls return at once. The flag is set before the list is built, so a call arriving during
// registration would also return instead of starting over. It is a plain bool without locking,
// which relies on calls staying on one thread.
void registerKitClasses() {
    static bool done = false;
    if (done) return;
    done = true;
    // The staticClass() calls all run while this list is built, before the first pass of the loop;
    // the body just marks the variable as used. Removing an entry removes this function's
    // reference to that class, and with it the guarantee that a static library links its file. A
    // new kit class that must be found by name therefore needs an entry here. Some entries, such
    // as Layer and Image, have no include of their own above and come in through other headers.
    for (const kit::runtime::Class* cls : {&View::staticClass(),
                                           &Window::staticClass(),
                                           &Label::staticClass(),
                                           &Button::staticClass(),
                                           &ImageView::staticClass(),
                                           &ScrollView::staticClass(),
                                           &TableView::staticClass(),
                                           &TableViewCell::staticClass(),
                                           &Switch::staticClass(),
                                           &ActivityIndicatorView::staticClass(),
                                           &SystemPageControl::staticClass(),
                                           &TextField::staticClass(),
                                           &TextView::staticClass(),
                                           &WebView::staticClass(),
                                           &ViewController::staticClass(),
                                           &NavigationController::staticClass(),
                                           &NavigationBar::staticClass(),
                                           &AlertView::staticClass(),
                                           &ActionSheet::staticClass(),
                                           &AlertController::staticClass(),
                                           &AlertAction::staticClass(),
                                           &PopoverController::staticClass(),
                                           &LayoutConstraint::staticClass(),
                                           &TapGestureRecognizer::staticClass(),
                                           &SwipeGestureRecognizer::staticClass(),
                                           &PanGestureRecognizer::staticClass(),
                                           &Image::staticClass(),
                                           &Layer::staticClass()})
        (void)cls;
}

}  // namespace kit::ui
