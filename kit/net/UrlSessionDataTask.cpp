#include "kit/net/UrlSessionDataTask.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "kit/net/HostRoutes.h"
#include "kit/net/HttpTransfer.h"
#include "kit/net/UrlError.h"
#include "kit/net/UrlSession.h"
#include "kit/runtime/Class.h"

namespace kit {

KIT_DEFINE_CLASS(UrlSessionDataTask, "NSURLSessionDataTask")

namespace {

// Names in the reserved top-level domain "invalid" never resolve unless a host route sends them to this
// machine. Asking the resolver anyway can take long (or hang) without a network, so such a task fails at
// once as a host that cannot be found.
bool isNeverResolvedHost(const std::optional<std::string>& host) {
    return host && HostRoutes::isUnroutedReservedName(*host);
}

}  // namespace

UrlSessionDataTask::UrlSessionDataTask(std::shared_ptr<UrlSession> session, HttpRequest request,
                                       Completion completion)
    : m_session(std::move(session)), m_request(std::move(request)), m_completion(std::move(completion)) {}

void UrlSessionDataTask::resume() {
    State suspended = State::Suspended;
    if (!m_state.compare_exchange_strong(suspended, State::Running)) {
        return;
    }
    if (isNeverResolvedHost(m_request.url.host())) {
        complete(urlError(URLErrorCannotFindHost));
        return;
    }
    auto self = std::static_pointer_cast<UrlSessionDataTask>(shared_from_this());
    HttpTransfer::Handlers handlers;
    handlers.response = [self](std::shared_ptr<const HttpResponse> response) {
        std::lock_guard lock(self->m_mutex);
        self->m_response = std::move(response);
    };
    handlers.body = [self](const char* bytes, size_t length) {
        std::lock_guard lock(self->m_mutex);
        self->m_data.insert(self->m_data.end(), bytes, bytes + length);
        return HttpTransfer::BodyResult::Taken;
    };
    handlers.completion = [self](std::optional<Error> error) { self->complete(std::move(error)); };
    auto transfer = HttpTransfer::create(m_request, std::move(handlers));
    {
        std::lock_guard lock(m_mutex);
        if (m_completed) {
            return;
        }
        m_transfer = transfer;
    }
    transfer->start();
}

void UrlSessionDataTask::cancel() {
    std::shared_ptr<HttpTransfer> transfer;
    {
        std::lock_guard lock(m_mutex);
        if (m_completed) {
            return;
        }
        m_state = State::Canceling;
        transfer = m_transfer;
    }
    if (transfer) {
        transfer->cancel();
    }
    complete(urlError(URLErrorCancelled));
}

void UrlSessionDataTask::complete(std::optional<Error> error) {
    Completion completion;
    Data data;
    std::shared_ptr<const HttpResponse> response;
    std::shared_ptr<UrlSession> session;
    {
        std::lock_guard lock(m_mutex);
        if (m_completed) {
            return;
        }
        m_completed = true;
        m_state = State::Completed;
        completion = std::move(m_completion);
        m_completion = nullptr;
        data = std::move(m_data);
        response = m_response;
        m_transfer.reset();
        session = std::move(m_session);  // the task no longer keeps its session once it has ended
    }
    if (!completion) {
        return;
    }
    auto queue = session->delegateQueue();
    queue->async([completion = std::move(completion), data = std::move(data), response = std::move(response),
                  error = std::move(error), session] { completion(data, response, error); });
}

}  // namespace kit
