// The exchange every statistics extension uses to put its hooks in front of a screen's operations: the
// measured operation X and its hook "ext" + X trade implementations, so a call of X runs the hook and the
// hook's own name reaches X's former body. An operation the class only inherits first gets an entry of
// its own, so the superclass and its other subclasses stay unhooked. Since the exchange is its own
// inverse, a pair already exchanged is refused and stays hooked. Main thread, at installation.
#pragma once

#include <functional>
#include <string_view>

#include "kit/runtime/Hookable.h"

namespace tunavo {

// The class operation through which a measured class installs its hooks (the executable registers the
// measured classes; each gives its own implementation in its method registrar).
using PrepareToGatherStatistics = kit::runtime::ClassOp<kit::Object, "prepareToGatherStatistics", void()>;

namespace statistics_detail {
// Exchanges the pair unless it was exchanged before; logs what it refused or could not find.
bool swapOnce(const kit::runtime::Class& cls, std::string_view first, std::string_view second, bool classSide,
              const std::function<bool()>& exchange);
// Tests: exchanges every recorded pair back and forgets them.
void undoSwapsForTesting();
}  // namespace statistics_detail

template <class Operation, class Hook>
bool instance_methods_swap(const kit::runtime::Class& cls) {
    static_assert(!Operation::isClassOperation && !Hook::isClassOperation);
    return statistics_detail::swapOnce(cls, Operation::selector, Hook::selector, false,
                                       [&cls] { return kit::runtime::exchange<Operation, Hook>(cls); });
}

template <class Operation, class Hook>
bool class_methods_swap(const kit::runtime::Class& cls) {
    static_assert(Operation::isClassOperation && Hook::isClassOperation);
    return statistics_detail::swapOnce(cls, Operation::selector, Hook::selector, true,
                                       [&cls] { return kit::runtime::exchange<Operation, Hook>(cls); });
}

}  // namespace tunavo
