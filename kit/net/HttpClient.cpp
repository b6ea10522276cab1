/*
 * Builds requests from a base address, a path and parameters, and wraps them in operations.
 * getPath and postPath both go through run, which has requestWithMethod make the request,
 * HTTPRequestOperationWithRequest attach the callbacks, and then starts the operation. The mutex
 * covers the two limits, which can change at any time; the base address is const and is read
 * without it.
 */
#include "kit/net/HttpClient.h"

#include "kit/foundation/loop/Queues.h"
#include "kit/foundation/system/CharacterSet.h"
#include "kit/net/UrlError.h"
#include "kit/runtime/Class.h"

namespace kit {

KIT_DEFINE_CLASS(HttpClient, "AFHTTPClient")

namespace {

// Only the unreserved characters stay as they are in a parameter's name or value.
constexpr CharacterSet ParameterAllowedCharacterSet = CharacterSet::alphanumerics().adding("-._~");

std::string joined(const Url& base, const std::string& path) {
    std::string text = base.absoluteString();
    while (!text.empty() && text.back() == '/') {
        text.pop_back();
    }
    size_t start = path.find_first_not_of('/');
    return text + "/" + (start == std::string::npos ? std::string() : path.substr(start));
}

}  // namespace

std::shared_ptr<HttpClient> HttpClient::clientWithBaseURL(Url baseURL) {
    return HttpClient::create(std::move(baseURL));
}

void HttpClient::setMaximumBodyLength(std::optional<uint64_t> bytes) {
    std::lock_guard lock(m_mutex);
    m_maximumBodyLength = bytes;
}

void HttpClient::setMaximumDuration(std::optional<double> seconds) {
    std::lock_guard lock(m_mutex);
    m_maximumDuration = seconds;
}

// Pairs follow the map's order, sorted by name, so equal parameters give equal text. Escaping
// keeps a "&" or "=" inside a value from splitting the pair: "q" with "a&b" gives "q=a%26b".
// Without parameters the result is empty, and requestWithMethod then adds no "?".
std::string HttpClient::queryString(const Parameters& parameters) {
    std::string query;
    for (const auto& [name, value] : parameters) {
        if (!query.empty()) {
            query += '&';
        }
        query += addingPercentEscapes(name, ParameterAllowedCharacterSet) + "=" +
                 addingPercentEscapes(value, ParameterAllowedCharacterSet);
    }
    return query;
}

std::optional<HttpRequest> HttpClient::requestWithMethod(const std::string& method, const std::string& path,
                                                         const Parameters& parameters) const {
    auto given = Url::parse(path);
    // A path needs both a scheme and a host to count as absolute; anything else, including text
    // that does not parse, is joined to the base.
    std::string text = given && given->scheme() && given->host() ? path : joined(m_baseURL, path);
    std::string query = queryString(parameters);
    bool inBody = method == "POST" || method == "PUT";
    if (!query.empty() && !inBody) {
        // A path that already has a query is extended: "list?page=2" with "q" set to "a" ends in
        // "list?page=2&q=a".
        text += (text.find('?') == std::string::npos ? "?" : "&") + query;
    }
    auto url = Url::parse(text);
    if (!url) {
        return std::nullopt;
    }
    HttpRequest request(*url, method);
    {
        // Held just while the limits are copied, so the setters may run on another thread while
        // requests are being built.
        std::lock_guard lock(m_mutex);
        request.maximumBodyLength = m_maximumBodyLength;
        request.maximumDuration = m_maximumDuration;
    }
    // Applies without parameters too: such a POST still states its content type.
    if (inBody) {
        request.setHeaderField("Content-Type", FormContentType);
        request.body = std::move(query);
    }
    return request;
}

std::shared_ptr<HttpRequestOperation> HttpClient::HTTPRequestOperationWithRequest(
    HttpRequest request, HttpRequestOperation::Success success, HttpRequestOperation::Failure failure) const {
    auto operation = HttpRequestOperation::create(std::move(request));
    operation->setCompletionBlock(std::move(success), std::move(failure));
    return operation;
}

std::shared_ptr<HttpRequestOperation> HttpClient::getPath(const std::string& path,
                                                          const Parameters& parameters,
                                                          HttpRequestOperation::Success success,
                                                          HttpRequestOperation::Failure failure) const {
    return run("GET", path, parameters, std::move(success), std::move(failure));
}

std::shared_ptr<HttpRequestOperation> HttpClient::postPath(const std::string& path,
                                                           const Parameters& parameters,
                                                           HttpRequestOperation::Success success,
                                                           HttpRequestOperation::Failure failure) const {
    return run("POST", path, parameters, std::move(success), std::move(failure));
}

std::shared_ptr<HttpRequestOperation> HttpClient::run(const std::string& method, const std::string& path,
                                                      const Parameters& parameters,
                                                      HttpRequestOperation::Success success,
                                                      HttpRequestOperation::Failure failure) const {
    auto request = requestWithMethod(method, path, parameters);
    if (!request) {
        if (failure) {
            // Queued so that failure does not run inside this call. The path is captured by value
            // because the caller's string may be gone by then. Without a failure callback, the
            // null return is the only sign.
            MainQueue::async([failure = std::move(failure), path] {
                // No operation exists for a request that could not be made; the failure gets a blank one.
                auto blank = HttpRequestOperation::create(HttpRequest(Url::fileUrl("/")));
                failure(*blank, urlError(URLErrorBadURL, path));
            });
        }
        return nullptr;
    }
    auto operation =
        HTTPRequestOperationWithRequest(std::move(*request), std::move(success), std::move(failure));
    // Comes after the completion block is set, so even an operation that ends at once has its
    // callbacks.
    operation->start();
    return operation;
}

}  // namespace kit
