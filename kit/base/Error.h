// Errors handed between modules. kit::Error carries the platform's triple (domain, code, description);
// ErrorOr<T> is the return type of anything that can fail inside a module.
#pragma once

#include <cstdint>
#include <expected>
#include <limits>
#include <string>
#include <utility>

namespace kit {

// The "not found" index: the largest signed integer, as the platform defines it.
inline constexpr int64_t NotFound = std::numeric_limits<int64_t>::max();

struct Error {
    std::string domain;
    int64_t code = 0;
    std::string description;

    std::string toString() const;  // "<domain> <code>: <description>"
};

template <class T>
using ErrorOr = std::expected<T, Error>;

// Shorthand for the failing side: `return kit::fail("Domain", 3, "what went wrong");`
inline std::unexpected<Error> fail(std::string domain, int64_t code, std::string description) {
    return std::unexpected<Error>(Error{std::move(domain), code, std::move(description)});
}
inline std::unexpected<Error> fail(Error error) {
    return std::unexpected<Error>(std::move(error));
}

}  // namespace kit
