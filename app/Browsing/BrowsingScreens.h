// Gives the rest of the application the listening screens: registers by name every class of this module
// that interface files or kind-of tests name (the rows, the section header, the list screen and the
// catalogue browser), gives the screen factory the list screen and the browser, and has the browser open
// collections through the factory. The application's start-up calls it once, before the factory is used.
#pragma once

namespace tunavo {

void registerBrowsingScreens();

}  // namespace tunavo
