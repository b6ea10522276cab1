// The HTTP client's request operation: one request run on the network thread, its body kept in memory or
// streamed into a new file, success for a status from 200 to 299 and failure otherwise (a transport error,
// another status with URLErrorBadServerResponse, a cancel with URLErrorCancelled; a body that could not be
// written to its file fails with the write's own error in NSPOSIXErrorDomain, as the platform's output
// stream reports it, and the transfer stops there). The outcome reaches
// the completion blocks once, on the main queue. A running operation keeps itself alive until it ends.
// Set up, start and cancel on any thread (the application does so on the main thread).
#pragma once

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "kit/base/Error.h"
#include "kit/foundation/data/Value.h"
#include "kit/net/HttpRequest.h"
#include "kit/net/HttpResponse.h"
#include "kit/runtime/Object.h"

namespace kit {

class HttpTransfer;

class HttpRequestOperation final : public Object {
    KIT_OBJECT(HttpRequestOperation, Object)

public:
    using Success = std::function<void(HttpRequestOperation& operation, const Data& responseObject)>;
    using Failure = std::function<void(HttpRequestOperation& operation, const Error& error)>;

    ~HttpRequestOperation() override;

    const HttpRequest& request() const { return m_request; }
    // The body goes into a new file at path (one there is replaced) instead of memory. Before start().
    void setOutputStreamToFile(std::string path);
    // Both run on the main queue; each is dropped once the outcome has been told.
    void setCompletionBlock(Success success, Failure failure);

    void start();  // a second start does nothing
    void cancel();
    bool isExecuting() const { return m_state == State::Executing; }
    bool isFinished() const { return m_state == State::Finished; }
    bool isCancelled() const { return m_cancelled; }

    std::shared_ptr<const HttpResponse> response() const;
    // The body received (empty when it went to a file).
    Data responseData() const;
    std::optional<Error> error() const;

protected:
    explicit HttpRequestOperation(HttpRequest request) : m_request(std::move(request)) {}

private:
    enum class State { Ready, Executing, Finished };

    // Network thread.
    bool write(const char* bytes, size_t length);
    void flushFile();
    void completed(std::optional<Error> error);
    std::optional<Error> openFile();
    std::optional<Error> closeFile();
    // Keeps the first failed write's error (errno as it stands); under m_mutex.
    void noteWriteError();

    // Any thread: records the outcome once and tells it on the main queue.
    void finish(std::optional<Error> error);

    const HttpRequest m_request;
    std::atomic<State> m_state{State::Ready};
    std::atomic<bool> m_cancelled{false};
    mutable std::mutex m_mutex;
    std::optional<std::string> m_outputPath;
    std::FILE* m_file = nullptr;
    std::unique_ptr<char[]> m_fileBuffer;  // the file's buffer while it is open
    std::optional<Error> m_writeError;     // the first failed write to the file
    Success m_success;
    Failure m_failure;
    std::shared_ptr<HttpTransfer> m_transfer;
    std::shared_ptr<const HttpResponse> m_response;
    Data m_data;
    std::optional<Error> m_error;
};

}  // namespace kit
