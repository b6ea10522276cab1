/*
 * Routes URL opening and store-sheet loading through the affiliate manager by swapping in new
 * method bodies at run time. Each activation function guards its installer with a once flag of its
 * own, so callers should go through it: running an installer directly would wrap the replacement
 * in a second one. The new bodies keep the implementation they displaced and hand the call on to
 * it, except when the manager shows the product itself.
 */
#include "app/Promotion/ALAffiliatePatches.h"

#include <mutex>

#include "app/Promotion/ALAffiliateManager.h"
#include "app/Promotion/ORNRuntime.h"
#include "kit/base/Log.h"
#include "kit/foundation/loop/NotificationCenter.h"
#include "kit/services/StoreProductViewController.h"
#include "kit/ui/Application.h"

namespace tunavo {

namespace {
using kit::services::StoreProductViewController;

// Accepts the identifier as text or as an integer, so 12345 and "12345" both give "12345". A
// missing entry or a value of another kind gives none.
std::optional<std::string> itemIdentifier(const kit::Dictionary& parameters) {
    auto found = parameters.find(kit::services::StoreProductParameterITunesItemIdentifier);
    if (found == parameters.end()) return std::nullopt;
    if (auto text = found->second.asString()) return text;
    if (auto number = found->second.asInteger()) return std::to_string(*number);
    return std::nullopt;
}
}  // namespace

void UIApplicationALAffiliateLink::al_activateAffiliation() {
    static std::once_flag once;
    std::call_once(once, &UIApplicationALAffiliateLink::al_replaceMethodImplementation);
}

// Store links either open in the store sheet or leave rewritten; other URLs leave unchanged. A call
// without a URL posts nothing and goes to the previous implementation, which refuses it.
void UIApplicationALAffiliateLink::al_replaceMethodImplementation() {
    // The block needs the displaced implementation, which is known only after the replacement
    // returns. Both sides therefore share this heap slot, filled last; a copy captured by value
    // would stay empty.
    auto previous = std::make_shared<kit::ui::OpenURL::Imp>();
    auto replaced = replaceMethodImplementationWithBlock<kit::ui::OpenURL>(
        kit::ui::Application::staticClass(),
        [previous](kit::ui::Application& app, const std::optional<std::string>& url) {
            if (!url) {
                kit::log("ALAffiliateManager: openURL: without a URL");
                return (*previous)(app, url);
            }
            auto manager = ALAffiliateManager::sharedManager();
            if (manager->canShowStoreProductForURL(*url)) return manager->showStoreProductForURL(*url);
            // Observers receive the URL as the caller passed it, before the affiliate rewriting,
            // and are told before it is opened.
            kit::NotificationCenter::defaultCenter().post(ALWillOpenURLWithoutStoreProductNotification,
                                                          nullptr, {{ALOpenURLInfoKey, *url}});
            return (*previous)(app, manager->affiliatedURLWithURL(url));
        });
    if (replaced) *previous = *replaced;
}

void SKStoreProductViewControllerAffiliateLink::al_activateAffiliation() {
    static std::once_flag once;
    std::call_once(once, &SKStoreProductViewControllerAffiliateLink::al_replaceMethodImplementation);
}

// Every store sheet but the social SDK's own gets the affiliate parameters for its item; parameters
// without an item go on as they came.
void SKStoreProductViewControllerAffiliateLink::al_replaceMethodImplementation() {
    using Load = kit::services::LoadProductWithParameters;
    auto previous = std::make_shared<Load::Imp>();
    auto replaced = replaceMethodImplementationWithBlock<Load>(
        StoreProductViewController::staticClass(),
        [previous](StoreProductViewController& sheet, const kit::Dictionary& parameters,
                   StoreProductViewController::Completion completion) {
            auto item = itemIdentifier(parameters);
            // The test uses the sheet's run-time class name, since the patch on the base class
            // also sees calls made on the social SDK's sheet. Past this branch the item is known
            // to be present.
            if (sheet.objectClass().name() == kit::services::SocialStoreProductViewController::ClassName ||
                !item) {
                (*previous)(sheet, parameters, std::move(completion));
                return;
            }
            (*previous)(sheet, ALAffiliateManager::sharedManager()->affiliateParametersWithItunesID(*item),
                        std::move(completion));
        });
    if (replaced) *previous = *replaced;
}

}  // namespace tunavo
