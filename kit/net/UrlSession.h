// A URL session: makes data and download tasks whose completion handlers run on the session's own serial
// queue (the session queue), as the platform's sessions do. Shared by its tasks, which keep it alive while
// they run; any thread.
#pragma once

#include <memory>

#include "kit/foundation/loop/Queues.h"
#include "kit/net/HttpRequest.h"
#include "kit/net/UrlSessionDataTask.h"
#include "kit/net/UrlSessionDownloadTask.h"
#include "kit/runtime/Object.h"

namespace kit {

class UrlSession final : public Object {
    KIT_OBJECT(UrlSession, Object)

public:
    static std::shared_ptr<UrlSession> sessionWithDefaultConfiguration();

    // A suspended task; resume() starts it.
    std::shared_ptr<UrlSessionDataTask> dataTaskWithRequest(HttpRequest request,
                                                            UrlSessionDataTask::Completion completion);
    std::shared_ptr<UrlSessionDataTask> dataTaskWithURL(const Url& url,
                                                        UrlSessionDataTask::Completion completion);
    std::shared_ptr<UrlSessionDownloadTask> downloadTaskWithRequest(
        HttpRequest request, UrlSessionDownloadTask::Completion completion);

    const std::shared_ptr<SerialQueue>& delegateQueue() const { return m_queue; }

protected:
    UrlSession();

private:
    std::shared_ptr<SerialQueue> m_queue;
};

}  // namespace kit
