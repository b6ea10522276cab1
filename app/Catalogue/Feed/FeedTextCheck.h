// Whether a fetched body read in pieces is text a feed copy may hold: well-formed UTF-8 (kit's check by
// pieces) without a NUL byte (no XML text holds one), so that a body as large as the feed's size limit is
// never held whole. Made and used by one thread at a time (the background fetch's session queue).
#pragma once

#include <cstddef>

#include "kit/foundation/data/Utf8PieceCheck.h"

namespace tunavo {

class FeedTextCheck {
public:
    // The next piece; false once the text so far cannot begin such a text (and from then on).
    bool add(const char* bytes, size_t length);
    // Whether all the pieces together were such a text: false also when they ended inside a character.
    bool finish() const { return m_text.finish(); }

private:
    kit::Utf8PieceCheck m_text;
};

}  // namespace tunavo
