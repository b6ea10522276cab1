// The one start-up step before the application launches: registers every module's screens with the screen
// factory, installs the hooks (statistics, saved-item reports, the list-model makers) and points the
// network clients at the content server named in the bundle information. Called by the entry and by the
// simulated device before launch, on the main thread; calling it again does nothing.
#pragma once

namespace tunavo {

void prepareApplication();

}  // namespace tunavo
