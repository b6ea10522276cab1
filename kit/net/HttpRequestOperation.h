// The HTTP client's request operation: one request run on the network thread, its body kept in memory or
// streamed into a new file, success for a status from 200 to 299 and failure otherwise (a transport error,
// another status with URLErrorBadServerResponse, a cancel with URLErrorCancelled; a body that could not be
// written to its file fails with the write's own error in NSPOSIXErrorDomain, as the platform's output
// stream reports it, and the transfer stops there). A body going to a file may be judged by its first bytes
// before any byte is written. The request's own limits hold (its maximumDuration the one total time, counted
// from start()). The outcome reaches the completion blocks
// once, on the main queue. A running operation keeps itself alive until it ends. Set up, start and cancel
// on any thread (the application does so on the main thread).
#pragma once

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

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
    // Judges the first bytes of an answer of status 200 to 299: nothing to go on, or why the body is
    // refused. Runs on the network thread.
    using BodyCheck = std::function<std::optional<Error>(std::string_view firstBytes)>;

    ~HttpRequestOperation() override;

    const HttpRequest& request() const { return m_request; }
    // The body goes into a new file at path (one there is replaced) instead of memory. Before start().
    void setOutputStreamToFile(std::string path);
    // The first `byteCount` bytes of the body (fewer when the body is shorter) go to the check before any
    // byte reaches the file; a refusal ends the transfer and the operation fails with the check's error.
    // Before start().
    void setBodyCheck(size_t byteCount, BodyCheck check);
    // Both run on the main queue; each is dropped once the outcome has been told.
    void setCompletionBlock(Success success, Failure failure);

    void start();  // a second start does nothing
    // Stops the transfer; a body's file is shut before this returns.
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
    // Under m_mutex: the file or memory takes the bytes; false when the file refuses them.
    bool output(const char* bytes, size_t length);
    // Under m_mutex: the check's verdict on the bytes held; true when they may go on.
    bool judgeHeldBytes();
    void flushFile();
    void completed(std::optional<Error> error);
    std::optional<Error> openFile();
    std::optional<Error> closeFile();
    // Keeps the first failed write's error (errno as it stands); under m_mutex.
    void noteWriteError();

    // Any thread: takes the transfer out and stops it (a cancel).
    void stopTransfer();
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
    size_t m_checkBytes = 0;
    BodyCheck m_check;
    bool m_judged = true;            // the first bytes have been judged, or nothing judges them
    std::string m_heldBytes;         // the body's first bytes while they wait for the check
    std::optional<Error> m_refusal;  // why the check refused the body
    Success m_success;
    Failure m_failure;
    std::shared_ptr<HttpTransfer> m_transfer;
    std::shared_ptr<const HttpResponse> m_response;
    Data m_data;
    std::optional<Error> m_error;
};

}  // namespace kit
