// Prints a failed audio call to the standard error stream: false for a zero status, true after printing
// "Ошибка: <label> (<status>)". Any thread.
#pragma once

#include <cstdint>

namespace tunavo {

bool CheckResult(const char* label, int32_t status);

}  // namespace tunavo
