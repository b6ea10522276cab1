/*
 * Keeps the runtime's classes and builds the method tables that calls read. A change edits a
 * class's own entries by selector name under writersLock, then merges each affected superclass
 * chain into a fresh table and publishes it through an atomic pointer. Selector numbers, shared by
 * all classes, are the indexes into those tables. Names and availability tests sit under the
 * separate registryLock, which is released before an availability test runs. defineClass publishes
 * a class's tables before its name can be found, and runs the method registrar with both locks
 * free, since adding a method takes writersLock again.
 */
#include "kit/runtime/Class.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <tuple>
#include <unordered_map>

#include "kit/base/Log.h"
#include "kit/runtime/Hookable.h"

namespace kit::runtime {
namespace {

// The registry by name (and each class's availability test): read by classNamed, changed at definition.
std::shared_mutex& registryLock() {
    static std::shared_mutex lock;
    return lock;
}

// Never destroyed: classes are used until the program ends.
std::unordered_map<std::string, const Class*>& registry() {
    static auto* classes = new std::unordered_map<std::string, const Class*>;
    return *classes;
}

// Serialises every change of a method table (definition, addMethod, replace, exchange). Calls never take it.
std::mutex& writersLock() {
    static std::mutex lock;
    return lock;
}

// Every class defined, also one whose name was taken already; guarded by writersLock.
std::vector<const Class*>& allClasses() {
    static auto* classes = new std::vector<const Class*>;
    return *classes;
}

// Selector numbers: an immutable map published through an atomic pointer, replaced (under its own lock)
// when a new selector is first used. Replaced maps are kept, as a reader may still hold one.
using SelectorMap = std::map<std::string, std::size_t, std::less<>>;
struct Selectors {
    std::mutex lock;
    std::atomic<const SelectorMap*> current{new SelectorMap};
    std::vector<std::unique_ptr<const SelectorMap>> retired;
};
// Built on the first call, so it is ready even when a class is defined during the static
// initialisation of another source file.
Selectors& selectors() {
    static auto* all = new Selectors;
    return *all;
}

// Numbers are given from 0 without gaps, so this count is also the table length that has room for
// every selector numbered so far.
std::size_t selectorCount() {
    return selectors().current.load(std::memory_order_acquire)->size();
}

}  // namespace

namespace detail {

std::size_t internSelector(std::string_view selector) {
    Selectors& all = selectors();
    std::lock_guard lock(all.lock);
    // Looked up again under the lock: when two threads use a new selector at once, the second
    // finds the number the first one gave.
    const SelectorMap* current = all.current.load(std::memory_order_acquire);
    auto it = current->find(selector);
    if (it != current->end()) return it->second;
    auto next = std::make_unique<SelectorMap>(*current);
    // Taken before the insertion: with two selectors known (0 and 1), the third gets number 2.
    const std::size_t number = next->size();
    next->emplace(std::string(selector), number);
    all.retired.emplace_back(current);
    // The release store pairs with the acquire load in findSelector, so a reader that sees the new
    // pointer also sees a completely filled map.
    all.current.store(next.release(), std::memory_order_release);
    return number;
}

// Asking about an unknown selector does not give it a number. NoSelector is the largest size_t, so
// the range check in MethodTables::entry turns it into "no entry".
std::size_t findSelector(std::string_view selector) noexcept {
    const SelectorMap* current = selectors().current.load(std::memory_order_acquire);
    auto it = current->find(selector);
    return it == current->end() ? NoSelector : it->second;
}

}  // namespace detail

// Changes of the method tables; every function here runs under writersLock.
struct TableWriter {
    // Builds the class's table of one side from its own entries and its superclasses' (the nearest
    // class's entry wins) and publishes it; the table it replaces is kept by the class.
    static void publish(const Class& cls, bool classSide) {
        std::vector<const Class*> chain;
        for (const Class* c = &cls; c; c = c->m_superclass) chain.push_back(c);
        auto table = std::make_unique<detail::MethodTable>();
        table->entries.resize(selectorCount());
        // The chain runs from the class up to the root and is read backwards, so nearer classes
        // overwrite farther ones. With Child, Parent, Root, Root's entries go in first and Child's
        // last.
        for (auto c = chain.rbegin(); c != chain.rend(); ++c) {
            for (const auto& [name, entry] : (*c)->m_ownMethods[classSide]) {
                if (entry.selector >= table->entries.size()) table->entries.resize(entry.selector + 1);
                table->entries[entry.selector] = {entry.type, entry.imp.get(), *c};
                // The entry above holds a bare pointer; this shared owner keeps the implementation
                // alive for calls still reading this table after the class's own entry has been
                // replaced.
                table->keep.push_back(entry.imp);
            }
        }
        const detail::MethodTable* previous =
            cls.m_tables[classSide].exchange(table.release(), std::memory_order_acq_rel);
        // Null only the first time a side is published, when the class is defined.
        if (previous) cls.m_retiredTables.emplace_back(previous);
    }

