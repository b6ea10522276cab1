#include "kit/ui/TextLayout.h"

#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <iterator>
#include <sstream>

#include "kit/ui/ShapedLine.h"

namespace kit::ui {
namespace {

constexpr const char* Ellipsis = "\u2026";
// Widths within this of the box count as fitting: frames and measured widths are both rounded.
constexpr double FitTolerance = 0.01;

bool wraps(double maxWidth) {
    return maxWidth > 0 && std::isfinite(maxWidth);
}

bool fits(double width, double maxWidth) {
    return width <= maxWidth + FitTolerance;
}

// The length of the line or paragraph separator at `at` (CR LF counts as one), 0 when there is none.
size_t separatorAt(const std::string& text, size_t at) {
    const auto byte = [&](size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
    const unsigned first = byte(at);
    if (first == '\n') return 1;
    if (first == '\r') return byte(at + 1) == '\n' ? 2 : 1;
    if (first == 0xC2 && byte(at + 1) == 0x85) return 2;                                // U+0085
    if (first == 0xE2 && byte(at + 1) == 0x80 && (byte(at + 2) | 1) == 0xA9) return 3;  // U+2028, U+2029
    return 0;
}

std::vector<std::string> paragraphs(const std::string& text) {
    std::vector<std::string> result(1);
    for (size_t at = 0; at < text.size();) {
        if (const size_t length = separatorAt(text, at)) {
            result.emplace_back();
            at += length;
        } else {
            result.back().push_back(text[at++]);
        }
    }
    return result;
}

// A one-line label shows line breaks as blanks.
std::string onOneLine(const std::string& text) {
    std::string result;
    result.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        if (const size_t length = separatorAt(text, at)) {
            result.push_back(' ');
            at += length;
        } else {
            result.push_back(text[at++]);
        }
    }
    return result;
}

// Where a line may be cut: between characters (ICU's boundaries) that are not inside one shaped cluster
// (a ligature, joined letters drawn as one glyph).
std::vector<size_t> cutPoints(const std::string& text, const Font& font) {
    std::vector<size_t> bounds = TextLayout::characterBoundaries(text);
    const std::vector<size_t> clusters = ShapedLine(text, font.faces(), font.pointSize()).clusterStarts();
    std::vector<size_t> result;
    std::set_intersection(bounds.begin(), bounds.end(), clusters.begin(), clusters.end(),
                          std::back_inserter(result));
    if (result.empty() || result.front() != 0) result.insert(result.begin(), 0);
    if (result.back() != text.size()) result.push_back(text.size());
    return result;
}

std::string trimmedRight(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

std::string trimmedLeft(const std::string& text) {
    size_t start = text.find_first_not_of(' ');
    return start == std::string::npos ? std::string() : text.substr(start);
}

// A word too wide for a line of its own, cut into lines that fit (at least one character each); the last
// piece is left in `rest` to start the next line.
void breakWord(const std::string& word, const Font& font, double maxWidth, std::vector<TextLine>& out,
               std::string& rest) {
    const auto bounds = cutPoints(word, font);
    size_t from = 0;
    while (true) {
        size_t to = from + 1;
        while (to + 1 < bounds.size() &&
               fits(font.widthOfText(word.substr(bounds[from], bounds[to + 1] - bounds[from])), maxWidth))
            ++to;
        std::string piece = word.substr(bounds[from], bounds[to] - bounds[from]);
        if (to + 1 >= bounds.size()) {
            rest = std::move(piece);
            return;
        }
        out.push_back({piece, font.widthOfText(piece)});
        from = to;
    }
}

void wrapParagraph(const std::string& paragraph, const Font& font, double maxWidth,
                   std::vector<TextLine>& out) {
    std::vector<std::string> words;
    std::istringstream stream(paragraph);
    for (std::string word; stream >> word;) words.push_back(word);
    if (words.empty()) {
        out.push_back({"", 0});
        return;
    }
    std::string line;
    for (const std::string& word : words) {
        std::string candidate = line.empty() ? word : line + " " + word;
        if (fits(font.widthOfText(candidate), maxWidth)) {
            line = candidate;
            continue;
        }
        if (!line.empty()) out.push_back({line, font.widthOfText(line)});
        line.clear();
        if (fits(font.widthOfText(word), maxWidth))
            line = word;
        else
            breakWord(word, font, maxWidth, out, line);
    }
    out.push_back({line, font.widthOfText(line)});
}

// The largest n in [0, count] for which fitsWith(n) holds, assuming it holds up to some n and not after;
// -1 when it holds for none.
long largestFitting(long count, const std::function<bool(long)>& fitsWith) {
    long low = 0, high = count, best = -1;
    while (low <= high) {
        const long middle = low + (high - low) / 2;
        if (fitsWith(middle)) {
            best = middle;
            low = middle + 1;
        } else {
            high = middle - 1;
        }
    }
    return best;
}

// The line made to fit the width by leaving characters out where the mode says, "…" in their place. A
// line that fits comes back as it is, unless `always`, when "…" is put at its end in any case (text after
// it was left out). Only the truncating modes cut.
TextLine truncated(const std::string& line, const Font& font, double width, LineBreakMode mode, bool always) {
    const double full = font.widthOfText(line);
    const bool truncates = mode == LineBreakMode::TruncatingHead || mode == LineBreakMode::TruncatingTail ||
                           mode == LineBreakMode::TruncatingMiddle;
    if (!truncates || (!always && fits(full, width))) return {line, full};
    const auto bounds = cutPoints(line, font);
    const long count = static_cast<long>(bounds.size()) - 1;  // characters
    auto head = [&](long n) { return trimmedRight(line.substr(0, bounds[static_cast<size_t>(n)])); };
    auto tail = [&](long n) { return trimmedLeft(line.substr(bounds[static_cast<size_t>(count - n)])); };
    auto made = [&](long n) {
        switch (mode) {
            case LineBreakMode::TruncatingHead:
                return Ellipsis + tail(n);
            case LineBreakMode::TruncatingMiddle:
                return head((n + 1) / 2) + Ellipsis + tail(n / 2);
            default:
                return head(n) + Ellipsis;
        }
    };
    // Keeping fewer characters never makes the line wider, so the most that fit are found by halving.
    const long most = always ? count : count - 1;
    const long kept = largestFitting(most, [&](long n) { return fits(font.widthOfText(made(n)), width); });
    if (kept < 0) return {"", 0};
    std::string result = made(kept);
    return {result, font.widthOfText(result)};
}

}  // namespace

size_t TextLayout::characterCount(const std::string& text) {
    size_t count = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++count;
    return count;
}

std::vector<size_t> TextLayout::characterBoundaries(const std::string& text) {
    std::vector<size_t> result;
    UErrorCode status = U_ZERO_ERROR;
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    UBreakIterator* breaks =
        U_SUCCESS(status) ? ubrk_open(UBRK_CHARACTER, nullptr, nullptr, 0, &status) : nullptr;
    if (breaks && U_SUCCESS(status)) ubrk_setUText(breaks, utext, &status);
    if (breaks && U_SUCCESS(status)) {
        for (int32_t at = ubrk_first(breaks); at != UBRK_DONE; at = ubrk_next(breaks))
            result.push_back(static_cast<size_t>(at));
    }
    if (breaks) ubrk_close(breaks);
    if (utext) utext_close(utext);
    if (result.empty() || result.front() != 0 || result.back() != text.size()) {
        // Without ICU's answer: every code point's start.
        result.clear();
        for (size_t i = 0; i < text.size(); ++i)
            if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) result.push_back(i);
        if (result.empty() || result.front() != 0) result.insert(result.begin(), 0);
        result.push_back(text.size());
    }
    return result;
}

std::vector<TextLine> TextLayout::lines(const std::string& text, const Font& font, double maxWidth) {
    std::vector<TextLine> result;
    for (const std::string& paragraph : paragraphs(text)) {
        const size_t first = result.size();
        if (wraps(maxWidth))
            wrapParagraph(paragraph, font, maxWidth, result);
        else
            result.push_back({paragraph, font.widthOfText(paragraph)});
        const bool rightToLeft = ShapedLine::directionOfText(paragraph) == WritingDirection::RightToLeft;
        for (size_t i = first; i < result.size(); ++i) result[i].rightToLeft = rightToLeft;
    }
    return result;
}

Size TextLayout::sizeOfText(const std::string& text, const Font& font) {
    return boundingSize(text, font, {0, 0});
}

Size TextLayout::boundingSize(const std::string& text, const Font& font, Size maxSize) {
    if (text.empty()) return {0, 0};
    auto all = lines(text, font, maxSize.width);
    double width = 0;
    for (const TextLine& line : all) width = std::max(width, line.width);
    return {width, font.lineHeight() * static_cast<double>(all.size())};
}

std::vector<TextLine> TextLayout::linesForLabel(const std::string& text, const Font& font, double maxWidth,
                                                int maxLines) {
    auto all = maxLines == 1 ? lines(onOneLine(text), font, 0) : lines(text, font, maxWidth);
    if (maxLines > 0 && all.size() > static_cast<size_t>(maxLines)) all.resize(static_cast<size_t>(maxLines));
    return all;
}

TextLine TextLayout::truncateLine(const std::string& line, const Font& font, double width,
                                  LineBreakMode mode) {
    return truncated(line, font, width, mode, false);
}

std::vector<TextLine> TextLayout::linesInBox(const std::string& text, const Font& font, Size box,
                                             int maxLines, LineBreakMode mode, bool* cut) {
    if (cut) *cut = false;
    const bool wrapping = maxLines != 1;
    const double width = std::max(0.0, box.width);
    auto all = wrapping ? lines(text, font, width) : lines(onOneLine(text), font, 0);
    size_t shown = maxLines > 0 ? static_cast<size_t>(maxLines) : SIZE_MAX;
    if (wrapping) {
        const double lineHeight = font.lineHeight();
        const double held = lineHeight > 0 ? std::floor((box.height + FitTolerance) / lineHeight) : 1;
        shown = std::min(shown, static_cast<size_t>(std::max(1.0, std::min(held, 1e6))));
    }
    const bool truncating = mode == LineBreakMode::TruncatingHead || mode == LineBreakMode::TruncatingTail ||
                            mode == LineBreakMode::TruncatingMiddle;
    // Of several lines only the last is cut, at its end, whatever the truncating mode, as the platform does.
    const LineBreakMode lastMode = wrapping && truncating ? LineBreakMode::TruncatingTail : mode;
    if (all.size() > shown) {
        if (cut) *cut = true;
        const std::string next = all[shown].text;
        all.resize(shown);
        if (truncating) {
            // The last line shown runs on into what is left out, and "…" follows as much as fits.
            const bool rightToLeft = all.back().rightToLeft;
            all.back() = truncated(next.empty() ? all.back().text : all.back().text + " " + next, font, width,
                                   lastMode, true);
            all.back().rightToLeft = rightToLeft;
            return all;
        }
    }
    if (!all.empty() && !fits(all.back().width, width)) {
        if (cut) *cut = true;
        const bool rightToLeft = all.back().rightToLeft;
        all.back() = truncated(all.back().text, font, width, lastMode, false);
        all.back().rightToLeft = rightToLeft;
    }
    return all;
}

}  // namespace kit::ui
