/*
 * Supplies the out-of-line class definition that the header's declaration needs.
 */
#include "app/Lumora/LMPageSources.h"

namespace tunavo {

KIT_DEFINE_CLASS(LMPageSources, "LMPageSources")

}  // namespace tunavo
