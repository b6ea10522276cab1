/*
 * Turns the constraints in a view tree into linear equations and writes the solution back as
 * bounds, centers and scroll content sizes, one axis at a time. AxisSolver gives the views
 * concerned, and their ancestors up to the root, columns of unknowns, then feeds rows to
 * Elimination from strongest to weakest: the root's own place, the constraints by falling
 * priority, then defaults taken from masks, intrinsic sizes and current frames. An earlier row
 * beats a later one that contradicts it, so the order of the calls is what expresses strength.
 */
#include "kit/ui/LayoutResolver.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "kit/base/Log.h"
#include "kit/ui/LayoutConstraint.h"
#include "kit/ui/ScrollView.h"
#include "kit/ui/View.h"

namespace kit::ui {
namespace {

// After elimination, coefficients up to this size count as rounding noise and cannot serve as a
// pivot.
constexpr double PivotEpsilon = 1e-9;
// How far a row with no coefficients left may miss zero and still agree with the rows already
// kept.
constexpr double ConflictEpsilon = 1e-6;

enum class Axis { Horizontal, Vertical };

bool onAxis(LayoutAttribute a, Axis axis) {
    switch (a) {
        case LayoutAttribute::Left:
        case LayoutAttribute::Right:
        case LayoutAttribute::Leading:
        case LayoutAttribute::Trailing:
        case LayoutAttribute::Width:
        case LayoutAttribute::CenterX:
            return axis == Axis::Horizontal;
        case LayoutAttribute::Top:
        case LayoutAttribute::Bottom:
        case LayoutAttribute::Height:
        case LayoutAttribute::CenterY:
        case LayoutAttribute::Baseline:
            return axis == Axis::Vertical;
        // Belongs to neither axis, so a constraint with this as its first attribute is passed over
        // by both solvers.
        case LayoutAttribute::NotAnAttribute:
            break;
    }
    return false;
}

// A linear expression over the unknowns plus a constant.
struct Expression {
    std::map<size_t, double> terms;
    double constant = 0;
    void add(const Expression& other, double factor) {
        // Terms in the same column merge: for a.right = a.left + 50 the two start terms cancel and
        // leave size = 50.
        for (auto [column, value] : other.terms) terms[column] += value * factor;
        constant += other.constant * factor;
    }
};

// Incremental Gauss-Jordan elimination: each accepted row gets a pivot column of its own.
class Elimination {
public:
    enum class Outcome { Added, Redundant, Conflict };
    explicit Elimination(size_t columns) : m_columns(columns), m_rowOfColumn(columns, SIZE_MAX) {}

    // row · x = rhs
    Outcome add(std::vector<double> row, double rhs) {
        // Takes out the columns that already have a pivot, so what remains is only what the new
        // row adds.
        for (size_t i = 0; i < m_rows.size(); ++i) {
            double factor = row[m_pivots[i]];
            if (factor == 0) continue;
            for (size_t c = 0; c < m_columns; ++c) row[c] -= factor * m_rows[i][c];
            rhs -= factor * m_rhs[i];
        }
        // The largest coefficient becomes the pivot, which keeps rounding errors small; on a tie
        // the lowest column wins.
        size_t pivot = SIZE_MAX;
        double best = PivotEpsilon;
        for (size_t c = 0; c < m_columns; ++c)
            if (std::fabs(row[c]) > best) {
                best = std::fabs(row[c]);
                pivot = c;
            }
        // Nothing is left on the left side, so the kept rows already settle this one. After x =
        // 10, a second x = 10 leaves 0 = 0 and is redundant, while x = 12 leaves 0 = 2 and
        // conflicts. Either way the kept rows are unchanged.
        if (pivot == SIZE_MAX)
            return std::fabs(rhs) < ConflictEpsilon ? Outcome::Redundant : Outcome::Conflict;
        double scale = row[pivot];
        for (double& v : row) v /= scale;
        rhs /= scale;
        // Clears the new pivot column from the older rows; value() relies on this when it reads a
        // right side as the answer.
        for (size_t i = 0; i < m_rows.size(); ++i) {
            double factor = m_rows[i][pivot];
            if (factor == 0) continue;
            for (size_t c = 0; c < m_columns; ++c) m_rows[i][c] -= factor * row[c];
            m_rhs[i] -= factor * rhs;
        }
        // The index the row is about to get, so this must come before the push.
        m_rowOfColumn[pivot] = m_rows.size();
        m_pivots.push_back(pivot);
        m_rows.push_back(std::move(row));
        m_rhs.push_back(rhs);
        return Outcome::Added;
    }
    double value(size_t column) const {
        size_t row = m_rowOfColumn[column];
        // A column without a pivot reads as 0. The defaults supply a row for each start, size and
        // content column, so this matters only before they are added.
        return row == SIZE_MAX ? 0 : m_rhs[row];
    }

private:
    size_t m_columns;
    std::vector<std::vector<double>> m_rows;
    std::vector<double> m_rhs;
    std::vector<size_t> m_pivots;
    std::vector<size_t> m_rowOfColumn;
};

// One axis of one solve. Unknowns per view: its start edge measured from the root (ignoring scroll
// offsets) and its size; per scroll view also its content size.
class AxisSolver {
public:
    AxisSolver(View& root, Axis axis, const std::vector<LayoutConstraint*>& constraints)
        : m_root(root), m_axis(axis) {
        for (LayoutConstraint* c : constraints) {
            // Only the first attribute decides the axis; the second is not checked.
            if (!onAxis(c->firstAttribute(), axis)) continue;
            m_constraints.push_back(c);
            include(c->firstItem().get());
            include(c->secondItem().get());
        }
    }

