/*
 * Builds the errors of the URL error domain, pairing each code with a fixed English description
 * and, when the caller gives one, a detail in parentheses.
 */
#include "kit/net/UrlError.h"

namespace kit {

namespace {

// Returns string literals, so the pointer stays valid for the whole run and the caller has nothing
// to free.
const char* textFor(URLErrorCode code) {
    switch (code) {
        case URLErrorCancelled:
            return "cancelled";
        case URLErrorBadURL:
            return "bad URL";
        case URLErrorTimedOut:
            return "The request timed out.";
        case URLErrorUnsupportedURL:
            return "unsupported URL";
        case URLErrorCannotFindHost:
            return "A server with the specified hostname could not be found.";
        case URLErrorCannotConnectToHost:
            return "Could not connect to the server.";
        case URLErrorNetworkConnectionLost:
            return "The network connection was lost.";
        case URLErrorHTTPTooManyRedirects:
            return "too many HTTP redirects";
        case URLErrorNotConnectedToInternet:
            return "The Internet connection appears to be offline.";
        case URLErrorBadServerResponse:
            return "The server's response was not accepted.";
        case URLErrorDataLengthExceedsMaximum:
            return "The resource exceeds the maximum size.";
        case URLErrorCannotCreateFile:
            return "The file for the response could not be created.";
        case URLErrorCannotWriteToFile:
            return "The response could not be written to its file.";
        // Leaves the switch for the shared fallback below, which also serves a value that no case
        // names, so the result is never null.
        case URLErrorUnknown:
            break;
    }
    return "unknown error";
}

}  // namespace

Error urlError(URLErrorCode code, const std::string& detail) {
    std::string description = textFor(code);
    // A timeout with the detail "host a" reads "The request timed out. (host a)"; without a detail
    // the text stands alone, with no empty parentheses.
    if (!detail.empty()) {
        description += " (" + detail + ")";
    }
    return Error{URLErrorDomain, code, std::move(description)};
}

}  // namespace kit
