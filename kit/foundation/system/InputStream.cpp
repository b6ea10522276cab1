/*
 * Reads bytes from memory or a file behind one stream interface that reports its progress as
 * events on a run loop. The base class keeps the status under m_mutex, while a source supplies
 * openSource, readSource, availability and closeSource. Opening, reading and closing the source
 * happen with the lock released, so the status is checked again afterwards in case the stream was
 * closed meanwhile. Events are posted to the scheduled loop and checked once more in deliver
 * before the delegate hears them.
 */
#include "kit/foundation/system/InputStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "kit/foundation/loop/RunLoop.h"
#include "kit/runtime/Class.h"

namespace kit {

KIT_DEFINE_CLASS(InputStream, "NSInputStream")

namespace {

Error posixError(int err, const std::string& what) {
    return Error{PosixErrorDomain, err, what + ": " + std::strerror(err)};
}

// A stream over bytes held in memory.
class DataInputStream final : public InputStream {
public:
    explicit DataInputStream(Data data) : m_data(std::move(data)) {}

protected:
    ErrorOr<OpenResult> openSource() override { return OpenResult::Open; }

    ErrorOr<size_t> readSource(uint8_t* buffer, size_t maxLength) override {
        std::lock_guard lock(m_mutex);
        // At the end the difference is 0, so the read copies nothing and returns 0.
        size_t count = std::min(maxLength, m_data.size() - m_offset);
        std::copy_n(m_data.begin() + static_cast<std::ptrdiff_t>(m_offset), count, buffer);
        m_offset += count;
        return count;
    }

    Availability availability() const override {
        std::lock_guard lock(m_mutex);
        return m_offset < m_data.size() ? Availability::Bytes : Availability::End;
    }

    void closeSource() override {}

private:
    // Guards the offset separately from the base class's lock, which is not held during
    // readSource, so hasBytesAvailable may be asked from another thread while a read moves the
    // offset.
    mutable std::mutex m_mutex;
    const Data m_data;
    size_t m_offset = 0;
};

// A stream over a file, read with plain POSIX calls.
class FileInputStream final : public InputStream {
public:
    explicit FileInputStream(std::string path) : m_path(std::move(path)) {}
    // Releases the descriptor of a stream dropped without close. The base destructor could not do
    // it, as the derived part is already gone by then.
    ~FileInputStream() override { closeSource(); }

protected:
    ErrorOr<OpenResult> openSource() override {
        int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            return std::unexpected(posixError(errno, "Cannot open " + m_path));
        }
        m_fd = fd;
        m_offset = 0;
        m_knownSize = 0;  // looked up at the first question
        return OpenResult::Open;
    }

    ErrorOr<size_t> readSource(uint8_t* buffer, size_t maxLength) override {
        for (;;) {
            ssize_t count = ::read(m_fd, buffer, maxLength);
            if (count > 0) {
                m_offset += count;
                return static_cast<size_t>(count);
            }
            if (count == 0) {
                // If the file was 100 bytes and was cut to 60, the offset stays at 60 while the
                // known size says 100, and availability would go on promising bytes. Lowering it
                // to 60 forces a new fstat, which then reports the end.
                m_knownSize = std::min<int64_t>(m_knownSize, m_offset);  // the file shrank: ask again
                return size_t{0};
            }
            if (errno != EINTR) {
                return std::unexpected(posixError(errno, "Cannot read " + m_path));
            }
        }
    }

    // A folder opens but cannot be read: it counts as having bytes, so the reader meets the error. The
    // offset is counted as bytes are read and the size is looked up again only once the offset reaches the
    // size last seen, so a file that grows while it is read is still read to its end.
    Availability availability() const override {
        if (m_fd < 0) return Availability::Bytes;
        if (m_offset < m_knownSize) return Availability::Bytes;
        struct stat info {};
        if (::fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            return Availability::Bytes;
        }
        m_knownSize = info.st_size;
        // If 100 bytes were known and the file has grown to 150, the fstat at offset 100 raises
        // the known size to 150 and reading goes on.
        return m_offset >= m_knownSize ? Availability::End : Availability::Bytes;
    }

