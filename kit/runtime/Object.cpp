/*
 * Answers an object's questions about its class through the virtual objectClass(), so the bodies
 * here serve subclasses too.
 */
#include "kit/runtime/Object.h"

#include <cstdio>

#include "kit/runtime/Class.h"

namespace kit {

const runtime::Class& Object::staticClass() {
    // Defined on the first call, so a subclass's staticClass() can ask for it during start-up,
    // whichever file is initialised first.
    static const runtime::Class& cls = runtime::Class::defineClass("NSObject", nullptr, nullptr, nullptr);
    return cls;
}

namespace {
[[maybe_unused]] const runtime::Class& objectRegistrar = Object::staticClass();
}

const std::string& Object::className() const {
    return objectClass().name();
}

bool Object::isKindOfClass(const runtime::Class& cls) const {
    return objectClass().isSubclassOf(cls);
}

bool Object::isMemberOfClass(const runtime::Class& cls) const {
    // Compares addresses, so an instance of a subclass answers false here though isKindOfClass()
    // accepts it.
    return &objectClass() == &cls;
}

bool Object::respondsToSelector(std::string_view selector) const {
    return objectClass().instancesRespondToSelector(selector);
}

bool Object::respondsToSelector(std::string_view selector, const std::type_info& signature) const {
    return objectClass().instancesRespondToSelector(selector, signature);
}

std::string Object::description() const {
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    return "<" + className() + ": " + address + ">";
}

}  // namespace kit
