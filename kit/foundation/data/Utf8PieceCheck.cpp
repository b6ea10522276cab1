#include "kit/foundation/data/Utf8PieceCheck.h"

#include <algorithm>

#include "kit/foundation/data/Utf8.h"

namespace kit {

bool Utf8PieceCheck::add(const char* bytes, size_t length) {
    if (m_failed) return false;
    std::string text = std::move(m_carried);
    m_carried.clear();
    text.append(bytes, length);
    // A character is at most four bytes: a lead byte among the last three may open one that goes on in
    // the next piece, and is kept back for it.
    size_t whole = text.size();
    for (size_t back = 1; back <= std::min<size_t>(3, text.size()); ++back) {
        const auto byte = static_cast<unsigned char>(text[text.size() - back]);
        if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: its lead lies further back
        const size_t needed = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        if (needed > back) whole = text.size() - back;
        break;
    }
    m_carried.assign(text, whole, std::string::npos);
    text.resize(whole);
    if (!isValidUtf8(text)) m_failed = true;
    return !m_failed;
}

}  // namespace kit