    void closeSource() override {
        if (m_fd >= 0) {
            ::close(m_fd);
            // Makes a second call harmless: close and the destructor both come here, and the
            // descriptor must not be closed twice.
            m_fd = -1;
        }
    }

private:
    const std::string m_path;
    int m_fd = -1;
    // The reading thread's; availability is asked there too.
    std::atomic<int64_t> m_offset{0};
    mutable std::atomic<int64_t> m_knownSize{0};
};

}  // namespace

std::shared_ptr<InputStream> InputStream::withFileAtPath(const std::string& path) {
    return std::make_shared<FileInputStream>(path);
}

std::shared_ptr<InputStream> InputStream::withData(Data data) {
    return std::make_shared<DataInputStream>(std::move(data));
}

void InputStream::setDelegate(Weak<StreamDelegate> delegate) {
    std::lock_guard lock(m_mutex);
    m_delegate = std::move(delegate);
}

// A stream opened before it was scheduled had no loop to post to, so its availability is announced
// now; otherwise the delegate would wait for an event that had already been dropped.
void InputStream::scheduleInRunLoop(RunLoop& loop) {
    std::lock_guard lock(m_mutex);
    m_loop = &loop;
    // An event still queued on an earlier loop will be discarded by deliver, so it must not hold
    // back a new one here.
    m_bytesEventPending = false;
    if (m_status == StreamStatus::Open) {
        announceAvailability();
    }
}

void InputStream::removeFromRunLoop(RunLoop& loop) {
    std::lock_guard lock(m_mutex);
    // A loop other than the current one is ignored, so a late removal cannot undo a newer
    // scheduling.
    if (m_loop == &loop) {
        m_loop = nullptr;
        m_bytesEventPending = false;
    }
}

// Works once per stream: a closed or failed one cannot be opened again. True means that opening
// has begun, not that it is complete; a source that opens later finishes through signalOpened.
bool InputStream::open() {
    {
        std::lock_guard lock(m_mutex);
        if (m_status != StreamStatus::NotOpen) {
            return false;
        }
        m_status = StreamStatus::Opening;
    }
    // Called without the lock, as opening may take time and a source may call signalOpened, which
    // takes the lock itself.
    auto opened = openSource();
    std::lock_guard lock(m_mutex);
    if (!opened) {
        // After a close in the meantime the error is dropped, so the status stays Closed.
        if (m_status == StreamStatus::Opening) {
            failWith(std::move(opened.error()));
        }
        return false;
    }
    if (*opened == OpenResult::Open && m_status == StreamStatus::Opening) {
        m_status = StreamStatus::Open;
        post(StreamEvent::OpenCompleted);
        announceAvailability();
    }
    // Otherwise closed, opened or failed meanwhile (a source that opens later signals from its own thread).
    return true;
}

void InputStream::close() {
    {
        std::lock_guard lock(m_mutex);
        if (m_status == StreamStatus::Closed) {
            return;
        }
        // The source is closed only if open was called, but the status becomes Closed in both
        // cases, which rules out a later open.
        bool wasOpened = m_status != StreamStatus::NotOpen;
        m_status = StreamStatus::Closed;
        m_bytesEventPending = false;
        if (!wasOpened) {
            return;
        }
    }
    closeSource();
}

// Returns the number of bytes read, 0 at the end or for a zero length, and -1 on an error or when
// the stream is not open.
int64_t InputStream::read(uint8_t* buffer, size_t maxLength) {
    {
        std::lock_guard lock(m_mutex);
        if (m_status == StreamStatus::AtEnd) {
            return 0;
        }
        // Also refuses a second read while one is running, since the status is then Reading.
        if (m_status != StreamStatus::Open) {
            return -1;
        }
        if (maxLength == 0) {
            return 0;
        }
        m_status = StreamStatus::Reading;
    }
    auto count = readSource(buffer, maxLength);
    std::lock_guard lock(m_mutex);
    // A close or signalError during the read has changed the status; the bytes are discarded and
    // that status is kept.
    if (m_status != StreamStatus::Reading) {
        return -1;  // closed while reading
    }
    if (!count) {
        failWith(std::move(count.error()));
        return -1;
    }
    // Set before the announcement, which may move it on to AtEnd. Reading 10 bytes of memory with
    // room for 16 returns 10 and leaves the stream at its end, so the next read returns 0.
    m_status = StreamStatus::Open;
    announceAvailability();
    return static_cast<int64_t>(*count);
}

