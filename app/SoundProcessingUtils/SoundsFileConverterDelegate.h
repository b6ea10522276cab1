// What the ringtone editor's screens hear from the converter: export progress and end, analysis progress,
// the finished peaks, and the failures. Every callback arrives on the main thread, in the order the
// converter produced it.
#pragma once

#include <string>

#include "kit/foundation/system/Url.h"

namespace tunavo {

class SoundsFileConverterDelegate {
public:
    virtual ~SoundsFileConverterDelegate() = default;
    virtual void exportProgress(float fraction) = 0;
    virtual void conversionProgress(float fraction) = 0;
    virtual void soundConvertedToURL(const kit::Url& url) = 0;
    virtual void soundExportedToURL(const kit::Url& url) = 0;
    virtual void failedToConvertSound(const std::string& path) = 0;
    virtual void failedToExportSoundWithError(const std::string& description) = 0;
    virtual void failedToCreatePeaksArray(const std::string& path) = 0;
    virtual void peaksArrayCreated(const std::string& path) = 0;
};

}  // namespace tunavo
