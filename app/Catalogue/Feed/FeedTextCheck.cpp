/*
 * Screens each piece for NUL before the UTF-8 check, since NUL is itself valid UTF-8.
 */
#include "app/Catalogue/Feed/FeedTextCheck.h"

#include <cstring>

namespace tunavo {

bool FeedTextCheck::add(const char* bytes, size_t length) {
    if (length > 0 && std::memchr(bytes, 0, length)) {
        m_text.refuse();
        return false;
    }
    return m_text.add(bytes, length);
}

}  // namespace tunavo
