// A data task of a URL session: one request whose whole body is gathered in memory and handed, with the
// response and the error, to a completion handler on the session queue. Any status counts as an answer
// (only a transport failure or a cancel is an error). The task keeps itself and its session alive while
// it runs. resume, cancel and state from any thread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "kit/base/Error.h"
#include "kit/foundation/data/Value.h"
#include "kit/net/HttpRequest.h"
#include "kit/net/HttpResponse.h"
#include "kit/runtime/Object.h"

namespace kit {

class HttpTransfer;
class UrlSession;

class UrlSessionDataTask final : public Object {
    KIT_OBJECT(UrlSessionDataTask, Object)

public:
    using Completion = std::function<void(const Data& data, std::shared_ptr<const HttpResponse> response,
                                          std::optional<Error> error)>;
    enum class State { Running = 0, Suspended = 1, Canceling = 2, Completed = 3 };

    void resume();
    // Ends the task; its completion handler receives URLErrorCancelled.
    void cancel();
    State state() const { return m_state; }

protected:
    UrlSessionDataTask(std::shared_ptr<UrlSession> session, HttpRequest request, Completion completion);

private:
    void complete(std::optional<Error> error);  // once

    std::shared_ptr<UrlSession> m_session;
    const HttpRequest m_request;
    std::atomic<State> m_state{State::Suspended};
    mutable std::mutex m_mutex;
    Completion m_completion;
    std::shared_ptr<HttpTransfer> m_transfer;
    std::shared_ptr<const HttpResponse> m_response;
    Data m_data;
    bool m_completed = false;
};

}  // namespace kit