    // After a change of cls's own entries: new tables for cls and every class that inherits from it.
    static void republish(const Class& cls, bool classSide) {
        // Walks allClasses rather than the registry, because a class whose name was taken is
        // missing there but still needs new tables.
        for (const Class* c : allClasses())
            if (c->isSubclassOf(cls)) publish(*c, classSide);
    }

    // The class has no entries of its own yet; publishing both sides now gives it the inherited
    // ones at once and makes its table pointers non-null.
    static void define(const Class& cls) {
        allClasses().push_back(&cls);
        publish(cls, false);
        publish(cls, true);
    }

    // Changes the class's own map only. Calls see nothing of it until republish, which lets
    // exchange make two changes and publish them together.
    static void setOwn(const Class& cls, std::string_view selector, bool classSide,
                       const std::type_info& type, MethodTables::Imp imp) {
        const std::size_t number = detail::internSelector(selector);
        cls.m_ownMethods[classSide].insert_or_assign(std::string(selector),
                                                     Class::Entry{&type, std::move(imp), number});
    }

    // What the class uses now, own or inherited, as an owning pointer; aborts on another signature.
    static MethodTables::Imp current(const Class& cls, std::string_view selector, bool classSide,
                                     const std::type_info& type, bool ownOnly) {
        for (const Class* c = &cls; c; c = ownOnly ? nullptr : c->m_superclass) {
            const auto& own = c->m_ownMethods[classSide];
            auto it = own.find(selector);
            if (it == own.end()) continue;
            // The nearest entry decides: a superclass's entry for the same selector, hidden behind
            // it, is not compared.
            if (!detail::sameType(it->second.type, type)) detail::wrongSignature(*c, selector);
            return it->second.imp;
        }
        return nullptr;
    }
};

Class::Class(std::string name, const Class* superclass, Maker maker)
    : m_name(std::move(name)), m_superclass(superclass), m_maker(std::move(maker)) {}

const Class& Class::defineClass(std::string name, const Class* superclass, Maker maker,
                                MethodRegistrar registerMethods) {
    // Classes live as long as the program; the registry hands out plain references.
    auto* cls = new Class(name, superclass, std::move(maker));
    {
        std::lock_guard writers(writersLock());
        TableWriter::define(*cls);
    }
    {
        std::unique_lock lock(registryLock());
        // emplace leaves an existing name alone. The second class is still returned and works
        // through its reference; it just cannot be found by name.
        auto [it, inserted] = registry().emplace(name, cls);
        if (!inserted) kit::log("Class " + name + " is defined twice; the first definition stays registered");
    }
    if (registerMethods) registerMethods(*cls);
    return *cls;
}

// Compares addresses, not names, so two classes defined under one name stay distinct. Needs no
// lock, as the superclass link is const.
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
    std::unique_lock lock(registryLock());
    m_available = std::move(available);
}

bool Class::isAvailable() const {
    std::function<bool()> available;
    {
        std::shared_lock lock(registryLock());
        // Copied so that the test runs without the lock: it may itself call classNamed, and a
        // thread must not lock a shared_mutex it already holds.
        available = m_available;
    }
    return !available || available();
}

bool Class::instancesRespondToSelector(std::string_view selector) const {
    return MethodTables::entry(*this, selector, false) != nullptr;
}

bool Class::respondsToClassSelector(std::string_view selector) const {
    return MethodTables::entry(*this, selector, true) != nullptr;
}

namespace {

// The signature is the type of the whole std::function, receiver included, so operations that
// differ only in their receiver type do not match.
bool respondsWithSignature(const Class& cls, std::string_view selector, bool classSide,
                           const std::type_info& signature) {
    const detail::ResolvedEntry* found = MethodTables::entry(cls, selector, classSide);
    if (!found) return false;
    if (detail::sameType(found->type, signature)) return true;
    detail::logSignatureMismatch(cls, selector, classSide);
    return false;
}

}  // namespace

