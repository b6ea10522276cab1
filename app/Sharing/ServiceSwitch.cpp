/*
 * Holds only the runtime definition of a switch whose members are all inline.
 */
#include "app/Sharing/ServiceSwitch.h"

namespace tunavo {

KIT_DEFINE_CLASS(ServiceSwitch, "ServiceSwitch")

}  // namespace tunavo
