#include "kit/ui/Action.h"

#include <memory>
#include <typeindex>

#include "kit/base/Log.h"

namespace kit::ui {

void addAction(const kit::runtime::Class& cls, std::string_view selector, ActionImp imp) {
    kit::runtime::MethodTables::set(cls, selector, false, typeid(ActionImp),
                                    std::make_shared<const ActionImp>(std::move(imp)));
}

bool respondsToAction(const kit::Object& target, std::string_view selector) {
    return kit::runtime::MethodTables::find(target.objectClass(), selector, false, typeid(ActionImp),
                                            false) != nullptr;
}

bool sendAction(kit::Object& target, std::string_view selector, kit::Object* sender) {
    auto found =
        kit::runtime::MethodTables::find(target.objectClass(), selector, false, typeid(ActionImp), false);
    if (!found) {
        kit::logf("Action: %s has no action %.*s", target.className().c_str(),
                  static_cast<int>(selector.size()), selector.data());
        return false;
    }
    auto imp = std::static_pointer_cast<const ActionImp>(found);
    (*imp)(target, sender);
    return true;
}

}  // namespace kit::ui
