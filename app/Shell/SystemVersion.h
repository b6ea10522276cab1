// The running system's version as one integer: major × 10000 + minor × 100 + patch ("8.4.1" is 80401),
// worked out on the first call and kept for the process. Main thread.
#pragma once

#include <cstdint>
#include <string>

namespace tunavo {

int32_t getSystemVersionAsAnInteger();
// The rule itself, for a given version text: parts after the third are ignored, missing or non-numeric
// parts count as 0.
int32_t systemVersionAsInteger(const std::string& version);
// Tests: forgets the kept number.
void resetSystemVersionCache();

}  // namespace tunavo
