// Whether text that arrives in pieces is well-formed UTF-8, judged piece by piece (a character may be cut
// between two pieces), so that a body as large as a reader's size limit is never held whole. Made and used
// by one thread at a time.
#pragma once

#include <cstddef>
#include <string>

namespace kit {

class Utf8PieceCheck {
public:
    // The next piece; false once the text so far cannot begin well-formed UTF-8 (and from then on).
    bool add(const char* bytes, size_t length);
    // Whether all the pieces together were well-formed UTF-8: false also when they ended inside a character.
    bool finish() const { return !m_failed && m_carried.empty(); }
    // Marks the text refused whatever follows (a reader's own rule refused it).
    void refuse() { m_failed = true; }

private:
    // The end of the text so far that opens a character the next piece may finish (at most three bytes).
    std::string m_carried;
    bool m_failed = false;
};

}  // namespace kit
