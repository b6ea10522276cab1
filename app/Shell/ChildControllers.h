// Embedding one screen in another as a child screen, and taking it out again, with an optional slide from
// or to below the parent. The share screen arrives this way on phones, and inside the popover look-alike on
// tablets. The parent owns the child while it is embedded. Main thread.
#pragma once

#include <memory>

#include "kit/ui/Geometry.h"
#include "kit/ui/ViewController.h"

namespace tunavo {

// A frame equal to the parent's view frame pins the child to the four edges; any other frame places it
// at fixed offsets with a fixed size. Animated, the child slides up from one parent-height below and
// hears did-move once the slide ends. A null child does nothing.
void embedChildController(kit::ui::ViewController& parent,
                          const std::shared_ptr<kit::ui::ViewController>& child, kit::ui::Rect frame,
                          bool animated);
// Animated, the child slides down by its own height first. A null child does nothing.
void removeChildController(const std::shared_ptr<kit::ui::ViewController>& child, bool animated);

inline constexpr double ChildSlideDuration = 0.3;

}  // namespace tunavo