    void solve() {
        if (m_constraints.empty()) return;
        Elimination elimination(m_columns);
        // The root stays where it is.
        addRow(elimination, variable(start(&m_root)), 0);
        // Fixed before the constraints, so one that would need another root size becomes a
        // conflict instead of resizing the root.
        addRow(elimination, variable(size(&m_root)), extent(m_root.bounds().size));
        auto ordered = m_constraints;
        // The sort is stable, so among equal priorities the constraint collected first wins a
        // conflict.
        std::stable_sort(ordered.begin(), ordered.end(),
                         [](auto* a, auto* b) { return a->priority() > b->priority(); });
        for (LayoutConstraint* c : ordered) addConstraint(elimination, *c);
        addDefaults(elimination);
        apply(elimination);
    }

private:
    double extent(Size s) const { return m_axis == Axis::Horizontal ? s.width : s.height; }
    double origin(Point p) const { return m_axis == Axis::Horizontal ? p.x : p.y; }

    void include(View* view) {
        if (!view || !view->isDescendantOfView(&m_root)) return;
        // Takes in the superviews up to the root as well, because the defaults and apply() express
        // a view's place relative to its superview. The walk can stop at a view already indexed,
        // since its ancestors came in with it.
        for (View* v = view; v; v = v == &m_root ? nullptr : v->superview()) {
            if (m_index.count(v)) return;
            m_index[v] = m_columns;
            // Start and size, plus the content size for a scroll view.
            m_columns += dynamic_cast<ScrollView*>(v) ? 3 : 2;
            m_order.push_back(v);
        }
    }
    bool known(const View* v) const { return v && m_index.count(v); }
    // These three lookups throw for a view that was not included, so known() must be checked first
    // for the items of a constraint.
    size_t start(const View* v) const { return m_index.at(v); }
    size_t size(const View* v) const { return m_index.at(v) + 1; }
    size_t content(const View* v) const { return m_index.at(v) + 2; }
    static Expression variable(size_t column) {
        Expression e;
        e.terms[column] = 1;
        return e;
    }

    // The attribute of a view as an expression; edges of a scroll view seen from inside it are those of
    // its content.
    Expression attribute(const View* v, LayoutAttribute a, bool fromInside) const {
        bool scroll = fromInside && dynamic_cast<const ScrollView*>(v);
        // From inside a scroll view the far edge is start plus content size, so a subview pinned
        // to both edges determines how large the content is.
        size_t span = scroll ? content(v) : size(v);
        Expression e = variable(start(v));
        switch (a) {
            case LayoutAttribute::Right:
            case LayoutAttribute::Trailing:
            case LayoutAttribute::Bottom:
            case LayoutAttribute::Baseline:
                e.terms[span] += 1;
                break;
            case LayoutAttribute::CenterX:
            case LayoutAttribute::CenterY:
                // The center is start + size / 2: start 8 and size 184 give 100.
                e.terms[span] += 0.5;
                break;
            case LayoutAttribute::Width:
            case LayoutAttribute::Height:
                // The view's own size even when seen from inside, so a subview as wide as its
                // scroll view matches the visible width, not the content.
                return variable(size(v));
            // Left, Leading and Top are the start alone; Leading is treated as Left and Trailing
            // as Right, whatever the writing direction.
            default:
                break;
        }
        return e;
    }

