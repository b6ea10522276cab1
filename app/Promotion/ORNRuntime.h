// Run-time replacement of an instance operation with a callback, over the kit's hookable operations. Every
// run-time patch of the promotion components goes through replaceMethodImplementationWithBlock; callers
// install each patch once, under their own once-guard. Runs on the caller's thread.
#pragma once

#include <optional>
#include <string_view>
#include <utility>

#include "kit/runtime/Class.h"
#include "kit/runtime/Hookable.h"

namespace tunavo {

namespace orn_detail {
// Logs why a replacement was not made; nothing in the class changed.
void logNotReplaced(const kit::runtime::Class& cls, std::string_view selector, std::string_view reason);
}  // namespace orn_detail

// Makes block the class's own implementation of the instance operation Op and returns the implementation
// the class used before: its own, or the inherited one (the superclass keeps it). Returns none and changes
// nothing when block is empty or when the class neither has nor inherits the operation.
//
// The block is called with the receiver followed by the operation's arguments; a wrapper reaches the
// behaviour it wraps by calling the returned implementation with the same receiver and arguments. Typed
// implementations carry no selector argument: the operation's type names it. A second replacement of the
// same operation returns the first block, so patches chain in install order.
template <class Op>
std::optional<typename Op::Imp> replaceMethodImplementationWithBlock(const kit::runtime::Class& cls,
                                                                     typename Op::Imp block) {
    static_assert(!Op::isClassOperation, "only instance operations are replaced with a block");
    if (!block) {
        orn_detail::logNotReplaced(cls, Op::selector, "no block was given");
        return std::nullopt;
    }
    if (!kit::runtime::implementation<Op>(cls)) {
        orn_detail::logNotReplaced(cls, Op::selector, "the class has no such instance operation");
        return std::nullopt;
    }
    return kit::runtime::replace<Op>(cls, std::move(block));
}

}  // namespace tunavo