bool Class::instancesRespondToSelector(std::string_view selector, const std::type_info& signature) const {
    return respondsWithSignature(*this, selector, false, signature);
}

bool Class::respondsToClassSelector(std::string_view selector, const std::type_info& signature) const {
    return respondsWithSignature(*this, selector, true, signature);
}

const Class* classNamed(std::string_view name) {
    const Class* cls = nullptr;
    {
        std::shared_lock lock(registryLock());
        auto it = registry().find(std::string(name));
        if (it != registry().end()) cls = it->second;
    }
    // isAvailable takes registryLock itself, so it is called after the block above has released
    // it. The pointer stays good because classes are not destroyed.
    return cls && cls->isAvailable() ? cls : nullptr;
}

std::vector<const Class*> classesOfKind(const Class& base) {
    std::vector<const Class*> kinds;
    {
        std::shared_lock lock(registryLock());
        for (const auto& [name, cls] : registry())
            if (cls->isSubclassOf(base)) kinds.push_back(cls);
    }
    std::erase_if(kinds, [](const Class* cls) { return !cls->isAvailable(); });
    // The registry is an unordered map, so sorting gives a stable result; names are unique there,
    // so there are no ties.
    std::sort(kinds.begin(), kinds.end(),
              [](const Class* a, const Class* b) { return a->name() < b->name(); });
    return kinds;
}

MethodTables::Imp MethodTables::find(const Class& cls, std::string_view selector, bool classSide,
                                     const std::type_info& type, bool ownOnly) {
    std::lock_guard writers(writersLock());
    return TableWriter::current(cls, selector, classSide, type, ownOnly);
}

MethodTables::Imp MethodTables::set(const Class& cls, std::string_view selector, bool classSide,
                                    const std::type_info& type, Imp imp) {
    std::lock_guard writers(writersLock());
    // Read before setOwn, or the caller would get back its own implementation. A wrong signature
    // also aborts here, before anything has changed.
    Imp previous = TableWriter::current(cls, selector, classSide, type, false);
    TableWriter::setOwn(cls, selector, classSide, type, std::move(imp));
    TableWriter::republish(cls, classSide);
    return previous;
}

bool MethodTables::exchange(const Class& cls, std::string_view first, std::string_view second, bool classSide,
                            const std::type_info& type) {
    std::lock_guard writers(writersLock());
    // Both are fetched before either is set, so the second setOwn does not read the result of the
    // first, and a missing one leaves the class untouched.
    Imp a = TableWriter::current(cls, first, classSide, type, false);
    Imp b = TableWriter::current(cls, second, classSide, type, false);
    if (!a || !b) return false;
    // An inherited implementation becomes the class's own entry here. Exchanging again restores
    // the behaviour but not the inheritance: later changes in the superclass for these selectors
    // stay hidden.
    TableWriter::setOwn(cls, first, classSide, type, std::move(b));
    TableWriter::setOwn(cls, second, classSide, type, std::move(a));
    TableWriter::republish(cls, classSide);
    return true;
}

namespace detail {

// For selector "openURL:" on a class named "UIApplication", the instance side reads
// "-[UIApplication openURL:]: unrecognized selector"; a class operation starts with "+[".
void unrecognizedSelector(const Class& cls, std::string_view selector, bool classSide) {
    throw kit::Exception("NSInvalidArgumentException", std::string(classSide ? "+[" : "-[") + cls.name() +
                                                           " " + std::string(selector) +
                                                           "]: unrecognized selector");
}

// Callers pass the class that owns the entry found, so the log may name a superclass of the class
// that was called.
void wrongSignature(const Class& cls, std::string_view selector) {
    kit::log("Operation " + std::string(selector) + " of " + cls.name() +
             " is used with two different signatures");
    std::abort();
}

void logSignatureMismatch(const Class& cls, std::string_view selector, bool classSide) {
    static std::mutex lock;
    static auto* logged = new std::set<std::tuple<const Class*, bool, std::string>, std::less<>>;
    {
        std::lock_guard guard(lock);
        // insertion fails when this class, side and selector were logged before. The class is the
        // one asked, not the entry's owner, so a subclass asked later logs its own line.
        if (!logged->emplace(&cls, classSide, std::string(selector)).second) return;
    }
    kit::log(std::string(classSide ? "+[" : "-[") + cls.name() + " " + std::string(selector) +
             "] exists with another signature; answered as not implemented");
}

}  // namespace detail

}  // namespace kit::runtime
