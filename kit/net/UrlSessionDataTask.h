// A data task of a URL session: one request whose whole body is gathered in memory and handed, with the
// response and the error, to a completion handler on the session queue (see UrlSessionTask). For answers
// small enough to hold whole; a large one belongs in a download task. Made by UrlSession; any thread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "kit/foundation/data/Value.h"
#include "kit/net/UrlSessionTask.h"

namespace kit {

class UrlSessionDataTask final : public UrlSessionTask {
    KIT_OBJECT(UrlSessionDataTask, UrlSessionTask)

public:
    using Completion = std::function<void(const Data& data, std::shared_ptr<const HttpResponse> response,
                                          std::optional<Error> error)>;

protected:
    UrlSessionDataTask(std::shared_ptr<UrlSession> session, HttpRequest request, Completion completion);
    bool receive(const char* bytes, size_t length) override;
    void finish(const std::shared_ptr<SerialQueue>& queue, std::shared_ptr<UrlSession> session,
                std::shared_ptr<const HttpResponse> response, std::optional<Error> error) override;

private:
    std::mutex m_dataMutex;
    Completion m_completion;
    Data m_data;
};

}  // namespace kit
