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

// Early return of an error, in a function returning an ErrorOr of any type:
//
//   KIT_TRY(auto bytes, FileManager::readFile(path));  // declares bytes as the value, or returns the error
//   KIT_TRY(section, parseIndex(text));                 // assigns the value to a variable declared before
//   KIT_TRY_VOID(FileManager::writeAtomically(path, bytes));  // an ErrorOr<void>, or a value not needed
//
// The one way to pass an error on unchanged. An error that is wrapped, logged or mapped, or a return that
// must clean up first, is written out instead.
//
// Plain statements (no statement expressions), so they stay portable; KIT_TRY is more than one statement
// (give it braces under an if or a loop) and declares a hidden variable named after the line, so use it
// once per line.
#define KIT_TRY_NAME_INNER(a, b) a##b
#define KIT_TRY_NAME(a, b) KIT_TRY_NAME_INNER(a, b)
#define KIT_TRY(declaration, expression)                                              \
    auto KIT_TRY_NAME(kitTryResult_, __LINE__) = (expression);                        \
    if (!KIT_TRY_NAME(kitTryResult_, __LINE__))                                       \
        return ::kit::fail(std::move(KIT_TRY_NAME(kitTryResult_, __LINE__)).error()); \
    declaration = std::move(*KIT_TRY_NAME(kitTryResult_, __LINE__))
#define KIT_TRY_VOID(expression)                                 \
    do {                                                         \
        if (auto kitTryResult = (expression); !kitTryResult)     \
            return ::kit::fail(std::move(kitTryResult).error()); \
    } while (false)
