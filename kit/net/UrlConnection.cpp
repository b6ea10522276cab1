/*
 * Carries a transfer's events from the network thread to a delegate on a run loop. start() builds
 * handlers that hold the connection weakly, and each handler passes its event to post(), which
 * queues it through the stored performer and checks again on arrival that the connection lives, is
 * not cancelled and still has a delegate. The started and cancelled flags change under the mutex,
 * which is released before the delegate is called and before the transfer is started or cancelled.
 */
#include "kit/net/UrlConnection.h"

#include <cctype>
#include <string>

#include "kit/foundation/loop/RunLoop.h"
#include "kit/net/HttpTransfer.h"
#include "kit/runtime/Class.h"

namespace kit {

KIT_DEFINE_CLASS(UrlConnection, "NSURLConnection")

UrlConnection::UrlConnection(HttpRequest request, Weak<UrlConnectionDelegate> delegate, bool startImmediately)
    : m_request(std::move(request)),
      m_delegate(std::move(delegate)),
      m_perform(RunLoop::current().performer()),
      m_startImmediately(startImmediately) {}

void UrlConnection::didCreate() {
    // start() needs weak_from_this(), which is still empty while the constructor runs, so an
    // immediate start has to wait until the object is owned.
    if (m_startImmediately) start();
}

UrlConnection::~UrlConnection() {
    if (m_transfer) m_transfer->cancel();
}

bool UrlConnection::canHandleRequest(const HttpRequest& request) {
    std::string scheme = request.url.scheme().value_or("");
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return scheme == "http" || scheme == "https";
}

void UrlConnection::scheduleInRunLoop(RunLoop& loop) {
    std::lock_guard lock(m_mutex);
    // Affects events posted from now on; those already queued stay on the earlier loop.
    m_perform = loop.performer();
}

// Runs the call on the connection's loop while the connection lives and has not been cancelled.
template <class Call>
void UrlConnection::post(Call call) {
    std::function<void(std::function<void()>)> perform;
    {
        std::lock_guard lock(m_mutex);
        perform = m_perform;
    }
    std::weak_ptr<Object> weakSelf = weak_from_this();
    perform([weakSelf, call = std::move(call)] {
        auto self = std::static_pointer_cast<UrlConnection>(weakSelf.lock());
        if (!self) return;
        std::shared_ptr<UrlConnectionDelegate> delegate;
        {
            // Events queued before a cancel() are dropped here. The lock ends with this block
            // because the delegate may call cancel() from its callback, which would deadlock on
            // the non-recursive mutex.
            std::lock_guard lock(self->m_mutex);
            if (self->m_cancelled) return;
            delegate = self->m_delegate.lock();
        }
        if (delegate) call(*self, *delegate);
    });
}

void UrlConnection::start() {
    std::shared_ptr<HttpTransfer> transfer;
    {
        std::lock_guard lock(m_mutex);
        if (m_started || m_cancelled) return;
        m_started = true;
        std::weak_ptr<Object> weakSelf = weak_from_this();
        // The connection owns the transfer and the transfer owns these handlers, so a strong
        // reference here would form a cycle and the destructor's cancel would never run.
        auto self = [weakSelf] { return std::static_pointer_cast<UrlConnection>(weakSelf.lock()); };
        HttpTransfer::Handlers handlers;
        handlers.response = [self](std::shared_ptr<const HttpResponse> response) {
            if (auto connection = self())
                connection->post([response](UrlConnection& c, UrlConnectionDelegate& d) {
                    d.connectionDidReceiveResponse(c, *response);
                });
        };
        handlers.body = [self](const char* bytes, size_t length) {
            auto connection = self();
            // With the connection gone nobody can receive the body, so the transfer is told to
            // end.
            if (!connection) return HttpTransfer::BodyResult::Stop;
            // The bytes are copied because the delegate sees them later, on its own loop, when the
            // transfer's buffer may have been reused.
            Data data(reinterpret_cast<const uint8_t*>(bytes),
                      reinterpret_cast<const uint8_t*>(bytes) + length);
            connection->post([data = std::move(data)](UrlConnection& c, UrlConnectionDelegate& d) {
                d.connectionDidReceiveData(c, data);
            });
            return HttpTransfer::BodyResult::Taken;
        };
        handlers.completion = [self](std::optional<Error> error) {
            auto connection = self();
            if (!connection) return;
            if (error)
                connection->post([error = *error](UrlConnection& c, UrlConnectionDelegate& d) {
                    d.connectionDidFailWithError(c, error);
                });
            else
                connection->post(
                    [](UrlConnection& c, UrlConnectionDelegate& d) { d.connectionDidFinishLoading(c); });
        };
        // Stored before the lock is released, so a cancel() arriving ahead of the start below
        // already finds the transfer.
        m_transfer = HttpTransfer::create(m_request, std::move(handlers));
        transfer = m_transfer;
    }
    transfer->start();
}

void UrlConnection::cancel() {
    std::shared_ptr<HttpTransfer> transfer;
    {
        std::lock_guard lock(m_mutex);
        m_cancelled = true;
        transfer = m_transfer;
    }
    if (transfer) transfer->cancel();
}

}  // namespace kit
