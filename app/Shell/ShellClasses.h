// Makes sure every class of the shell that interface files name is registered by name. The classes
// register when their file is linked; a static library links a file only when something refers to it,
// so the application's start-up (and the tests) call this once before loading interface files.
#pragma once

namespace tunavo {

void registerShellClasses();

}  // namespace tunavo
