#include "kit/ui/TextLayout.h"

#include <cmath>
#include <sstream>

namespace kit::ui {
namespace {

bool wraps(double maxWidth) {
    return maxWidth > 0 && std::isfinite(maxWidth);
}

std::vector<std::string> paragraphs(const std::string& text) {
    std::vector<std::string> result;
    size_t start = 0;
    while (true) {
        size_t end = text.find('\n', start);
        result.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return result;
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
        if (!line.empty() && font.widthOfText(candidate) > maxWidth) {
            out.push_back({line, font.widthOfText(line)});
            line = word;
        } else {
            line = candidate;
        }
    }
    out.push_back({line, font.widthOfText(line)});
}

}  // namespace

size_t TextLayout::characterCount(const std::string& text) {
    size_t count = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++count;
    return count;
}

std::vector<TextLine> TextLayout::lines(const std::string& text, const Font& font, double maxWidth) {
    std::vector<TextLine> result;
    for (const std::string& paragraph : paragraphs(text)) {
        if (wraps(maxWidth))
            wrapParagraph(paragraph, font, maxWidth, result);
        else
            result.push_back({paragraph, font.widthOfText(paragraph)});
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
    auto all = lines(text, font, maxLines == 1 ? 0 : maxWidth);
    if (maxLines > 0 && all.size() > static_cast<size_t>(maxLines)) all.resize(static_cast<size_t>(maxLines));
    return all;
}

}  // namespace kit::ui
