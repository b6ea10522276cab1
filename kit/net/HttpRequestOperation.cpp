#include "kit/net/HttpRequestOperation.h"

#include <cerrno>
#include <cstring>

#include "kit/base/Log.h"
#include "kit/foundation/loop/Queues.h"
#include "kit/foundation/system/InputStream.h"
#include "kit/net/HttpTransfer.h"
#include "kit/net/UrlError.h"
#include "kit/runtime/Class.h"

namespace kit {

KIT_DEFINE_CLASS(HttpRequestOperation, "AFHTTPRequestOperation")

namespace {

constexpr size_t FileBufferBytes = 1024 * 1024;

bool isAcceptable(int statusCode) {
    return statusCode >= 200 && statusCode <= 299;
}

}  // namespace

HttpRequestOperation::~HttpRequestOperation() {
    if (m_file) {
        std::fclose(m_file);
    }
}

void HttpRequestOperation::setOutputStreamToFile(std::string path) {
    std::lock_guard lock(m_mutex);
    m_outputPath = std::move(path);
}

void HttpRequestOperation::setBodyCheck(size_t byteCount, BodyCheck check) {
    std::lock_guard lock(m_mutex);
    m_checkBytes = byteCount;
    m_check = std::move(check);
    m_judged = !m_check;
}

void HttpRequestOperation::setCompletionBlock(Success success, Failure failure) {
    std::lock_guard lock(m_mutex);
    m_success = std::move(success);
    m_failure = std::move(failure);
}

void HttpRequestOperation::start() {
    State ready = State::Ready;
    if (!m_state.compare_exchange_strong(ready, State::Executing)) {
        return;
    }
    if (auto failed = openFile()) {
        finish(std::move(failed));
        return;
    }
    // The handlers hold the operation until the transfer ends: a started request runs to its end even
    // when its maker lets go of it.
    auto self = std::static_pointer_cast<HttpRequestOperation>(shared_from_this());
    HttpTransfer::Handlers handlers;
    handlers.response = [self](std::shared_ptr<const HttpResponse> response) {
        std::lock_guard lock(self->m_mutex);
        self->m_response = std::move(response);
    };
    handlers.body = [self](const char* bytes, size_t length) {
        return self->write(bytes, length) ? HttpTransfer::BodyResult::Taken : HttpTransfer::BodyResult::Stop;
    };
    handlers.completion = [self](std::optional<Error> error) { self->completed(std::move(error)); };
    handlers.drained = [self] { self->flushFile(); };
    auto transfer = HttpTransfer::create(m_request, std::move(handlers));
    {
        std::lock_guard lock(m_mutex);
        if (m_cancelled || m_state == State::Finished) {
            return;  // cancelled while starting: the cancel has told the outcome
        }
        m_transfer = transfer;
    }
    transfer->start();
}

std::optional<Error> HttpRequestOperation::openFile() {
    std::lock_guard lock(m_mutex);
    if (!m_outputPath) {
        return std::nullopt;
    }
    m_file = std::fopen(m_outputPath->c_str(), "wb");
    if (!m_file) {
        return urlError(URLErrorCannotCreateFile, *m_outputPath + ": " + std::strerror(errno));
    }
    // The body comes in pieces of 16 KB; the file's own buffer would write them in 8 KB calls (25,600 for a
    // 200 MB sound). Gathered here they go out a megabyte at a time, and whatever has come goes out as soon
    // as the network has no more for the moment (flushFile).
    // (The C library takes the size only with a buffer of the caller's.)
    m_fileBuffer = std::make_unique<char[]>(FileBufferBytes);
    if (std::setvbuf(m_file, m_fileBuffer.get(), _IOFBF, FileBufferBytes) != 0) {
        log("HttpRequestOperation: the file keeps its small buffer");
    }
    return std::nullopt;
}

void HttpRequestOperation::stopTransfer() {
    std::shared_ptr<HttpTransfer> transfer;
    {
        std::lock_guard lock(m_mutex);
        transfer = std::move(m_transfer);
    }
    if (transfer) {
        transfer->cancel();
    }
}

void HttpRequestOperation::cancel() {
    if (m_state == State::Finished || m_cancelled.exchange(true)) {
        return;
    }
    stopTransfer();
    // The file goes shut now, not when the operation is released: its owner may delete it at once, and
    // a deleted file still held open keeps its space.
    (void)closeFile();
    finish(urlError(URLErrorCancelled));
}

std::shared_ptr<const HttpResponse> HttpRequestOperation::response() const {
    std::lock_guard lock(m_mutex);
    return m_response;
}

Data HttpRequestOperation::responseData() const {
    std::lock_guard lock(m_mutex);
    return m_data;
}

std::optional<Error> HttpRequestOperation::error() const {
    std::lock_guard lock(m_mutex);
    return m_error;
}

void HttpRequestOperation::noteWriteError() {
    if (m_writeError) return;
    const int code = errno;
    m_writeError = Error{PosixErrorDomain, code, m_outputPath.value_or("") + ": " + std::strerror(code)};
}

bool HttpRequestOperation::write(const char* bytes, size_t length) {
    std::lock_guard lock(m_mutex);
    if (m_refusal || m_writeError) return false;
    if (!m_judged) {
        // An answer of another status fails whatever it holds: its body is not judged.
        const int status = m_response ? m_response->statusCode() : 0;
        if (isAcceptable(status)) {
            m_heldBytes.append(bytes, length);
            return m_heldBytes.size() < m_checkBytes || judgeHeldBytes();
        }
        m_judged = true;
    }
    return output(bytes, length);
}

bool HttpRequestOperation::judgeHeldBytes() {
    m_judged = true;
    std::string held = std::move(m_heldBytes);
    m_heldBytes.clear();
    if (auto refused = m_check(std::string_view(held).substr(0, m_checkBytes))) {
        m_refusal = std::move(refused);
        return false;
    }
    return output(held.data(), held.size());
}

bool HttpRequestOperation::output(const char* bytes, size_t length) {
    if (m_file) {
        if (std::fwrite(bytes, 1, length, m_file) == length) return true;
        noteWriteError();
        return false;
    }
    if (m_outputPath) return false;  // the file was shut by a cancel: nothing more goes anywhere
    m_data.insert(m_data.end(), bytes, bytes + length);
    return true;
}

void HttpRequestOperation::flushFile() {
    std::lock_guard lock(m_mutex);
    // A failed flush stops the transfer at its next piece of body.
    if (m_file && !m_writeError && std::fflush(m_file) != 0) noteWriteError();
}

void HttpRequestOperation::completed(std::optional<Error> error) {
    {
        // A body shorter than the bytes the check wants is judged whole once it has ended.
        std::lock_guard lock(m_mutex);
        if (!m_judged && !error && isAcceptable(m_response ? m_response->statusCode() : 0))
            (void)judgeHeldBytes();
    }
    std::optional<Error> closing = closeFile();
    std::optional<Error> written;
    std::optional<Error> refused;
    {
        std::lock_guard lock(m_mutex);
        written = m_writeError;
        refused = m_refusal;
    }
    // The refusal's reason and the write's own error say more than the transfer's "the body was refused"
    // or a failed close.
    if (refused) {
        error = std::move(refused);
    } else if (written) {
        error = std::move(written);
    } else if (!error && closing) {
        error = std::move(closing);
    }
    if (!error) {
        auto header = response();
        int status = header ? header->statusCode() : 0;
        if (!isAcceptable(status)) {
            error = urlError(URLErrorBadServerResponse, format("status %d", status));
        }
    }
    finish(std::move(error));
}

std::optional<Error> HttpRequestOperation::closeFile() {
    std::lock_guard lock(m_mutex);
    if (!m_file) {
        return std::nullopt;
    }
    bool closed = std::fclose(m_file) == 0;
    m_file = nullptr;
    m_fileBuffer.reset();
    if (!closed) {
        // The close writes what the buffer still held: its failure is a failed write.
        noteWriteError();
        return m_writeError;
    }
    return std::nullopt;
}

void HttpRequestOperation::finish(std::optional<Error> error) {
    State previous = m_state.exchange(State::Finished);
    if (previous == State::Finished) {
        return;  // a cancel and the transfer's end raced: the first one is the outcome
    }
    {
        std::lock_guard lock(m_mutex);
        m_error = error;
        m_transfer.reset();
    }
    auto self = std::static_pointer_cast<HttpRequestOperation>(shared_from_this());
    MainQueue::async([self, error = std::move(error)] {
        Success success;
        Failure failure;
        {
            std::lock_guard lock(self->m_mutex);
            success = std::move(self->m_success);
            failure = std::move(self->m_failure);
            self->m_success = nullptr;
            self->m_failure = nullptr;
        }
        if (error) {
            if (failure) failure(*self, *error);
        } else if (success) {
            success(*self, self->responseData());
        }
    });
}

}  // namespace kit
