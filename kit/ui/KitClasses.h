// Registers every kit class by its platform name. Classes register when their file is linked, and a static
// library links a file only when something refers to it; the application object calls this when it is
// made, so lookups by name (interface files, availability checks) find every kit class. Main thread.
#pragma once

namespace kit::ui {

void registerKitClasses();

}  // namespace kit::ui
