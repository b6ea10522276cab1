#include "kit/ui/ShapedLine.h"

#include <cairo.h>
#include <fribidi.h>
#include <hb.h>

#include <algorithm>
#include <cstdint>

namespace kit::ui {
namespace {

constexpr char32_t Space = 0x20;
constexpr char32_t Tab = 0x09;
constexpr char32_t ZeroWidthJoiner = 0x200D;
// Control characters are shaped as this invisible, zero-width character, so they neither show the font's
// missing-glyph box nor cut the line short (a NUL byte included).
constexpr char32_t WordJoiner = 0x2060;

// Kerning stays off, so text measures as it did before it was shaped and as the same characters do in
// any order: widths the layouts already rely on do not move by fractions of a point.
const hb_feature_t ShapingFeatures[] = {
    {HB_TAG('k', 'e', 'r', 'n'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
};

// Whether the character may make a line need reordering: the blocks of the scripts written right to
// left (Hebrew to NKo and beyond, their presentation forms, the historic ones) and the bidirectional
// controls. A left-to-right line without any is shown in its logical order.
bool mayTurnRightToLeft(char32_t c) {
    if (c < 0x0590) return false;
    return c <= 0x08FF || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF) ||
           (c >= 0x10800 && c <= 0x10FFF) || (c >= 0x1E800 && c <= 0x1EFFF) || c == 0x200F ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool isControl(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// The text as code points (control characters replaced as said above) with the byte offset of each, and
// the text's size after the last.
struct CodePoints {
    std::vector<uint32_t> codes;
    std::vector<size_t> offsets;
};

CodePoints decode(const std::string& text) {
    CodePoints result;
    result.codes.reserve(text.size());
    result.offsets.reserve(text.size() + 1);
    size_t at = 0;
    while (at < text.size()) {
        result.offsets.push_back(at);
        char32_t c = FontFaces::decodeCharacter(text, at);
        if (c == Tab)
            c = Space;
        else if (isControl(c))
            c = WordJoiner;
        result.codes.push_back(static_cast<uint32_t>(c));
    }
    result.offsets.push_back(text.size());
    return result;
}

// A character that belongs with the one before it whatever the faces have: marks, joiners, variation
// selectors, and the stand-in for control characters.
bool staysWithPrevious(char32_t c) {
    if (c < 0x300) return false;
    if (c == ZeroWidthJoiner || c == WordJoiner || (c >= 0xFE00 && c <= 0xFE0F) ||
        (c >= 0xE0100 && c <= 0xE01EF))
        return true;
    const auto category = hb_unicode_general_category(hb_unicode_funcs_get_default(), c);
    return category == HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK ||
           category == HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK ||
           category == HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK;
}

hb_script_t scriptOf(char32_t c) {
    if (c < 0x80) {
        const bool letter = (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
        return letter ? HB_SCRIPT_LATIN : HB_SCRIPT_COMMON;
    }
    return hb_unicode_script(hb_unicode_funcs_get_default(), c);
}

bool isRealScript(hb_script_t script) {
    return script != HB_SCRIPT_COMMON && script != HB_SCRIPT_INHERITED && script != HB_SCRIPT_UNKNOWN;
}

// One HarfBuzz buffer per thread, reset for each run.
class Buffer {
public:
    Buffer() : m_buffer(hb_buffer_create()) {}
    ~Buffer() { hb_buffer_destroy(m_buffer); }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    hb_buffer_t* reset() {
        hb_buffer_reset(m_buffer);
        return m_buffer;
    }

private:
    hb_buffer_t* m_buffer;
};

// Levels of the bidirectional algorithm, one per code point; the paragraph's direction comes back in
// `rightToLeft`.
std::vector<FriBidiLevel> bidiLevels(const std::vector<uint32_t>& codes, WritingDirection direction,
                                     bool& rightToLeft) {
    const auto count = static_cast<FriBidiStrIndex>(codes.size());
    std::vector<FriBidiCharType> types(codes.size());
    std::vector<FriBidiBracketType> brackets(codes.size());
    std::vector<FriBidiLevel> levels(codes.size(), 0);
    fribidi_get_bidi_types(codes.data(), count, types.data());
    fribidi_get_bracket_types(codes.data(), count, types.data(), brackets.data());
    FriBidiParType base = direction == WritingDirection::RightToLeft   ? FRIBIDI_PAR_RTL
                          : direction == WritingDirection::LeftToRight ? FRIBIDI_PAR_LTR
                                                                       : FRIBIDI_PAR_WLTR;
    if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), count, &base, levels.data()) ==
        0) {
        // Out of memory: the text in its logical order.
        rightToLeft = direction == WritingDirection::RightToLeft;
        std::fill(levels.begin(), levels.end(), FriBidiLevel(rightToLeft ? 1 : 0));
        return levels;
    }
    rightToLeft = FRIBIDI_IS_RTL(base);
    return levels;
}

// Runs of one level (code point ranges), in the order they are shown: from the highest level down to the
// lowest odd one, every sequence of runs at that level or above is reversed.
struct LevelRun {
    size_t begin;
    size_t end;
    FriBidiLevel level;
};

std::vector<LevelRun> visualRuns(const std::vector<FriBidiLevel>& levels) {
    std::vector<LevelRun> runs;
    for (size_t i = 0; i < levels.size(); ++i) {
        if (runs.empty() || runs.back().level != levels[i])
            runs.push_back({i, i + 1, levels[i]});
        else
            runs.back().end = i + 1;
    }
    int highest = 0, lowestOdd = 255;
    for (const LevelRun& run : runs) {
        highest = std::max(highest, int(run.level));
        if (run.level % 2 == 1) lowestOdd = std::min(lowestOdd, int(run.level));
    }
    for (int level = highest; level >= lowestOdd && level > 0; --level) {
        for (size_t i = 0; i < runs.size();) {
            if (runs[i].level < level) {
                ++i;
                continue;
            }
            size_t j = i;
            while (j < runs.size() && runs[j].level >= level) ++j;
            std::reverse(runs.begin() + static_cast<long>(i), runs.begin() + static_cast<long>(j));
            i = j;
        }
    }
    return runs;
}

struct Item {
    size_t begin;
    size_t end;
    cairo_font_face_t* face;
    hb_script_t script;
};

// A level run cut where the face or the script changes (characters of no script of their own go with
// their neighbours), in logical order.
std::vector<Item> items(const CodePoints& text, size_t begin, size_t end, const FontFaces& faces,
                        cairo_font_face_t* ownFace) {
    std::vector<Item> result;
    for (size_t i = begin; i < end; ++i) {
        const char32_t c = text.codes[i];
        const char32_t next = i + 1 < text.codes.size() ? text.codes[i + 1] : 0;
        const bool joins = !result.empty() && staysWithPrevious(c);
        cairo_font_face_t* face = joins      ? result.back().face
                                  : c < 0x80 ? ownFace
                                             : faces.forCharacter(c, next);
        const hb_script_t script = scriptOf(c);
        if (!result.empty() && result.back().face == face &&
            (!isRealScript(script) || !isRealScript(result.back().script) ||
             result.back().script == script)) {
            result.back().end = i + 1;
            if (!isRealScript(result.back().script)) result.back().script = script;
            continue;
        }
        result.push_back({i, i + 1, face, script});
    }
    return result;
}

}  // namespace

ShapedLine::ShapedLine(const std::string& text, const FontFaces& faces, double size,
                       WritingDirection direction)
    : m_textSize(text.size()) {
    if (text.empty()) {
        m_rightToLeft = direction == WritingDirection::RightToLeft;
        return;
    }
    const CodePoints points = decode(text);
    const bool simple = direction != WritingDirection::RightToLeft &&
                        std::all_of(points.codes.begin(), points.codes.end(),
                                    [](uint32_t c) { return !mayTurnRightToLeft(c); });
    std::vector<LevelRun> order;
    if (simple) {
        order.push_back({0, points.codes.size(), 0});
    } else {
        order = visualRuns(bidiLevels(points.codes, direction, m_rightToLeft));
    }
    thread_local Buffer buffer;
    cairo_font_face_t* const ownFace = faces.own();
    double pen = 0;
    for (const LevelRun& levelRun : order) {
        const bool rightToLeft = levelRun.level % 2 == 1;
        auto pieces = items(points, levelRun.begin, levelRun.end, faces, ownFace);
        if (rightToLeft) std::reverse(pieces.begin(), pieces.end());
        for (const Item& item : pieces) {
            hb_font_t* shaping = FontFaces::shapingFont(item.face);
            if (!shaping || size <= 0) continue;
            int scaleX = 0, scaleY = 0;
            hb_font_get_scale(shaping, &scaleX, &scaleY);
            const double scale = scaleX > 0 ? size / scaleX : 0;
            hb_buffer_t* hb = buffer.reset();
            // The whole line goes in as context, so letters join across the item's ends.
            hb_buffer_add_utf32(hb, points.codes.data(), static_cast<int>(points.codes.size()),
                                static_cast<unsigned>(item.begin), static_cast<int>(item.end - item.begin));
            hb_buffer_set_direction(hb, rightToLeft ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
            if (isRealScript(item.script)) hb_buffer_set_script(hb, item.script);
            hb_buffer_guess_segment_properties(hb);
            hb_shape(shaping, hb, ShapingFeatures, sizeof ShapingFeatures / sizeof ShapingFeatures[0]);
            unsigned count = 0;
            const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(hb, &count);
            const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(hb, nullptr);
            Run run{item.face, rightToLeft, {}};
            run.glyphs.reserve(count);
            for (unsigned i = 0; i < count; ++i) {
                run.glyphs.push_back({infos[i].codepoint, pen + positions[i].x_offset * scale,
                                      positions[i].y_offset * scale, points.offsets[infos[i].cluster]});
                pen += positions[i].x_advance * scale;
            }
            m_runs.push_back(std::move(run));
        }
    }
    m_width = pen;
}

std::vector<size_t> ShapedLine::clusterStarts() const {
    std::vector<size_t> starts;
    for (const Run& run : m_runs)
        for (const Glyph& glyph : run.glyphs) starts.push_back(glyph.cluster);
    starts.push_back(m_textSize);
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    return starts;
}

void ShapedLine::draw(cairo_t* cr, double x, double baseline) const {
    std::vector<cairo_glyph_t> glyphs;
    for (const Run& run : m_runs) {
        glyphs.clear();
        for (const Glyph& glyph : run.glyphs)
            glyphs.push_back({glyph.index, x + glyph.x, baseline - glyph.y});
        cairo_set_font_face(cr, run.face);
        cairo_show_glyphs(cr, glyphs.data(), static_cast<int>(glyphs.size()));
    }
}

WritingDirection ShapedLine::directionOfText(const std::string& text) {
    size_t at = 0;
    while (at < text.size()) {
        const char32_t c = FontFaces::decodeCharacter(text, at);
        if (c < 0x80) {
            if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return WritingDirection::LeftToRight;
            continue;
        }
        const FriBidiCharType type = fribidi_get_bidi_type(static_cast<FriBidiChar>(c));
        if (type == FRIBIDI_TYPE_LTR) return WritingDirection::LeftToRight;
        if (type == FRIBIDI_TYPE_RTL || type == FRIBIDI_TYPE_AL) return WritingDirection::RightToLeft;
    }
    return WritingDirection::LeftToRight;
}

}  // namespace kit::ui
