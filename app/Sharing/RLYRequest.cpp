/*
 * Runs one HTTP exchange over a kit::UrlConnection and gathers the answer in memory. start()
 * builds the request from the stored fields and passes the object itself as the connection's
 * delegate; a response resets the headers and the body, data calls append to the body, and both
 * endings meet in finish(), which settles success before it calls the block. The object owns
 * itself through m_running from start() to finish(), so it has to be held by a shared_ptr from the
 * outset.
 */
#include "app/Sharing/RLYRequest.h"

#include <strings.h>

#include "kit/base/Log.h"
#include "kit/foundation/data/Utf8.h"
#include "kit/services/sharing/SharingServices.h"

namespace tunavo {

KIT_DEFINE_CLASS(RLYRequest, "RLYRequest")

namespace {
constexpr const char* SourceFileName = "RLYRequest";
constexpr const char* NullText = "(null)";
constexpr int OkStatus = 200;
constexpr int CreatedStatus = 201;
}  // namespace

RLYRequest::RLYRequest(kit::Url url, std::optional<std::string> params, std::string method, bool autostart,
                       FinishedBlock finishedBlock)
    : m_url(std::move(url)),
      m_params(std::move(params)),
      m_method(std::move(method)),
      m_autostart(autostart),
      m_finishedBlock(std::move(finishedBlock)) {}

// start() calls shared_from_this(), which cannot work inside a constructor, so the autostart flag
// is acted on here.
void RLYRequest::didCreate() {
    if (m_autostart) start();
}

void RLYRequest::start() {
    m_data.clear();
    m_failed = false;
    kit::HttpRequest request(m_url);
    request.timeoutInterval = TimeoutInterval;
    request.maximumBodyLength = MaxAnswerBytes;
    request.maximumDuration = MaxExchangeSeconds;
    if (m_headerFields) {
        for (const auto& [name, value] : *m_headerFields) request.setHeaderField(name, value);
    }
    // Neither a local nor a proxy cache may answer.
    bool hasCacheControl = false;
    for (const auto& [name, value] : request.headerFields) {
        // The length test makes the match exact: strncasecmp alone would also accept a longer name
        // that merely begins with these 13 characters.
        if (name.size() == 13 && strncasecmp(name.c_str(), "Cache-Control", 13) == 0) hasCacheControl = true;
    }
    if (!hasCacheControl) request.setHeaderField("Cache-Control", "no-cache");
    // An empty string still counts as a body and brings m_method with it; with no params at all,
    // m_method is ignored.
    if (m_params) {
        request.body = *m_params;
        request.method = m_method;
    }
    const std::string message = kit::services::sharing::fillPlaceholders(
        StartLogFormat, {m_url.absoluteString(), m_params.value_or(NullText)});
    kit::logf("<%p %s:(%d)> %s", static_cast<const void*>(this), SourceFileName, __LINE__, message.c_str());
    // The copy is taken before the request is moved into the connection below.
    m_urlRequest = request;
    // Set before the connection exists, so the request is already held when the first delegate
    // call comes.
    m_running = std::static_pointer_cast<RLYRequest>(shared_from_this());
    m_connection = kit::UrlConnection::create(std::move(request),
                                              std::static_pointer_cast<RLYRequest>(shared_from_this()), true);
}

void RLYRequest::connectionDidReceiveResponse(kit::UrlConnection&, const kit::HttpResponse& response) {
    m_response = std::static_pointer_cast<const kit::HttpResponse>(response.shared_from_this());
    m_headers.clear();
    for (const auto& [name, value] : response.allHeaderFields()) m_headers[name] = value;
    m_data.clear();
}

void RLYRequest::connectionDidReceiveData(kit::UrlConnection&, const kit::Data& data) {
    m_data.insert(m_data.end(), data.begin(), data.end());
}

void RLYRequest::connectionDidFinishLoading(kit::UrlConnection&) {
    finish();
}

// A transfer that failed after its status line (an answer past the size or time limit, a connection
// lost) is no success, whatever that status said.
void RLYRequest::connectionDidFailWithError(kit::UrlConnection&, const kit::Error&) {
    m_failed = true;
    finish();
}

void RLYRequest::finish() {
    // With no response the status is 0, which counts as a failure; so does a 200 whose transfer
    // broke off later.
    const int status = m_response ? m_response->statusCode() : 0;
    m_success = !m_failed && (status == OkStatus || status == CreatedStatus);
    // Moving the self-reference into a local ends the cycle yet keeps the object alive until the
    // block returns, even if the caller drops its last reference inside it.
    auto keep = std::move(m_running);
    if (m_finishedBlock) m_finishedBlock(*this);
}

// The outer optional tells whether decoding was tried, the inner one whether it succeeded, so a
// body that is not UTF-8 is not checked again. Call it after the transfer ends, since the first
// call fixes the text.
std::optional<std::string> RLYRequest::getResult() {
    if (!m_result) {
        std::string text(m_data.begin(), m_data.end());
        m_result = kit::isValidUtf8(text) ? std::optional<std::string>(std::move(text)) : std::nullopt;
    }
    return *m_result;
}

}  // namespace tunavo
