#include "app/Shell/tests/NavigationFixture.h"

namespace tunavo::testing {

KIT_DEFINE_CLASS(StandInListScreen, "StandInListScreen")
KIT_DEFINE_CLASS(StandInTreeScreen, "StandInTreeScreen")

}  // namespace tunavo::testing
