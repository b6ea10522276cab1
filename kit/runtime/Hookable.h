// Hookable operations: the few operations the application patches at run time. Each is described by a
// small struct naming its receiver, its signature and its selector as the platform spells it:
//
//   struct OpenURL : kit::runtime::Operation<UIApplication, bool(const Url&)> {
//       static constexpr std::string_view selector = "openURL:";
//   };
//   bool UIApplication::openURL(const Url& url) { return kit::runtime::invoke<OpenURL>(*this, url); }
//
// The public member function always dispatches through the table of the receiver's class, so a class's
// calls on itself see replacements too. A class provides its own implementation with addMethod in the
// registrar of KIT_DEFINE_CLASS_WITH_METHODS; a subclass overrides by adding its own entry (never by a C++
// virtual), so an inherited implementation runs the superclass's code as on the platform.
//
// replace and exchange change one class's table: the change is seen by its subclasses that have no entry
// of their own, and never by its superclass. Implementations are typed: a wrong signature does not compile.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>

#include "kit/base/Exception.h"
#include "kit/runtime/Class.h"

namespace kit::runtime {

// An instance operation of Self.
template <class Self, class Sig>
struct Operation;
template <class Self, class R, class... Args>
struct Operation<Self, R(Args...)> {
    using Receiver = Self;
    using Result = R;
    using Imp = std::function<R(Self&, Args...)>;
    static constexpr bool isClassOperation = false;
};

// A class operation declared by Owner; the receiver is the class it was called on.
template <class Owner, class Sig>
struct ClassOperation;
template <class Owner, class R, class... Args>
struct ClassOperation<Owner, R(Args...)> {
    using Receiver = const Class;
    using Result = R;
    using Imp = std::function<R(const Class&, Args...)>;
    static constexpr bool isClassOperation = true;
};

// The untyped table access under the runtime's lock; use the typed functions below.
struct MethodTables {
    using Imp = std::shared_ptr<const void>;
    static Imp find(const Class& cls, std::string_view selector, bool classSide, std::type_index type,
                    bool ownOnly);
    // Sets the class's own entry; returns what the class had before, its own or inherited (null if none).
    static Imp set(const Class& cls, std::string_view selector, bool classSide, std::type_index type,
                   Imp imp);
    static bool exchange(const Class& cls, std::string_view first, std::string_view second, bool classSide,
                         std::type_index type);
};

namespace detail {
template <class Op>
std::shared_ptr<const typename Op::Imp> findImp(const Class& cls, bool ownOnly) {
    auto found =
        MethodTables::find(cls, Op::selector, Op::isClassOperation, typeid(typename Op::Imp), ownOnly);
    return std::static_pointer_cast<const typename Op::Imp>(found);
}
[[noreturn]] void unrecognizedSelector(const Class& cls, std::string_view selector, bool classSide);
}  // namespace detail

// The class's own implementation (at definition time, from the class's method registrar).
template <class Op>
void addMethod(const Class& cls, typename Op::Imp imp) {
    MethodTables::set(cls, Op::selector, Op::isClassOperation, typeid(typename Op::Imp),
                      std::make_shared<const typename Op::Imp>(std::move(imp)));
}

// The implementation the class uses, its own or inherited; empty when it has none.
template <class Op>
typename Op::Imp implementation(const Class& cls) {
    auto imp = detail::findImp<Op>(cls, false);
    return imp ? *imp : typename Op::Imp{};
}

template <class Op>
bool hasOwnImplementation(const Class& cls) {
    return detail::findImp<Op>(cls, true) != nullptr;
}

// Installs imp as the class's own implementation and returns the one it used before (own or inherited;
// empty when it had none). A wrapper keeps the result and calls it to reach the behaviour it wraps, so a
// second replacement wraps the first.
template <class Op>
typename Op::Imp replace(const Class& cls, typename Op::Imp imp) {
    auto previous = MethodTables::set(cls, Op::selector, Op::isClassOperation, typeid(typename Op::Imp),
                                      std::make_shared<const typename Op::Imp>(std::move(imp)));
    return previous ? *std::static_pointer_cast<const typename Op::Imp>(previous) : typename Op::Imp{};
}

// Swaps the implementations of two operations of the same signature in the class (inherited ones are
// first copied into the class, so the superclass is unchanged). False when either is missing.
template <class OpA, class OpB>
bool exchange(const Class& cls) {
    static_assert(std::is_same_v<typename OpA::Imp, typename OpB::Imp>,
                  "exchanged operations must have the same signature");
    static_assert(OpA::isClassOperation == OpB::isClassOperation);
    return MethodTables::exchange(cls, OpA::selector, OpB::selector, OpA::isClassOperation,
                                  typeid(typename OpA::Imp));
}

// Calls an instance operation through the table of the receiver's class.
template <class Op, class... Args>
typename Op::Result invoke(typename Op::Receiver& self, Args&&... args) {
    const Class& cls = self.objectClass();
    auto imp = detail::findImp<Op>(cls, false);
    if (!imp) detail::unrecognizedSelector(cls, Op::selector, false);
    return (*imp)(self, std::forward<Args>(args)...);
}

// Calls a class operation through the table of the given class.
template <class Op, class... Args>
typename Op::Result invokeClass(const Class& cls, Args&&... args) {
    auto imp = detail::findImp<Op>(cls, false);
    if (!imp) detail::unrecognizedSelector(cls, Op::selector, true);
    return (*imp)(cls, std::forward<Args>(args)...);
}

}  // namespace kit::runtime
