// The store sheet stand-in: a screen that shows one store item inside the application. Its product is
// loaded through the hookable "loadProductWithParameters:completionBlock:" from the local store server
// (GET <server>/lookup?id=<item>); each load is recorded in the journal under "storeSheet". The delegate
// hears when the user closes it (finish). Also the social SDK's own store sheet, a subclass under a name
// of ours. Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kit/base/Error.h"
#include "kit/base/Weak.h"
#include "kit/foundation/data/Value.h"
#include "kit/runtime/Hookable.h"
#include "kit/ui/ViewController.h"

namespace kit::services {

inline constexpr const char* StoreSheetService = "storeSheet";
// The product parameter keys.
inline constexpr const char* StoreProductParameterITunesItemIdentifier = "id";
inline constexpr const char* StoreProductParameterAffiliateToken = "at";
inline constexpr const char* StoreProductParameterCampaignToken = "ct";

class StoreProductViewController;

class StoreProductViewControllerDelegate {
public:
    virtual ~StoreProductViewControllerDelegate() = default;
    virtual void productViewControllerDidFinish(StoreProductViewController& controller) = 0;
};

class StoreProductViewController : public kit::ui::ViewController {
    KIT_OBJECT(StoreProductViewController, kit::ui::ViewController)
public:
    // Called once with whether the product loaded, and the error when it did not.
    using Completion = std::function<void(bool loaded, std::optional<kit::Error> error)>;

    void setDelegate(kit::Weak<StoreProductViewControllerDelegate> delegate) {
        m_delegate = std::move(delegate);
    }
    // Hookable. The completion runs on the main thread.
    void loadProductWithParameters(const kit::Dictionary& parameters, Completion completion);
    // Input: the user closes the sheet.
    void finish();

    // Where products are looked up; none makes every load fail.
    static void setStoreServerURL(std::optional<std::string> url);
    static constexpr const char* ErrorDomain = "SKErrorDomain";
    // What a lookup's answer may take, the read failing past either: its body is not kept, but a server
    // that floods or drips it must not hold the sheet's load open for ever.
    static constexpr uint64_t MaxAnswerBytes = 1024 * 1024;
    static constexpr double MaxLoadSeconds = 120;

protected:
    StoreProductViewController() = default;

private:
    friend struct StoreProductMethods;
    void load(const kit::Dictionary& parameters, Completion completion);
    kit::Weak<StoreProductViewControllerDelegate> m_delegate;
};

using LoadProductWithParameters =
    kit::runtime::Op<StoreProductViewController, "loadProductWithParameters:completionBlock:",
                     void(const kit::Dictionary&, StoreProductViewController::Completion)>;

// The social SDK's own store sheet: its parameters are its own business.
class SocialStoreProductViewController : public StoreProductViewController {
    KIT_OBJECT(SocialStoreProductViewController, StoreProductViewController)
public:
    static constexpr const char* ClassName = "SocialNetworkStoreProductViewController";

protected:
    SocialStoreProductViewController() = default;
};

}  // namespace kit::services
