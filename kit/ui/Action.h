// Actions by selector: a control (or an interface file) names an operation of its target by selector,
// and the call goes through the target's class table of hookable operations, so hooks installed on that
// selector see every tap. A class registers its actions in its method registrar with addAction; hooks
// replace them with kit::runtime::replace<Op> where Op is an ActionOp of the same selector. A class's own
// action (or any operation whose receiver is a base of the class) is written as the class's member with
// bodyOf<Self>(&Self::member): the one place where the receiver becomes the registering class.
// Main thread.
#pragma once

#include <functional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "kit/runtime/Hookable.h"

namespace kit::ui {

using ActionImp = std::function<void(kit::Object& target, kit::Object* sender)>;

// An action operation, for replace<Op> and the like: `using Tapped = kit::ui::ActionOp<"tapped:">;`
template <kit::runtime::Selector Sel>
using ActionOp = kit::runtime::Op<kit::Object, Sel, void(kit::Object*)>;

// An implementation of an operation of Target (the class whose registrar adds it, or its subclass): the
// receiver, typed as the operation's receiver (kit::Object for actions), is cast to Target and body runs on
// it: a member function of Target or a callable taking Target&. A body that takes the receiver alone gets
// it alone (an action's sender is dropped); any other gets the operation's further arguments too:
//   addAction(cls, "back", bodyOf<Self>(&Self::backBody));
//   addMethod<PlayButtonPressed>(cls, bodyOf<Self>(&Self::playButtonBody));
// A receiver of another class is a wiring fault: the cast throws std::bad_cast.
template <class Target, class Body>
auto bodyOf(Body body) {
    if constexpr (std::is_invocable_v<const Body&, Target&>) {
        return [body = std::move(body)](auto& receiver, auto&&...) {
            return std::invoke(body, dynamic_cast<Target&>(receiver));
        };
    } else {
        return [body = std::move(body)](auto& receiver, auto&&... arguments) {
            return std::invoke(body, dynamic_cast<Target&>(receiver),
                               std::forward<decltype(arguments)>(arguments)...);
        };
    }
}

void addAction(const kit::runtime::Class& cls, std::string_view selector, ActionImp imp);
// False (logged once) also when the selector exists with another signature than an action's.
bool respondsToAction(const kit::Object& target, std::string_view selector);
// Calls the target's action; false (logged) when its class has none of that selector, or has it with
// another signature than an action's.
bool sendAction(kit::Object& target, std::string_view selector, kit::Object* sender);

}  // namespace kit::ui
