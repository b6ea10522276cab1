// The base of the wall's views that come from its interface files: a view is asked for by owner, and the
// file named after its class gives it: on a tablet the view tagged 1 (any tag when the file has none tagged
// 1), on a phone the view tagged 0 or none. A loaded view prepares itself once its file is connected
// (prepareView, the subclasses' hook). Main thread.
#pragma once

#include <memory>

#include "app/Lumora/LMConfig.h"
#include "app/Lumora/Screens/LMBundle.h"
#include "kit/base/Log.h"
#include "kit/ui/View.h"

namespace tunavo {

class LMProtoView : public kit::ui::View {
    KIT_OBJECT(LMProtoView, kit::ui::View)
public:
    static constexpr int64_t PhoneTag = 0;
    static constexpr int64_t TabletTag = 1;

    // The view of class V from V's interface file, its actions sent to the owner; null when the file gives
    // none (a fault of the resources is logged).
    template <class V>
    static std::shared_ptr<V> viewWithOwner(const std::shared_ptr<kit::Object>& owner) {
        const bool tablet = LMConfig::instance().isPad();
        auto view = lmLoadFromDefaultNibWithOwner<V>(owner, tablet ? TabletTag : PhoneTag);
        if (view && !*view && tablet) view = lmLoadFromDefaultNibWithOwner<V>(owner, LMAnyTag);
        if (!view) {
            kit::log(V::staticClass().name() + ": " + view.error().description);
            return nullptr;
        }
        return *view;
    }

    void awakeFromNib() override;
    virtual void prepareView() {}

protected:
    LMProtoView() = default;
};

}  // namespace tunavo
