// kit::Object is the base of every class the application treats as a platform object: made by a static
// create(...), owned through std::shared_ptr, held weakly by delegates and listeners, and known to the
// runtime by its class (name, superclass chain, kind-of tests, hookable operations).
//
// A class joins the runtime with KIT_OBJECT(Type, Super) in its body and KIT_DEFINE_CLASS(Type, "Name")
// (or KIT_DEFINE_CLASS_WITH_METHODS) in its .cpp file.
//
// How the platform's object model maps here:
// - alloc/init and the class's convenience constructors: Type::create(args...), which the macro gives
//   every class. It takes the arguments of the class's constructors, which are protected, so nothing
//   makes an instance but create() (and subclasses). There is no hand-written create(): what an
//   initialiser does with its arguments is the constructor's work.
// - what an initialiser does with self (subscribing self as a listener or delegate, handing
//   weak_from_this() to a timer): a `void didCreate()` member, protected or private, that create() calls
//   once the object is owned by its shared_ptr. A subclass's didCreate() calls its superclass's first.
// - a class that can be made without arguments (it has a default constructor, however protected) gets a
//   maker from the runtime, so it can be made by name (Class::makeInstance); other classes get none.
// - retain/release: std::shared_ptr; weak references (delegates, listeners): std::weak_ptr.
#pragma once

#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace kit {
namespace runtime {
class Class;
}

class Object : public std::enable_shared_from_this<Object> {
public:
    virtual ~Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    static const runtime::Class& staticClass();  // "NSObject"
    virtual const runtime::Class& objectClass() const { return staticClass(); }

    const std::string& className() const;
    bool isKindOfClass(const runtime::Class& cls) const;
    bool isMemberOfClass(const runtime::Class& cls) const;
    template <class T>
    bool isKindOf() const {
        return isKindOfClass(T::staticClass());
    }
    // True when the object's class has (or inherits) the hookable operation of this selector.
    bool respondsToSelector(std::string_view selector) const;
    // The same for an operation called with the implementation type given (the operation's Imp): false,
    // logged once, when the selector exists with another signature.
    bool respondsToSelector(std::string_view selector, const std::type_info& signature) const;
    virtual std::string description() const;

protected:
    Object() = default;
};

// What KIT_OBJECT's create() uses to reach a class's protected constructors and its didCreate(); every
// class with KIT_OBJECT befriends it.
struct ObjectAccess {
    // True when T has a constructor, of any access, taking these arguments, and a public destructor (the
    // shared_ptr deletes it).
    template <class T, class... A>
    static constexpr bool constructible = std::is_destructible_v<T>&& requires(A&&... args) {
        ::new T(std::forward<A>(args)...);
    };

    // Makes the object and its reference count in one allocation (allocate_shared): half the heap calls
    // of making an object, and the object beside its count in memory. The memory goes back when the last
    // weak reference goes, not with the last strong one; the object itself is destroyed with the last
    // strong one as ever.
    template <class T, class... A>
    static std::shared_ptr<T> create(A&&... args) {
        std::shared_ptr<T> object = std::allocate_shared<T>(Allocator<T>(), std::forward<A>(args)...);
        if constexpr (requires(T & t) { t.didCreate(); }) object->didCreate();
        return object;
    }

    // std::allocator that constructs through this friend, so allocate_shared reaches protected
    // constructors.
    template <class T>
    struct Allocator : std::allocator<T> {
        template <class U>
        struct rebind {
            using other = Allocator<U>;
        };
        Allocator() = default;
        template <class U>
        Allocator(const Allocator<U>&) noexcept {}
        template <class U, class... A>
        void construct(U* place, A&&... args) {
            ObjectAccess::construct(place, std::forward<A>(args)...);
        }
        template <class U>
        void destroy(U* place) {
            place->~U();
        }
    };

private:
// GCC 12 takes a disengaged std::optional moved into a member, once inlined here, for a string that may
// be read uninitialised; the constructors are the classes' own, unchanged.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
    template <class U, class... A>
    static void construct(U* place, A&&... args) {
        ::new (static_cast<void*>(place)) U(std::forward<A>(args)...);
    }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
};

// The object as T when it is one, else null (dynamic_pointer_cast under the platform's name).
template <class T, class U>
std::shared_ptr<T> objectCast(const std::shared_ptr<U>& object) {
    return std::dynamic_pointer_cast<T>(object);
}

}  // namespace kit

// In the class body: declares the class accessors and create(args...), which makes the object with the
// constructor those arguments select and then calls its didCreate() when the class has one. Super is the
// direct base that is a kit::Object. create() takes part in overload resolution only for arguments some
// constructor accepts (checked with the class's friend access, so protected constructors count):
// `Type::create()` is well-formed exactly when the class can be made without arguments.
#define KIT_OBJECT(Type, Super)                                                       \
public:                                                                               \
    using Superclass = Super;                                                         \
    static const ::kit::runtime::Class& staticClass();                                \
    const ::kit::runtime::Class& objectClass() const override {                       \
        return staticClass();                                                         \
    }                                                                                 \
    template <class... KitArgs>                                                       \
    requires ::kit::ObjectAccess::constructible<Type, KitArgs...>                     \
    static ::std::shared_ptr<Type> create(KitArgs&&... kitArgs) {                     \
        return ::kit::ObjectAccess::create<Type>(static_cast<KitArgs&&>(kitArgs)...); \
    }                                                                                 \
                                                                                      \
private:                                                                              \
    friend struct ::kit::ObjectAccess;                                                \
                                                                                      \
private:

#define KIT_CONCAT_INNER(a, b) a##b
#define KIT_CONCAT(a, b) KIT_CONCAT_INNER(a, b)

// In the .cpp file, at the namespace of Type: defines the class under NameString and registers it by name
// when the program starts.
#define KIT_DEFINE_CLASS(Type, NameString) KIT_DEFINE_CLASS_WITH_METHODS(Type, NameString, nullptr)

// Also installs the class's own implementations of hookable operations: registerMethods is a callable
// taking the `const kit::runtime::Class&` being defined (see Hookable.h).
#define KIT_DEFINE_CLASS_WITH_METHODS(Type, NameString, registerMethods)                           \
    const ::kit::runtime::Class& Type::staticClass() {                                             \
        static const ::kit::runtime::Class& kitDefinedClass = ::kit::runtime::Class::define<Type>( \
            NameString, &Type::Superclass::staticClass(), registerMethods);                        \
        return kitDefinedClass;                                                                    \
    }                                                                                              \
    namespace {                                                                                    \
    [[maybe_unused]] const ::kit::runtime::Class& KIT_CONCAT(kitClassRegistrar_,                   \
                                                             __COUNTER__) = Type::staticClass();   \
    }

// The class macros above need the whole Class; it is included last because Class.h itself builds on Object.
#include "kit/runtime/Class.h"
