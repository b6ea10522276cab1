// The input stream: open, read in blocks, close, with status and error, and (once scheduled on a run loop)
// events delivered to a delegate on that loop's thread: open completed, bytes available (again after each
// read while bytes remain), end, error. File and in-memory streams are made here; a network stream
// subclasses it and signals its events from its own thread. Read on the scheduled loop's thread; the
// signal operations are safe from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "kit/base/Error.h"
#include "kit/base/Weak.h"
#include "kit/foundation/data/Value.h"
#include "kit/runtime/Object.h"

namespace kit {

class RunLoop;

enum class StreamStatus {
    NotOpen = 0,
    Opening = 1,
    Open = 2,
    Reading = 3,
    Writing = 4,
    AtEnd = 5,
    Closed = 6,
    Error = 7
};

enum class StreamEvent {
    None = 0,
    OpenCompleted = 1,
    HasBytesAvailable = 2,
    HasSpaceAvailable = 4,
    ErrorOccurred = 8,
    EndEncountered = 16,
};

class InputStream;

class StreamDelegate {
public:
    virtual ~StreamDelegate() = default;
    // On the thread of the loop the stream is scheduled on.
    virtual void stream(InputStream& stream, StreamEvent event) = 0;
};

inline constexpr const char* PosixErrorDomain = "NSPOSIXErrorDomain";

class InputStream : public Object {
    KIT_OBJECT(InputStream, Object)

public:
    static std::shared_ptr<InputStream> withFileAtPath(const std::string& path);
    static std::shared_ptr<InputStream> withData(Data data);

    void setDelegate(Weak<StreamDelegate> delegate);
    // Events go to the delegate on this loop from now on (remove the stream before the loop's thread
    // ends). Scheduling an open stream that has bytes waiting announces them.
    void scheduleInRunLoop(RunLoop& loop);
    void removeFromRunLoop(RunLoop& loop);

    // False when the stream cannot be opened at once (the error event follows) and on a second open, which
    // is ignored. A source that opens later answers true even when it fails before open returns: that
    // failure comes as the error event, like any later one.
    bool open();
    void close();
    // Bytes read (at most maxLength), 0 at the end, -1 when the stream is not open or the read failed
    // (streamError() then says why).
    int64_t read(uint8_t* buffer, size_t maxLength);
    bool hasBytesAvailable() const;
    StreamStatus streamStatus() const;
    std::optional<Error> streamError() const;

    // Stream properties by the platform's key names; null for a key the stream does not know.
    virtual Value propertyForKey(const std::string& key) const;
    // False when the stream does not take the property.
    virtual bool setProperty(const Value& value, const std::string& key);

protected:
    InputStream() = default;

    enum class OpenResult { Open, Pending };
    enum class Availability { Bytes, Waiting, End };

    // The source behind the stream; called on the caller's thread without the stream's lock held.
    // A source that opens later (a network stream) answers Pending and calls signalOpened() when it can.
    virtual ErrorOr<OpenResult> openSource() = 0;
    virtual ErrorOr<size_t> readSource(uint8_t* buffer, size_t maxLength) = 0;
    virtual Availability availability() const = 0;
    virtual void closeSource() = 0;

    // For sources that learn of their progress on another thread; any thread.
    void signalOpened();
    void signalBytesAvailable();
    void signalEnd();
    void signalError(Error error);

private:
    void post(StreamEvent event);  // with m_mutex held
    void deliver(RunLoop* loop, StreamEvent event);
    void announceAvailability();  // with m_mutex held, after an open or a read
    void failWith(Error error);   // with m_mutex held

    mutable std::mutex m_mutex;
    StreamStatus m_status = StreamStatus::NotOpen;
    std::optional<Error> m_error;
    Weak<StreamDelegate> m_delegate;
    RunLoop* m_loop = nullptr;
    bool m_bytesEventPending = false;
};

}  // namespace kit
