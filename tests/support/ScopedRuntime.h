// Tests that stand in for another module's class or behaviour through the runtime, undone at the end of
// the scope: a replaced implementation of a hookable operation, and a class hidden from lookups by name.
#pragma once

#include <utility>

#include "kit/runtime/Class.h"
#include "kit/runtime/Hookable.h"

namespace tunavo::testing {

// Replaces Op's implementation in the class for the scope; the one it had comes back afterwards.
template <class Op>
class ScopedReplacement {
public:
    ScopedReplacement(const kit::runtime::Class& cls, typename Op::Imp imp)
        : m_class(cls), m_previous(kit::runtime::replace<Op>(cls, std::move(imp))) {}
    ~ScopedReplacement() { kit::runtime::replace<Op>(m_class, m_previous); }
    ScopedReplacement(const ScopedReplacement&) = delete;
    ScopedReplacement& operator=(const ScopedReplacement&) = delete;

    // What the class did before, for a replacement that wraps it.
    const typename Op::Imp& previous() const { return m_previous; }

private:
    const kit::runtime::Class& m_class;
    typename Op::Imp m_previous;
};

// Makes the class available to lookups by name (or not) for the scope; afterwards it always is.
class ScopedAvailability {
public:
    ScopedAvailability(const kit::runtime::Class& cls, bool available) : m_class(cls) {
        m_class.setAvailability([available] { return available; });
    }
    ~ScopedAvailability() { m_class.setAvailability({}); }
    ScopedAvailability(const ScopedAvailability&) = delete;
    ScopedAvailability& operator=(const ScopedAvailability&) = delete;

private:
    const kit::runtime::Class& m_class;
};

}  // namespace tunavo::testing
