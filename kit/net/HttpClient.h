// The HTTP client: request operations against a base address. GET carries its parameters in the query,
// POST as a form-encoded body; every request it makes carries the client's answer limits. The operations
// run on the network thread and report on the main queue. Shared by its users; any thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "kit/foundation/system/Url.h"
#include "kit/net/HttpRequest.h"
#include "kit/net/HttpRequestOperation.h"
#include "kit/runtime/Object.h"

namespace kit {

inline constexpr const char* FormContentType = "application/x-www-form-urlencoded; charset=utf-8";

class HttpClient final : public Object {
    KIT_OBJECT(HttpClient, Object)

public:
    using Parameters = std::map<std::string, std::string>;

    static std::shared_ptr<HttpClient> clientWithBaseURL(Url baseURL);
    const Url& baseURL() const { return m_baseURL; }

    // The limits copied into every request the client makes from then on (HttpRequest's maximumBodyLength
    // and maximumDuration), so that a reader through getPath or postPath holds its answers to a size and a
    // time. None by default.
    void setMaximumBodyLength(std::optional<uint64_t> bytes);
    void setMaximumDuration(std::optional<double> seconds);

    // The request for a path relative to the base address (an absolute URL is taken as it is). Absent when
    // the result is not a URL.
    std::optional<HttpRequest> requestWithMethod(const std::string& method, const std::string& path,
                                                 const Parameters& parameters = {}) const;
    std::shared_ptr<HttpRequestOperation> HTTPRequestOperationWithRequest(
        HttpRequest request, HttpRequestOperation::Success success,
        HttpRequestOperation::Failure failure) const;

    // Make and start an operation; a path that gives no URL fails on the main queue with URLErrorBadURL.
    std::shared_ptr<HttpRequestOperation> getPath(const std::string& path, const Parameters& parameters,
                                                  HttpRequestOperation::Success success,
                                                  HttpRequestOperation::Failure failure) const;
    std::shared_ptr<HttpRequestOperation> postPath(const std::string& path, const Parameters& parameters,
                                                   HttpRequestOperation::Success success,
                                                   HttpRequestOperation::Failure failure) const;

    // "name=value" pairs joined by "&", both escaped for a query or a form body.
    static std::string queryString(const Parameters& parameters);

protected:
    explicit HttpClient(Url baseURL) : m_baseURL(std::move(baseURL)) {}

private:
    std::shared_ptr<HttpRequestOperation> run(const std::string& method, const std::string& path,
                                              const Parameters& parameters,
                                              HttpRequestOperation::Success success,
                                              HttpRequestOperation::Failure failure) const;

    const Url m_baseURL;
    mutable std::mutex m_mutex;
    std::optional<uint64_t> m_maximumBodyLength;
    std::optional<double> m_maximumDuration;
};

}  // namespace kit
