/*
 * Builds layout constraints, reports changes of their constant and describes them as text.
 * constraintWithItem only fills in the terms; installing is separate, through setInstalledView,
 * and until then a constraint has no view to notify. The items are held weakly, so each use locks
 * them again and must cope with null.
 */
#include "kit/ui/LayoutConstraint.h"

#include "kit/base/Log.h"
#include "kit/runtime/Class.h"
#include "kit/ui/View.h"

namespace kit::ui {

KIT_DEFINE_CLASS(LayoutConstraint, "NSLayoutConstraint")

const char* attributeName(LayoutAttribute attribute) {
    switch (attribute) {
        case LayoutAttribute::Left:
            return "left";
        case LayoutAttribute::Right:
            return "right";
        case LayoutAttribute::Top:
            return "top";
        case LayoutAttribute::Bottom:
            return "bottom";
        case LayoutAttribute::Leading:
            return "leading";
        case LayoutAttribute::Trailing:
            return "trailing";
        case LayoutAttribute::Width:
            return "width";
        case LayoutAttribute::Height:
            return "height";
        case LayoutAttribute::CenterX:
            return "centerX";
        case LayoutAttribute::CenterY:
            return "centerY";
        case LayoutAttribute::Baseline:
            return "baseline";
        case LayoutAttribute::NotAnAttribute:
            // Falls out of the switch to the shared "none", as a value outside the enum would.
            break;
    }
    return "none";
}

namespace {
std::string itemName(const std::shared_ptr<View>& view) {
    // Also the text for an item whose view is gone, since the caller passes the result of a weak
    // lock.
    if (!view) return "nil";
    return view->name().empty() ? view->className() : view->className() + ":" + view->name();
}
const char* relationText(LayoutRelation relation) {
    switch (relation) {
        case LayoutRelation::LessThanOrEqual:
            return "<=";
        case LayoutRelation::GreaterThanOrEqual:
            return ">=";
        case LayoutRelation::Equal:
            break;
    }
    return "==";
}
}  // namespace

std::shared_ptr<LayoutConstraint> LayoutConstraint::constraintWithItem(const std::shared_ptr<View>& first,
                                                                       LayoutAttribute firstAttribute,
                                                                       LayoutRelation relation,
                                                                       const std::shared_ptr<View>& second,
                                                                       LayoutAttribute secondAttribute,
                                                                       double multiplier, double constant) {
    auto c = LayoutConstraint::create();
    c->m_first = first;
    c->m_firstAttribute = firstAttribute;
    c->m_relation = relation;
    c->m_second = second;
    // Without a second view its attribute means nothing, so whatever the caller passed is dropped.
    c->m_secondAttribute = second ? secondAttribute : LayoutAttribute::NotAnAttribute;
    c->m_multiplier = multiplier;
    c->m_constant = constant;
    return c;
}

void LayoutConstraint::setConstant(double constant) {
    m_constant = constant;
    // Asks the installed view for a new layout rather than solving here; a constraint not yet
    // installed just stores the value.
    if (m_installedView) m_installedView->setNeedsLayout();
}

bool LayoutConstraint::involves(const View* view) const {
    // The null checks keep involves(nullptr) from matching a constraint that has no second item.
    return (firstItem() && firstItem().get() == view) || (secondItem() && secondItem().get() == view);
}

std::string LayoutConstraint::description() const {
    std::string text =
        itemName(firstItem()) + "." + attributeName(m_firstAttribute) + " " + relationText(m_relation);
    // The trailing "+" belongs to the second item's part, so a fixed size reads "Label.width ==
    // 100" and a pair reads "Label.leading == View.leading * 1 + 8". A negative constant shows as
    // "+ -8", and a priority is added only when it is not the required one, as in "@750".
    if (auto second = secondItem())
        text += kit::format(" %s.%s * %g +", itemName(second).c_str(), attributeName(m_secondAttribute),
                            m_multiplier);
    text += kit::format(" %g", m_constant);
    if (m_priority != LayoutPriorityRequired) text += kit::format(" @%g", m_priority);
    return text;
}

}  // namespace kit::ui
