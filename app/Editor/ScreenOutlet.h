// The editor screens' outlets whose value goes straight to one setter of the screen.
#pragma once

#include <memory>

#include "kit/runtime/Class.h"
#include "kit/ui/InterfaceLoader.h"

namespace tunavo {

// Registers the outlet `name` of the screen class `cls`: the loaded value of type V is handed to `set`.
template <class V, class Screen>
void plainOutlet(const kit::runtime::Class& cls, const char* name, void (Screen::*set)(std::shared_ptr<V>)) {
    kit::ui::InterfaceLoader::outlet<Screen, V>(
        cls, name, [set](Screen& screen, const std::shared_ptr<V>& value) { (screen.*set)(value); });
}

}  // namespace tunavo
