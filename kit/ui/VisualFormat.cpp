// The visual-format subset of LayoutConstraint: a small recursive-descent reader over the format text.
#include <cctype>
#include <charconv>
#include <optional>

#include "kit/base/Log.h"
#include "kit/ui/LayoutConstraint.h"
#include "kit/ui/View.h"

namespace kit::ui {
namespace {

constexpr const char* VisualFormatErrorDomain = "kit.ui.VisualFormat";
// Spacing for a bare "-" between two views; beside a superview edge the larger value below is used
// instead.
constexpr double StandardSpacing = 8;
constexpr double StandardSuperviewSpacing = 20;

using Views = std::map<std::string, std::shared_ptr<View>>;
using Metrics = std::map<std::string, double>;
using Constraints = std::vector<std::shared_ptr<LayoutConstraint>>;

// A size or spacing: a constant, or (for sizes) another view's size.
struct Predicate {
    double constant = 0;
    std::shared_ptr<View> view;
};

// Reads the text once from left to right, with m_pos as the only cursor: a read function starts at
// m_pos and leaves it just past what it took. Constraints gather in m_out in reading order, and
// the first error ends the reading without returning them. A Reader serves one read call, since
// neither m_pos nor m_out is reset.
class Reader {
public:
    Reader(const std::string& format, const Metrics& metrics, const Views& views)
        : m_format(format), m_metrics(metrics), m_views(views) {}

    // Loops over connections, views and the closing edge, remembering the last view and the
    // spacing not yet used. "|-[a]-8-[b]|" gives a's leading = superview's leading + 20, b's
    // leading = a's trailing + 8, and superview's trailing = b's trailing + 0.
    kit::ErrorOr<Constraints> read() {
        bool vertical = false;
        if (m_format.rfind("V:", 0) == 0) {
            vertical = true;
            m_pos = 2;
        } else if (m_format.rfind("H:", 0) == 0) {
            m_pos = 2;
        }
        // The axis is settled once here, so the rest of the reader needs no vertical case; text
        // without a prefix is read as horizontal.
        m_lead = vertical ? LayoutAttribute::Top : LayoutAttribute::Leading;
        m_trail = vertical ? LayoutAttribute::Bottom : LayoutAttribute::Trailing;
        m_size = vertical ? LayoutAttribute::Height : LayoutAttribute::Width;

        bool fromSuperview = peek() == '|';
        if (fromSuperview) ++m_pos;
        std::optional<double> pending;  // spacing before the next view
        std::shared_ptr<View> previous;
        while (m_pos < m_format.size()) {
            if (peek() == '-') {
                // Only a connection between the opening '|' and the first view counts as beside
                // the superview; once previous is set, a bare "-" before '[' means 8.
                KIT_TRY(pending, readConnection(previous == nullptr && fromSuperview));
            } else if (peek() == '[') {
                KIT_TRY(auto view, readView());
                connect(previous, view, fromSuperview, pending);
                previous = std::move(view);
                pending.reset();
            } else if (peek() == '|') {
                ++m_pos;
                if (!previous) return error("'|' without a view before it");
                if (!superviewOf(previous)) return error("a view without a superview next to '|'");
                // The superview is the first item here, so the spacing stays positive: with
                // "[a]-20-|" its trailing edge is a's trailing edge plus 20.
                m_out.push_back(LayoutConstraint::constraintWithItem(superviewOf(previous), m_trail,
                                                                     LayoutRelation::Equal, previous, m_trail,
                                                                     1, pending.value_or(0)));
                pending.reset();
                if (m_pos != m_format.size()) return error("text after the closing '|'");
            } else {
                return error("unexpected character");
            }
        }
        // Catches text such as "[a]-8-", where the loop ends with the spacing still unused.
        if (pending) return error("a spacing without a view after it");
        return m_out;
    }

private:
    // Gives '\0' past the end, so a format that is cut short falls into the callers' error
    // branches.
    char peek() const { return m_pos < m_format.size() ? m_format[m_pos] : '\0'; }

    std::unexpected<kit::Error> error(const std::string& what) const {
        return kit::fail(VisualFormatErrorDomain, 1,
                         kit::format("%s at %zu in \"%s\"", what.c_str(), m_pos, m_format.c_str()));
    }

    static std::shared_ptr<View> superviewOf(const std::shared_ptr<View>& view) {
        View* parent = view ? view->superview() : nullptr;
        return parent ? parent->sharedFromThis() : nullptr;
    }

    // Runs after readView, so a view's size constraint comes before the one that places it. No
    // connection in the text means spacing 0: "[a][b]" puts b's leading edge on a's trailing edge.
    // A first view without an opening '|' gets no leading constraint.
    void connect(const std::shared_ptr<View>& previous, const std::shared_ptr<View>& view, bool fromSuperview,
                 std::optional<double> spacing) {
        if (previous) {
            m_out.push_back(LayoutConstraint::constraintWithItem(view, m_lead, LayoutRelation::Equal,
                                                                 previous, m_trail, 1, spacing.value_or(0)));
        } else if (fromSuperview) {
            if (auto parent = superviewOf(view))
                m_out.push_back(LayoutConstraint::constraintWithItem(view, m_lead, LayoutRelation::Equal,
                                                                     parent, m_lead, 1, spacing.value_or(0)));
        }
    }

