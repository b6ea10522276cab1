// Actions by selector: a control (or an interface file) names an operation of its target by selector,
// and the call goes through the target's class table of hookable operations, so hooks installed on that
// selector see every tap. A class registers its actions in its method registrar with addAction; hooks
// replace them with kit::runtime::replace<Op> where Op is an ActionOperation with the same selector.
// Main thread.
#pragma once

#include <functional>
#include <string_view>

#include "kit/runtime/Hookable.h"

namespace kit::ui {

using ActionImp = std::function<void(kit::Object& target, kit::Object* sender)>;

// The shape of every action operation: `struct Tapped : ActionOperation { static constexpr
// std::string_view selector = "tapped:"; };`
using ActionOperation = kit::runtime::Operation<kit::Object, void(kit::Object*)>;

void addAction(const kit::runtime::Class& cls, std::string_view selector, ActionImp imp);
bool respondsToAction(const kit::Object& target, std::string_view selector);
// Calls the target's action; false (logged) when its class has none of that selector.
bool sendAction(kit::Object& target, std::string_view selector, kit::Object* sender);

}  // namespace kit::ui
