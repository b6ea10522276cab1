// An HTTP request as a plain value: method, URL, header fields, body and how long the transfer may stay
// silent. Made by the caller and handed to a read stream, a request operation or a data task; any thread.
#pragma once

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
    bool shouldFollowRedirects = true;
    // The address of the document the request is made for: a page's own address for its pages, the page
    // for the resources it refers to. Read by the URL protocols (UrlProtocol.h); absent for other requests.
    std::optional<Url> mainDocumentURL;

    // Replaces a field of the same name (compared without regard to case), or adds it.
    void setHeaderField(const std::string& name, std::string value);
};

}  // namespace kit
