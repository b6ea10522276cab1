// The editor's analytics events: each sent to the analytics front under the ringtone-processing screen
// with its action ("Button tap" or "Switch tap") and event. Pitch, reverse, the jog wheel, the strip and
// back send nothing. Main thread.
#pragma once

namespace tunavo::editor_analytics {

void logPlay();
void logPause();
void logToggleFadeIn();
void logToggleFadeOut();

}  // namespace tunavo::editor_analytics
