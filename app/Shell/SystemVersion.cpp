/*
 * Adds up the weighted parts of a dotted version text and caches the sum for the running system.
 */
#include "app/Shell/SystemVersion.h"

#include <cstdlib>
#include <sstream>

#include "kit/foundation/system/Device.h"

namespace tunavo {

namespace {
int32_t g_systemVersion = 0;
constexpr int32_t PartWeights[] = {10000, 100, 1};
}  // namespace

int32_t systemVersionAsInteger(const std::string& version) {
    std::stringstream stream(version);
    int32_t total = 0;
    std::string part;
    for (int32_t weight : PartWeights) {
        // A text that runs out ends the loop early: "9.3" adds 90000 and 300, giving 90300.
        if (!std::getline(stream, part, '.')) break;
        total += static_cast<int32_t>(std::atoi(part.c_str())) * weight;
    }
    return total;
}

int32_t getSystemVersionAsAnInteger() {
    // Zero marks an empty cache, so a version that works out to 0 is parsed again on the next
    // call.
    if (g_systemVersion == 0)
        g_systemVersion = systemVersionAsInteger(kit::Device::current().systemVersion());
    return g_systemVersion;
}

void resetSystemVersionCache() {
    g_systemVersion = 0;
}

}  // namespace tunavo
