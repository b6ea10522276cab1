// A runtime class: name, superclass, an optional maker for instances, and the tables of hookable
// operations (instance and class operations, keyed by selector). Classes live for the whole program and
// are found by name through classNamed. Thread-safe.
#pragma once

#include <concepts>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "kit/runtime/Object.h"

namespace kit::runtime {

class Class {
public:
    using Maker = std::function<std::shared_ptr<Object>()>;
    using MethodRegistrar = std::function<void(const Class&)>;

    // Defines and registers a class (see KIT_DEFINE_CLASS). Makes instances when T has a create() without
    // arguments.
    template <class T>
    static const Class& define(std::string name, const Class* superclass, MethodRegistrar registerMethods) {
        Maker maker;
        if constexpr (requires {
                          { T::create() } -> std::convertible_to<std::shared_ptr<T>>;
                      })
            maker = [] { return std::shared_ptr<Object>(T::create()); };
        return defineClass(std::move(name), superclass, std::move(maker), std::move(registerMethods));
    }
    static const Class& defineClass(std::string name, const Class* superclass, Maker maker,
                                    MethodRegistrar registerMethods);

    const std::string& name() const { return m_name; }
    const Class* superclass() const { return m_superclass; }
    bool isSubclassOf(const Class& other) const;  // true for the class itself too
    // Superclass chain from this class up to the root, by name.
    std::vector<std::string> classChain() const;

    // A new instance, or null when the class has no maker.
    std::shared_ptr<Object> makeInstance() const;

    // A class the platform added in a later system version is found by name only when this says so.
    void setAvailability(std::function<bool()> available) const;
    bool isAvailable() const;

    bool instancesRespondToSelector(std::string_view selector) const;
    bool respondsToClassSelector(std::string_view selector) const;

private:
    Class(std::string name, const Class* superclass, Maker maker);
    template <class Op>
    friend struct OperationAccess;
    friend struct MethodTables;

    struct Entry {
        std::type_index type;
        std::shared_ptr<const void> imp;
    };
    const std::string m_name;
    const Class* const m_superclass;
    const Maker m_maker;
    mutable std::function<bool()> m_available;
    // Guarded by the runtime's table lock (MethodTables).
    mutable std::map<std::string, Entry, std::less<>> m_instanceMethods;
    mutable std::map<std::string, Entry, std::less<>> m_classMethods;
};

// The class registered under this name, or null (also for a class not available on this system).
const Class* classNamed(std::string_view name);

}  // namespace kit::runtime
