/*
 * Builds the time label's texts from a sound's length, the seconds played or the text now shown;
 * for example, 7 seconds into a 30-second sound gives "00:07 / 00:30".
 */
#include "app/Browsing/PlayerTimeTexts.h"

#include "app/Shell/LocalizedText.h"
#include "kit/base/Log.h"

namespace tunavo::player_texts {

namespace {

constexpr const char* LoadingStepFormat = "%s.";
constexpr const char* LoadingEnding = "...";

}  // namespace

int soundDuration(const std::shared_ptr<Sound>& sound) {
    return sound ? sound->duration().value_or(0) : 0;
}

std::string playTimeText(int seconds, const std::shared_ptr<Sound>& sound) {
    return kit::format(PlayTimeFormat, seconds, soundDuration(sound));
}

std::string idleTimeText(const std::shared_ptr<Sound>& sound) {
    return kit::format(IdleTimeFormat, soundDuration(sound));
}

std::string nextLoadingText(const std::string& shown) {
    const std::string loading = localizedText(LoadingKey);
    // The shown text is the only state: "Loading.." gains a third full stop, while "Loading..."
    // fails the second test and starts over.
    if (shown.starts_with(loading) && !shown.ends_with(LoadingEnding))
        return kit::format(LoadingStepFormat, shown.c_str());
    return loading;
}

}  // namespace tunavo::player_texts
