// Gives the rest of the application the listening screens: registers by name every class of this module
// that interface files or kind-of tests name (the rows, the section header, the list screen with its saved
// and favourites variants, and the catalogue browser), gives the screen factory these screens, and has the
// browser open collections through the factory. The application's start-up calls it once, before the
// factory is used.
#pragma once

namespace tunavo {

void registerBrowsingScreens();

// Gives the analytics front's installer the statistics extensions of the catalogue browser, the list
// screen and the favourites screen (installed second, sixth and eighth, by class name); the saved screen's
// extension stays uninstalled. The application's start-up calls it once, after registerBrowsingScreens
// and before the installer runs; a second call changes nothing.
void registerBrowsingStatistics();

}  // namespace tunavo
