// Keeps the catalogue store's archive up to date with what the user changes on purpose, so that nothing the
// user was told is saved is lost when the application ends without going to the background. A change asks
// for an archive; the requests of a short window become one archive, which a serial queue of the archiver's
// own encodes (the store copies its maps and the entities' changing fields under the catalogue lock) and
// writes through a temporary file renamed over the archive, so a write cut short leaves the previous
// archive whole. A write covers every archive asked for before it began, so the queue never writes twice
// for what one write holds. Made once at launch by the application delegate and found through current();
// main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "kit/base/Error.h"
#include "kit/runtime/Object.h"

namespace kit {
class SerialQueue;
}

namespace tunavo {

class ListsBase;

class StoreArchiver : public kit::Object {
    KIT_OBJECT(StoreArchiver, kit::Object)
public:
    // How long requests gather before the archive is started.
    static constexpr double CoalescingDelay = 0.2;

    ~StoreArchiver() override;  // waits for the write in flight

    // The archiver made last, while it lives; none before the first.
    static std::shared_ptr<StoreArchiver> current();

    // Asks for the store to be archived soon. Any thread (the request is carried to the main thread).
    void requestArchive();
    // Archives the store now, covering every request so far, after the write in flight and before this
    // returns. The application's background step.
    kit::ErrorOr<void> archiveNow();
    // Runs the block on the main thread once every archive asked for until now has been written (or has
    // failed and been logged); at once, before this returns, when none is outstanding.
    void whenWritten(std::function<void()> block);
    // Whether an archive asked for has not been written yet.
    bool hasOutstandingArchive() const;

    // The number of archives written so far (tests).
    uint64_t writtenCount() const;

    struct Writer;

protected:
    explicit StoreArchiver(std::shared_ptr<ListsBase> base);
    void didCreate();  // becomes the current archiver

private:
    std::shared_ptr<StoreArchiver> self();
    void startArchive();
    // A new generation asked of the writer, covering every change so far.
    uint64_t askForGeneration();
    uint64_t outstandingGeneration() const;
    void writeFinished(uint64_t generation);

    std::shared_ptr<Writer> m_writer;
    std::shared_ptr<kit::SerialQueue> m_queue;
    // Main thread only.
    bool m_archiveScheduled = false;
    uint64_t m_scheduleToken = 0;      // a scheduled start whose token has moved on does nothing
    uint64_t m_askedGeneration = 0;    // archives asked of the queue so far
    uint64_t m_writtenGeneration = 0;  // the newest of them a finished write covers
    std::vector<std::pair<uint64_t, std::function<void()>>> m_waiters;
};

}  // namespace tunavo
