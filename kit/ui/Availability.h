// Which platform classes exist on the running system version: a class added in a later version is found
// by name only from that version on. Main thread.
#pragma once

#include <string>

namespace kit::ui {

// The device's system version compared part by part with the given one ("8.0" > "7.1.2").
bool systemVersionAtLeast(const std::string& version);

}  // namespace kit::ui
