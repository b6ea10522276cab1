// The time label's texts of the player screens (the sound-list screens and the theme maker): the play time
// and length of the sound, the idle time, and the growing "Loading" text while a sound is fetched.
#pragma once

#include <memory>
#include <string>

#include "app/Catalogue/Sound.h"

namespace tunavo::player_texts {

inline constexpr const char* PlayTimeFormat = "00:%02i / 00:%02i";
inline constexpr const char* IdleTimeFormat = "00:00 / 00:%02i";
inline constexpr const char* LoadingKey = "Loading";

// The sound's length in whole seconds as the label shows it; 0 without a sound or a length.
int soundDuration(const std::shared_ptr<Sound>& sound);
// "00:<seconds> / 00:<length>"; the caller gives the seconds already within a minute.
std::string playTimeText(int seconds, const std::shared_ptr<Sound>& sound);
// "00:00 / 00:<length>".
std::string idleTimeText(const std::shared_ptr<Sound>& sound);
// What follows `shown`: the localised "Loading" with one more full stop, up to three, then "Loading" again;
// any other text becomes "Loading".
std::string nextLoadingText(const std::string& shown);

}  // namespace tunavo::player_texts