bool InputStream::hasBytesAvailable() const {
    std::lock_guard lock(m_mutex);
    return m_status == StreamStatus::Open && availability() == Availability::Bytes;
}

StreamStatus InputStream::streamStatus() const {
    std::lock_guard lock(m_mutex);
    return m_status;
}

std::optional<Error> InputStream::streamError() const {
    std::lock_guard lock(m_mutex);
    return m_error;
}

Value InputStream::propertyForKey(const std::string&) const {
    return Value();
}

bool InputStream::setProperty(const Value&, const std::string&) {
    return false;
}

void InputStream::signalOpened() {
    std::lock_guard lock(m_mutex);
    // Does nothing if the stream was closed or has failed while the source was still opening.
    if (m_status != StreamStatus::Opening) {
        return;
    }
    m_status = StreamStatus::Open;
    post(StreamEvent::OpenCompleted);
    announceAvailability();
}

void InputStream::signalBytesAvailable() {
    std::lock_guard lock(m_mutex);
    // A signal during a read is dropped without loss, because read announces the availability
    // itself when it finishes.
    if (m_status == StreamStatus::Open) {
        post(StreamEvent::HasBytesAvailable);
    }
}

void InputStream::signalEnd() {
    std::lock_guard lock(m_mutex);
    if (m_status == StreamStatus::Open) {
        // Asks the source instead of setting AtEnd directly, so bytes not yet read are still
        // offered before the end is reported.
        announceAvailability();
    }
}

void InputStream::signalError(Error error) {
    std::lock_guard lock(m_mutex);
    if (m_status != StreamStatus::Closed && m_status != StreamStatus::Error &&
        m_status != StreamStatus::NotOpen) {
        failWith(std::move(error));
    }
}

// The caller holds m_mutex and has set the status to Open. Waiting posts nothing; the source
// signals when that changes.
void InputStream::announceAvailability() {
    switch (availability()) {
        case Availability::Bytes:
            post(StreamEvent::HasBytesAvailable);
            break;
        case Availability::End:
            m_status = StreamStatus::AtEnd;
            post(StreamEvent::EndEncountered);
            break;
        case Availability::Waiting:
            break;
    }
}

// The caller holds m_mutex. The error is stored before the event is posted, so a delegate handling
// it finds streamError filled.
void InputStream::failWith(Error error) {
    m_status = StreamStatus::Error;
    m_error = std::move(error);
    post(StreamEvent::ErrorOccurred);
}

void InputStream::post(StreamEvent event) {
    // Without a loop the event is lost, not queued; scheduleInRunLoop makes up for this by
    // announcing again.
    if (!m_loop) {
        return;
    }
    if (event == StreamEvent::HasBytesAvailable) {
        if (m_bytesEventPending) {
            return;  // one announcement covers every byte that arrives before it is delivered
        }
        m_bytesEventPending = true;
    }
    // Weak, so a queued event does not keep a dropped stream alive; the event then does nothing.
    std::weak_ptr<Object> weakSelf = weak_from_this();
    RunLoop* loop = m_loop;
    loop->perform([weakSelf, loop, event] {
        if (auto self = std::static_pointer_cast<InputStream>(weakSelf.lock())) {
            self->deliver(loop, event);
        }
    });
}

void InputStream::deliver(RunLoop* loop, StreamEvent event) {
    std::shared_ptr<StreamDelegate> delegate;
    {
        std::lock_guard lock(m_mutex);
        // The stream may have been closed, removed or moved to another loop since the event was
        // queued.
        if (m_loop != loop || m_status == StreamStatus::Closed) {
            return;
        }
        if (event == StreamEvent::HasBytesAvailable) {
            // Cleared before the delegate runs, so that its read can queue the next event.
            m_bytesEventPending = false;
            if (m_status != StreamStatus::Open || availability() != Availability::Bytes) {
                return;  // read meanwhile; a later event tells what follows
            }
        }
        // Taken under the lock but called after its release, since the delegate will usually call
        // read, which locks again. The shared pointer keeps it alive during the call.
        delegate = m_delegate.lock();
    }
    if (delegate) {
        delegate->stream(*this, event);
    }
}

}  // namespace kit
