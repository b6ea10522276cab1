// The output stream: open, write what fits, close, with status and error, and (once scheduled on a run
// loop) events delivered to a delegate on that loop's thread: open completed, has space available (after
// the open, after each write that leaves room, and whenever the reader frees room), error. The bound
// stream pair makes one whose bytes a paired input stream reads. Written on the scheduled loop's thread;
// the signal operations are safe from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "kit/base/Error.h"
#include "kit/base/Weak.h"
#include "kit/foundation/system/InputStream.h"
#include "kit/runtime/Object.h"

namespace kit {

class OutputStream;
class RunLoop;

class OutputStreamDelegate {
public:
    virtual ~OutputStreamDelegate() = default;
    // On the thread of the loop the stream is scheduled on.
    virtual void stream(OutputStream& stream, StreamEvent event) = 0;
};

class OutputStream : public Object {
    KIT_OBJECT(OutputStream, Object)

public:
    void setDelegate(Weak<OutputStreamDelegate> delegate);
    void scheduleInRunLoop(RunLoop& loop);
    void removeFromRunLoop(RunLoop& loop);

    void open();  // a second open is ignored
    // Closes the stream; the reader sees the end once it has read what was written.
    void close();
    // Closes the stream so that the reader sees an error instead of the end.
    void closeWithError(Error error);
    // Bytes taken (at most length, 0 when there is no room), -1 when the stream is not open or the reader
    // has gone (streamError() then says why).
    int64_t write(const uint8_t* bytes, size_t length);
    bool hasSpaceAvailable() const;
    StreamStatus streamStatus() const;
    std::optional<Error> streamError() const;

protected:
    OutputStream() = default;

    // The sink behind the stream, called without the stream's lock held.
    virtual ErrorOr<size_t> writeSink(const uint8_t* bytes, size_t length) = 0;
    virtual size_t spaceAvailable() const = 0;
    virtual void closeSink(std::optional<Error> error) = 0;

    // The sink has room again; any thread.
    void signalSpaceAvailable();

private:
    void post(StreamEvent event);  // with m_mutex held
    void deliver(RunLoop* loop, StreamEvent event);

    mutable std::mutex m_mutex;
    StreamStatus m_status = StreamStatus::NotOpen;
    std::optional<Error> m_error;
    Weak<OutputStreamDelegate> m_delegate;
    RunLoop* m_loop = nullptr;
    bool m_spaceEventPending = false;
};

// CFStreamCreateBoundPair: bytes written to the output end are read from the input end, at most
// bufferSize of them waiting at a time.
struct BoundStreamPair {
    std::shared_ptr<InputStream> input;
    std::shared_ptr<OutputStream> output;
};
BoundStreamPair createBoundStreamPair(size_t bufferSize);

}  // namespace kit
