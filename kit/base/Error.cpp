/*
 * Joins an error's fields into one string; empty ones keep their separators.
 */
#include "kit/base/Error.h"

namespace kit {

std::string Error::toString() const {
    return domain + " " + std::to_string(code) + ": " + description;
}

}  // namespace kit
