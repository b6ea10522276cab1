// The one writer of the catalogue store's archive: it keeps the archive up to date with what the user
// changes on purpose, so that nothing the user was told is saved is lost when the application ends without
// going to the background. A change asks for an archive; the requests of a short window become one
// archive, which a serial queue of the archiver's own encodes (the store copies its maps and the entities'
// changing fields under the catalogue lock) and writes through a temporary file renamed over the archive
// (ListsBase::archiveBase), so a write cut short leaves the previous archive whole. A write covers every
// archive asked for before it began, so the queue never writes twice for what one write holds. A write
// that fails leaves what it was to hold pending: the next change, the background step or the end of the
// application writes it again. Whoever waits for a write hears how it ended, failed or on disk, so no wait
// outlasts a failed write. Made once at launch by the application delegate and found through current();
// main thread unless said otherwise.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "kit/base/Error.h"
#include "kit/base/Weak.h"
#include "kit/runtime/Hookable.h"
#include "kit/runtime/Object.h"

namespace kit {
class SerialQueue;
}

namespace tunavo {

class ListsBase;

// Told when the store could not be written. Main thread.
class StoreArchiverDelegate {
public:
    virtual ~StoreArchiverDelegate() = default;
    // The first failure of a run of failed writes that held a change the user asked for (the next is told
    // only after a write has succeeded); the changes stay pending and are written at the next chance. A
    // write that held only noted changes (the feed's, a downloaded mark) is not told: the user changed
    // nothing. A failure that a waiter of whenWritten told the user of is not told here, and it counts as
    // the run's told failure; one every waiter left untold is told here.
    virtual void storeArchiveFailed(const kit::Error& error) = 0;
};

class StoreArchiver : public kit::Object {
    KIT_OBJECT(StoreArchiver, kit::Object)
public:
    // How long requests gather before the archive is started: long enough for the notices of one gesture
    // (a theme's sounds, a save and its row), short beside the write, which is what a crash can still lose.
    static constexpr double CoalescingDelay = 0.05;

    ~StoreArchiver() override;  // waits for the write in flight

    // The archiver made last, while it lives; none before the first.
    static std::shared_ptr<StoreArchiver> current();

    std::shared_ptr<ListsBase> base() const;
    void setDelegate(kit::Weak<StoreArchiverDelegate> delegate);

    // Asks for the store to be archived soon. Any thread (the request is carried to the main thread).
    void requestArchive();
    // Notes a change that waits for the background's archive (the feed's, a downloaded mark). Any thread.
    void noteChange();
    // Archives the store now, covering every request and change so far, after the write in flight and
    // before this returns; writes nothing when nothing has changed since the last write that reached the
    // disk and none is pending. The application's background and end steps.
    kit::ErrorOr<void> archiveNow();
    // How a wait on the archive ended: empty once on disk, else why the write that was to hold it failed.
    using WriteOutcome = std::optional<kit::Error>;
    // Runs the block once on the main thread with the outcome of the write that holds every archive asked
    // for until now: empty once it is on disk (at once, before this returns, when none is outstanding), the
    // write's error when it fails. A wait for what a failed write was to hold, with no write asked since,
    // asks for one, so the block hears how the disk stands now. Either way what failed stays pending.
    void whenWritten(std::function<void(const WriteOutcome&)> block);
    // The same wait for a waiter that may no longer tell the user (its save was replaced): the block answers
    // whether it told the user of the outcome, which this asks of it. A failure no waiter told is the
    // delegate's to tell.
    void whenWrittenAskingIfTold(std::function<bool(const WriteOutcome&)> block);
    // Whether an archive asked for is not on disk yet (waiting, being written, or failed and pending).
    bool hasOutstandingArchive() const;
    // Why the last write failed, while what it was to hold is still pending.
    const std::optional<kit::Error>& pendingFailure() const { return m_failure; }

    // The number of archives written so far (tests).
    uint64_t writtenCount() const;

    struct Writer;
    struct Outcome;

protected:
    explicit StoreArchiver(std::shared_ptr<ListsBase> base);
    void didCreate();  // becomes the current archiver

private:
    std::shared_ptr<StoreArchiver> self();
    void startArchive();
    // A new generation asked of the writer, covering every change so far.
    uint64_t askForGeneration();
    uint64_t outstandingGeneration() const;
    void writeFinished(const Outcome& outcome);
    void writeFailed(uint64_t generation, const kit::Error& error);
    std::vector<std::function<bool(const WriteOutcome&)>> takeWaitersUpTo(uint64_t generation);

    std::shared_ptr<Writer> m_writer;
    std::shared_ptr<kit::SerialQueue> m_queue;
    kit::Weak<StoreArchiverDelegate> m_delegate;
    // Main thread only.
    bool m_archiveScheduled = false;
    uint64_t m_scheduleToken = 0;        // a scheduled start whose token has moved on does nothing
    uint64_t m_askedGeneration = 0;      // archives asked of the queue so far
    uint64_t m_writtenGeneration = 0;    // the newest of them a write on disk covers
    uint64_t m_failedGeneration = 0;     // the newest of them a write failed for
    uint64_t m_requestedGeneration = 0;  // the newest of them that holds a change the user asked for
    std::optional<kit::Error> m_failure;
    bool m_failureTold = false;  // the delegate heard of the current run of failures
    std::vector<std::pair<uint64_t, std::function<bool(const WriteOutcome&)>>> m_waiters;
};

// Runs on the archiver's queue just before each write of the store. Does nothing; tests replace it to know
// that a write has begun (and which requests it covers).
using WillWriteStore = kit::runtime::ClassOp<StoreArchiver, "willWriteStore", void()>;

}  // namespace tunavo
