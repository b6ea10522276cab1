// Child screens of the wall's screens: embedding with a frame, removal, and the cross-dissolve that replaces
// one child by another (0.35 seconds; the new child takes the old one's frame and is embedded when the fade
// ends, the old one removed). Main thread.
#pragma once

#include <functional>
#include <memory>

#include "kit/ui/ViewController.h"

namespace tunavo {

inline constexpr double LMChildFadeDuration = 0.35;

void lmEmbedChildController(kit::ui::ViewController& parent,
                            const std::shared_ptr<kit::ui::ViewController>& child, kit::ui::Rect frame);
void lmRemoveChildController(const std::shared_ptr<kit::ui::ViewController>& child);
void fadeOutChildController(kit::ui::ViewController& parent,
                            const std::shared_ptr<kit::ui::ViewController>& oldChild,
                            const std::shared_ptr<kit::ui::ViewController>& newChild,
                            std::function<void()> completion);
// True while the screen presents another (a mail or tweet sheet over the wall).
bool hasPresentedModalController(const kit::ui::ViewController& controller);

}  // namespace tunavo
