// A layout constraint: first.attribute = multiplier × second.attribute + constant, with a priority. The
// view it is installed on owns it; it names its items weakly. Constraints of the platform's visual format
// are made by constraintsWithVisualFormat (the subset the screens write). Every relation the screens use
// is an equality; LayoutResolver solves them. Main thread.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kit/base/Error.h"
#include "kit/base/Weak.h"
#include "kit/runtime/Object.h"

namespace kit::ui {

class View;

enum class LayoutAttribute {
    NotAnAttribute = 0,
    Left = 1,
    Right = 2,
    Top = 3,
    Bottom = 4,
    Leading = 5,
    Trailing = 6,
    Width = 7,
    Height = 8,
    CenterX = 9,
    CenterY = 10,
    Baseline = 11,
};

enum class LayoutRelation { LessThanOrEqual = -1, Equal = 0, GreaterThanOrEqual = 1 };

inline constexpr double LayoutPriorityRequired = 1000;

class LayoutConstraint : public kit::Object {
    KIT_OBJECT(LayoutConstraint, kit::Object)
public:
    static std::shared_ptr<LayoutConstraint> constraintWithItem(const std::shared_ptr<View>& first,
                                                                LayoutAttribute firstAttribute,
                                                                LayoutRelation relation,
                                                                const std::shared_ptr<View>& second,
                                                                LayoutAttribute secondAttribute,
                                                                double multiplier, double constant);

    // The visual format subset: "H:" or "V:", "|" for the superview, "[name]" or "[name(size)]" where size
    // is a number, a metric or "==" a number, metric or view, and connections "-N-", "-(N)-", "-metric-",
    // "-" (standard spacing) or nothing (adjacent). An unknown view or metric or a malformed format is an
    // error naming the format.
    static kit::ErrorOr<std::vector<std::shared_ptr<LayoutConstraint>>> constraintsWithVisualFormat(
        const std::string& format, const std::map<std::string, double>& metrics,
        const std::map<std::string, std::shared_ptr<View>>& views);

    std::shared_ptr<View> firstItem() const { return m_first.lock(); }
    std::shared_ptr<View> secondItem() const { return m_second.lock(); }
    LayoutAttribute firstAttribute() const { return m_firstAttribute; }
    LayoutAttribute secondAttribute() const { return m_secondAttribute; }
    LayoutRelation relation() const { return m_relation; }
    double multiplier() const { return m_multiplier; }
    double constant() const { return m_constant; }
    void setConstant(double constant);
    double priority() const { return m_priority; }
    void setPriority(double priority) { m_priority = priority; }
    const std::string& identifier() const { return m_identifier; }
    void setIdentifier(std::string identifier) { m_identifier = std::move(identifier); }

    bool involves(const View* view) const;
    // The view this constraint is installed on, or null.
    View* installedView() const { return m_installedView; }
    void setInstalledView(View* view) { m_installedView = view; }
    bool isActive() const { return m_installedView != nullptr; }

    // "Label:title.leading == View.leading × 1 + 8", for the conflict log and tests.
    std::string description() const override;

protected:
    LayoutConstraint() = default;

private:
    kit::Weak<View> m_first;
    kit::Weak<View> m_second;
    LayoutAttribute m_firstAttribute = LayoutAttribute::NotAnAttribute;
    LayoutAttribute m_secondAttribute = LayoutAttribute::NotAnAttribute;
    LayoutRelation m_relation = LayoutRelation::Equal;
    double m_multiplier = 1;
    double m_constant = 0;
    double m_priority = LayoutPriorityRequired;
    std::string m_identifier;
    View* m_installedView = nullptr;
};

const char* attributeName(LayoutAttribute attribute);

}  // namespace kit::ui
