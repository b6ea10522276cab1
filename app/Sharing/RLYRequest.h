// The sharing code's one-shot HTTP request: sends one request (a GET, or with a body the given method),
// collects the whole answer in memory and calls its block once, with itself, when the transfer ends or
// fails; the caller then reads the status, the headers and the body as text. While the transfer runs the
// request keeps itself alive; the caller keeps it for as long as it wants the answer. Started on the main
// thread; the connection's calls, and so the block, come on the run loop of that thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "kit/foundation/data/Value.h"
#include "kit/foundation/system/Url.h"
#include "kit/net/HttpRequest.h"
#include "kit/net/HttpResponse.h"
#include "kit/net/UrlConnection.h"
#include "kit/runtime/Object.h"

namespace tunavo {

class RLYRequest : public kit::Object, public kit::UrlConnectionDelegate {
    KIT_OBJECT(RLYRequest, kit::Object)
public:
    using FinishedBlock = std::function<void(RLYRequest& request)>;
    using HeaderFields = std::map<std::string, std::string>;

    static constexpr double TimeoutInterval = 90;
    // The largest answer taken (the shortener's, a short JSON object) and the longest the exchange may
    // take.
    static constexpr uint64_t MaxAnswerBytes = 64 * 1024;
    static constexpr double MaxExchangeSeconds = 180;
    static constexpr const char* StartLogFormat = "Start RLYRequest:\nURL: %@\nparams: %@";

    void start();
    void finish();
    // The body as UTF-8 text, decoded on the first call and kept; empty when it is not UTF-8.
    std::optional<std::string> getResult();

    const kit::Url& url() const { return m_url; }
    void setUrl(kit::Url url) { m_url = std::move(url); }
    const std::optional<std::string>& params() const { return m_params; }
    void setParams(std::optional<std::string> params) { m_params = std::move(params); }
    const std::string& method() const { return m_method; }
    void setMethod(std::string method) { m_method = std::move(method); }
    const std::optional<HeaderFields>& headerFields() const { return m_headerFields; }
    void setHeaderFields(std::optional<HeaderFields> fields) { m_headerFields = std::move(fields); }
    const std::shared_ptr<kit::UrlConnection>& connection() const { return m_connection; }
    std::shared_ptr<const kit::HttpResponse> response() const { return m_response; }
    const HeaderFields& headers() const { return m_headers; }
    const kit::Data& data() const { return m_data; }
    // A status of 200 or 201 on a transfer that ended whole.
    bool success() const { return m_success; }
    void setFinishedBlock(FinishedBlock block) { m_finishedBlock = std::move(block); }
    // The request as it was sent (after start).
    const std::optional<kit::HttpRequest>& urlRequest() const { return m_urlRequest; }

    // UrlConnectionDelegate.
    void connectionDidReceiveResponse(kit::UrlConnection& connection,
                                      const kit::HttpResponse& response) override;
    void connectionDidReceiveData(kit::UrlConnection& connection, const kit::Data& data) override;
    void connectionDidFinishLoading(kit::UrlConnection& connection) override;
    void connectionDidFailWithError(kit::UrlConnection& connection, const kit::Error& error) override;

protected:
    // initWithURL:params:method:autostart:withFinishedBlock:
    RLYRequest(kit::Url url, std::optional<std::string> params, std::string method, bool autostart,
               FinishedBlock finishedBlock);
    void didCreate();

private:
    kit::Url m_url;
    std::optional<std::string> m_params;
    std::string m_method;
    std::optional<HeaderFields> m_headerFields;
    bool m_autostart;
    std::shared_ptr<kit::UrlConnection> m_connection;
    std::shared_ptr<const kit::HttpResponse> m_response;
    HeaderFields m_headers;
    kit::Data m_data;
    std::optional<std::optional<std::string>> m_result;  // decoded once
    bool m_success = false;
    bool m_failed = false;  // the connection failed, after its status or before
    FinishedBlock m_finishedBlock;
    std::optional<kit::HttpRequest> m_urlRequest;
    std::shared_ptr<RLYRequest> m_running;  // keeps the request alive while its connection runs
};

}  // namespace tunavo
