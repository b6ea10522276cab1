/*
 * Picks the controller class by exact page name and creates a new one on each call; callers must
 * handle null.
 */
#include "app/Lumora/LMPageExpert.h"
#include "app/Lumora/Screens/LMBannersPageController.h"
#include "app/Lumora/Screens/LMWebPageController.h"

namespace tunavo {

std::shared_ptr<LMPageViewController> lmCreateControllerForPage(const std::string& page) {
    if (page == LMPages::Help) return LMWebPageController::create(page);
    if (page == LMPages::More) return LMBannersPageController::create(page);
    return nullptr;
}

}  // namespace tunavo
