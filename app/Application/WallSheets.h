// The sheets the wall's help page presents over the wall: the mail composer (inside a screen that keeps
// the orientation it opened in) and the Twitter compose sheet. Installed once by prepareApplication.
#pragma once

namespace tunavo {

void installWallSheets();

}  // namespace tunavo