    void addConstraint(Elimination& elimination, const LayoutConstraint& c) {
        auto first = c.firstItem();
        auto second = c.secondItem();
        if (!known(first.get()) || (second && !known(second.get()))) return;  // outside this tree
        if (c.relation() != LayoutRelation::Equal)
            kit::logf("Layout: treating an inequality as an equality: %s", c.description().c_str());
        Expression e;
        // Each side counts as seen from inside when the other item lies within it, which matters
        // only if that side is a scroll view.
        bool firstInside = second && second->isDescendantOfView(first.get());
        bool secondInside = second && first->isDescendantOfView(second.get());
        // Builds first - multiplier × second = constant. With the root's start fixed at 0,
        // label.leading = root.leading + 8 becomes start(label) - start(root) = 8.
        e.add(attribute(first.get(), c.firstAttribute(), firstInside), 1);
        if (second) {
            e.add(attribute(second.get(), c.secondAttribute(), secondInside), -c.multiplier());
        } else if (c.firstAttribute() != LayoutAttribute::Width &&
                   c.firstAttribute() != LayoutAttribute::Height) {
            kit::logf("Layout: a position without a second item is ignored: %s", c.description().c_str());
            return;
        }
        auto outcome = addRow(elimination, e, c.constant());
        // A lower priority that loses is dropped silently, as priorities intend; only a required
        // constraint is worth a log line.
        if (outcome == Elimination::Outcome::Conflict && c.priority() >= LayoutPriorityRequired)
            kit::logf("Layout: unable to satisfy a constraint, left out: %s", c.description().c_str());
    }

    Elimination::Outcome addRow(Elimination& elimination, const Expression& e, double value) {
        std::vector<double> row(m_columns, 0);
        for (auto [column, coefficient] : e.terms) row[column] += coefficient;
        // The expression's own constant moves to the right side.
        return elimination.add(std::move(row), value - e.constant);
    }

    // The weak defaults, strongest first. A view that translates its autoresizing mask follows its
    // superview as the mask says (keeping its frame while the superview keeps its size: constraints inside
    // it must not resize it from its subviews' old frames); then the intrinsic sizes of views laid out by
    // constraints; then their current frames, ancestors before descendants, so an open size comes from the
    // container.
    void addDefaults(Elimination& elimination) {
        // The results of the default rows are not looked at: one that contradicts something
        // stronger is simply dropped, so defaults fill only what is still open.
        std::vector<View*> outerFirst = outerFirstOrder();
        for (View* v : outerFirst)
            if (v->translatesAutoresizingMaskIntoConstraints()) addMaskDefaults(elimination, *v);
        for (View* v : m_order) {
            if (v->translatesAutoresizingMaskIntoConstraints()) continue;
            Size intrinsic = v->intrinsicContentSize();
            double value = extent(intrinsic);
            // A view without an intrinsic size on this axis gets no row here and falls back to its
            // frame below.
            if (value != NoIntrinsicMetric) addRow(elimination, variable(size(v)), value);
        }
        for (View* v : outerFirst)
            if (!v->translatesAutoresizingMaskIntoConstraints()) addFrameDefaults(elimination, *v);
    }

    // The frame of a view that translates its mask, as a function of its superview's size on this axis:
    // the superview's change of size is spread over the flexible margins and size in proportion to their
    // current values (evenly when they add up to nothing), the way an autoresizing pass spreads it.
    void addMaskDefaults(Elimination& elimination, View& v) {
        View* superview = &v == &m_root ? nullptr : v.superview();
        // The root has no superview to follow within this solve, so its frame rows serve instead.
        if (!superview) return addFrameDefaults(elimination, v);
        Shares shares = maskShares(v);
        double oldExtent = extent(superview->bounds().size);
        Expression offset = variable(start(&v));
        offset.add(variable(start(superview)), -1);
        offset.add(variable(size(superview)), -shares.lead);
        // The offset is the old one plus lead × (new extent - old extent), rearranged so that the
        // superview's size stays an unknown.
        addRow(elimination, offset, origin(v.frame().origin) - shares.lead * oldExtent);
        Expression length = variable(size(&v));
        length.add(variable(size(superview)), -shares.size);
        // A view 100 wide with only its width flexible, in a superview 200 wide, gets size =
        // superview size - 100, so a superview of 300 makes it 200.
        addRow(elimination, length, extent(v.frame().size) - shares.size * oldExtent);
        if (auto* scroll = dynamic_cast<ScrollView*>(&v))
            addRow(elimination, variable(content(&v)), extent(scroll->contentSize()));
    }

