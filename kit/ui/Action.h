// Actions by selector: a control (or an interface file) names an operation of its target by selector,
// and the call goes through the target's class table of hookable operations, so hooks installed on that
// selector see every tap. A class registers its actions in its method registrar with addAction; hooks
// replace them with kit::runtime::replace<Op> where Op is an ActionOp of the same selector.
// Main thread.
#pragma once

#include <functional>
#include <string_view>

#include "kit/runtime/Hookable.h"

namespace kit::ui {

using ActionImp = std::function<void(kit::Object& target, kit::Object* sender)>;

// An action operation, for replace<Op> and the like: `using Tapped = kit::ui::ActionOp<"tapped:">;`
template <kit::runtime::Selector Sel>
using ActionOp = kit::runtime::Op<kit::Object, Sel, void(kit::Object*)>;

void addAction(const kit::runtime::Class& cls, std::string_view selector, ActionImp imp);
// False (logged once) also when the selector exists with another signature than an action's.
bool respondsToAction(const kit::Object& target, std::string_view selector);
// Calls the target's action; false (logged) when its class has none of that selector, or has it with
// another signature than an action's.
bool sendAction(kit::Object& target, std::string_view selector, kit::Object* sender);

}  // namespace kit::ui
