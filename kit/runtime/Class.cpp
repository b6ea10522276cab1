#include "kit/runtime/Class.h"

#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "kit/base/Log.h"
#include "kit/runtime/Hookable.h"

namespace kit::runtime {
namespace {

// One lock for the registry and every method table: tables change rarely (at definition and when a patch
// is installed) and are read on every hookable call.
std::shared_mutex& tableLock() {
    static std::shared_mutex lock;
    return lock;
}

// Never destroyed: classes are used until the program ends.
std::unordered_map<std::string, const Class*>& registry() {
    static auto* classes = new std::unordered_map<std::string, const Class*>;
    return *classes;
}

}  // namespace

Class::Class(std::string name, const Class* superclass, Maker maker)
    : m_name(std::move(name)), m_superclass(superclass), m_maker(std::move(maker)) {}

const Class& Class::defineClass(std::string name, const Class* superclass, Maker maker,
                                MethodRegistrar registerMethods) {
    // Classes live as long as the program; the registry hands out plain references.
    auto* cls = new Class(name, superclass, std::move(maker));
    {
        std::unique_lock lock(tableLock());
        auto [it, inserted] = registry().emplace(name, cls);
        if (!inserted) kit::log("Class " + name + " is defined twice; the first definition stays registered");
    }
    if (registerMethods) registerMethods(*cls);
    return *cls;
}

bool Class::isSubclassOf(const Class& other) const {
    for (const Class* c = this; c; c = c->m_superclass)
        if (c == &other) return true;
    return false;
}

std::vector<std::string> Class::classChain() const {
    std::vector<std::string> chain;
    for (const Class* c = this; c; c = c->m_superclass) chain.push_back(c->m_name);
    return chain;
}

std::shared_ptr<Object> Class::makeInstance() const {
    return m_maker ? m_maker() : nullptr;
}

void Class::setAvailability(std::function<bool()> available) const {
    std::unique_lock lock(tableLock());
    m_available = std::move(available);
}

bool Class::isAvailable() const {
    std::function<bool()> available;
    {
        std::shared_lock lock(tableLock());
        available = m_available;
    }
    return !available || available();
}

bool Class::instancesRespondToSelector(std::string_view selector) const {
    std::shared_lock lock(tableLock());
    for (const Class* c = this; c; c = c->m_superclass)
        if (c->m_instanceMethods.contains(selector)) return true;
    return false;
}

bool Class::respondsToClassSelector(std::string_view selector) const {
    std::shared_lock lock(tableLock());
    for (const Class* c = this; c; c = c->m_superclass)
        if (c->m_classMethods.contains(selector)) return true;
    return false;
}

const Class* classNamed(std::string_view name) {
    const Class* cls = nullptr;
    {
        std::shared_lock lock(tableLock());
        auto it = registry().find(std::string(name));
        if (it != registry().end()) cls = it->second;
    }
    return cls && cls->isAvailable() ? cls : nullptr;
}

namespace {

void checkType(const Class& cls, std::string_view selector, std::type_index expected, std::type_index found) {
    if (expected == found) return;
    kit::log("Operation " + std::string(selector) + " of " + cls.name() +
             " is used with two different signatures");
    std::abort();
}

}  // namespace

MethodTables::Imp MethodTables::find(const Class& cls, std::string_view selector, bool classSide,
                                     std::type_index type, bool ownOnly) {
    std::shared_lock lock(tableLock());
    for (const Class* c = &cls; c; c = ownOnly ? nullptr : c->m_superclass) {
        auto& table = classSide ? c->m_classMethods : c->m_instanceMethods;
        auto it = table.find(selector);
        if (it != table.end()) {
            checkType(*c, selector, type, it->second.type);
            return it->second.imp;
        }
    }
    return nullptr;
}

MethodTables::Imp MethodTables::set(const Class& cls, std::string_view selector, bool classSide,
                                    std::type_index type, Imp imp) {
    Imp previous = find(cls, selector, classSide, type, false);
    std::unique_lock lock(tableLock());
    auto& table = classSide ? cls.m_classMethods : cls.m_instanceMethods;
    table.insert_or_assign(std::string(selector), Class::Entry{type, std::move(imp)});
    return previous;
}

bool MethodTables::exchange(const Class& cls, std::string_view first, std::string_view second, bool classSide,
                            std::type_index type) {
    Imp a = find(cls, first, classSide, type, false);
    Imp b = find(cls, second, classSide, type, false);
    if (!a || !b) return false;
    std::unique_lock lock(tableLock());
    auto& table = classSide ? cls.m_classMethods : cls.m_instanceMethods;
    table.insert_or_assign(std::string(first), Class::Entry{type, b});
    table.insert_or_assign(std::string(second), Class::Entry{type, a});
    return true;
}

namespace detail {

void unrecognizedSelector(const Class& cls, std::string_view selector, bool classSide) {
    throw kit::Exception("NSInvalidArgumentException", std::string(classSide ? "+[" : "-[") + cls.name() +
                                                           " " + std::string(selector) +
                                                           "]: unrecognized selector");
}

}  // namespace detail

}  // namespace kit::runtime
