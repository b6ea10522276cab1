// Mirrors a view's own leading and trailing constraints, for header views shown in a right-to-left
// interface language. Callers test the language themselves. Main thread.
#pragma once

namespace kit::ui {
class View;
}

namespace tunavo {

// Replaces each constraint installed on the view whose first attribute is leading or trailing by its
// mirror: first attribute exchanged, second attribute trailing when it was leading and leading otherwise,
// constant negated, required priority.
void swipeLeadingAndTralling(kit::ui::View& view);

}  // namespace tunavo
