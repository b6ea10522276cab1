/*
 * Appends each piece of the body to one buffer, then, when the task ends, moves buffer and handler
 * out together and posts the handler to the session queue.
 */
#include "kit/net/UrlSessionDataTask.h"

#include "kit/runtime/Class.h"

namespace kit {

KIT_DEFINE_CLASS(UrlSessionDataTask, "NSURLSessionDataTask")

UrlSessionDataTask::UrlSessionDataTask(std::shared_ptr<UrlSession> session, HttpRequest request,
                                       Completion completion)
    : UrlSessionTask(std::move(session), std::move(request)), m_completion(std::move(completion)) {}

bool UrlSessionDataTask::receive(const char* bytes, size_t length) {
    std::lock_guard lock(m_dataMutex);
    m_data.insert(m_data.end(), bytes, bytes + length);
    return true;
}

void UrlSessionDataTask::finish(const std::shared_ptr<SerialQueue>& queue,
                                std::shared_ptr<UrlSession> session,
                                std::shared_ptr<const HttpResponse> response, std::optional<Error> error) {
    Completion completion;
    Data data;
    {
        // cancel() can bring finish() here on its caller's thread while the network thread is
        // still in receive(), hence the lock.
        std::lock_guard lock(m_dataMutex);
        completion = std::move(m_completion);
        m_completion = nullptr;
        data = std::move(m_data);
    }
    if (!completion) {
        return;
    }
    // An error does not empty the data: the handler also gets what had arrived. The captured
    // session outlives the handler's run.
    queue->async([completion = std::move(completion), data = std::move(data), response = std::move(response),
                  error = std::move(error),
                  session = std::move(session)] { completion(data, response, error); });
}

}  // namespace kit
