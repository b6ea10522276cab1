/*
 * Defines the kit class for the badge settings, with no behaviour added.
 */
#include "app/Lumora/LMBadgesInfo.h"

namespace tunavo {

KIT_DEFINE_CLASS(LMBadgesInfo, "LMBadgesInfo")

}  // namespace tunavo
