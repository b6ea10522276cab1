/*
 * Holds the out-of-line half of the class that KIT_OBJECT declares.
 */
#include "app/Catalogue/tests/ForgedRecord.h"

namespace tunavo::testing {
KIT_DEFINE_CLASS(ForgedRecord, "ForgedRecord")
}
