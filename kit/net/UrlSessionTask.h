// A task of a URL session: one request run on the network thread whose outcome reaches a completion
// handler on the session queue. Any status counts as an answer (only a transport failure, an answer past
// the request's size limit or a cancel is an error). The task keeps itself and its session alive while it
// runs. The data task gathers the body in memory, the download task writes it to a file. resume, cancel
// and state from any thread.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include "kit/base/Error.h"
#include "kit/foundation/loop/Queues.h"
#include "kit/net/HttpRequest.h"
#include "kit/net/HttpResponse.h"
#include "kit/runtime/Object.h"

namespace kit {

class HttpTransfer;
class UrlSession;

class UrlSessionTask : public Object {
    KIT_OBJECT(UrlSessionTask, Object)

public:
    enum class State { Running = 0, Suspended = 1, Canceling = 2, Completed = 3 };

    void resume();
    // Ends the task; its completion handler receives URLErrorCancelled.
    void cancel();
    State state() const { return m_state; }
    const HttpRequest& originalRequest() const { return m_request; }

protected:
    UrlSessionTask(std::shared_ptr<UrlSession> session, HttpRequest request);

    // Before the transfer starts, on the thread of resume(): false, with the error, fails the task at once.
    virtual ErrorOr<void> prepare() { return {}; }
    // Network thread: a piece of the body, in order; false ends the task as unable to store it (the error
    // is the one storeFailure() then gives).
    virtual bool receive(const char* bytes, size_t length) = 0;
    virtual Error storeFailure() const;
    // Once, on the thread that ended the task: hands the outcome to the subclass's completion handler
    // through `queue` (the session queue).
    virtual void finish(const std::shared_ptr<SerialQueue>& queue, std::shared_ptr<UrlSession> session,
                        std::shared_ptr<const HttpResponse> response, std::optional<Error> error) = 0;

private:
    void complete(std::optional<Error> error);  // once

    std::shared_ptr<UrlSession> m_session;
    const HttpRequest m_request;
    std::atomic<State> m_state{State::Suspended};
    mutable std::mutex m_mutex;
    std::shared_ptr<HttpTransfer> m_transfer;
    std::shared_ptr<const HttpResponse> m_response;
    bool m_storeFailed = false;
    bool m_completed = false;
};

}  // namespace kit
