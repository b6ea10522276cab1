// The errors of URL loading, in the platform's domain and with its codes, as every transfer of kit/net
// reports them. Plain functions; any thread.
#pragma once

#include <cstdint>
#include <string>

#include "kit/base/Error.h"

namespace kit {

inline constexpr const char* URLErrorDomain = "NSURLErrorDomain";

enum URLErrorCode : int64_t {
    URLErrorUnknown = -1,
    URLErrorCancelled = -999,
    URLErrorBadURL = -1000,
    URLErrorTimedOut = -1001,
    URLErrorUnsupportedURL = -1002,
    URLErrorCannotFindHost = -1003,
    URLErrorCannotConnectToHost = -1004,
    URLErrorNetworkConnectionLost = -1005,
    URLErrorHTTPTooManyRedirects = -1007,
    URLErrorNotConnectedToInternet = -1009,
    URLErrorBadServerResponse = -1011,
    URLErrorDataLengthExceedsMaximum = -1103,
    URLErrorCannotCreateFile = -3000,
    URLErrorCannotWriteToFile = -3003,
};

// The error of that code with its usual text; `detail`, when given, follows the text in parentheses.
Error urlError(URLErrorCode code, const std::string& detail = {});

}  // namespace kit
