// A download task of a URL session: the body is written as it arrives to a new file in the sandbox's tmp
// folder, whose path the completion handler receives on the session queue with the response (absent when
// the task failed; a partial file is removed then). The file is removed once the handler returns, so the
// handler moves or reads it there. A large answer thus never sits whole in memory, and the request's size
// limit bounds the file. Made by UrlSession; any thread (see UrlSessionTask).
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "kit/net/UrlSessionTask.h"

namespace kit {

class UrlSessionDownloadTask final : public UrlSessionTask {
    KIT_OBJECT(UrlSessionDownloadTask, UrlSessionTask)

public:
    using Completion =
        std::function<void(const std::optional<std::string>& location,
                           std::shared_ptr<const HttpResponse> response, std::optional<Error> error)>;
    // The name of a download's file in tmp: this prefix, six letters and digits and ".tmp".
    static constexpr const char* FilePrefix = "CFNetworkDownload_";
    // Whether `name` is such a file's name.
    static bool isDownloadFileName(std::string_view name);

    ~UrlSessionDownloadTask() override;

protected:
    UrlSessionDownloadTask(std::shared_ptr<UrlSession> session, HttpRequest request, Completion completion);
    ErrorOr<void> prepare() override;
    bool receive(const char* bytes, size_t length) override;
    Error storeFailure() const override;
    void finish(const std::shared_ptr<SerialQueue>& queue, std::shared_ptr<UrlSession> session,
                std::shared_ptr<const HttpResponse> response, std::optional<Error> error) override;

private:
    mutable std::mutex m_fileMutex;
    Completion m_completion;
    std::string m_path;
    int m_file = -1;
    int m_writeError = 0;  // errno of the write that failed
};

}  // namespace kit
