// How the shell reaches the classes of modules built after it: it makes an instance of the class registered
// under a name (the class registers itself when its file is part of the program) and asks it for the
// interface the shell declares for that role. A class that is absent, unavailable on this system or does
// not implement the interface is logged as "<class> is not available" and nothing is made. Main thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "kit/runtime/Object.h"
#include "kit/ui/ViewController.h"

namespace tunavo {

using ScreenPtr = std::shared_ptr<kit::ui::ViewController>;

namespace class_lookup_detail {
std::shared_ptr<kit::Object> makeInstanceOfClassNamed(std::string_view className);
void logNotAvailable(std::string_view className);
}  // namespace class_lookup_detail

// A new instance of the named class as Interface, or null (logged).
template <class Interface>
std::shared_ptr<Interface> makeInstanceConformingTo(std::string_view className) {
    auto object = class_lookup_detail::makeInstanceOfClassNamed(className);
    auto conforming = std::dynamic_pointer_cast<Interface>(object);
    if (!conforming) class_lookup_detail::logNotAvailable(className);
    return conforming;
}

// A new screen of the named class, or null (logged): for screens the shell shows without setting anything.
ScreenPtr makeScreenOfClassNamed(std::string_view className);

// The screen behind an interface the factory asked for (the same object).
template <class Interface>
ScreenPtr screenOf(const std::shared_ptr<Interface>& screen) {
    return std::dynamic_pointer_cast<kit::ui::ViewController>(screen);
}

// The object as Interface when its class implements it, else null; nothing is logged.
template <class Interface>
std::shared_ptr<Interface> conformingTo(const std::shared_ptr<kit::Object>& object) {
    return std::dynamic_pointer_cast<Interface>(object);
}

}  // namespace tunavo