    // May return an empty name without moving m_pos; callers test for that. The cast keeps isalnum
    // defined for bytes above 127.
    std::string readName() {
        size_t start = m_pos;
        while (m_pos < m_format.size() && (std::isalnum(static_cast<unsigned char>(peek())) || peek() == '_'))
            ++m_pos;
        return m_format.substr(start, m_pos - start);
    }

    // A number or a metric name.
    kit::ErrorOr<double> readConstant() {
        // A leading digit, dot or minus means a number, so a metric whose name starts with a digit
        // cannot be reached. The minus allows overlaps: "-(-5)-" gives -5.
        if (std::isdigit(static_cast<unsigned char>(peek())) || peek() == '.' || peek() == '-') {
            double value = 0;
            const char* begin = m_format.data() + m_pos;
            const auto [end, status] = std::from_chars(begin, m_format.data() + m_format.size(), value);
            if (status != std::errc{}) return error("a number was expected");
            m_pos += static_cast<size_t>(end - begin);
            return value;
        }
        std::string name = readName();
        auto it = m_metrics.find(name);
        if (name.empty() || it == m_metrics.end()) return error("unknown metric \"" + name + "\"");
        return it->second;
    }

    // After "-": "N-", "(N)-", "metric-" or nothing more than "-" (standard spacing).
    kit::ErrorOr<double> readConnection(bool besideSuperview) {
        ++m_pos;  // '-'
        if (peek() == '|') return StandardSuperviewSpacing;
        if (peek() == '[') return besideSuperview ? StandardSuperviewSpacing : StandardSpacing;
        bool parenthesised = peek() == '(';
        if (parenthesised) ++m_pos;
        if (peek() == '=' && m_pos + 1 < m_format.size() && m_format[m_pos + 1] == '=') m_pos += 2;
        KIT_TRY(const double value, readConstant());
        if (parenthesised) {
            if (peek() != ')') return error("')' expected");
            ++m_pos;
        }
        if (peek() != '-') return error("'-' expected after a spacing");
        ++m_pos;
        return value;
    }

    kit::ErrorOr<std::shared_ptr<View>> readView() {
        ++m_pos;  // '['
        std::string name = readName();
        auto it = m_views.find(name);
        if (name.empty() || it == m_views.end() || !it->second) return error("unknown view \"" + name + "\"");
        std::shared_ptr<View> view = it->second;
        if (peek() == '(') {
            ++m_pos;
            KIT_TRY(const Predicate size, readSize());
            if (peek() != ')') return error("')' expected");
            ++m_pos;
            // A null second item leaves just the constant: "[a(50)]" asks for a's width = 50,
            // while "[a(b)]" asks for a's width = 1 * b's width + 0.
            m_out.push_back(LayoutConstraint::constraintWithItem(
                view, m_size, LayoutRelation::Equal, size.view, m_size, 1, size.view ? 0 : size.constant));
        }
        if (peek() != ']') return error("']' expected");
        ++m_pos;
        return view;
    }

    kit::ErrorOr<Predicate> readSize() {
        if (peek() == '=' && m_pos + 1 < m_format.size() && m_format[m_pos + 1] == '=') m_pos += 2;
        if (std::isalpha(static_cast<unsigned char>(peek()))) {
            size_t start = m_pos;
            std::string name = readName();
            // A metric wins over a view of the same name.
            if (m_metrics.count(name)) return Predicate{m_metrics.at(name), nullptr};
            auto it = m_views.find(name);
            if (it != m_views.end() && it->second) return Predicate{0, it->second};
            // Puts the cursor back so that the error reports where the name starts.
            m_pos = start;
            return error("unknown metric or view \"" + name + "\"");
        }
        KIT_TRY(const double value, readConstant());
        return Predicate{value, nullptr};
    }

    // These refer to the caller's arguments, so a Reader must not outlive the call it is made in.
    const std::string& m_format;
    const Metrics& m_metrics;
    const Views& m_views;
    size_t m_pos = 0;
    LayoutAttribute m_lead = LayoutAttribute::Leading;
    LayoutAttribute m_trail = LayoutAttribute::Trailing;
    LayoutAttribute m_size = LayoutAttribute::Width;
    Constraints m_out;
};

}  // namespace

kit::ErrorOr<std::vector<std::shared_ptr<LayoutConstraint>>> LayoutConstraint::constraintsWithVisualFormat(
    const std::string& format, const std::map<std::string, double>& metrics,
    const std::map<std::string, std::shared_ptr<View>>& views) {
    return Reader(format, metrics, views).read();
}

}  // namespace kit::ui
