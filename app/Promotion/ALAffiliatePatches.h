// The two patches of the store-affiliate component: the application's open-URL call and the store sheet's
// product load. Each is installed at most once per process, whatever thread asks.
#pragma once

namespace tunavo {

struct UIApplicationALAffiliateLink {
    static void al_activateAffiliation();
    static void al_replaceMethodImplementation();
};

struct SKStoreProductViewControllerAffiliateLink {
    static void al_activateAffiliation();
    static void al_replaceMethodImplementation();
};

}  // namespace tunavo
