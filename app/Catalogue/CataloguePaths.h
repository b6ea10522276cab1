// Joining a sandbox folder and a file name made from a title (remote or migrated text). The join is
// textual, as the platform's path-component append: a "/" in the name makes a subfolder and a leading "/"
// stays inside the folder. A name with a ".." component would lead out of the folder, and a name holding a
// NUL would be cut short there by the system (so could name the folder itself): neither gives a path.
#pragma once

#include <optional>
#include <string>

namespace tunavo {

std::optional<std::string> pathInsideFolder(const std::string& folder,
                                            const std::optional<std::string>& name);

}  // namespace tunavo
