/*
 * Makes suspended tasks that share ownership of their session, and gives each session one serial
 * queue for their completion handlers. A task asks for that queue only when it ends, so the
 * reference it holds keeps the queue reachable until then.
 */
#include "kit/net/UrlSession.h"

#include "kit/runtime/Class.h"

namespace kit {

KIT_DEFINE_CLASS(UrlSession, "NSURLSession")

namespace {

constexpr const char* SessionQueueLabel = "kit.net.session";

}  // namespace

UrlSession::UrlSession() : m_queue(SerialQueue::create(SessionQueueLabel)) {}

std::shared_ptr<UrlSession> UrlSession::sessionWithDefaultConfiguration() {
    return UrlSession::create();
}

std::shared_ptr<UrlSessionDataTask> UrlSession::dataTaskWithRequest(
    HttpRequest request, UrlSessionDataTask::Completion completion) {
    // shared_from_this() needs a shared_ptr that already owns the session, so no task can be made
    // from within the constructor.
    auto self = std::static_pointer_cast<UrlSession>(shared_from_this());
    return UrlSessionDataTask::create(std::move(self), std::move(request), std::move(completion));
}

std::shared_ptr<UrlSessionDataTask> UrlSession::dataTaskWithURL(const Url& url,
                                                                UrlSessionDataTask::Completion completion) {
    return dataTaskWithRequest(HttpRequest(url), std::move(completion));
}

std::shared_ptr<UrlSessionDownloadTask> UrlSession::downloadTaskWithRequest(
    HttpRequest request, UrlSessionDownloadTask::Completion completion) {
    auto self = std::static_pointer_cast<UrlSession>(shared_from_this());
    return UrlSessionDownloadTask::create(std::move(self), std::move(request), std::move(completion));
}

}  // namespace kit
