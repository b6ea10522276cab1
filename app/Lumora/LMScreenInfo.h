// The wall's view of the main screen, whatever the interface orientation: its size in points as in
// portrait, and the short descriptions sent with every service call and kept with the caches
// ("320x568@2x"). Any thread.
#pragma once

#include <string>

namespace tunavo {

struct LMSize {
    float width = 0;
    float height = 0;
    bool operator==(const LMSize&) const = default;
};

class LMScreenInfo {
public:
    static LMSize lm_normalizedDimensionsPt();
    static std::string lm_screenString();
    // The same description over the screen's native pixel bounds and native scale.
    static std::string lm_nativeScreenString();
};

}  // namespace tunavo