    // The parts of one point of the superview's growth that go to the view's leading margin and its size.
    struct Shares {
        double lead = 0;
        double size = 0;
    };
    Shares maskShares(const View& v) const {
        unsigned mask = v.autoresizingMask();
        bool horizontal = m_axis == Axis::Horizontal;
        bool flexLead = mask & (horizontal ? AutoresizingFlexibleLeftMargin : AutoresizingFlexibleTopMargin);
        bool flexSize = mask & (horizontal ? AutoresizingFlexibleWidth : AutoresizingFlexibleHeight);
        bool flexTrail =
            mask & (horizontal ? AutoresizingFlexibleRightMargin : AutoresizingFlexibleBottomMargin);
        int count = int(flexLead) + int(flexSize) + int(flexTrail);
        // With nothing flexible both shares are 0, and the view keeps its offset and size.
        if (count == 0) return {};
        double lead = origin(v.frame().origin);
        double length = extent(v.frame().size);
        // Reads the superview without a check; addMaskDefaults has already turned away views that
        // have none.
        double trail = extent(v.superview()->bounds().size) - lead - length;
        double parts = (flexLead ? lead : 0) + (flexSize ? length : 0) + (flexTrail ? trail : 0);
        auto share = [&](bool flexible, double value) {
            if (!flexible) return 0.0;
            // Splitting evenly also avoids dividing by zero. With margins of 20 and 80 around a
            // fixed width, the lead share is 20 / 100 = 0.2, so 100 points of growth move the view
            // from 20 to 40.
            return parts > 0 ? value / parts : 1.0 / count;
        };
        // The trailing share is not returned, because that margin is whatever start and size leave
        // over.
        return {share(flexLead, lead), share(flexSize, length)};
    }

    void addFrameDefaults(Elimination& elimination, View& v) {
        if (&v != &m_root && v.superview()) {
            Expression offset = variable(start(&v));
            offset.add(variable(start(v.superview())), -1);
            // The offset goes in before the size. If only the trailing edge is settled, at 150 in
            // a superview starting at 0, a view with frame start 20 and width 100 keeps its start
            // and becomes 130 wide.
            addRow(elimination, offset, origin(v.frame().origin));
        }
        addRow(elimination, variable(size(&v)), extent(v.frame().size));
        if (auto* scroll = dynamic_cast<ScrollView*>(&v))
            addRow(elimination, variable(content(&v)), extent(scroll->contentSize()));
    }

    std::vector<View*> outerFirstOrder() const {
        std::vector<View*> views = m_order;
        // m_order lists a view before the ancestors that came in with it, so it has to be sorted
        // by depth.
        std::stable_sort(views.begin(), views.end(),
                         [](const View* a, const View* b) { return depth(a) < depth(b); });
        return views;
    }

    static size_t depth(const View* v) {
        size_t d = 0;
        // Counts up to the top of the whole hierarchy, beyond the root if need be; only the
        // comparison between views matters.
        for (; v->superview(); v = v->superview()) ++d;
        return d;
    }

    // Ancestors first: a view's new size autoresizes its subviews, which must not move those placed here
    // after they got their place.
    void apply(const Elimination& elimination) {
        for (View* v : outerFirstOrder()) {
            if (auto* scroll = dynamic_cast<ScrollView*>(v)) {
                // Starts from the current value, so the other axis keeps its size.
                Size s = scroll->contentSize();
                (m_axis == Axis::Horizontal ? s.width : s.height) = elimination.value(content(v));
                if (s != scroll->contentSize()) scroll->setContentSize(s);
            }
            // The root keeps its bounds and center; if it is a scroll view, its content size has
            // been written above.
            if (v == &m_root || !v->superview()) continue;
            // Both starts are measured from the root, so their difference is the offset within the
            // superview.
            double begin = elimination.value(start(v)) - elimination.value(start(v->superview()));
            double length = elimination.value(size(v));
            // Read again for each view, because resizing an ancestor just before may have changed
            // them; only this axis is then replaced.
            Rect bounds = v->bounds();
            Point center = v->center();
            (m_axis == Axis::Horizontal ? bounds.size.width : bounds.size.height) = length;
            (m_axis == Axis::Horizontal ? center.x : center.y) = begin + length / 2;
            if (bounds != v->bounds()) v->setBounds(bounds);
            if (center != v->center()) v->setCenter(center);
        }
    }

    View& m_root;
    Axis m_axis;
    std::vector<LayoutConstraint*> m_constraints;
    // The first of a view's two or three adjacent columns.
    std::map<const View*, size_t> m_index;
    std::vector<View*> m_order;
    // Grows only while the constructor includes views; solve() sizes the elimination from it, so
    // no view may be added after that.
    size_t m_columns = 0;
};

void collect(View& view, std::vector<LayoutConstraint*>& out) {
    // A view's constraints come before those of its subviews, which settles ties between equal
    // priorities. The pointers do not own, so the views must keep their constraints until the
    // solve is over.
    for (auto& c : view.constraints()) out.push_back(c.get());
    for (auto& subview : view.subviews()) collect(*subview, out);
}

}  // namespace

void LayoutResolver::solve(View& root) {
    std::vector<LayoutConstraint*> constraints;
    collect(root, constraints);
    if (constraints.empty()) return;
    AxisSolver(root, Axis::Horizontal, constraints).solve();
    // Built only after the horizontal result is applied, so its defaults read frames and intrinsic
    // sizes as they are at the new widths.
    AxisSolver(root, Axis::Vertical, constraints).solve();
}

}  // namespace kit::ui
