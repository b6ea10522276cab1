// The one start-up step before the application launches: points the network clients at the content server
// named in the bundle information, removes what an earlier run left when it was killed (KilledRunTemporaries:
// the partial download files of no transfer under way, the temporary files of its background fetch and
// editor save), and installs the navigation stacks' rotation rule. Screens, their
// statistics extensions and the other modules' classes need no step: they register themselves by name.
// Called by the entry and by the simulated device before launch, on the main thread; calling it again
// changes nothing.
#pragma once

namespace tunavo {

void prepareApplication();

}  // namespace tunavo
