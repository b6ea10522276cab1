/*
 * Gathers the leading and trailing constraints and their mirrors in one pass and exchanges the two
 * sets afterwards, so the view's list is not changed while it is being walked.
 */
#include "app/Shell/SwipeConstraints.h"

#include "kit/ui/LayoutConstraint.h"
#include "kit/ui/View.h"

namespace tunavo {

using kit::ui::LayoutAttribute;
using kit::ui::LayoutConstraint;

void swipeLeadingAndTralling(kit::ui::View& view) {
    std::vector<std::shared_ptr<LayoutConstraint>> removed, added;
    for (const auto& c : view.constraints()) {
        LayoutAttribute first = c->firstAttribute();
        if (first != LayoutAttribute::Leading && first != LayoutAttribute::Trailing) continue;
        removed.push_back(c);
        // With a multiplier of 1, leading = leading + 12 becomes trailing = trailing - 12: the
        // inset now runs inwards from the opposite edge, hence the changed sign.
        added.push_back(LayoutConstraint::constraintWithItem(
            c->firstItem(),
            first == LayoutAttribute::Leading ? LayoutAttribute::Trailing : LayoutAttribute::Leading,
            c->relation(), c->secondItem(),
            c->secondAttribute() == LayoutAttribute::Leading ? LayoutAttribute::Trailing
                                                             : LayoutAttribute::Leading,
            c->multiplier(), -c->constant()));
    }
    view.removeConstraints(removed);
    view.addConstraints(added);
}

}  // namespace tunavo
