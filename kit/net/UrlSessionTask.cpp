#include "kit/net/UrlSessionTask.h"

#include "kit/net/HostRoutes.h"
#include "kit/net/HttpTransfer.h"
#include "kit/net/UrlError.h"
#include "kit/net/UrlSession.h"
#include "kit/runtime/Class.h"

namespace kit {

KIT_DEFINE_CLASS(UrlSessionTask, "NSURLSessionTask")

namespace {

// Names in the reserved top-level domain "invalid" never resolve unless a host route sends them to this
// machine. Asking the resolver anyway can take long (or hang) without a network, so such a task fails at
// once as a host that cannot be found.
bool isNeverResolvedHost(const std::optional<std::string>& host) {
    return host && HostRoutes::isUnroutedReservedName(*host);
}

}  // namespace

UrlSessionTask::UrlSessionTask(std::shared_ptr<UrlSession> session, HttpRequest request)
    : m_session(std::move(session)), m_request(std::move(request)) {}

Error UrlSessionTask::storeFailure() const {
    return urlError(URLErrorCannotWriteToFile);
}

void UrlSessionTask::resume() {
    State suspended = State::Suspended;
    if (!m_state.compare_exchange_strong(suspended, State::Running)) {
        return;
    }
    if (isNeverResolvedHost(m_request.url.host())) {
        complete(urlError(URLErrorCannotFindHost));
        return;
    }
    if (auto prepared = prepare(); !prepared) {
        complete(prepared.error());
        return;
    }
    auto self = std::static_pointer_cast<UrlSessionTask>(shared_from_this());
    HttpTransfer::Handlers handlers;
    handlers.response = [self](std::shared_ptr<const HttpResponse> response) {
        std::lock_guard lock(self->m_mutex);
        self->m_response = std::move(response);
    };
    handlers.body = [self](const char* bytes, size_t length) {
        if (self->receive(bytes, length)) return HttpTransfer::BodyResult::Taken;
        std::lock_guard lock(self->m_mutex);
        self->m_storeFailed = true;
        return HttpTransfer::BodyResult::Stop;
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

void UrlSessionTask::cancel() {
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

void UrlSessionTask::complete(std::optional<Error> error) {
    std::shared_ptr<const HttpResponse> response;
    std::shared_ptr<UrlSession> session;
    {
        std::lock_guard lock(m_mutex);
        if (m_completed) {
            return;
        }
        m_completed = true;
        m_state = State::Completed;
        // A body the task could not keep ends the transfer as a write error; the task says why.
        if (m_storeFailed && error && error->code == URLErrorCannotWriteToFile) error = storeFailure();
        response = m_response;
        m_transfer.reset();
        session = std::move(m_session);  // the task no longer keeps its session once it has ended
    }
    if (!session) {
        return;
    }
    auto queue = session->delegateQueue();
    finish(queue, std::move(session), std::move(response), std::move(error));
}

}  // namespace kit
