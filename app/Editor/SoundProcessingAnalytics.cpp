/*
 * Turns four editor interactions into analytics calls, which all pass through one helper that
 * fixes the screen name, so callers choose only the function. No state is kept and no order of
 * calls is needed.
 */
#include "app/Editor/SoundProcessingAnalytics.h"

#include "app/Statistics/StatisticActions.h"
#include "app/Statistics/StatisticCenter.h"
#include "app/Statistics/StatisticEvents.h"
#include "app/Statistics/StatisticScreens.h"

namespace tunavo::editor_analytics {

namespace {

void logScreenEvent(const std::string& action, const std::string& event) {
    StatisticCenter::logScreen(StatisticScreens::kRingtoneProcessingScreen(), action, event);
}

}  // namespace

void logPlay() {
    logScreenEvent(StatisticActions::kButtonTap(), StatisticEvents::kRingtoneProcessingPlay());
}

void logPause() {
    logScreenEvent(StatisticActions::kButtonTap(), StatisticEvents::kRingtoneProcessingPause());
}

// The fade controls are logged with the switch action, and the new on or off state is not sent.
void logToggleFadeIn() {
    logScreenEvent(StatisticActions::kSwitchTapped(), StatisticEvents::kRingtoneProcessingToggleFadeIn());
}

void logToggleFadeOut() {
    logScreenEvent(StatisticActions::kSwitchTapped(), StatisticEvents::kRingtoneProcessingToggleFadeOut());
}

}  // namespace tunavo::editor_analytics
