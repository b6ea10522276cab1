/*
 * Turns a status into a yes-or-no failure answer, so a caller can branch on true as the error
 * case.
 */
#include "app/SoundProcessingUtils/CheckResult.h"

#include <cstdio>

#include "kit/media/AudioTypes.h"

namespace tunavo {

namespace {
constexpr const char* kErrorLine = "Ошибка: %s (%s)\n";
}

bool CheckResult(const char* label, int32_t status) {
    if (status == 0) return false;
    std::fprintf(stderr, kErrorLine, label, kit::statusText(status).c_str());
    return true;
}

}  // namespace tunavo
