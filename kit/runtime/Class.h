// A runtime class: name, superclass, an optional maker for instances, and the tables of hookable
// operations (instance and class operations, keyed by selector). Classes live for the whole program and
// are found by name through classNamed. Thread-safe.
//
// Each class publishes, per side, an immutable table of the implementations it uses (its own and the
// inherited ones, indexed by selector number). A call reads that table with one atomic load and takes no
// lock; installing an implementation (rare: at definition and when a hook is installed) builds new tables
// for the class and every subclass and publishes them. Replaced tables are kept by their class, since a
// call on another thread may still be reading one.
#pragma once

#include <atomic>
#include <concepts>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "kit/runtime/Object.h"

namespace kit::runtime {

class Class;

namespace detail {

// One entry of a published table: the implementation (a std::function of the operation's signature),
// the type of that std::function, and the class that installed it.
struct ResolvedEntry {
    const std::type_info* type = nullptr;
    const void* imp = nullptr;
    const Class* owner = nullptr;
};

// Never changed once published.
struct MethodTable {
    std::vector<ResolvedEntry> entries;             // by selector number; imp is null where none
    std::vector<std::shared_ptr<const void>> keep;  // owns what the entries point at
};

inline constexpr std::size_t NoSelector = static_cast<std::size_t>(-1);
// The number of a selector, given on first use; the same for every class and side.
std::size_t internSelector(std::string_view selector);
// The number of a selector already in use, or NoSelector. Takes no lock.
std::size_t findSelector(std::string_view selector) noexcept;

}  // namespace detail

class Class {
public:
    using Maker = std::function<std::shared_ptr<Object>()>;
    using MethodRegistrar = std::function<void(const Class&)>;

    // Defines and registers a class (see KIT_DEFINE_CLASS). Makes instances when T::create() works without
    // arguments: for KIT_OBJECT's create(), when T has a constructor without arguments, of any access.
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

    Class(const Class&) = delete;
    Class& operator=(const Class&) = delete;

    const std::string& name() const { return m_name; }
    const Class* superclass() const { return m_superclass; }
    bool isSubclassOf(const Class& other) const;  // true for the class itself too
    // Superclass chain from this class up to the root, by name.
    std::vector<std::string> classChain() const;

    // A new instance, or null when the class has no maker.
    std::shared_ptr<Object> makeInstance() const;
    // Whether makeInstance can make one: false for an abstract class and one that needs arguments.
    bool canMakeInstances() const { return static_cast<bool>(m_maker); }

    // A class the platform added in a later system version is found by name only when this says so.
    void setAvailability(std::function<bool()> available) const;
    bool isAvailable() const;

    bool instancesRespondToSelector(std::string_view selector) const;
    bool respondsToClassSelector(std::string_view selector) const;
    // With the type of the implementation the caller would call (the operation's Imp): false, logged once,
    // when the selector exists with another signature, so that a caller checking first never reaches a
    // call that cannot work.
    bool instancesRespondToSelector(std::string_view selector, const std::type_info& signature) const;
    bool respondsToClassSelector(std::string_view selector, const std::type_info& signature) const;

private:
    Class(std::string name, const Class* superclass, Maker maker);
    friend struct MethodTables;
    friend struct TableWriter;

    struct Entry {
        const std::type_info* type;
        std::shared_ptr<const void> imp;
        std::size_t selector;
    };
    using OwnTable = std::map<std::string, Entry, std::less<>>;

    const std::string m_name;
    const Class* const m_superclass;
    const Maker m_maker;
    mutable std::function<bool()> m_available;  // guarded by the registry's lock
    // Published tables, instance side [0] and class side [1]; never null once defined.
    mutable std::atomic<const detail::MethodTable*> m_tables[2] = {nullptr, nullptr};
    // The class's own entries and the tables it replaced; guarded by the runtime's writers' lock.
    mutable OwnTable m_ownMethods[2];
    mutable std::vector<std::unique_ptr<const detail::MethodTable>> m_retiredTables;
};

// The class registered under this name, or null (also for a class not available on this system).
const Class* classNamed(std::string_view name);

// Every class registered under its name and available on this system that is a kind of `base` (`base`
// included), by name: how an earlier module finds a later module's classes by what they are.
std::vector<const Class*> classesOfKind(const Class& base);

}  // namespace kit::runtime
