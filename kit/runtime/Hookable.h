// Hookable operations: the few operations the application patches at run time. Each is one line naming its
// receiver, its selector as the platform spells it, and its signature:
//
//   using OpenURL = kit::runtime::Op<UIApplication, "openURL:", bool(const Url&)>;
//   bool UIApplication::openURL(const Url& url) { return kit::runtime::invoke<OpenURL>(*this, url); }
//
// and a class operation (the receiver is the class it is called on) is a ClassOp<Owner, "sel", Sig>.
//
// The public member function always dispatches through the table of the receiver's class, so a class's
// calls on itself see replacements too; the class's own implementation (its ...Body) is private or
// protected and reached only through the table. A class provides it with addMethod in the registrar of
// KIT_DEFINE_CLASS_WITH_METHODS; a subclass overrides by adding its own entry (never by a C++ virtual), so
// an inherited implementation runs the superclass's code as on the platform.
//
// replace and exchange change one class's table: the change is seen by its subclasses that have no entry
// of their own, and never by its superclass. Implementations are typed: a wrong signature does not compile.
// The same selector used with two signatures is found at run time: implements() and the responds-to
// queries answer no (logged once); an actual call aborts.
//
// Calls take no lock (see Class.h); replace, exchange and addMethod may run on any thread.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "kit/base/Exception.h"
#include "kit/runtime/Class.h"

namespace kit::runtime {

// A selector as a template argument: Op<Self, "saveSound", void()>.
template <std::size_t N>
struct Selector {
    char text[N]{};
    constexpr Selector(const char (&literal)[N]) {  // NOLINT: implicit on purpose, from a string literal
        for (std::size_t i = 0; i < N; ++i) text[i] = literal[i];
    }
    constexpr std::string_view view() const { return {text, N - 1}; }
};

namespace detail {

template <class Self, class Sig>
struct InstanceShape;
template <class Self, class R, class... Args>
struct InstanceShape<Self, R(Args...)> {
    using Receiver = Self;
    using Result = R;
    using Imp = std::function<R(Self&, Args...)>;
    static constexpr bool isClassOperation = false;
};

template <class Owner, class Sig>
struct ClassShape;
template <class Owner, class R, class... Args>
struct ClassShape<Owner, R(Args...)> {
    using Receiver = const Class;
    using Result = R;
    using Imp = std::function<R(const Class&, Args...)>;
    static constexpr bool isClassOperation = true;
};

}  // namespace detail

// An instance operation of Self.
template <class Self, Selector Sel, class Sig>
struct Op : detail::InstanceShape<Self, Sig> {
    static constexpr std::string_view selector = Sel.view();
};

// A class operation declared by Owner; the receiver is the class it was called on.
template <class Owner, Selector Sel, class Sig>
struct ClassOp : detail::ClassShape<Owner, Sig> {
    static constexpr std::string_view selector = Sel.view();
};

// The untyped table access; use the typed functions below.
struct MethodTables {
    using Imp = std::shared_ptr<const void>;

    // The entry the class uses for the selector, its own or inherited, or null. Takes no lock.
    static const detail::ResolvedEntry* entry(const Class& cls, std::size_t selector,
                                              bool classSide) noexcept {
        const detail::MethodTable* table = cls.m_tables[classSide].load(std::memory_order_acquire);
        if (!table || selector >= table->entries.size()) return nullptr;
        const detail::ResolvedEntry& found = table->entries[selector];
        return found.imp ? &found : nullptr;
    }
    static const detail::ResolvedEntry* entry(const Class& cls, std::string_view selector,
                                              bool classSide) noexcept {
        return entry(cls, detail::findSelector(selector), classSide);
    }
    // Sets the class's own entry; returns what the class had before, its own or inherited (null if none).
    // Aborts when the selector is already used with another signature.
    static Imp set(const Class& cls, std::string_view selector, bool classSide, const std::type_info& type,
                   Imp imp);
    // Swaps two entries into the class's own table; false when either is missing.
    static bool exchange(const Class& cls, std::string_view first, std::string_view second, bool classSide,
                         const std::type_info& type);
    // What the class has for the selector (own or inherited) as an owning pointer, or null.
    static Imp find(const Class& cls, std::string_view selector, bool classSide, const std::type_info& type,
                    bool ownOnly);
};

namespace detail {

[[noreturn]] void unrecognizedSelector(const Class& cls, std::string_view selector, bool classSide);
[[noreturn]] void wrongSignature(const Class& cls, std::string_view selector);
// Logs, once per class, side and selector, that a query found the selector with another signature.
void logSignatureMismatch(const Class& cls, std::string_view selector, bool classSide);

inline bool sameType(const std::type_info* a, const std::type_info& b) noexcept {
    return a == &b || *a == b;
}

template <class Op>
std::size_t selectorNumber() {
    static const std::size_t number = internSelector(Op::selector);
    return number;
}

// The implementation the class uses, or null; aborts when the selector has another signature there.
template <class Op>
const typename Op::Imp* lookup(const Class& cls) {
    const ResolvedEntry* found = MethodTables::entry(cls, selectorNumber<Op>(), Op::isClassOperation);
    if (!found) return nullptr;
    if (!sameType(found->type, typeid(typename Op::Imp))) wrongSignature(*found->owner, Op::selector);
    return static_cast<const typename Op::Imp*>(found->imp);
}

}  // namespace detail

// The class's own implementation (at definition time, from the class's method registrar).
template <class Op>
void addMethod(const Class& cls, typename Op::Imp imp) {
    detail::selectorNumber<Op>();
    MethodTables::set(cls, Op::selector, Op::isClassOperation, typeid(typename Op::Imp),
                      std::make_shared<const typename Op::Imp>(std::move(imp)));
}

// The implementation the class uses, its own or inherited; empty when it has none.
template <class Op>
typename Op::Imp implementation(const Class& cls) {
    const auto* imp = detail::lookup<Op>(cls);
    return imp ? *imp : typename Op::Imp{};
}

template <class Op>
bool hasOwnImplementation(const Class& cls) {
    const detail::ResolvedEntry* found =
        MethodTables::entry(cls, detail::selectorNumber<Op>(), Op::isClassOperation);
    return found && found->owner == &cls;
}

// True when the class has (or inherits) the operation with this very signature; the selector found with
// another signature answers false and is logged once. Never aborts.
template <class Op>
bool implements(const Class& cls) {
    const detail::ResolvedEntry* found =
        MethodTables::entry(cls, detail::selectorNumber<Op>(), Op::isClassOperation);
    if (!found) return false;
    if (detail::sameType(found->type, typeid(typename Op::Imp))) return true;
    detail::logSignatureMismatch(cls, Op::selector, Op::isClassOperation);
    return false;
}

// Installs imp as the class's own implementation and returns the one it used before (own or inherited;
// empty when it had none). A wrapper keeps the result and calls it to reach the behaviour it wraps, so a
// second replacement wraps the first.
template <class Op>
typename Op::Imp replace(const Class& cls, typename Op::Imp imp) {
    detail::selectorNumber<Op>();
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
    const auto* imp = detail::lookup<Op>(cls);
    if (!imp) detail::unrecognizedSelector(cls, Op::selector, false);
    return (*imp)(self, std::forward<Args>(args)...);
}

// Calls a class operation through the table of the given class.
template <class Op, class... Args>
typename Op::Result invokeClass(const Class& cls, Args&&... args) {
    const auto* imp = detail::lookup<Op>(cls);
    if (!imp) detail::unrecognizedSelector(cls, Op::selector, true);
    return (*imp)(cls, std::forward<Args>(args)...);
}

}  // namespace kit::runtime
