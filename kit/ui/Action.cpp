/*
 * Keeps actions in a class's method table as type-erased ActionImp objects tagged with their
 * typeid. sendAction looks the entry up again at each call, so it runs whatever the table holds at
 * that moment.
 */
#include "kit/ui/Action.h"

#include <memory>

#include "kit/base/Log.h"

namespace kit::ui {

void addAction(const kit::runtime::Class& cls, std::string_view selector, ActionImp imp) {
    kit::runtime::MethodTables::set(cls, selector, false, typeid(ActionImp),
                                    std::make_shared<const ActionImp>(std::move(imp)));
}

bool respondsToAction(const kit::Object& target, std::string_view selector) {
    return target.respondsToSelector(selector, typeid(ActionImp));
}

bool sendAction(kit::Object& target, std::string_view selector, kit::Object* sender) {
    const auto* found = kit::runtime::MethodTables::entry(target.objectClass(), selector, false);
    if (!found) {
        // A string_view need not end in a null character, so its length is passed as the
        // precision.
        kit::logf("Action: %s has no action %.*s", target.className().c_str(),
                  static_cast<int>(selector.size()), selector.data());
        return false;
    }
    // The stored pointer carries no type of its own. Casting an entry of another signature to
    // ActionImp would be undefined behaviour, so the tag is compared first.
    if (!kit::runtime::detail::sameType(found->type, typeid(ActionImp))) {
        kit::runtime::detail::logSignatureMismatch(target.objectClass(), selector, false);
        return false;
    }
    (*static_cast<const ActionImp*>(found->imp))(target, sender);
    return true;
}

}  // namespace kit::ui
