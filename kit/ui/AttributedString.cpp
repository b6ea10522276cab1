/*
 * Keeps a text together with runs of attributes, and turns the two into measured lines for
 * drawing. Attribute changes go through changeRange, which splits runs at the range's edges and
 * then merges equal neighbours, so the runs stay in order, without gaps, and as few as possible.
 * Layout goes through lines(), which sets each run in its own font and joins the pieces into
 * shared lines. boundingSize sums up those lines, while linesInBox drops the ones that don't fit
 * and may shorten the last one shown.
 */
#include "kit/ui/AttributedString.h"

#include <cmath>

#include "kit/ui/TextLayout.h"

namespace kit::ui {

AttributedString::AttributedString(std::string text, TextAttributes attributes) : m_text(std::move(text)) {
    // Empty text gets no run at all, so the attributes passed with it are dropped.
    if (!m_text.empty()) m_runs.push_back({0, m_text.size(), std::move(attributes)});
}

TextAttributes AttributedString::attributesAtIndex(size_t index) const {
    for (const Run& run : m_runs)
        if (index >= run.start && index < run.start + run.length) return run.attributes;
    return {};
}

template <class Change>
void AttributedString::changeRange(size_t start, size_t length, Change change) {
    size_t end = std::min(m_text.size(), start + length);
    if (start >= end) return;
    std::vector<Run> result;
    for (const Run& run : m_runs) {
        size_t runEnd = run.start + run.length;
        if (runEnd <= start || run.start >= end) {
            result.push_back(run);
            continue;
        }
        if (run.start < start) result.push_back({run.start, start - run.start, run.attributes});
        Run inside{std::max(run.start, start), std::min(runEnd, end) - std::max(run.start, start),
                   run.attributes};
        change(inside.attributes);
        result.push_back(inside);
        if (runEnd > end) result.push_back({end, runEnd - end, run.attributes});
    }
    m_runs = std::move(result);
    merge();
}

// Joins neighbouring runs with equal attributes. Adding up the lengths is enough because each run
// starts where the one before it ends. operator== depends on this step, as it compares run by run.
void AttributedString::merge() {
    std::vector<Run> merged;
    for (const Run& run : m_runs) {
        if (!merged.empty() && merged.back().attributes == run.attributes)
            merged.back().length += run.length;
        else
            merged.push_back(run);
    }
    m_runs = std::move(merged);
}

void AttributedString::setFont(const Font& font, size_t start, size_t length) {
    changeRange(start, length, [&](TextAttributes& a) { a.font = font; });
}

void AttributedString::setForegroundColor(const Color& color, size_t start, size_t length) {
    changeRange(start, length, [&](TextAttributes& a) { a.foregroundColor = color; });
}

void AttributedString::setLineHeightMultiple(double multiple) {
    changeRange(0, m_text.size(), [&](TextAttributes& a) { a.lineHeightMultiple = multiple; });
}

namespace {
// Wrapping joins a segment's words with single spaces and drops the spaces at its ends; where a run ends
// or starts with a space inside a line ("a " then "PC"), that space separates words and is kept.
void keepSpacesAtRunEdges(const std::string& segment, const Font& font, bool continuesLine,
                          std::vector<TextLine>& lines) {
    if (segment.empty() || lines.empty()) return;
    const double spaceWidth = font.widthOfText(" ");
    const bool allSpaces = segment.find_first_not_of(' ') == std::string::npos;
    // However many spaces the segment starts with, one is put back, and only when the line already
    // holds text.
    if (segment.front() == ' ' && continuesLine) {
        lines.front().text.insert(lines.front().text.begin(), ' ');
        lines.front().width += spaceWidth;
        // A segment of spaces alone gets its one space at the front; going on would add a second
        // at the back.
        if (allSpaces) return;
    }
    // Spaces alone at the start of a line are not restored, as they separate nothing there.
    if (segment.back() == ' ' && !(allSpaces && !continuesLine)) {
        lines.back().text += " ";
        lines.back().width += spaceWidth;
    }
}
}  // namespace

Size AttributedString::boundingSize(Size maxSize) const {
    Size size{0, 0};
    for (const AttributedLine& line : lines(maxSize.width)) {
        size.width = std::max(size.width, line.width);
        size.height += line.height;
    }
    return size;
}

std::vector<AttributedLine> AttributedString::lines(double maxWidth) const {
    std::vector<AttributedLine> result;
    // Empty text has no lines, so its bounding size is zero in both directions.
    if (m_text.empty()) return result;
    // Each run is laid out with its own font; a line is as tall as its tallest font.
    bool wrap = maxWidth > 0 && std::isfinite(maxWidth);
    AttributedLine line;
    // Stores the current line and resets it, since a moved-from line can't be relied on to be
    // empty.
    auto endLine = [&] {
        result.push_back(std::move(line));
        line = {};
    };
    for (const Run& run : m_runs) {
        Font font = run.attributes.font.value_or(Font::defaultFont());
        double runLineHeight = font.lineHeight() * run.attributes.lineHeightMultiple.value_or(1.0);
        std::string piece = m_text.substr(run.start, run.length);
        size_t pos = 0;
        // The test is <= so that a piece ending in a newline still yields a last, empty segment
        // after it.
        while (pos <= piece.size()) {
            size_t newline = piece.find('\n', pos);
            std::string segment =
                piece.substr(pos, newline == std::string::npos ? std::string::npos : newline - pos);
            auto segmentLines = TextLayout::lines(segment, font, wrap ? maxWidth : 0);
            // This must come before the fit test below, because a restored space adds to the width
            // being tested.
            if (wrap) keepSpacesAtRunEdges(segment, font, line.width > 0, segmentLines);
            for (size_t i = 0; i < segmentLines.size(); ++i) {
                if (i > 0 || (wrap && line.width > 0 && line.width + segmentLines[i].width > maxWidth)) {
                    endLine();
                    if (segmentLines[i].text.starts_with(' ')) {  // a kept space never starts a line
                        segmentLines[i].text.erase(0, 1);
                        segmentLines[i].width = font.widthOfText(segmentLines[i].text);
                    }
                }
                line.pieces.push_back(
                    {segmentLines[i].text, font, run.attributes.foregroundColor, segmentLines[i].width});
                line.width += segmentLines[i].width;
                line.height = std::max(line.height, runLineHeight);
            }
            if (newline == std::string::npos) break;
            // An empty paragraph still takes the height of its run's font, even if layout gave no
            // line for it.
            line.height = std::max(line.height, runLineHeight);
            endLine();
            pos = newline + 1;
        }
    }
    if (line.width > 0 || line.height > 0) endLine();
    return result;
}

namespace {

// The line cut at its end so that it and "…" fit the width; a line that fits is kept unless `always`.
AttributedLine truncatedAtTail(AttributedLine line, double width, bool always) {
    constexpr double Tolerance = 0.01;
    if (line.pieces.empty() || (!always && line.width <= width + Tolerance)) return line;
    const std::string dots = "\u2026";
    // Drop characters from the end, piece by piece, until the rest and the dots fit.
    while (!line.pieces.empty()) {
        auto& last = line.pieces.back();
        const double dotsWidth = last.font.widthOfText(dots);
        const double before = line.width - last.width;
        const auto bounds = TextLayout::characterBoundaries(last.text);
        // Cutting only at the offsets in bounds keeps a multi-byte UTF-8 character from being
        // split.
        size_t keep = bounds.size() - 1;
        if (always && before + last.width + dotsWidth <= width + Tolerance) {
            last.text += dots;
        } else {
            // Finds the longest prefix that fits with the dots. With a width of 50, earlier pieces
            // taking 20 and dots of 5, the prefix may be 25 wide.
            while (keep > 0 && before + last.font.widthOfText(last.text.substr(0, bounds[keep])) + dotsWidth >
                                   width + Tolerance)
                --keep;
            // Nothing of this piece fits, so it is dropped and the one before it is tried. The
            // line's width must shrink with it, as the next round derives `before` from that
            // width.
            if (keep == 0 && line.pieces.size() > 1) {
                line.width = before;
                line.pieces.pop_back();
                continue;
            }
            std::string kept = last.text.substr(0, bounds[keep]);
            while (!kept.empty() && kept.back() == ' ') kept.pop_back();
            // In a box too narrow even for the dots, the piece ends up empty.
            last.text = before + dotsWidth <= width + Tolerance ? kept + dots : kept;
        }
        last.width = last.font.widthOfText(last.text);
        line.width = before + last.width;
        break;
    }
    return line;
}

}  // namespace

std::vector<AttributedLine> AttributedString::linesInBox(Size box, int maxLines, LineBreakMode mode,
                                                         bool* cutOut) const {
    // A limit of one line turns wrapping off, so the first paragraph stays on one line and the
    // box's height is not looked at.
    const bool wrapping = maxLines != 1;
    const double width = std::max(0.0, box.width);
    auto all = lines(wrapping ? width : 0);
    size_t shown = maxLines > 0 ? static_cast<size_t>(maxLines) : all.size();
    if (wrapping) {
        // As many lines as the height holds, at least one.
        size_t held = 0;
        double height = 0;
        for (const auto& line : all) {
            // The first line is taken whatever its height. In a box 50 high, lines of 20 add up to
            // 20, 40 and then 60, so two are held.
            if (held > 0 && height + line.height > box.height + 0.01) break;
            height += line.height;
            ++held;
        }
        shown = std::min(shown, std::max<size_t>(held, 1));
    }
    const bool truncating = mode == LineBreakMode::TruncatingHead || mode == LineBreakMode::TruncatingTail ||
                            mode == LineBreakMode::TruncatingMiddle;
    const bool cut = all.size() > shown;
    if (cut) all.resize(shown);
    // This has to be worked out before the last line is truncated, since that changes the width
    // tested here.
    if (cutOut) *cutOut = cut || (!all.empty() && all.back().width > width + 0.01);
    // All three truncating modes shorten the line at its end.
    if (truncating && !all.empty()) all.back() = truncatedAtTail(std::move(all.back()), width, cut);
    return all;
}

bool AttributedString::operator==(const AttributedString& other) const {
    if (m_text != other.m_text || m_runs.size() != other.m_runs.size()) return false;
    for (size_t i = 0; i < m_runs.size(); ++i)
        if (m_runs[i].start != other.m_runs[i].start || m_runs[i].length != other.m_runs[i].length ||
            !(m_runs[i].attributes == other.m_runs[i].attributes))
            return false;
    return true;
}

}  // namespace kit::ui
