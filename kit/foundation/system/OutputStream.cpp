/*
 * Runs the status and event side of an output stream, and builds a pair of streams joined by a
 * bounded in-memory buffer. Methods change the status under m_mutex and call post(), which queues
 * deliver() on the scheduled loop; deliver() checks the state again and calls the delegate. In the
 * pair both ends share one Pipe: a write adds bytes and signals the input end, a read removes
 * bytes and signals the output end. A stream's lock may be held while the pipe's lock is taken, so
 * the pipe's lock must be released before either stream is signalled.
 */
#include "kit/foundation/system/OutputStream.h"

#include <algorithm>
#include <deque>

#include "kit/foundation/loop/RunLoop.h"
#include "kit/runtime/Class.h"

namespace kit {

KIT_DEFINE_CLASS(OutputStream, "NSOutputStream")

void OutputStream::setDelegate(Weak<OutputStreamDelegate> delegate) {
    std::lock_guard lock(m_mutex);
    m_delegate = std::move(delegate);
}

void OutputStream::scheduleInRunLoop(RunLoop& loop) {
    std::lock_guard lock(m_mutex);
    m_loop = &loop;
    // post() drops events while there is no loop, so room that existed before scheduling has to be
    // announced here.
    if (m_status == StreamStatus::Open && spaceAvailable() > 0) post(StreamEvent::HasSpaceAvailable);
}

void OutputStream::removeFromRunLoop(RunLoop& loop) {
    std::lock_guard lock(m_mutex);
    if (m_loop == &loop) m_loop = nullptr;
}

void OutputStream::open() {
    std::lock_guard lock(m_mutex);
    if (m_status != StreamStatus::NotOpen) return;
    m_status = StreamStatus::Open;
    post(StreamEvent::OpenCompleted);
    if (spaceAvailable() > 0) post(StreamEvent::HasSpaceAvailable);
}

// The status changes under the lock, so of several calls only the first reaches closeSink().
// Closing a stream that was never opened also makes a later open() do nothing.
void OutputStream::close() {
    {
        std::lock_guard lock(m_mutex);
        if (m_status == StreamStatus::Closed) return;
        m_status = StreamStatus::Closed;
    }
    closeSink(std::nullopt);
}

void OutputStream::closeWithError(Error error) {
    {
        std::lock_guard lock(m_mutex);
        if (m_status == StreamStatus::Closed) return;
        m_status = StreamStatus::Closed;
    }
    closeSink(std::move(error));
}

// The lock is released around writeSink(), which in the bound pair signals the input stream. A
// failed write leaves the status at Error, so later writes return -1 without reaching the sink.
int64_t OutputStream::write(const uint8_t* bytes, size_t length) {
    {
        std::lock_guard lock(m_mutex);
        if (m_status != StreamStatus::Open) return -1;
    }
    auto written = writeSink(bytes, length);
    std::lock_guard lock(m_mutex);
    if (!written) {
        m_status = StreamStatus::Error;
        m_error = written.error();
        post(StreamEvent::ErrorOccurred);
        return -1;
    }
    // With a capacity of 4 and nothing waiting, a write of 6 bytes takes 4, returns 4 and posts
    // nothing; the event comes once the reader frees room.
    if (spaceAvailable() > 0) post(StreamEvent::HasSpaceAvailable);
    return int64_t(*written);
}

bool OutputStream::hasSpaceAvailable() const {
    std::lock_guard lock(m_mutex);
    return m_status == StreamStatus::Open && spaceAvailable() > 0;
}

StreamStatus OutputStream::streamStatus() const {
    std::lock_guard lock(m_mutex);
    return m_status;
}

std::optional<Error> OutputStream::streamError() const {
    std::lock_guard lock(m_mutex);
    return m_error;
}

void OutputStream::signalSpaceAvailable() {
    std::lock_guard lock(m_mutex);
    if (m_status == StreamStatus::Open) post(StreamEvent::HasSpaceAvailable);
}

// perform() must run the closure later and not inside the call, because deliver() takes m_mutex,
// which the caller of post() still holds.
void OutputStream::post(StreamEvent event) {
    if (!m_loop) return;
    if (event == StreamEvent::HasSpaceAvailable) {
        // At most one space event waits in the queue, however many writes and reads ask for one.
        if (m_spaceEventPending) return;
        m_spaceEventPending = true;
    }
    // The queued closure holds the stream weakly, so a waiting event does not keep it alive; the
    // stream must be owned by a shared_ptr for this to work.
    std::weak_ptr<Object> weakSelf = weak_from_this();
    RunLoop* loop = m_loop;
    loop->perform([weakSelf, loop, event] {
        if (auto self = std::static_pointer_cast<OutputStream>(weakSelf.lock())) self->deliver(loop, event);
    });
}

void OutputStream::deliver(RunLoop* loop, StreamEvent event) {
    std::shared_ptr<OutputStreamDelegate> delegate;
    {
        std::lock_guard lock(m_mutex);
        // Cleared before the early returns below; otherwise a dropped event would block every
        // later space event.
        if (event == StreamEvent::HasSpaceAvailable) m_spaceEventPending = false;
        // The stream may have been closed, moved to another loop or filled up since the event was
        // queued.
        if (m_loop != loop || m_status == StreamStatus::Closed) return;
        if (event == StreamEvent::HasSpaceAvailable &&
            (m_status != StreamStatus::Open || spaceAvailable() == 0))
            return;
        delegate = m_delegate.lock();
    }
    // Called without the lock, so the delegate may write to or close the stream from inside the
    // callback.
    if (delegate) delegate->stream(*this, event);
}

// ---- The bound pair ----

namespace {

class BoundInputStream;
class BoundOutputStream;

// State shared by the two ends, guarded by its mutex. The ends own the pipe and the pipe refers to
// them weakly, so there is no ownership cycle.
struct Pipe {
    std::mutex mutex;
    std::deque<uint8_t> bytes;
    size_t capacity = 0;
    bool writerClosed = false;
    std::optional<Error> writerError;
    bool readerClosed = false;
    std::weak_ptr<BoundInputStream> input;
    std::weak_ptr<BoundOutputStream> output;
};

class BoundInputStream final : public InputStream {
public:
    explicit BoundInputStream(std::shared_ptr<Pipe> pipe) : m_pipe(std::move(pipe)) {}
    void bytesArrived() { signalBytesAvailable(); }
    void writerEnded(std::optional<Error> error) {
        if (error)
            signalError(*error);
        else
            signalEnd();
    }

protected:
    ErrorOr<OpenResult> openSource() override { return OpenResult::Open; }
    ErrorOr<size_t> readSource(uint8_t* buffer, size_t maxLength) override;
    Availability availability() const override {
        std::lock_guard lock(m_pipe->mutex);
        // Waiting bytes are reported before the end, so what was written before the close can
        // still be read.
        if (!m_pipe->bytes.empty()) return Availability::Bytes;
        return m_pipe->writerClosed ? Availability::End : Availability::Waiting;
    }
    void closeSource() override {
        std::lock_guard lock(m_pipe->mutex);
        m_pipe->readerClosed = true;
        m_pipe->bytes.clear();
    }

private:
    std::shared_ptr<Pipe> m_pipe;
};

class BoundOutputStream final : public OutputStream {
public:
    explicit BoundOutputStream(std::shared_ptr<Pipe> pipe) : m_pipe(std::move(pipe)) {}
    void roomFreed() { signalSpaceAvailable(); }

protected:
    ErrorOr<size_t> writeSink(const uint8_t* bytes, size_t length) override {
        size_t count = 0;
        {
            std::lock_guard lock(m_pipe->mutex);
            if (m_pipe->readerClosed)
                return std::unexpected(
                    Error{PosixErrorDomain, 32, "The reading end of the stream pair is closed."});
            // The count is cut to the free room, so the buffer never outgrows its capacity and the
            // subtraction cannot wrap. With a capacity of 8, 5 bytes waiting and a length of 10, 3
            // bytes are taken.
            count = std::min(length, m_pipe->capacity - m_pipe->bytes.size());
            m_pipe->bytes.insert(m_pipe->bytes.end(), bytes, bytes + count);
        }
        if (count > 0) {
            if (auto input = m_pipe->input.lock()) input->bytesArrived();
        }
        return count;
    }
    size_t spaceAvailable() const override {
        std::lock_guard lock(m_pipe->mutex);
        // No room is reported once the reader has closed, so no further space events reach the
        // delegate; a write then fails in writeSink().
        return m_pipe->readerClosed ? 0 : m_pipe->capacity - m_pipe->bytes.size();
    }
    void closeSink(std::optional<Error> error) override {
        {
            std::lock_guard lock(m_pipe->mutex);
            m_pipe->writerClosed = true;
            m_pipe->writerError = error;
        }
        if (auto input = m_pipe->input.lock()) input->writerEnded(std::move(error));
    }

private:
    std::shared_ptr<Pipe> m_pipe;
};

// Defined after BoundOutputStream because roomFreed() needs the complete class.
ErrorOr<size_t> BoundInputStream::readSource(uint8_t* buffer, size_t maxLength) {
    size_t count = 0;
    {
        std::lock_guard lock(m_pipe->mutex);
        count = std::min(maxLength, m_pipe->bytes.size());
        std::copy_n(m_pipe->bytes.begin(), count, buffer);
        m_pipe->bytes.erase(m_pipe->bytes.begin(), m_pipe->bytes.begin() + std::ptrdiff_t(count));
    }
    if (count > 0) {
        if (auto output = m_pipe->output.lock()) output->roomFreed();
    }
    return count;
}

}  // namespace

BoundStreamPair createBoundStreamPair(size_t bufferSize) {
    auto pipe = std::make_shared<Pipe>();
    // A capacity of zero would never accept a byte, so it is raised to one.
    pipe->capacity = std::max<size_t>(bufferSize, 1);
    auto input = std::make_shared<BoundInputStream>(pipe);
    auto output = std::make_shared<BoundOutputStream>(pipe);
    pipe->input = input;
    pipe->output = output;
    return {input, output};
}

}  // namespace kit
