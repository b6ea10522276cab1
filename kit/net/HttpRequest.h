// An HTTP request as a plain value: method, URL, header fields, body, how long the transfer may stay
// silent, how long it may take and how large an answer it takes. Made by the caller and handed to a read
// stream, a request operation or a session task; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kit/foundation/system/Url.h"

namespace kit {

// The platform's default time-out of a request: seconds without any byte arriving.
inline constexpr double DefaultRequestTimeout = 60;

struct HttpRequest {
    explicit HttpRequest(Url target, std::string requestMethod = "GET")
        : url(std::move(target)), method(std::move(requestMethod)) {}

    Url url;
    std::string method;
    std::vector<std::pair<std::string, std::string>> headerFields;
    std::string body;
    // Seconds of silence (no connection, no byte) after which the transfer fails as timed out; absent
    // for none.
    std::optional<double> timeoutInterval = DefaultRequestTimeout;
    // The most bytes of body the answer may bring, counted as they arrive decoded, so that a compressed
    // answer is held to what it expands to. An answer announcing more (without a content coding) is
    // refused before its body, one bringing more is broken off at the limit; either fails with
    // URLErrorDataLengthExceedsMaximum. Absent for no limit.
    std::optional<uint64_t> maximumBodyLength;
    // Seconds from the transfer's start (on the kit's clock) after which it stops and fails as timed out
    // (URLErrorTimedOut), however steadily its body comes. Absent for no limit.
    std::optional<double> maximumDuration;
    bool shouldFollowRedirects = true;
    // The address of the document the request is made for: a page's own address for its pages, the page
    // for the resources it refers to. Read by the URL protocols (UrlProtocol.h); absent for other requests.
    std::optional<Url> mainDocumentURL;

    // Replaces a field of the same name (compared without regard to case), or adds it.
    void setHeaderField(const std::string& name, std::string value);
};

}  // namespace kit
