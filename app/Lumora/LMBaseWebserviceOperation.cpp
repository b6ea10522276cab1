/*
 * Carries one transfer from the queue to its delegate. start() marks the operation as executing
 * and posts startConnection() to the network thread; the connection's callbacks gather the body
 * and pass it to processData() or processEmptyBody(), and one of the two finish methods sets the
 * final state, drops the connection and posts the report. Every step takes the lock and checks the
 * state again, because a cancel may come between any two of them. The lock is recursive since
 * these methods call each other while holding it.
 */
#include "app/Lumora/LMBaseWebserviceOperation.h"

#include <cstdlib>

#include "kit/net/NetworkThread.h"
#include "kit/net/Reachability.h"

namespace tunavo {

kit::OperationQueue& LMBaseWebserviceOperation::sharedWebserviceOperationQueue() {
    // Never destroyed: its operations run on the wall's thread, which may still run while the process exits.
    static auto& queue = *makeQueue("LMSharedWebserviceOperationQueue").release();
    return queue;
}

kit::RunLoopThread& LMBaseWebserviceOperation::networkConnectionThread() {
    // At exit the thread stops and drops what is pending, while the object stays, so operations that a
    // global-queue worker still starts find it stopped. Exit handlers run in the reverse order of their
    // making: kit/net's thread, which the transfers ride, is made first and so goes after this one stops;
    // the wall's own singletons are never destroyed.
    kit::NetworkThread::shared();
    static auto& thread = *new kit::RunLoopThread(NetworkThreadName);
    [[maybe_unused]] static const int stopAtExit = std::atexit([] { thread.stop(); });
    return thread;
}

std::unique_ptr<kit::OperationQueue> LMBaseWebserviceOperation::makeQueue(const std::string& name) {
    auto queue = std::make_unique<kit::OperationQueue>(name);
    queue->setMaxConcurrentOperationCount(MaxConcurrentOperations);
    return queue;
}

LMBaseWebserviceOperation::LMBaseWebserviceOperation() = default;

// Covers an operation that goes away without having finished, whose background task would
// otherwise stay open.
LMBaseWebserviceOperation::~LMBaseWebserviceOperation() {
    if (m_backgroundTaskIdentifier != kit::ui::BackgroundTaskInvalid)
        kit::ui::Application::sharedApplicationFromAnyThread().endBackgroundTask(m_backgroundTaskIdentifier);
}

// The operation must already be owned by a shared pointer, so this cannot be used in a constructor
// or destructor.
std::shared_ptr<LMBaseWebserviceOperation> LMBaseWebserviceOperation::self() {
    return std::static_pointer_cast<LMBaseWebserviceOperation>(shared_from_this());
}

int LMBaseWebserviceOperation::state() const {
    std::lock_guard lock(m_lock);
    return m_state;
}

void LMBaseWebserviceOperation::setState(int newState) {
    std::lock_guard lock(m_lock);
    // Setting the same state again tells observers nothing; a real change is announced with the
    // lock held.
    if (newState == m_state) return;
    m_state = newState;
    stateDidChange();
}

void LMBaseWebserviceOperation::performOnNetworkThread(
    std::function<void(LMBaseWebserviceOperation&)> block) {
    networkConnectionThread().perform([operation = self(), block = std::move(block)] { block(*operation); });
}

void LMBaseWebserviceOperation::start() {
    startBase();
}

void LMBaseWebserviceOperation::startBase() {
    std::lock_guard lock(m_lock);
    if (isExecuting() || isFinished()) return;
    // An operation cancelled while it waited goes from 4 to 6 here, so it counts as finished
    // without ever opening a connection.
    if (isCancelled()) {
        setState(Finished | Cancelled);
        return;
    }
    setState(Executing);
    performOnNetworkThread([](LMBaseWebserviceOperation& operation) { operation.startConnection(); });
}

// Without an address there is no request, and startConnection() then ends with an error. A
// subclass therefore has to override constructURL() or this method.
std::optional<kit::HttpRequest> LMBaseWebserviceOperation::makeURLRequest() {
    auto url = constructURL();
    if (!url) return std::nullopt;
    return kit::HttpRequest(*url);
}

void LMBaseWebserviceOperation::startConnection() {
    std::lock_guard lock(m_lock);
    // A cancel may have arrived after startBase() posted this call.
    if (isCancelled() || isFinished()) return;
    // The request is stored before the checks below so that their error reports can name its
    // address.
    m_urlRequest = makeURLRequest();
    if (!m_urlRequest) {
        finishOperationWithError(lmError(LMErrorBadURL, "The wall's operation has no request to send"));
        return;
    }
    // The limits have to be in the request before the connection is created from it.
    m_urlRequest->maximumBodyLength = maximumAnswerBytes();
    m_urlRequest->maximumDuration = maximumAnswerSeconds();
    if (!kit::UrlConnection::canHandleRequest(*m_urlRequest)) {
        finishOperationWithError(lmError(LMErrorBadURL, "Only http and https addresses can be loaded"));
        return;
    }
    // This refusal carries the same error code as the two above; only the text tells them apart.
    if (!kit::Reachability::isInternetReachable()) {
        finishOperationWithError(lmError(LMErrorBadURL, "The host is not reachable"));
        return;
    }
    // The operation owns the connection, so the connection gets only a weak reference back; a
    // strong one would keep both alive.
    m_connection = kit::UrlConnection::create(
        *m_urlRequest,
        kit::Weak<kit::UrlConnectionDelegate>(std::shared_ptr<kit::UrlConnectionDelegate>(self())), false);
    // The connection is tied to the network thread's run loop before it starts, so that its
    // callbacks arrive on that thread.
    m_connection->scheduleInRunLoop(networkConnectionThread().runLoop());
    m_connection->start();
}

// Once cancelConnection() has cleared the pointer, or the operation has finished, late callbacks
// no longer match and are ignored.
bool LMBaseWebserviceOperation::isCurrentConnection(const kit::UrlConnection& connection) const {
    std::lock_guard lock(m_lock);
    return m_connection.get() == &connection && !isFinished();
}

void LMBaseWebserviceOperation::connectionDidReceiveResponse(kit::UrlConnection& connection,
                                                             const kit::HttpResponse& response) {
    std::lock_guard lock(m_lock);
    if (!isCurrentConnection(connection)) return;
    m_urlResponse =
        kit::HttpResponse::create(response.statusCode(), response.statusLine(), response.allHeaderFields());
    const int status = response.statusCode();
    // Statuses from 200 to 399 are accepted, so 304 goes on while 404 ends the operation. Clearing
    // the buffer keeps bytes of an earlier response out of this body.
    if (status >= 200 && status <= 399) {
        m_receivedData.clear();
        return;
    }
    finishOperationWithError(
        lmError(LMErrorResourceUnavailable, "The server answered " + std::to_string(status)));
}

void LMBaseWebserviceOperation::connectionDidReceiveData(kit::UrlConnection& connection,
                                                         const kit::Data& data) {
    std::lock_guard lock(m_lock);
    if (!isCurrentConnection(connection)) return;
    m_receivedData.insert(m_receivedData.end(), data.begin(), data.end());
}

void LMBaseWebserviceOperation::connectionDidFinishLoading(kit::UrlConnection& connection) {
    std::lock_guard lock(m_lock);
    if (!isCurrentConnection(connection)) return;
    // An empty body takes its own path, so processData() is not called with zero bytes from here.
    if (m_receivedData.empty()) {
        processEmptyBody();
        return;
    }
    // The body is moved out to avoid a copy; clear() then puts the moved-from buffer into a known
    // empty state.
    const kit::Data body = std::move(m_receivedData);
    m_receivedData.clear();
    processData(body);
}

void LMBaseWebserviceOperation::connectionDidFailWithError(kit::UrlConnection& connection,
                                                           const kit::Error& error) {
    std::lock_guard lock(m_lock);
    if (!isCurrentConnection(connection)) return;
    finishOperationWithError(error);
}

void LMBaseWebserviceOperation::processEmptyBody() {
    finishOperationWithResult({});
}

// The base hands on the raw bytes as the result; a subclass that decodes them overrides this and
// finishes the operation itself.
void LMBaseWebserviceOperation::processData(const kit::Data& data) {
    finishOperationWithResult(kit::Value(data));
}

void LMBaseWebserviceOperation::completeDataProcessWithResult(const kit::Value& result,
                                                              const std::optional<kit::Error>& error) {
    if (error) {
        finishOperationWithError(lmCannotDecodeContentError(error->description));
        return;
    }
    finishOperationWithResult(result);
}

void LMBaseWebserviceOperation::finishOperationWithError(const kit::Error& error) {
    std::lock_guard lock(m_lock);
    // The first ending wins: a later error or result changes nothing and sends no second report.
    if (isFinished()) return;
    // Executing is dropped and an earlier Cancelled bit is kept: 1 becomes 2, and 4 becomes 6. The
    // state is set before the connection is dropped, so a callback caused by that is already
    // ignored.
    setState(Finished | (m_state & Cancelled));
    cancelConnection();
    LMError report = LMError::from(error);
    if (m_urlRequest) report.failingURL = m_urlRequest->url.absoluteString();
    // The report is posted after the state has changed, so others may see the operation as
    // finished before its delegate has heard of it.
    performOnNetworkThread(
        [report](LMBaseWebserviceOperation& operation) { operation.returnToDelegateWithError(report); });
}

void LMBaseWebserviceOperation::finishOperationWithResult(const kit::Value& result) {
    std::lock_guard lock(m_lock);
    if (isFinished()) return;
    // Same order as for an error: first the state, then the connection, then the report.
    setState(Finished | (m_state & Cancelled));
    cancelConnection();
    performOnNetworkThread(
        [result](LMBaseWebserviceOperation& operation) { operation.returnToDelegateWithResult(result); });
}

void LMBaseWebserviceOperation::returnToDelegateWithError(const LMError& error) {
    std::lock_guard lock(m_lock);
    if (isCancelled() || !m_delegate) return;
    // The local copy keeps the delegate alive through the call, even if the callback replaces the
    // operation's delegate.
    auto delegate = m_delegate;
    delegate->webserviceOperationDidFailWithError(*this, error);
}

void LMBaseWebserviceOperation::returnToDelegateWithResult(const kit::Value& result) {
    std::lock_guard lock(m_lock);
    if (isCancelled() || !m_delegate) return;
    auto delegate = m_delegate;
    delegate->webserviceOperationDidFinishWithResult(*this, result);
}

void LMBaseWebserviceOperation::cancel() {
    std::lock_guard lock(m_lock);
    if (isFinished() || isCancelled()) return;
    // A running operation goes from 1 to 6 and is finished at once. One that has not started
    // becomes 4 and reaches Finished only when start() is called.
    setState(isExecuting() ? (Finished | Cancelled) : Cancelled);
    // The connection is dropped on the network thread, where it runs, and not on the caller's
    // thread.
    performOnNetworkThread([](LMBaseWebserviceOperation& operation) { operation.cancelConnection(); });
}

void LMBaseWebserviceOperation::expire() {
    std::lock_guard lock(m_lock);
    if (isFinished() || isCancelled()) return;
    // This ends without the Cancelled bit, which is what lets the report through; with the bit
    // set, returnToDelegateWithError() would stay silent.
    finishOperationWithError(
        lmError(LMErrorCancelled, "The background time of the wall's operation ran out"));
}

void LMBaseWebserviceOperation::cancelConnection() {
    std::lock_guard lock(m_lock);
    // Every ending passes through here, so the background task closes together with the transfer,
    // even when no connection was opened.
    endBackgroundTask();
    if (m_connection) {
        m_connection->cancel();
        m_connection.reset();
    }
}

void LMBaseWebserviceOperation::executeAsBackgroundTaskWithExpirationHandler(std::function<void()> handler) {
    std::lock_guard lock(m_lock);
    // An operation holds at most one background task; a second request, or one after the end, is
    // ignored and its handler is never called.
    if (isFinished() || isCancelled() || m_backgroundTaskIdentifier != kit::ui::BackgroundTaskInvalid) return;
    // The expiration block holds the operation weakly, so a pending background task does not keep
    // it alive.
    std::weak_ptr<LMBaseWebserviceOperation> weak = self();
    m_backgroundTaskIdentifier =
        kit::ui::Application::sharedApplicationFromAnyThread().beginBackgroundTaskWithExpirationHandler(
            [weak, handler = std::move(handler)] {
                if (handler) handler();
                if (auto operation = weak.lock()) {
                    operation->expire();
                    // expire() has already closed the task if it ended the operation; this call
                    // covers the case where it returned early, and closing twice does no harm.
                    operation->endBackgroundTask();
                }
            });
}

void LMBaseWebserviceOperation::endBackgroundTask() {
    std::lock_guard lock(m_lock);
    if (m_backgroundTaskIdentifier == kit::ui::BackgroundTaskInvalid) return;
    kit::ui::Application::sharedApplicationFromAnyThread().endBackgroundTask(m_backgroundTaskIdentifier);
    // Resetting the identifier ensures that each task is ended once, whether from here or from the
    // destructor.
    m_backgroundTaskIdentifier = kit::ui::BackgroundTaskInvalid;
}

std::shared_ptr<ILMWebserviceOperationDelegate> LMBaseWebserviceOperation::delegate() const {
    std::lock_guard lock(m_lock);
    return m_delegate;
}

void LMBaseWebserviceOperation::setDelegate(std::shared_ptr<ILMWebserviceOperationDelegate> delegate) {
    std::lock_guard lock(m_lock);
    m_delegate = std::move(delegate);
}

// The operation does not own its user data: the result is null once the last owner has let go.
std::shared_ptr<kit::Object> LMBaseWebserviceOperation::userData() const {
    std::lock_guard lock(m_lock);
    return m_userData.lock();
}

void LMBaseWebserviceOperation::setUserData(const std::shared_ptr<kit::Object>& userData) {
    std::lock_guard lock(m_lock);
    m_userData = userData;
}

// Returns a copy, which is empty until startConnection() has built the request.
std::optional<kit::HttpRequest> LMBaseWebserviceOperation::urlRequest() const {
    std::lock_guard lock(m_lock);
    return m_urlRequest;
}

std::shared_ptr<const kit::HttpResponse> LMBaseWebserviceOperation::urlResponse() const {
    std::lock_guard lock(m_lock);
    return m_urlResponse;
}

kit::ui::BackgroundTaskIdentifier LMBaseWebserviceOperation::backgroundTaskIdentifier() const {
    std::lock_guard lock(m_lock);
    return m_backgroundTaskIdentifier;
}

}  // namespace tunavo
