// Whether a body read in pieces is text a feed copy may hold: well-formed UTF-8 without a NUL byte (no XML
// text holds one), judged piece by piece, so that a body as large as the feed's size limit is never held
// whole. Made and used by one thread at a time (the background fetch's session queue).
#pragma once

#include <cstddef>
#include <string>

namespace tunavo {

class FeedTextCheck {
public:
    // The next piece; false once the text so far cannot begin such a text (and from then on).
    bool add(const char* bytes, size_t length);
    // Whether all the pieces together were such a text: false also when they ended inside a character.
    bool finish() const { return !m_failed && m_carried.empty(); }

private:
    // The end of the text so far that opens a character the next piece may finish (at most three bytes).
    std::string m_carried;
    bool m_failed = false;
};

}  // namespace tunavo
