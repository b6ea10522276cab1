// The waveform's drawing constants in points: pen width, distance between peaks, waveform height, inset of
// the trim borders and the width a whole short sound takes on screen. Computed on each call from the
// device's idiom and screen size at that moment. Any thread.
#pragma once

namespace tunavo {

class WaveformGraphConfig {
public:
    // Whether the device is a tablet: the waveform views take their tablet sizes then.
    static bool isTablet();
    static float penWidth();
    static float peakOffset();
    static float graphHeight();
    static float boarderOffset();
    static float fullScreenRibbonStretch();
    static float defaultRibbonMaxStretch();
};

}  // namespace tunavo
