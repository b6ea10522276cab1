// The URL connection: one request whose response, body pieces, end and failure reach a delegate on the
// run loop of the thread that made the connection (or the one it is scheduled on). start() begins the
// transfer on the network thread; cancel() stops it, after which the delegate hears nothing more. The
// delegate is held weakly. Any thread for start and cancel.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "kit/base/Error.h"
#include "kit/base/Weak.h"
#include "kit/foundation/data/Value.h"
#include "kit/net/HttpRequest.h"
#include "kit/net/HttpResponse.h"
#include "kit/runtime/Object.h"

namespace kit {

class HttpTransfer;
class RunLoop;
class UrlConnection;

class UrlConnectionDelegate {
public:
    virtual ~UrlConnectionDelegate() = default;
    virtual void connectionDidReceiveResponse(UrlConnection&, const HttpResponse&) {}
    virtual void connectionDidReceiveData(UrlConnection&, const Data&) {}
    virtual void connectionDidFinishLoading(UrlConnection&) {}
    virtual void connectionDidFailWithError(UrlConnection&, const Error&) {}
};

class UrlConnection final : public Object {
    KIT_OBJECT(UrlConnection, Object)

public:
    ~UrlConnection() override;

    // Whether a connection can carry the request: http and https only, so no address makes it read a
    // local file.
    static bool canHandleRequest(const HttpRequest& request);

    void scheduleInRunLoop(RunLoop& loop);
    void start();  // a second start is ignored
    void cancel();

protected:
    // initWithRequest:delegate:startImmediately:
    UrlConnection(HttpRequest request, Weak<UrlConnectionDelegate> delegate, bool startImmediately);
    void didCreate();  // starts when asked to at once

private:
    template <class Call>
    void post(Call call);

    mutable std::mutex m_mutex;
    HttpRequest m_request;
    Weak<UrlConnectionDelegate> m_delegate;
    std::function<void(std::function<void()>)> m_perform;  // the loop's performer: safe once it has gone
    bool m_startImmediately;
    bool m_started = false;
    bool m_cancelled = false;
    std::shared_ptr<HttpTransfer> m_transfer;
};

}  // namespace kit
