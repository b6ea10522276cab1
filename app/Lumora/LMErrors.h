// The errors the wall's transfers end with: the platform's URL error domain with the codes below, or a
// connection's own error, and the address that failed (the platform's failing-URL entry of the user
// info). Plain values; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "kit/base/Error.h"

namespace tunavo {

inline constexpr const char* LMURLErrorDomain = "NSURLErrorDomain";

enum LMErrorCode : int64_t {
    LMErrorCancelled = -999,             // the platform's time for the operation ran out
    LMErrorBadURL = -1000,               // no request, a scheme the wall cannot handle, host not reachable
    LMErrorBadServerResponse = -1011,    // the response is not an HTTP response
    LMErrorResourceUnavailable = -1008,  // a status below 200 or above 399
    LMErrorCannotDecodeContent = -1017,  // a body the wall cannot process
};

struct LMError {
    std::string domain;
    int64_t code = 0;
    std::string description;
    std::optional<std::string> failingURL;  // NSURLErrorFailingURLErrorKey

    static LMError from(const kit::Error& error) {
        return LMError{error.domain, error.code, error.description, {}};
    }
    kit::Error toError() const { return kit::Error{domain, code, description}; }
    std::string toString() const;
};

kit::Error lmError(LMErrorCode code, const std::string& description);
inline kit::Error lmCannotDecodeContentError(const std::string& description) {
    return lmError(LMErrorCannotDecodeContent, description);
}

}  // namespace tunavo
